// Drive readiness and the motor: which data commands find their drive ready,
// how long a switched-off motor keeps the drives turning, and the side check.
#include <sstream>
#include <string>

#include "host.h"

namespace vorn_test {
namespace {

constexpr uint8_t kNotReady = 0x48;  // ST0: IC 01 and NR

// READ ID is the cheapest data command: one parameter byte, seven result bytes,
// and exactly one readiness check. Returns its ST0.
uint8_t CheckWithReadId(uint8_t hd_us) { return ReadId(hd_us)[0]; }

// Readiness checks that succeed in a row, at most `limit`.
int CountReadyChecks(uint8_t hd_us, int limit = 300) {
  int ready = 0;
  while (ready < limit && (CheckWithReadId(hd_us) & 0x08) == 0) ++ready;
  return ready;
}

class Readiness : public ::testing::Test {
 protected:
  TempImage single_{PlainDisk(40, 1)};
  TempImage double_{PlainDisk(40, 2)};
};

TEST_F(Readiness, StraightAfterInsertTheMotorIsOffAndAReadIsRefusedWithTheCommandsId) {
  vorn_InsertDisk(single_.path(), 0);
  Send(DataCommand(kCmdReadData, 0x00, 0x03, 0x00, 0x07, 0x02, 0x07));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrRefused);  // no execution phase
  EXPECT_EQ(Receive(7), (std::vector<uint8_t>{0x48, 0x00, 0x00, 0x03, 0x00, 0x07, 0x02}));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

struct MotorArgument {
  uint32_t value;
  bool on;
};
void PrintTo(const MotorArgument& c, std::ostream* os) { *os << "motor line " << c.value; }

class MotorLine : public Readiness, public ::testing::WithParamInterface<MotorArgument> {};

TEST_P(MotorLine, OnlyBitThreeOfTheLowByteCounts) {
  vorn_InsertDisk(single_.path(), 0);
  vorn_SetMotorState(GetParam().value);
  EXPECT_EQ(CheckWithReadId(0x00), GetParam().on ? 0x00 : kNotReady);
}

INSTANTIATE_TEST_SUITE_P(Arguments, MotorLine,
                         ::testing::Values(MotorArgument{0x08, true}, MotorArgument{0xFF, true},
                                           MotorArgument{0x108, true}, MotorArgument{0x00, false},
                                           MotorArgument{0xF7, false}, MotorArgument{0x800, false}));

// While spinning down, a failed check leaves the drive's side as the last ready
// command chose it, so the not-ready result carries that HD bit.
TEST_F(Readiness, SpinDownKeepsTheDiskReadyFor255ChecksAndTheHeadKeepsItsSide) {
  vorn_InsertDisk(double_.path(), 0);
  vorn_SetMotorState(0x08);
  vorn_SetMotorState(0x00);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(CheckWithReadId(0x04), 0x04) << "check " << i + 1;
  Send(DataCommand(kCmdReadData, 0x00, 0x00, 0x00, 0x01, 0x02, 0x01));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrRefused);
  EXPECT_EQ(Receive(7), (std::vector<uint8_t>{0x4C, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}));
  // READ ID builds its own reply: HD there is what the check left in ST0, which is 0.
  EXPECT_EQ(CheckWithReadId(0x04), kNotReady);
  Send(DataCommand(kCmdReadData, 0x02, 0x00, 0x00, 0x01, 0x02, 0x01));
  EXPECT_EQ(Receive(7), (std::vector<uint8_t>{0x4E, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}));
}

TEST_F(Readiness, AMultiSectorReadUsesOneCountOnly) {
  vorn_InsertDisk(single_.path(), 0);
  vorn_SetMotorState(0x08);
  vorn_SetMotorState(0x00);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(CheckWithReadId(0x00), 0x00);
  Send(DataCommand(kCmdReadData, 0x00, 0x00, 0x00, 0x01, 0x02, 0x09));
  EXPECT_EQ(ReceiveAll().size(), 9u * 512 + 7);
  EXPECT_EQ(CountReadyChecks(0x00), 4);
}

TEST_F(Readiness, ChecksOnAnEmptyDriveUseNothingAndBothDrivesShareTheCount) {
  vorn_InsertDisk(single_.path(), 0);
  vorn_SetMotorState(0x08);
  vorn_SetMotorState(0x00);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(CheckWithReadId(0x01), kNotReady | 0x01);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(CheckWithReadId(0x00), 0x00);
  // The second disk goes in now: its insert resets the controller, which stops
  // the motor but leaves what is left of the spin-down.
  vorn_InsertDisk(double_.path(), 1);
  EXPECT_EQ(CountReadyChecks(0x01), 55);
  EXPECT_EQ(CheckWithReadId(0x00), kNotReady);
}

TEST_F(Readiness, AFailedSideCheckStillUsesACount) {
  vorn_InsertDisk(single_.path(), 0);
  vorn_SetMotorState(0x08);
  vorn_SetMotorState(0x00);
  EXPECT_EQ(CheckWithReadId(0x04), kNotReady);
  EXPECT_EQ(CountReadyChecks(0x00), 254);
}

// A host session on the motor line, then how many checks the drive stays ready
// for (300 stands for "for good"). Tokens: on, off, init (vorn_Initialise),
// eject1 (eject the empty drive 1), or a number of checks that must succeed.
struct MotorSession {
  const char* script;
  int ready_after;
};
void PrintTo(const MotorSession& c, std::ostream* os) { *os << '"' << c.script << '"'; }

class MotorSessions : public Readiness, public ::testing::WithParamInterface<MotorSession> {};

TEST_P(MotorSessions, LeaveTheDriveReadyForTheRightNumberOfChecks) {
  vorn_InsertDisk(single_.path(), 0);
  std::istringstream tokens(GetParam().script);
  std::string token;
  while (tokens >> token) {
    if (token == "on") vorn_SetMotorState(0x08);
    else if (token == "off") vorn_SetMotorState(0x00);
    else if (token == "init") vorn_Initialise();
    else if (token == "eject1") vorn_EjectDisk(1);
    else {
      int checks = std::stoi(token);
      for (int i = 0; i < checks; ++i) ASSERT_EQ(CheckWithReadId(0x00), 0x00) << token << " at " << i;
    }
  }
  EXPECT_EQ(CountReadyChecks(0x00), GetParam().ready_after);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MotorSessions,
    ::testing::Values(MotorSession{"", 0}, MotorSession{"on", 300}, MotorSession{"on 50 off", 255},
                      MotorSession{"on off 100 on off", 255}, MotorSession{"on off 100 off", 155},
                      MotorSession{"on off 100 on", 300}, MotorSession{"on init", 0},
                      MotorSession{"on eject1", 0}, MotorSession{"on off 10 init", 245},
                      MotorSession{"on off 10 eject1 on off", 255}, MotorSession{"on off 255 off", 0},
                      MotorSession{"off", 0}));

struct SideCase {
  uint8_t sides;  // side count byte of the disk information block
  uint8_t hd_us;
  uint8_t st0;
};
void PrintTo(const SideCase& c, std::ostream* os) {
  *os << "sides " << int(c.sides) << ", HD/US " << int(c.hd_us);
}

class SideCheck : public ::testing::TestWithParam<SideCase> {};

TEST_P(SideCheck, SideOneNeedsASideCountOfExactlyTwo) {
  DiskSpec layout = PlainDisk(40, 1);
  layout.sides = GetParam().sides;
  if (GetParam().sides == 2) layout = PlainDisk(40, 2);
  TempImage image(layout);
  InsertAndSpin(image.path(), 0);
  EXPECT_EQ(CheckWithReadId(GetParam().hd_us), GetParam().st0);
}

INSTANTIATE_TEST_SUITE_P(Sides, SideCheck,
                         ::testing::Values(SideCase{1, 0x04, 0x48}, SideCase{0, 0x04, 0x48},
                                           SideCase{3, 0x04, 0x48}, SideCase{2, 0x04, 0x04},
                                           SideCase{1, 0x00, 0x00}, SideCase{0, 0x02, 0x02},
                                           SideCase{2, 0x06, 0x06}, SideCase{3, 0x06, 0x4A}));

// US 2 selects drive 0; HD picks the side; the result reports US 2.
TEST_F(Readiness, DriveNumberTwoWithHdReadsSideOneOfDriveZero) {
  vorn_InsertDisk(double_.path(), 0);
  vorn_SetMotorState(0x08);
  Send(DataCommand(kCmdReadData, 0x06, 0x00, 0x01, 0x04, 0x02, 0x04));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReadData);
  SectorSpec side_one;
  side_one.c = 0; side_one.h = 1; side_one.r = 4;
  EXPECT_EQ(Receive(512), SectorBytes(side_one, 512));
  EXPECT_EQ(Receive(7), (std::vector<uint8_t>{0x46, 0x80, 0x00, 0x00, 0x01, 0x04, 0x02}));
}

}  // namespace
}  // namespace vorn_test
