// Timed mode: from the host's first vorn_AdvanceTime on, real-disk commands
// follow time. The disk turns from the moment the motor came on (the index
// passing the head then), a byte passes the head every 32 us, and the
// controller answers as the turning disk has it at the host's time: a search
// waits for its sector, READ ID for the next ID field, No Data for two index
// pulses, a byte left until the next arrives is an overrun. The classic model
// ignores time.
#include <algorithm>
#include <functional>
#include <string>

#include "host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The layout of a standard track on the stream (IBM System 34 double
// density), in bytes: what passes the head before the first ID address mark,
// from one ID address mark to the next on a track of 512-byte sectors with
// GPL 0x4E (the builder's), and from an ID address mark to its data.
constexpr uint32_t kFirstIdMark = 80 + 12 + 4 + 50 + 12;
constexpr uint32_t kIdToData = 4 + 4 + 2 + 22 + 12 + 4;
constexpr uint32_t kIdFieldBytes = 4 + 4 + 2;
constexpr uint32_t kSectorSpacing = kIdToData + 512 + 2 + 0x4E + 12;
constexpr uint64_t kByte = 32;                   // microseconds
constexpr uint64_t kRevolution = 6250 * kByte;   // 200 ms
// SPECIFY 0xDF 0x03: SRT 0xD (6 ms a step at 4 MHz), HUT 0xF (480 ms),
// HLT 1 (4 ms), no DMA.
constexpr uint64_t kStep = 6000;
constexpr uint64_t kHeadLoad = 4000;
const Bytes kSpecify = {0x03, 0xDF, 0x03};

// The host's clock, as the controller has been given it.
uint64_t now = 0;

void Advance(uint64_t microseconds) {
  while (microseconds > 0) {
    uint32_t step = microseconds > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(microseconds);
    vorn_AdvanceTime(step);
    now += step;
    microseconds -= step;
  }
}

// Polls the MSR every `step` us until it reads `msr`; the time it took.
uint64_t WaitForStatus(uint8_t msr, uint64_t step = 1, uint64_t limit = 2'000'000) {
  uint64_t start = now;
  while (vorn_StatusPortRead() != msr) {
    if (now - start > limit) {
      ADD_FAILURE() << "MSR never read " << std::hex << int(msr);
      break;
    }
    Advance(step);
  }
  return now - start;
}

// A timed real-disk session on the track: motor on at the current time,
// SPECIFY sent. Returns the time the motor came on.
uint64_t StartTimed(const char* path) {
  vorn_SetDiskModel(1);
  vorn_AdvanceTime(0);
  vorn_InsertDisk(path, 0);
  vorn_SetMotorState(0x08);
  Send(kSpecify);
  return now;
}

TEST(TimedMode, ReadIdResultsComeOneSectorSpacingApart) {
  TempImage image(PlainDisk(2));
  uint64_t motor = StartTimed(image.path());
  // The head loads in 4 ms; the first ID mark to pass after that is sector 1's.
  Send({kCmdReadId, 0x00});
  EXPECT_EQ(vorn_StatusPortRead(), 0x10);  // CB alone while the head looks for an ID
  WaitForStatus(kMsrReply);
  EXPECT_EQ(now - motor, (kFirstIdMark + kIdFieldBytes) * kByte);
  EXPECT_EQ(Receive(7), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}));
  uint64_t last = now;
  for (uint8_t r : {2, 3, 4, 5, 6, 7, 8, 9, 1, 2}) {
    SCOPED_TRACE("R " + std::to_string(r));
    Send({kCmdReadId, 0x00});
    WaitForStatus(kMsrReply);
    uint64_t spacing = r == 1 ? kRevolution - 8 * kSectorSpacing * kByte : kSectorSpacing * kByte;
    EXPECT_EQ(now - last, spacing);
    last = now;
    EXPECT_EQ(Receive(7), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, r, 0x02}));
  }
}

TEST(TimedMode, TheFirstByteComesWhenTheDataFieldReachesTheHead) {
  TempImage image(PlainDisk(2));
  uint64_t motor = StartTimed(image.path());
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 3, 2, 3));
  EXPECT_EQ(vorn_StatusPortRead(), 0x10);
  uint64_t waited = WaitForStatus(kMsrReadData);
  EXPECT_EQ(now - motor, (kFirstIdMark + 2 * kSectorSpacing + kIdToData) * kByte);
  EXPECT_GT(waited, kHeadLoad);
  // Each byte comes 32 us after the one before: between them RQM is clear.
  Bytes data;
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(vorn_StatusPortRead(), kMsrReadData) << "byte " << i;
    data.push_back(vorn_DataPortRead());
    if (i < 511) {
      EXPECT_EQ(vorn_StatusPortRead(), 0x70);
      Advance(kByte);
    }
  }
  EXPECT_EQ(data, SectorBytes(MakeSector(0, 0, 3, 2), 512));
  // The result follows once the CRC has passed.
  EXPECT_EQ(vorn_StatusPortRead(), 0x50);
  Advance(3 * kByte - 1);
  EXPECT_EQ(vorn_StatusPortRead(), 0x50);
  Advance(1);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, 0x00, 0x00, 0x03, 0x02}));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

TEST(TimedMode, AByteLeftUntilTheNextArrivesIsAnOverrun) {
  TempImage image(PlainDisk(2));
  StartTimed(image.path());
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
  WaitForStatus(kMsrReadData);
  for (int i = 0; i < 10; ++i) {
    vorn_DataPortRead();
    Advance(kByte);
  }
  // Byte 10 is offered now; 31 us on it still waits, at 32 us the next one
  // has come: the read ends with OR.
  Advance(kByte - 1);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReadData);
  Advance(1);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02}));
}

TEST(TimedMode, NoDataComesAtTheSecondIndexPulse) {
  TempImage image(PlainDisk(2));
  uint64_t motor = StartTimed(image.path());
  // Issued just after the index: the search starts once the head has loaded,
  // and two index pulses later, 400 ms after the motor came on, No Data.
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 0x42, 2, 0x42));
  uint64_t waited = WaitForStatus(kMsrReply, 100);
  EXPECT_EQ(now - motor, 2 * kRevolution);
  EXPECT_EQ(waited, 2 * kRevolution);
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x04, 0x00, 0x00, 0x00, 0x42, 0x02}));
}

TEST(TimedMode, AWriteTakesAByteEvery32MicrosecondsAndOverrunsInTime) {
  TempImage image(PlainDisk(2));
  StartTimed(image.path());
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 2, 2, 2));
  EXPECT_EQ(vorn_StatusPortRead(), 0x10);
  WaitForStatus(kMsrWriteData);
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(vorn_StatusPortRead(), kMsrWriteData) << "byte " << i;
    vorn_DataPortWrite(static_cast<uint8_t>(i ^ 0x5A));
    vorn_DataPortWrite(0xEE);  // before the next byte is wanted: dropped
    if (i < 511) Advance(kByte);
  }
  WaitForStatus(kMsrReply);
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, 0x00, 0x00, 0x02, 0x02}));
  // The sector reads back as written.
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 2, 2, 2));
  WaitForStatus(kMsrReadData);
  Bytes data;
  for (int i = 0; i < 512; ++i) {
    data.push_back(vorn_DataPortRead());
    Advance(kByte);
  }
  for (int i = 0; i < 512; ++i) ASSERT_EQ(data[i], static_cast<uint8_t>(i ^ 0x5A)) << "byte " << i;
  WaitForStatus(kMsrReply);
  Receive(7);
  // A write whose host stops after 100 bytes ends with OR; the sector keeps
  // what it held.
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 2, 2, 2));
  WaitForStatus(kMsrWriteData);
  for (int i = 0; i < 100; ++i) {
    vorn_DataPortWrite(0x11);
    Advance(kByte);
  }
  Advance(kByte);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x10, 0x00, 0x00, 0x00, 0x02, 0x02}));
  vorn_EjectDisk(0);
  Bytes file = image.bytes();
  uint32_t sector = TrackOffset(file, 0) + 0x100 + 512;
  for (int i = 0; i < 512; ++i) ASSERT_EQ(file[sector + i], static_cast<uint8_t>(i ^ 0x5A)) << "byte " << i;
}

// The head stays loaded for HUT (480 ms) after a data command: a READ ID
// issued 1 ms before sector 2's ID field reports sector 2. Issued at the same
// place on the track three revolutions on, the head has been unloaded: its
// 4 ms head load lets sector 2 pass, and sector 3 is reported.
// Switching the motor on starts a revolution at the index; switching it off
// leaves the disk turning (spinning down) in its phase.
TEST(TimedMode, TheMotorComingOnStartsARevolutionAtTheIndex) {
  TempImage image(PlainDisk(2));
  StartTimed(image.path());
  Advance(123457);
  vorn_SetMotorState(0x00);
  Advance(5000);
  vorn_SetMotorState(0x08);
  uint64_t motor = now;
  Send({kCmdReadId, 0x00});
  WaitForStatus(kMsrReply);
  EXPECT_EQ(now - motor, (kFirstIdMark + kIdFieldBytes) * kByte);
  EXPECT_EQ(Receive(7)[5], 1);
  // Switched off, the disk spins down in its phase: one sector's spacing
  // later the head is past sector 2's ID field, and READ ID (ready through
  // the spin-down) reports sector 3.
  vorn_SetMotorState(0x00);
  Advance(kSectorSpacing * kByte);
  Send({kCmdReadId, 0x00});
  WaitForStatus(kMsrReply);
  EXPECT_EQ(Receive(7)[5], 3);
}

uint8_t ReadIdR() {
  Send({kCmdReadId, 0x00});
  WaitForStatus(kMsrReply);
  return Receive(7)[5];
}

TEST(TimedMode, TheHeadLoadTimeCountsOnceTheHeadIsUnloaded) {
  TempImage image(PlainDisk(2));
  uint64_t motor = StartTimed(image.path());
  EXPECT_EQ(ReadIdR(), 1);
  uint64_t before_two = motor + (kFirstIdMark - 12 + kSectorSpacing) * kByte - 1000;
  Advance(before_two - now);
  EXPECT_EQ(ReadIdR(), 2);
  Advance(before_two + 3 * kRevolution - now);
  EXPECT_EQ(ReadIdR(), 3);
}

// A state saved while a timed read waits between two bytes loads timed: the
// same bytes at the same times, and the same overrun.
TEST(TimedMode, AStateSavedInTimeGoesOnInTime) {
  TempImage image(PlainDisk(2));
  StartTimed(image.path());
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 4, 2, 5));
  WaitForStatus(kMsrReadData);
  for (int i = 0; i < 100; ++i) {
    vorn_DataPortRead();
    Advance(kByte);
  }
  std::vector<uint8_t> state(vorn_SaveState(nullptr, 0));
  ASSERT_EQ(vorn_SaveState(state.data(), static_cast<uint32_t>(state.size())), state.size());
  auto go_on = [] {
    Bytes answers;
    for (int i = 0; i < 1200; ++i) {
      answers.push_back(vorn_StatusPortRead());
      if (answers.back() == kMsrReadData && i % 500 != 499) answers.push_back(vorn_DataPortRead());
      Advance(i % 3 == 0 ? 20 : 25);
    }
    return answers;
  };
  Bytes first = go_on();
  ASSERT_EQ(vorn_LoadState(state.data(), static_cast<uint32_t>(state.size())), VORN_STATE_LOADED);
  EXPECT_EQ(go_on(), first);
  EXPECT_NE(std::count(first.begin(), first.end(), kMsrReply), 0);  // the overrun came
}

Bytes SenseInterrupt() {
  vorn_DataPortWrite(kCmdSenseInterrupt);
  return ReceiveAll(2);
}

// Each seek takes 6 ms a cylinder; the drive shows busy from its SEEK until
// the SENSE INTERRUPT STATUS that reports it, and one sensed before its end
// sees nothing.
TEST(TimedMode, SeeksEndAfterTheirStepsAndAreSensedOneByOne) {
  TempImage a(PlainDisk(10)), b(PlainDisk(10));
  StartTimed(a.path());
  vorn_InsertDisk(b.path(), 1);
  EXPECT_EQ(SenseInterrupt(), (Bytes{0xC0}));  // drive 0's new disk
  Send({kCmdSeek, 0x00, 5});
  Send({kCmdSeek, 0x01, 2});
  EXPECT_EQ(vorn_StatusPortRead(), 0x83);
  EXPECT_EQ(SenseInterrupt(), (Bytes{0xC1}));  // drive 1's, the drive of the last seek
  EXPECT_EQ(SenseInterrupt(), (Bytes{0x80}));
  Advance(2 * kStep - 1);
  EXPECT_EQ(SenseInterrupt(), (Bytes{0x80}));
  Advance(1);
  EXPECT_EQ(SenseInterrupt(), (Bytes{0x21, 2}));
  EXPECT_EQ(vorn_StatusPortRead(), 0x81);
  EXPECT_EQ(SenseInterrupt(), (Bytes{0x80}));
  Advance(3 * kStep);
  Send({kCmdRecalibrate, 0x01});  // two cylinders back
  EXPECT_EQ(vorn_StatusPortRead(), 0x83);
  EXPECT_EQ(SenseInterrupt(), (Bytes{0x20, 5}));
  EXPECT_EQ(SenseInterrupt(), (Bytes{0x80}));
  Advance(2 * kStep);
  EXPECT_EQ(SenseInterrupt(), (Bytes{0x21, 0}));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

// Under the classic model time changes nothing: the bytes are there at once.
TEST(TimedMode, TheClassicModelIgnoresTime) {
  TempImage image(PlainDisk(2));
  vorn_AdvanceTime(1000);
  InsertAndSpin(image.path(), 0);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReadData);
  EXPECT_EQ(ReceiveAll(512), SectorBytes(MakeSector(0, 0, 1, 2), 512));
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, 0x00, 0x00, 0x01, 0x02}));
}

// A host session whose every answer is recorded; `wait` advances the time
// between its accesses.
Bytes RecordedSession(const char* path, const std::function<void(uint64_t)>& wait) {
  Bytes answers;
  auto status = [&] { answers.push_back(vorn_StatusPortRead()); };
  auto read = [&] { answers.push_back(vorn_DataPortRead()); };
  vorn_InsertDisk(path, 0);
  vorn_SetMotorState(0x08);
  Send(kSpecify);
  Send({kCmdReadId, 0x00});
  for (int k = 0; k < 40; ++k) status(), wait(700);
  for (int k = 0; k < 7; ++k) read();
  // Two sectors, taken at an uneven pace; the second is left to overrun.
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 5, 2, 6));
  for (status(); answers.back() == 0x10; status()) wait(10);
  for (int k = 0; k < 2000; ++k) {
    status();
    if (answers.back() == kMsrReadData) read();
    wait(k < 1500 ? 13 + k % 11 : 45);
  }
  for (int k = 0; k < 7; ++k) read();
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 0x33, 2, 0x33));
  for (int k = 0; k < 30; ++k) status(), wait(15000);
  for (int k = 0; k < 7; ++k) read();
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 4, 2, 4));
  for (status(); answers.back() == 0x10; status()) wait(10);
  for (int k = 0; k < 1500; ++k) {
    status();
    if (answers.back() == kMsrWriteData) vorn_DataPortWrite(static_cast<uint8_t>(k));
    wait(k % 3 == 0 ? 20 : 31);
  }
  for (int k = 0; k < 7; ++k) read();
  vorn_EjectDisk(0);
  return answers;
}

TEST(TimedMode, LargeStepsGiveTheAnswersOfSmallOnes) {
  TempImage small_steps(PlainDisk(2)), large_steps(PlainDisk(2));
  vorn_SetDiskModel(1);
  vorn_AdvanceTime(0);
  Bytes small = RecordedSession(small_steps.path(), [](uint64_t us) {
    for (uint64_t k = 0; k < us; ++k) Advance(1);
  });
  Advance(10'000'000);  // the head long unloaded
  Bytes large = RecordedSession(large_steps.path(), [](uint64_t us) { Advance(us); });
  EXPECT_EQ(small, large);
  EXPECT_EQ(small_steps.bytes(), large_steps.bytes());
  // The session saw the execution phases in time: CB alone, bytes, overruns.
  EXPECT_NE(std::count(small.begin(), small.end(), 0x10), 0);
  EXPECT_NE(std::count(small.begin(), small.end(), 0x70), 0);
}

}  // namespace
}  // namespace vorn_test
