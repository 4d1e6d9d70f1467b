// A write-back that fails partway: the host ejects a modified disk while the
// file cannot take all of it (here a file-size limit that ends the rewrite
// with EFBIG at a chosen offset, in a child process). The limit stops the copy
// that guards the write-back first (it is a file as large as the image), so
// no copy can be made and the image is rewritten in place as it would be
// without one. The library must neither crash nor hang; the drive is empty
// afterwards, the file keeps its length, holds the new image up to the point
// where writing failed and the old bytes after it, and can be inserted again;
// the copy that could not be made is not left beside it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "host.h"

namespace vorn_test {
namespace {

constexpr uint8_t kTracks = 40;
constexpr uint32_t kTrackSize = 0x100 + 9 * 512;

// Where the data of sector R 1 of a cylinder lie in the file.
constexpr uint32_t SectorOffset(uint8_t cylinder) { return 0x100 + cylinder * kTrackSize + 0x100; }

enum class Leave { kEject, kInsertOther, kShutdown };

// The child's session: two sectors written (cylinder 0 and the last), then the
// disk leaves the drive with writes limited to `limit` bytes of file size.
// Exit code 0 when every check of the host's view passed.
int ChildSession(const char* path, const char* other, uint32_t limit, Leave leave) {
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
  alarm(20);                 // a hang ends the child, and the test fails
  vorn_InsertDisk(path, 0);
  if (!vorn_DiskInserted(0)) return 10;
  vorn_SetMotorState(0x08);
  for (uint8_t c : {uint8_t{0}, uint8_t{kTracks - 1}}) {
    Send({0x0F, 0x00, c});
    Send({0x08});
    ReceiveAll(2);
    Send({0x45, 0x00, c, 0x00, 0x01, 0x02, 0x01, 0x2A, 0xFF});
    for (int i = 0; i < 512; ++i) vorn_DataPortWrite(0xA5);
    std::vector<uint8_t> result = ReceiveAll(7);
    if (result.size() != 7 || (result[0] & 0xC0) != 0) return 11;
  }
  rlimit lim{limit, limit};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 12;
  switch (leave) {
    case Leave::kEject: vorn_EjectDisk(0); break;
    case Leave::kInsertOther: vorn_InsertDisk(other, 0); break;
    case Leave::kShutdown: vorn_Shutdown(); break;
  }
  if (vorn_StatusPortRead() != 0x80) return 13;
  if (leave != Leave::kInsertOther && vorn_DiskInserted(0)) return 14;
  if (leave == Leave::kInsertOther && !vorn_DiskInserted(0)) return 15;
  // The file was released: it goes into a drive again.
  vorn_InsertDisk(path, 1);
  if (!vorn_DiskInserted(1)) return 16;
  vorn_Shutdown();  // nothing modified: nothing is written
  return 0;
}

struct Case {
  const char* name;
  uint32_t limit;
  Leave leave;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WriteBackFailure : public ::testing::TestWithParam<Case> {};

TEST_P(WriteBackFailure, LeavesTheNewBytesUpToTheFailureAndTheOldAfterIt) {
  const Case& c = GetParam();
  TempImage image(PlainDisk(kTracks, 1, 9, 2));
  TempImage other(PlainDisk(2, 1, 9, 2));
  const std::vector<uint8_t> old_bytes = image.bytes();
  std::vector<uint8_t> new_bytes = old_bytes;
  for (uint8_t cyl : {uint8_t{0}, uint8_t{kTracks - 1}})
    std::memset(&new_bytes[SectorOffset(cyl)], 0xA5, 512);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(ChildSession(image.path(), other.path(), c.limit, c.leave));

  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the write-back hung";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the host's view after the failed write-back (see ChildSession)";

  std::vector<uint8_t> now = image.bytes();
  ASSERT_EQ(now.size(), old_bytes.size()) << "the file's length changed";
  uint32_t cut = std::min<uint32_t>(c.limit, static_cast<uint32_t>(now.size()));
  EXPECT_TRUE(std::equal(now.begin(), now.begin() + cut, new_bytes.begin())) << "bytes before the failure";
  EXPECT_TRUE(std::equal(now.begin() + cut, now.end(), old_bytes.begin() + cut)) << "bytes after the failure";
  for (const char* suffix : {".saving", ".unsaved"}) {
    std::string copy = std::string(image.path()) + suffix;
    EXPECT_NE(access(copy.c_str(), F_OK), 0) << copy << " was left behind";
    unlink(copy.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, WriteBackFailure,
    ::testing::Values(Case{"NothingWritten", 0, Leave::kEject},
                      Case{"FirstSectorOnly", 4096, Leave::kEject},
                      Case{"InsideLastSector", SectorOffset(kTracks - 1) + 100, Leave::kEject},
                      Case{"OnInsertOfAnother", 4096, Leave::kInsertOther},
                      Case{"OnShutdown", SectorOffset(kTracks - 1) + 100, Leave::kShutdown}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn_test
