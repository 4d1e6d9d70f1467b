// The instance API: controllers a host creates, each with two drives of its
// own. A controller answers exactly as the exports' default controller does
// for the same calls, leaves the same files, and shares nothing with any
// other: sessions run side by side in threads give the answers they give
// alone, and a state saved on one controller goes on identically on another.
#include <gtest/gtest.h>

#include <thread>

#include "host.h"
#include "instance_session.h"

namespace vorn_test {
namespace {

constexpr uint32_t kSessionSteps = 600;

// The exports' activity routine takes no argument: it counts here.
uint32_t export_activity = 0;
void CountExportActivity() { ++export_activity; }

void CountActivity(void* user) { ++*static_cast<uint32_t*>(user); }

SessionRecord RunOnExports(uint32_t seed) {
  HostSession session(seed, "exports-" + std::to_string(seed));
  export_activity = 0;
  vorn_SetActiveCallback(CountExportActivity);
  SessionRecord record = session.Run(Controller(nullptr), kSessionSteps, export_activity);
  vorn_SetActiveCallback(nullptr);
  return record;
}

SessionRecord RunOnInstance(uint32_t seed, const std::string& tag) {
  HostSession session(seed, tag);
  vorn_fdc* fdc = vorn_fdc_create();
  EXPECT_NE(fdc, nullptr);
  uint32_t activity = 0;
  vorn_fdc_set_active_callback(fdc, CountActivity, &activity);
  SessionRecord record = session.Run(Controller(fdc), kSessionSteps, activity);
  vorn_fdc_destroy(fdc);
  return record;
}

void ExpectSame(const SessionRecord& a, const SessionRecord& b, uint32_t seed) {
  for (size_t i = 0; i < std::min(a.answers.size(), b.answers.size()); ++i)
    ASSERT_EQ(a.answers[i], b.answers[i]) << "seed " << seed << ", answer " << i;
  ASSERT_EQ(a.answers.size(), b.answers.size()) << "seed " << seed;
  EXPECT_EQ(a.activity, b.activity) << "seed " << seed;
  EXPECT_EQ(a.files[0], b.files[0]) << "seed " << seed;
  EXPECT_EQ(a.files[1], b.files[1]) << "seed " << seed;
}

// One exports session per test: the default controller is as the library is
// loaded only once in a process (ctest runs each test in a process of its own).
class SessionSeed : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SessionSeed, ARandomSessionAnswersAsThroughTheExports) {
  uint32_t seed = GetParam();
  SessionRecord exports = RunOnExports(seed);
  SessionRecord instance = RunOnInstance(seed, "instance-" + std::to_string(seed));
  // A session that did little would prove little.
  ASSERT_GT(exports.answers.size(), 10000u);
  ASSERT_GT(exports.activity, 50u);
  ExpectSame(exports, instance, seed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SessionSeed, ::testing::Range(1u, 13u));

TEST(Instance, EightControllersInEightThreadsAnswerAsEachAlone) {
  constexpr uint32_t kThreads = 8;
  SessionRecord alone[kThreads];
  for (uint32_t t = 0; t < kThreads; ++t) alone[t] = RunOnInstance(100 + t, "alone-" + std::to_string(t));
  SessionRecord together[kThreads];
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &together] { together[t] = RunOnInstance(100 + t, "thread-" + std::to_string(t)); });
  for (std::thread& thread : threads) thread.join();
  for (uint32_t t = 0; t < kThreads; ++t) ExpectSame(alone[t], together[t], 100 + t);
}

// A new controller is as the library is when loaded: the ports inert until
// the first reset; and it does not see the default controller or another.
TEST(Instance, ANewControllerIsInertAndApart) {
  TempImage image(PlainDisk());
  vorn_InsertDisk(image.path(), 0);
  vorn_fdc* a = vorn_fdc_create();
  vorn_fdc* b = vorn_fdc_create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(vorn_fdc_status_read(a), 0x00);
  EXPECT_EQ(vorn_fdc_data_read(a), 0x00);
  EXPECT_EQ(vorn_fdc_disk_inserted(a, 0), 0u);
  vorn_fdc_initialise(a);
  EXPECT_EQ(vorn_fdc_status_read(a), kMsrCommand);
  EXPECT_EQ(vorn_fdc_status_read(b), 0x00);
  vorn_fdc_data_write(a, 0x10);  // VERSION
  EXPECT_EQ(vorn_fdc_status_read(a), kMsrReply);
  EXPECT_EQ(vorn_fdc_data_read(a), 0x80);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(vorn_DiskInserted(0), 1u);
  vorn_fdc_destroy(a);
  vorn_fdc_destroy(b);
  vorn_fdc_destroy(nullptr);
  vorn_Shutdown();
}

// Destroying a controller ejects its disks, writing their changes back.
TEST(Instance, DestroyWritesChangesBack) {
  TempImage image(PlainDisk());
  vorn_fdc* fdc = vorn_fdc_create();
  ASSERT_NE(fdc, nullptr);
  vorn_fdc_insert_disk(fdc, image.path(), 0);
  ASSERT_EQ(vorn_fdc_disk_inserted(fdc, 0), 1u);
  vorn_fdc_set_motor_state(fdc, 0x08);
  for (uint8_t b : DataCommand(kCmdWriteData, 0, 0, 0, 1, 2, 1)) vorn_fdc_data_write(fdc, b);
  for (int i = 0; i < 512; ++i) vorn_fdc_data_write(fdc, 0x5A);
  for (int i = 0; i < 7; ++i) vorn_fdc_data_read(fdc);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc, 0), 1u);
  vorn_fdc_destroy(fdc);
  std::vector<uint8_t> file = image.bytes();
  uint32_t sector = TrackOffset(file, 0) + 0x100;
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + sector, file.begin() + sector + 512), std::vector<uint8_t>(512, 0x5A));
}

// A state saved on one controller, mid-sector, loads into another that holds
// the same disk, which then goes on as the first one does.
TEST(Instance, AStateGoesOnIdenticallyOnAnotherController) {
  TempImage first(PlainDisk());
  TempImage second(PlainDisk());
  vorn_fdc* a = vorn_fdc_create();
  vorn_fdc* b = vorn_fdc_create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  vorn_fdc_insert_disk(a, first.path(), 0);
  vorn_fdc_insert_disk(b, second.path(), 0);
  vorn_fdc_set_motor_state(a, 0x08);
  for (uint8_t v : DataCommand(kCmdReadData, 0, 0, 0, 1, 2, 3)) vorn_fdc_data_write(a, v);
  for (int i = 0; i < 700; ++i) vorn_fdc_data_read(a);
  std::vector<uint8_t> state(vorn_fdc_save_state(a, nullptr, 0));
  ASSERT_EQ(vorn_fdc_save_state(a, state.data(), static_cast<uint32_t>(state.size())), state.size());
  ASSERT_EQ(vorn_fdc_load_state(b, state.data(), static_cast<uint32_t>(state.size())), VORN_STATE_LOADED);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(vorn_fdc_status_read(a), vorn_fdc_status_read(b)) << i;
    ASSERT_EQ(vorn_fdc_data_read(a), vorn_fdc_data_read(b)) << i;
  }
  // A controller that holds another disk (or none) refuses it.
  vorn_fdc_eject_disk(b, 0);
  EXPECT_EQ(vorn_fdc_load_state(b, state.data(), static_cast<uint32_t>(state.size())), VORN_STATE_DRIVE0_OTHER_DISK);
  vorn_fdc_destroy(a);
  vorn_fdc_destroy(b);
}

// Each controller calls its own routine with its own argument; a state load
// keeps the routine of the controller it goes into.
TEST(Instance, EachControllerCallsItsOwnActivityRoutine) {
  vorn_fdc* a = vorn_fdc_create();
  vorn_fdc* b = vorn_fdc_create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  uint32_t count_a = 0, count_b = 0;
  vorn_fdc_set_active_callback(a, CountActivity, &count_a);
  vorn_fdc_set_active_callback(b, CountActivity, &count_b);
  vorn_fdc_initialise(a);
  vorn_fdc_initialise(b);
  std::vector<uint8_t> state(vorn_fdc_save_state(b, nullptr, 0));
  vorn_fdc_save_state(b, state.data(), static_cast<uint32_t>(state.size()));
  ASSERT_EQ(vorn_fdc_load_state(a, state.data(), static_cast<uint32_t>(state.size())), VORN_STATE_LOADED);
  vorn_fdc_data_write(a, kCmdReadId);
  vorn_fdc_data_write(a, 0x00);
  EXPECT_EQ(count_a, 1u);
  EXPECT_EQ(count_b, 0u);
  vorn_fdc_set_active_callback(a, nullptr, nullptr);
  vorn_fdc_initialise(a);
  vorn_fdc_data_write(a, kCmdReadId);
  EXPECT_EQ(count_a, 1u);
  vorn_fdc_destroy(a);
  vorn_fdc_destroy(b);
}

}  // namespace
}  // namespace vorn_test
