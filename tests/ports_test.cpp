// The two ports and the transfer engine: the MSR phase by phase, the inert
// controller before its first reset, accesses that do not fit the phase, the
// status-read countdown and its overrun, and the reset in the middle of a block.
#include <functional>

#include "spine_host.h"

namespace vorn_test {
namespace {

constexpr uint32_t kSectorSize = 512;

// A disk of nine 512-byte sectors R 1 to 9 per track, in drive 0, motor on.
class Ports : public ::testing::Test {
 protected:
  void SetUp() override { InsertAndSpin(disk_.path(), 0); }

  // The bytes sector r of cylinder 0 holds.
  std::vector<uint8_t> Sector(uint8_t r) const {
    SectorSpec s;
    s.r = r;
    return SectorBytes(s, kSectorSize);
  }

  TempImage disk_{PlainDisk(40, 1, 9, 2)};
};

TEST(PortsBeforeReset, AreInertUntilTheFirstReset) {
  for (int i = 0; i < 100; ++i) ASSERT_EQ(vorn_StatusPortRead(), 0x00);
  EXPECT_EQ(vorn_DataPortRead(), 0x00);
  vorn_DataPortWrite(kCmdVersion);  // starts nothing
  EXPECT_EQ(vorn_StatusPortRead(), 0x00);
  EXPECT_EQ(vorn_DataPortRead(), 0x00);
  // The settings exports do not wake the controller either.
  vorn_SetMotorState(0x08);
  vorn_SetRandomMethod(1);
  vorn_SetActiveCallback(nullptr);
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  EXPECT_EQ(vorn_StatusPortRead(), 0x00);

  vorn_Initialise();
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(vorn_DataPortRead(), kMsrCommand);  // nothing offered: the read gives MSR & 0xC0
  EXPECT_EQ(InvalidCommandReply(kCmdVersion), 0x80);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

// The first insert or eject performs the first reset as well.
struct FirstCall {
  const char* name;
  std::function<void(const char* path)> call;
};

void PrintTo(const FirstCall& c, std::ostream* os) { *os << c.name; }

class PortsAfterFirstCall : public ::testing::TestWithParam<FirstCall> {};

TEST_P(PortsAfterFirstCall, LeavesTheControllerInTheCommandPhase) {
  TempImage disk(PlainDisk(2, 1, 9, 2));
  GetParam().call(disk.path());
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  vorn_DataPortWrite(kCmdVersion);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(vorn_DataPortRead(), 0x80);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PortsAfterFirstCall,
    ::testing::Values(FirstCall{"Initialise", [](const char*) { vorn_Initialise(); }},
                      FirstCall{"EjectEmptyDrive0", [](const char*) { vorn_EjectDisk(0); }},
                      FirstCall{"EjectEmptyDrive1", [](const char*) { vorn_EjectDisk(1); }},
                      FirstCall{"Shutdown", [](const char*) { vorn_Shutdown(); }},
                      FirstCall{"InsertMissingFile", [](const char*) { vorn_InsertDisk("/nonexistent/vorn.dsk", 0); }},
                      FirstCall{"InsertDisk", [](const char* path) { vorn_InsertDisk(path, 1); }}),
    [](const ::testing::TestParamInfo<FirstCall>& info) { return std::string(info.param.name); });

TEST_F(Ports, MsrFollowsThePhasesOfAHostSession) {
  // Command phase: a data-port read changes nothing and gives 0x80.
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(vorn_DataPortRead(), 0x80);

  // Parameter bytes: 0x80 until the last, then the sector bytes with EXM.
  std::vector<uint8_t> read = DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1);
  for (uint8_t b : read) {
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
    vorn_DataPortWrite(b);
  }
  std::vector<uint8_t> data;
  while (vorn_StatusPortRead() == kMsrReadData) data.push_back(vorn_DataPortRead());
  EXPECT_EQ(data, Sector(1));
  // The result: RQM, DIO and CB, seven bytes, then the command phase again.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(vorn_StatusPortRead(), kMsrReply) << "result byte " << i;
    vorn_DataPortRead();
  }
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);

  // A write takes its sector bytes with RQM, EXM and CB.
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 2, 2, 2));
  for (uint32_t i = 0; i < kSectorSize; ++i) {
    ASSERT_EQ(vorn_StatusPortRead(), kMsrWriteData) << "data byte " << i;
    vorn_DataPortWrite(0x5A);
  }
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7).size(), 7u);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);

  // A refused command: the result without CB.
  vorn_SetMotorState(0x00);
  Send(DataCommand(kCmdReadData, 0x01, 0, 0, 1, 2, 1));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrRefused);
  Receive(7);

  // READ ID and the housekeeping replies: 0xD0; SEEK, RECALIBRATE and SPECIFY: 0x80 throughout.
  vorn_SetMotorState(0x08);
  Send({kCmdReadId, 0x00});
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  Receive(7);
  for (std::vector<uint8_t> cmd : {std::vector<uint8_t>{kCmdSeek, 0x00, 0x05},
                                   std::vector<uint8_t>{kCmdRecalibrate, 0x00},
                                   std::vector<uint8_t>{kCmdSpecify, 0xAF, 0x03}}) {
    for (uint8_t b : cmd) {
      vorn_DataPortWrite(b);
      EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
    }
  }
  for (uint8_t cmd : {kCmdVersion, kCmdSenseInterrupt, uint8_t{0x00}}) {
    vorn_DataPortWrite(cmd);
    EXPECT_EQ(vorn_StatusPortRead(), kMsrReply) << "command " << int(cmd);
    ReceiveAll(2);
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  }
  Send({kCmdSenseDriveStatus, 0x00});
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  vorn_DataPortRead();
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

TEST_F(Ports, WritesWhileBytesAreOfferedAreIgnored) {
  // A one-byte reply: the written bytes start nothing and are not taken.
  vorn_DataPortWrite(kCmdVersion);
  Send({kCmdSeek, 0x00, 0x07});
  EXPECT_EQ(vorn_DataPortRead(), 0x80);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);

  // The two-byte reply of SENSE INTERRUPT STATUS.
  SeekOnly(0x00, 3);
  vorn_DataPortWrite(kCmdSenseInterrupt);
  EXPECT_EQ(vorn_DataPortRead(), 0x20);
  Send({kCmdSeek, 0x00, 0x09});
  EXPECT_EQ(vorn_DataPortRead(), 3);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);

  // Sector bytes: the next byte read is the next byte of the sector.
  Send(DataCommand(kCmdReadData, 0x00, 3, 0, 4, 2, 4));
  SectorSpec s;
  s.c = 3;
  s.r = 4;
  std::vector<uint8_t> expected = SectorBytes(s, kSectorSize);
  std::vector<uint8_t> got;
  for (uint32_t i = 0; i < kSectorSize; ++i) {
    vorn_DataPortWrite(0xEE);
    got.push_back(vorn_DataPortRead());
  }
  EXPECT_EQ(got, expected);
  std::vector<uint8_t> result = Receive(7);
  EXPECT_EQ(result, (std::vector<uint8_t>{0x40, 0x80, 0x00, 3, 0, 4, 2}));
}

// After the first byte of a sector: status reads before the next byte.
class OverrunInSector : public Ports, public ::testing::WithParamInterface<int> {};

TEST_P(OverrunInSector, The65thStatusReadCutsTheSectorShort) {
  const int polls = GetParam();
  const bool cut = polls >= 65;
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
  std::vector<uint8_t> data{vorn_DataPortRead()};
  for (int i = 1; i <= polls; ++i) {
    uint8_t msr = vorn_StatusPortRead();
    // Up to the 64th the sector stays offered; the 65th ends it, and the
    // single-sector read goes straight on to its result.
    ASSERT_EQ(msr, i < 65 ? kMsrReadData : kMsrReply) << "status read " << i;
  }
  if (!cut) {
    data.push_back(vorn_DataPortRead());  // a status read first would be the 65th
    while (vorn_StatusPortRead() == kMsrReadData) data.push_back(vorn_DataPortRead());
    EXPECT_EQ(data, Sector(1));
  }
  // The result was built before the overrun marked ST0 and ST1.
  EXPECT_EQ(Receive(7), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 1, 2}));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

INSTANTIATE_TEST_SUITE_P(Polls, OverrunInSector, ::testing::Values(0, 1, 63, 64, 65, 66, 500));

// Status reads on either side of a sector's last byte count as one run: the
// last byte neither arms the countdown again nor stops it.
struct AcrossLastByte {
  int before;  // status reads after the last byte but one
  int after;   // status reads after the last byte
};

void PrintTo(const AcrossLastByte& c, std::ostream* os) { *os << c.before << "+" << c.after; }

class OverrunAcrossLastByte : public Ports, public ::testing::WithParamInterface<AcrossLastByte> {};

TEST_P(OverrunAcrossLastByte, CountsOnIntoTheNextSector) {
  const auto [before, after] = GetParam();
  const bool cut = before + after >= 65;
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 3));  // sectors 1, 2 and 3
  std::vector<uint8_t> first = Receive(kSectorSize - 1);
  for (int i = 0; i < before; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReadData) << "before " << i;
  first.push_back(vorn_DataPortRead());
  EXPECT_EQ(first, Sector(1));
  for (int i = 1; i <= after; ++i) {
    uint8_t msr = vorn_StatusPortRead();
    if (before + i < 65) {
      ASSERT_EQ(msr, kMsrReadData) << "after " << i;
    }
  }
  // Sector 2 whole, or, after the overrun, not at all: then sector 3 follows at
  // once, with EXM cleared for the rest of the command.
  // The first byte is taken without a status read, which would count as well.
  std::vector<uint8_t> rest{vorn_DataPortRead()};
  while ((vorn_StatusPortRead() & 0xC0) == 0xC0) rest.push_back(vorn_DataPortRead());
  std::vector<uint8_t> expected = cut ? std::vector<uint8_t>{} : Sector(2);
  std::vector<uint8_t> third = Sector(3);
  expected.insert(expected.end(), third.begin(), third.end());
  ASSERT_EQ(rest.size(), expected.size() + 7);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rest.begin()));
  EXPECT_EQ(std::vector<uint8_t>(rest.end() - 7, rest.end()),
            (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 3, 2}));
}

INSTANTIATE_TEST_SUITE_P(Splits, OverrunAcrossLastByte,
                         ::testing::Values(AcrossLastByte{30, 34}, AcrossLastByte{30, 35},
                                           AcrossLastByte{0, 64}, AcrossLastByte{0, 65},
                                           AcrossLastByte{64, 0}, AcrossLastByte{64, 1}));

TEST_F(Ports, MsrReadsWithoutExmWhileSectorsFollowAnOverrun) {
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 3));
  vorn_DataPortRead();
  for (int i = 0; i < 65; ++i) vorn_StatusPortRead();
  // Sector 2 is offered now, and sector 3 after it, both with MSR 0xD0.
  std::vector<uint8_t> data;
  while (vorn_StatusPortRead() == kMsrReply && data.size() < 2 * kSectorSize) data.push_back(vorn_DataPortRead());
  std::vector<uint8_t> expected = Sector(2);
  std::vector<uint8_t> third = Sector(3);
  expected.insert(expected.end(), third.begin(), third.end());
  EXPECT_EQ(data, expected);
  EXPECT_EQ(Receive(7), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 3, 2}));
}

// An overrun stops the countdown: polls before the next sector's first byte
// count nothing, and that byte arms it again, so a second overrun comes after
// 65 more.
TEST_F(Ports, TheFirstByteAfterAnOverrunArmsTheCountdownAgain) {
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 3));
  vorn_DataPortRead();
  for (int i = 0; i < 65; ++i) vorn_StatusPortRead();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply) << "status read " << i;
  std::vector<uint8_t> second = Sector(2);
  EXPECT_EQ(vorn_DataPortRead(), second[0]);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply) << "status read " << i;
  EXPECT_EQ(vorn_DataPortRead(), second[1]);
  for (int i = 0; i < 65; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply) << "status read " << i;
  // Sector 2 is cut; sector 3 follows whole, then the result.
  std::vector<uint8_t> rest;
  while (vorn_StatusPortRead() == kMsrReply && rest.size() < kSectorSize) rest.push_back(vorn_DataPortRead());
  EXPECT_EQ(rest, Sector(3));
  EXPECT_EQ(Receive(7), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 3, 2}));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

// The last byte of a sector does not stop the countdown: it runs into the result.
TEST_F(Ports, TheCountdownRunsOnIntoTheResult) {
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
  EXPECT_EQ(Receive(kSectorSize), Sector(1));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);  // the 65th drops the whole result
  EXPECT_EQ(vorn_DataPortRead(), 0x80);
  EXPECT_EQ(InvalidCommandReply(kCmdVersion), 0x80);
}

TEST_F(Ports, AResultIsCutAfterAnyByteButItsLast) {
  for (int taken = 1; taken <= 6; ++taken) {
    Send({kCmdReadId, 0x00});
    Receive(static_cast<size_t>(taken));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply) << "after " << taken;
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand) << "after " << taken;
  }
  // After the seventh byte the countdown is stopped: polling changes nothing.
  Send({kCmdReadId, 0x00});
  Receive(7);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(InvalidCommandReply(kCmdVersion), 0x80);
}

struct OneByteReply {
  const char* name;
  std::vector<uint8_t> command;
  uint8_t reply;
};

void PrintTo(const OneByteReply& c, std::ostream* os) { *os << c.name; }

class OneByteReplies : public Ports, public ::testing::WithParamInterface<OneByteReply> {};

TEST_P(OneByteReplies, AreNeverCutShort) {
  // Status reads after a read's last result byte, then the reply: none of them counts.
  ReadOneSector(0x00, 0, 0, 1, 2);
  Send(GetParam().command);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply) << "status read " << i;
  EXPECT_EQ(vorn_DataPortRead(), GetParam().reply);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, OneByteReplies,
    ::testing::Values(OneByteReply{"Version", {kCmdVersion}, 0x80},
                      OneByteReply{"Invalid", {0x1F}, 0x80},
                      OneByteReply{"SenseDriveStatus", {kCmdSenseDriveStatus, 0x00}, 0x30},
                      OneByteReply{"SenseInterruptNewDisk", {kCmdSenseInterrupt}, 0xC0}),
    [](const ::testing::TestParamInfo<OneByteReply>& info) { return std::string(info.param.name); });

TEST_F(Ports, TheTwoByteSenseInterruptReplyIsCutAfter65StatusReads) {
  // Polling before the first byte counts nothing.
  SeekOnly(0x00, 12);
  vorn_DataPortWrite(kCmdSenseInterrupt);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(vorn_DataPortRead(), 0x20);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(vorn_DataPortRead(), 12);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);

  SeekOnly(0x00, 13);
  vorn_DataPortWrite(kCmdSenseInterrupt);
  EXPECT_EQ(vorn_DataPortRead(), 0x20);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);  // the 65th: PCN dropped
  EXPECT_EQ(vorn_DataPortRead(), 0x80);
  // The next byte written is a command byte; the seek counts as reported, and
  // the new disk's report comes next.
  EXPECT_EQ(SenseInterruptReply(), (std::vector<uint8_t>{0xC0}));
}

TEST_F(Ports, StatusReadsNeverDisturbAWrite) {
  auto poll = [] {
    for (int i = 0; i < 300; ++i) ASSERT_EQ(vorn_StatusPortRead() & 0xC0, 0x80);
  };
  std::vector<uint8_t> command = DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 2, 2);
  for (uint8_t b : command) {
    poll();
    vorn_DataPortWrite(b);
  }
  std::vector<uint8_t> bytes(2 * kSectorSize);
  for (uint32_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    if (i % 97 == 0 || i == kSectorSize - 1 || i == kSectorSize) poll();
    ASSERT_EQ(vorn_StatusPortRead(), kMsrWriteData) << "byte " << i;
    vorn_DataPortWrite(bytes[i]);
  }
  EXPECT_EQ(Receive(7)[0], 0x00);
  vorn_EjectDisk(0);
  std::vector<uint8_t> file = disk_.bytes();
  uint32_t at = TrackOffset(file, 0) + 0x100;
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + at));
}

TEST_F(Ports, AResetInTheMiddleOfABlockDropsTheCommand) {
  // In a sector's bytes.
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 9));
  Receive(100);
  vorn_Initialise();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(vorn_DataPortRead(), 0x80);
  EXPECT_EQ(InvalidCommandReply(kCmdVersion), 0x80);

  // In a command's parameter bytes: the next byte is a command byte again.
  Send({kCmdSeek, 0x00});
  vorn_Initialise();
  vorn_DataPortWrite(kCmdVersion);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(vorn_DataPortRead(), 0x80);

  // In a result.
  Send({kCmdReadId, 0x00});
  Receive(3);
  vorn_Initialise();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(vorn_DataPortRead(), 0x80);
}

TEST_F(Ports, AResetKeepsSt0AndTheHeadsRotationalPosition) {
  // READ ID walks the track from the SEEK's position 0: entries 1 and 2 (R 2 and 3).
  SeekOnly(0x00, 0);
  EXPECT_EQ(ReadId(0x00)[5], 2);
  EXPECT_EQ(ReadId(0x00)[5], 3);
  // A not-ready READ ID on the empty drive 1 leaves ST0 0x49.
  EXPECT_EQ(ReadId(0x01)[0], 0x49);
  vorn_Initialise();
  EXPECT_EQ(InvalidCommandReply(), 0x80 | 0x09);
  // The motor is off now; once it runs again the head goes on from entry 2.
  EXPECT_EQ(ReadId(0x00)[0], 0x48);
  vorn_SetMotorState(0x08);
  EXPECT_EQ(ReadId(0x00)[5], 4);
}

// US carries both bits of the command's drive number; HD is the side the
// drive record holds.
TEST(PortsResult, ReportsUsAsWrittenAndHdFromTheDrive) {
  TempImage disk(PlainDisk(40, 2, 9, 2));
  InsertAndSpin(disk.path(), 0);
  ReadOutcome side0 = ReadOneSector(0x02, 0, 0, 1, 2);
  EXPECT_EQ(side0.result, (std::vector<uint8_t>{0x42, 0x80, 0x00, 0, 0, 1, 2}));
  ReadOutcome side1 = ReadOneSector(0x06, 0, 1, 1, 2);
  EXPECT_EQ(side1.result, (std::vector<uint8_t>{0x46, 0x80, 0x00, 0, 1, 1, 2}));
  SectorSpec s;
  s.h = 1;
  EXPECT_EQ(side1.data, SectorBytes(s, kSectorSize));
}

}  // namespace
}  // namespace vorn_test
