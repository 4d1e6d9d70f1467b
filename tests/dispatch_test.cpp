// Command dispatch: the 32-entry table chosen by the low five bits of the
// command byte, the parameter count of each command, the invalid-command reply
// with the low bits of ST0 carried over, VERSION, SPECIFY, the ignored FORMAT
// TRACK and SCAN commands, and the host's activity routine.
#include <functional>
#include <set>

#include "spine_host.h"

namespace vorn_test {
namespace {

const std::set<uint8_t> kInvalidCodes = {0x00, 0x01, 0x0B, 0x0E, 0x12, 0x13, 0x14, 0x15,
                                         0x16, 0x17, 0x18, 0x1A, 0x1B, 0x1C, 0x1E, 0x1F};
const std::set<uint8_t> kDataCodes = {0x02, 0x05, 0x06, 0x09, 0x0A, 0x0C};
const std::set<uint8_t> kIgnoredCodes = {0x0D, 0x11, 0x19, 0x1D};
constexpr uint8_t kHighBits[] = {0x00, 0x20, 0x40, 0x80, 0xE0};

class InvalidCode : public ::testing::TestWithParam<uint8_t> {};

TEST_P(InvalidCode, RepliesOneByteWhateverTheHighBits) {
  vorn_Initialise();
  for (uint8_t high : kHighBits) {
    vorn_DataPortWrite(GetParam() | high);
    EXPECT_EQ(vorn_StatusPortRead(), kMsrReply) << "code " << int(GetParam() | high);
    EXPECT_EQ(vorn_DataPortRead(), 0x80);
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, InvalidCode, ::testing::ValuesIn(kInvalidCodes.begin(), kInvalidCodes.end()));

// The low six bits of ST0 as the last command left them, seen through the
// reply of the invalid command that follows it.
struct Carry {
  const char* name;
  std::function<void()> session;
  uint8_t reply;
};

void PrintTo(const Carry& c, std::ostream* os) { *os << c.name; }

class St0CarryOver : public ::testing::TestWithParam<Carry> {};

// A double-sided disk in drive 0; Head 1 after a READ ID on side 1, which
// leaves ST0 0x04. (Every test runs in a process of its own, so the image
// lives for that one test.)
void SideOneReadId() {
  static TempImage disk(PlainDisk(40, 2));
  InsertAndSpin(disk.path(), 0);
  ASSERT_EQ(ReadId(0x04)[0], 0x04);
}

// READ ID on side 1 of a double-sided extended disk in drive 1 whose side 1
// block is absent.
void AbsentSideOneReadId(uint8_t hd_us) {
  static TempImage disk([] {
    DiskSpec d = PlainDisk(2, 2, 9, 2, true);
    d.track_list[1].absent = true;
    return d;
  }());
  InsertAndSpin(disk.path(), 1);
  ASSERT_EQ(ReadId(hd_us), (std::vector<uint8_t>{static_cast<uint8_t>(0x40 | (hd_us & 0x07)), 0x01, 0x00, 0, 1, 0, 0}));
}

TEST_P(St0CarryOver, ShowsInTheInvalidReply) {
  vorn_Initialise();
  GetParam().session();
  EXPECT_EQ(InvalidCommandReply(0x1F), GetParam().reply);
  // The invalid command keeps those bits: a second one replies the same.
  EXPECT_EQ(InvalidCommandReply(0x00), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, St0CarryOver,
    ::testing::Values(
        Carry{"AfterLoading", [] {}, 0x80},
        Carry{"AfterVersion", [] { Send({kCmdVersion}); ReceiveAll(1); }, 0x80},
        Carry{"AfterSensedSeekOfDrive1", [] { SeekOnly(0x01, 0); SenseInterruptReply(); }, 0xA1},
        Carry{"AfterSenseReportingNothingOnDrive1", [] { SeekOnly(0x01, 0); SenseInterruptReply(); SenseInterruptReply(); }, 0x81},
        Carry{"AfterNotReadyReadIdOnDrive1", [] { ReadId(0x01); }, 0x89},
        Carry{"AfterNotReadyReadIdWithUs3", [] { ReadId(0x03); }, 0x8B},
        // SEEK: SE set, EC NR US kept, HD from the drive's Head.
        Carry{"SeekWithHead1", [] { SideOneReadId(); Send({kCmdVersion}); ReceiveAll(1); SeekOnly(0x00, 3); }, 0xA4},
        Carry{"SeekOnDrive1DropsTheHdOfSt0", [] { SideOneReadId(); SeekOnly(0x01, 3); }, 0xA0},
        Carry{"SeekKeepsNrAndUs", [] { ReadId(0x01); SeekOnly(0x00, 0); }, 0xA9},
        // RECALIBRATE: SE set, the other low bits kept.
        Carry{"RecalibrateKeepsHd", [] { SideOneReadId(); Send({kCmdRecalibrate, 0x01}); }, 0xA4},
        Carry{"RecalibrateKeepsNrAndUs", [] { ReadId(0x01); Send({kCmdRecalibrate, 0x00}); }, 0xA9},
        // The commands that leave ST0 alone.
        Carry{"Specify", [] { ReadId(0x01); Send({kCmdSpecify, 0xFF, 0xFF}); }, 0x89},
        Carry{"SenseDriveStatus", [] { ReadId(0x01); SenseDriveStatusByte(0x02); }, 0x89},
        Carry{"FormatAndScans", [] { ReadId(0x01); Send({0x4D, 0x11, 0x19, 0x1D}); }, 0x89},
        Carry{"Reset", [] { ReadId(0x01); vorn_Initialise(); }, 0x89},
        Carry{"ReadDataResult", [] { SideOneReadId(); ReadOneSector(0x06, 0, 1, 1, 2); }, 0x86},
        // A block without "Track-Info": ST0 as the readiness check left it, HD
        // but no US bits, whatever the reply's first byte says.
        Carry{"ReadIdOfABlockWithoutTrackInfo", [] { AbsentSideOneReadId(0x05); }, 0x84}),
    [](const ::testing::TestParamInfo<Carry>& info) { return std::string(info.param.name); });

TEST(Version, RepliesOneByte0x80WhateverTheHighBits) {
  vorn_Initialise();
  for (uint8_t high : kHighBits) {
    ReadId(0x01);  // ST0 0x49
    vorn_DataPortWrite(kCmdVersion | high);
    EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
    EXPECT_EQ(vorn_DataPortRead(), 0x80);
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
    EXPECT_EQ(InvalidCommandReply(), 0x80);  // VERSION left ST0 at 0x80
  }
}

// Each command takes exactly its parameter count: one byte fewer starts
// nothing, and the byte after the last is a command byte of its own.
struct Parameters {
  const char* name;
  uint8_t code;
  int count;
  size_t reply;  // bytes offered once the parameters are in (0: none)
  uint8_t msr = 0;  // MSR while they are offered: 0xD0, or 0xC0 for a refused data command (no disk)
};

void PrintTo(const Parameters& c, std::ostream* os) { *os << c.name; }

class ParameterCount : public ::testing::TestWithParam<Parameters> {};

TEST_P(ParameterCount, IsTakenWithMsr0x80AndNothingMore) {
  const Parameters& p = GetParam();
  for (uint8_t high : kHighBits) {
    vorn_Initialise();
    vorn_DataPortWrite(p.code | high);
    for (int i = 0; i < p.count; ++i) {
      // Parameter 0x10 would be VERSION, were it taken as a command byte.
      EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand) << "before parameter " << i;
      EXPECT_EQ(vorn_DataPortRead(), 0x80) << "nothing is offered yet";
      vorn_DataPortWrite(0x10);
    }
    if (p.reply != 0) {
      EXPECT_EQ(vorn_StatusPortRead(), p.msr) << "code " << int(p.code | high);
    }
    EXPECT_EQ(ReceiveAll(100).size(), p.reply) << "code " << int(p.code | high);
    vorn_DataPortWrite(kCmdVersion);
    EXPECT_EQ(vorn_StatusPortRead(), kMsrReply) << "the next byte is a command";
    EXPECT_EQ(vorn_DataPortRead(), 0x80);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ParameterCount,
    ::testing::Values(Parameters{"ReadTrack", 0x02, 8, 7, kMsrRefused}, Parameters{"Specify", 0x03, 2, 0},
                      Parameters{"SenseDriveStatus", 0x04, 1, 1, kMsrReply},
                      Parameters{"WriteData", 0x05, 8, 7, kMsrRefused},
                      Parameters{"ReadData", 0x06, 8, 7, kMsrRefused}, Parameters{"Recalibrate", 0x07, 1, 0},
                      Parameters{"SenseInterruptStatus", 0x08, 0, 1, kMsrReply},
                      Parameters{"WriteDeletedData", 0x09, 8, 7, kMsrRefused},
                      Parameters{"ReadId", 0x0A, 1, 7, kMsrReply},
                      Parameters{"ReadDeletedData", 0x0C, 8, 7, kMsrRefused}, Parameters{"FormatTrack", 0x0D, 0, 0},
                      Parameters{"Seek", 0x0F, 2, 0}, Parameters{"Version", 0x10, 0, 1, kMsrReply},
                      Parameters{"ScanEqual", 0x11, 0, 0}, Parameters{"ScanLowOrEqual", 0x19, 0, 0},
                      Parameters{"ScanHighOrEqual", 0x1D, 0, 0}),
    [](const ::testing::TestParamInfo<Parameters>& info) { return std::string(info.param.name); });

TEST(IgnoredCommands, FormatTracksParameterBytesAreTakenAsCommands) {
  vorn_Initialise();
  ReadId(0x01);  // ST0 0x49: the invalid reply 0x89 tells it from VERSION's 0x80
  // 0x4D is dropped; 0x00 is an invalid command, and the host's further
  // parameter bytes arrive while its reply is offered, so they are lost.
  Send({0x4D, 0x00, 0x10, 0x10, 0x4E, 0xE5});
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(vorn_DataPortRead(), 0x89);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  // A SCAN command, then SEEK: the SEEK runs.
  Send({0x11, kCmdSeek, 0x00, 0x05});
  EXPECT_EQ(SenseInterruptReply(), (std::vector<uint8_t>{0x60, 0xFF}));
}

TEST(Specify, TakesTwoBytesAndChangesNothing) {
  TempImage disk(PlainDisk(40, 1));
  InsertAndSpin(disk.path(), 0);
  // Any step rate, head times or non-DMA bit: the data still pass byte by byte.
  Send({kCmdSpecify, 0xDF, 0x02});
  Send({0xC3, 0x00, 0x01});
  ReadOutcome read = ReadOneSector(0x00, 0, 0, 1, 2);
  SectorSpec s;
  EXPECT_EQ(read.data, SectorBytes(s, 512));
  EXPECT_EQ(read.result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 1, 2}));
}

// Only SK among the high bits changes a read, and only on a deleted sector:
// 0x06, 0x46, 0xC6 and 0xE6 all start READ DATA.
TEST(CommandByte, HighBitsDoNotChooseTheCommand) {
  TempImage disk(PlainDisk(40, 1));
  InsertAndSpin(disk.path(), 0);
  for (uint8_t code : {0x06, 0x46, 0xC6, 0xE6, 0x86, 0x26}) {
    ReadOutcome read = ReadToEnd(DataCommand(code, 0x00, 0, 0, 3, 2, 3));
    SectorSpec s;
    s.r = 3;
    EXPECT_EQ(read.data, SectorBytes(s, 512)) << "code " << int(code);
    EXPECT_EQ(read.result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 3, 2})) << "code " << int(code);
  }
  // READ ID, SEEK, RECALIBRATE and SENSE INTERRUPT STATUS with high bits set.
  Send({0x4A, 0x00});
  EXPECT_EQ(Receive(7)[5], 4);
  Send({0xEF, 0x00, 0x07});
  vorn_DataPortWrite(0xE8);
  EXPECT_EQ(ReceiveAll(2), (std::vector<uint8_t>{0x20, 7}));
  Send({0xC7, 0x00});
  vorn_DataPortWrite(0x28);
  EXPECT_EQ(ReceiveAll(2), (std::vector<uint8_t>{0x20, 0}));
}

// ---- the activity routine ----------------------------------------------------

int g_activity = 0;
void VORN_CALL CountActivity() { ++g_activity; }

TEST(Activity, IsCalledAtTheCommandByteOfTheSixDataCommandsOnly) {
  vorn_Initialise();
  vorn_SetActiveCallback(CountActivity);
  for (int byte = 0; byte < 256; ++byte) {
    g_activity = 0;
    vorn_DataPortWrite(static_cast<uint8_t>(byte));
    // Called before any parameter byte is taken, with no disk in either drive.
    EXPECT_EQ(g_activity, kDataCodes.count(byte & 0x1F) ? 1 : 0) << "command byte " << byte;
    vorn_Initialise();
  }
}

TEST(Activity, IsCalledOncePerCommandAndNotAfterItIsCleared) {
  TempImage disk(PlainDisk(40, 1));
  InsertAndSpin(disk.path(), 0);
  vorn_SetActiveCallback(CountActivity);
  const std::vector<std::vector<uint8_t>> data_commands = {
      DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 9),      // nine sectors
      DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 9),     // nine sectors
      DataCommand(kCmdReadDeleted, 0x00, 0, 0, 1, 2, 1),   // a normal mark: one sector, then CM
      DataCommand(kCmdReadData, 0x01, 0, 0, 1, 2, 1),      // drive 1 is empty
      {kCmdReadId, 0x00},
      {kCmdReadId, 0x01}};
  for (const auto& command : data_commands) {
    g_activity = 0;
    ReadToEnd(command);
    EXPECT_EQ(g_activity, 1) << "command " << int(command[0]) << " on " << int(command[1]);
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  }
  for (uint8_t code : {kCmdWriteData, kCmdWriteDeleted}) {
    g_activity = 0;
    WriteOutcome w = WriteToEnd(DataCommand(code, 0x00, 0, 0, 1, 2, 3), {});
    EXPECT_EQ(w.taken, 3u * 512);
    EXPECT_EQ(g_activity, 1) << "command " << int(code);
  }
  // Housekeeping commands never call it.
  g_activity = 0;
  SeekAndSense(0x00, 4);
  Send({kCmdRecalibrate, 0x00, kCmdSpecify, 0x00, 0x00});
  SenseDriveStatusByte(0x00);
  InvalidCommandReply(kCmdVersion);
  InvalidCommandReply(0x00);
  EXPECT_EQ(g_activity, 0);

  vorn_SetActiveCallback(nullptr);
  ReadToEnd(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
  ReadId(0x00);
  EXPECT_EQ(g_activity, 0);
  // A reset keeps the routine.
  vorn_SetActiveCallback(CountActivity);
  vorn_Initialise();
  ReadId(0x00);
  EXPECT_EQ(g_activity, 1);
}

}  // namespace
}  // namespace vorn_test
