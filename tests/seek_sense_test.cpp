// SEEK and RECALIBRATE, the SENSE INTERRUPT STATUS rules for the one drive it
// looks at, and the bits of SENSE DRIVE STATUS.
#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- SEEK limits ------------------------------------------------------------

struct SeekCase {
  const char* name;
  uint8_t tracks;  // of the disk inserted into `drive`
  uint32_t drive;
  uint8_t hd_us;  // SEEK's first parameter byte
  uint8_t ncn;
  Bytes reply;  // of the SENSE INTERRUPT STATUS that follows
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SeekLimit : public ::testing::TestWithParam<SeekCase> {};

TEST_P(SeekLimit, StopsAtTheLastTrackOfTheDisk) {
  const SeekCase& c = GetParam();
  TempImage disk(PlainDisk(c.tracks, 1));
  InsertAndSpin(disk.path(), c.drive);
  SeekOnly(c.hd_us, c.ncn);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);  // no execution or result phase
  EXPECT_EQ(SenseInterruptReply(), c.reply);
  // The head stands on the track of that cylinder.
  uint8_t cylinder = c.reply[1];
  EXPECT_EQ(ReadId(c.hd_us & 0x03)[3], cylinder);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekLimit,
    ::testing::Values(SeekCase{"BeyondTheLastTrack", 40, 0, 0x00, 50, {0x60, 39}},
                      SeekCase{"ToTheLastTrack", 40, 0, 0x00, 39, {0x20, 39}},
                      SeekCase{"ToTrackCount", 40, 0, 0x00, 40, {0x60, 39}},
                      SeekCase{"To255", 40, 0, 0x00, 255, {0x60, 39}},
                      SeekCase{"ToTrack0", 40, 0, 0x00, 0, {0x20, 0}},
                      SeekCase{"Drive1", 40, 1, 0x01, 10, {0x21, 10}},
                      SeekCase{"Drive1BeyondTheLastTrack", 40, 1, 0x01, 41, {0x61, 39}},
                      SeekCase{"Us3IsDrive1", 40, 1, 0x03, 45, {0x61, 39}},
                      SeekCase{"Us2IsDrive0", 40, 0, 0x02, 12, {0x20, 12}},
                      SeekCase{"HdBitOfTheCommandIsNotLookedAt", 40, 0, 0x04, 12, {0x20, 12}},
                      SeekCase{"OneTrackDisk", 1, 0, 0x00, 1, {0x60, 0}},
                      SeekCase{"EightyTracks", 80, 0, 0x00, 79, {0x20, 79}}),
    [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

TEST(SeekWithoutDisk, IsLimitedByTheTrackCountTheDriveLastHeld) {
  vorn_Initialise();
  // Never held a disk: a track count of 0 stops the head at 255.
  SeekOnly(0x00, 3);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x60, 255}));
  SeekOnly(0x01, 0);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x61, 255}));

  TempImage ten(PlainDisk(10, 1));
  vorn_InsertDisk(ten.path(), 0);
  vorn_EjectDisk(0);
  SeekOnly(0x00, 30);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x60, 9}));
  // A failed insert leaves the last disk's information.
  vorn_InsertDisk("/nonexistent/vorn.dsk", 0);
  SeekOnly(0x00, 9);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x20, 9}));
  // Drive 1 is limited by its own last disk, of which it has had none.
  SeekOnly(0x01, 5);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x61, 255}));
}

// ---- rotational position ----------------------------------------------------

// Without a sensed seek READ ID steps through the list from the head's
// position: after SEEK (position 0) it reports entry 1 (R 2), then R 3, ...
TEST(SeekPosition, SeekPutsTheHeadBackToEntry0AndRecalibrateDoesNot) {
  TempImage disk(PlainDisk(40, 1));
  InsertAndSpin(disk.path(), 0);
  SeekOnly(0x00, 0);
  EXPECT_EQ(ReadId(0x00)[5], 2);
  EXPECT_EQ(ReadId(0x00)[5], 3);
  EXPECT_EQ(ReadId(0x00)[5], 4);
  SeekOnly(0x00, 0);  // the same cylinder
  EXPECT_EQ(ReadId(0x00)[5], 2);
  EXPECT_EQ(ReadId(0x00)[5], 3);
  Send({kCmdRecalibrate, 0x00});
  EXPECT_EQ(ReadId(0x00)[5], 4);
  // SEEK on the other drive leaves this drive's position alone.
  SeekOnly(0x01, 0);
  EXPECT_EQ(ReadId(0x00)[5], 5);
  // SEEK beyond the last track also puts it back.
  SeekOnly(0x00, 90);
  EXPECT_EQ(ReadId(0x00), (Bytes{0x00, 0x00, 0x00, 39, 0, 2, 2}));
}

// ---- RECALIBRATE --------------------------------------------------------------

TEST(Recalibrate, MovesTheHeadToCylinder0AndReportsSe) {
  TempImage disk(PlainDisk(40, 2));
  InsertAndSpin(disk.path(), 1);
  SeekOnly(0x01, 60);  // stopped at 39: 0x60 waits
  Send({kCmdRecalibrate, 0x01});
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x21, 0}));
  EXPECT_EQ(ReadId(0x01)[3], 0);
  // With Head 1 from a command on side 1: HD in the report.
  SeekAndSense(0x01, 20);
  EXPECT_EQ(ReadId(0x05)[4], 1);
  Send({kCmdRecalibrate, 0x01});
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x25, 0}));
  // An empty drive is recalibrated all the same.
  Send({kCmdRecalibrate, 0x00});
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x20, 0}));
}

// ---- SENSE INTERRUPT STATUS -------------------------------------------------

TEST(SenseInterrupt, LooksAtDrive0UntilTheFirstSeek) {
  TempImage disk(PlainDisk(40, 1));
  vorn_Initialise();
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));
  vorn_InsertDisk(disk.path(), 0);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0xC0}));
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));
}

TEST(SenseInterrupt, ReportsDrive1sNewDiskOnlyWhileItIsTheLastSeekDrive) {
  TempImage disk(PlainDisk(40, 1));
  vorn_InsertDisk(disk.path(), 1);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));  // drive 0: nothing
  SeekOnly(0x01, 7);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x21, 7}));  // the seek first
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0xC1}));     // then the new disk, once
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x81}));
}

TEST(SenseInterrupt, ReportsOnlyTheSeekOfTheLastSeekDrive) {
  vorn_Initialise();
  SeekOnly(0x01, 4);
  SeekOnly(0x00, 4);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x60, 255}));
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));
  // Drive 1's seek is still waiting; a RECALIBRATE of drive 1 names it again.
  Send({kCmdRecalibrate, 0x01});
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x21, 0}));
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x81}));
}

// Seeks of both drives, drive 1's first, then senses one after another.
// The real-disk model reports each ended seek on its own, drive 0's first
// (the order in which the chip polls its drives), each ending its drive's
// busy bit; then the new disk of the drive of the last seek, then 0x80
// alone. The classic model reports the last seek and forgets the other.
TEST(SenseInterrupt, TwoSeeksAreSensedOneByOneUnderTheRealDiskModel) {
  struct Step {
    Bytes reply;
    uint8_t msr;  // after it
  };
  const struct {
    uint8_t model;
    std::vector<Step> steps;
  } cases[] = {
      {0, {{{0x60, 39}, 0x80}, {{0xC0}, 0x80}, {{0x80}, 0x80}, {{0x80}, 0x80}}},
      {1, {{{0x60, 39}, 0x82}, {{0x21, 7}, 0x80}, {{0xC0}, 0x80}, {{0x80}, 0x80}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model == 1 ? "real disk" : "classic");
    TempImage a(PlainDisk(40, 1)), b(PlainDisk(40, 1));
    vorn_InsertDisk(b.path(), 1);
    SenseInterruptReply();  // nothing yet: drive 0 is looked at
    vorn_InsertDisk(a.path(), 0);
    vorn_SetDiskModel(c.model);
    SeekOnly(0x01, 7);
    SeekOnly(0x00, 50);  // past the last track
    EXPECT_EQ(vorn_StatusPortRead(), c.model == 1 ? 0x83 : 0x80);
    for (const Step& step : c.steps) {
      EXPECT_EQ(SenseInterruptReply(), step.reply);
      EXPECT_EQ(vorn_StatusPortRead(), step.msr);
    }
    vorn_EjectDisk(0);
    vorn_EjectDisk(1);
  }
}

TEST(SenseInterrupt, AResetDropsWaitingSeeksButNotDiskChanges) {
  TempImage disk(PlainDisk(40, 1));
  vorn_InsertDisk(disk.path(), 0);
  SeekOnly(0x00, 5);
  vorn_Initialise();
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0xC0}));
  SeekOnly(0x01, 5);
  vorn_EjectDisk(0);  // also a reset
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x81}));
}

TEST(SenseInterrupt, ReportsHdFromTheDrivesHead) {
  TempImage disk(PlainDisk(40, 2));
  InsertAndSpin(disk.path(), 0);
  SenseInterruptReply();  // the new disk
  ASSERT_EQ(ReadId(0x04)[0], 0x04);  // Head 1
  SeekOnly(0x00, 3);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x24, 3}));
  ASSERT_EQ(ReadId(0x00)[0], 0x00);  // Head 0
  SeekOnly(0x04, 6);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x20, 6}));
}

// Only a report of a completed seek starts the nine READ ID restarts; the
// restarts belong to the controller, not to a drive.
TEST(SenseInterrupt, OnlyASeekReportStartsTheReadIdRestarts) {
  TempImage disk(PlainDisk(40, 1));
  TempImage other(PlainDisk(40, 1));
  InsertAndSpin(disk.path(), 0);
  SeekAndSense(0x01, 0);  // drive 1, empty: the restarts begin
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ReadId(0x00)[5], 2) << "READ ID " << i;
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x81}));  // nothing to report
  vorn_InsertDisk(other.path(), 1);
  vorn_SetMotorState(0x08);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0xC1}));  // a disk change
  int restarts = 0;
  while (restarts < 20 && ReadId(0x00)[5] == 2) ++restarts;
  EXPECT_EQ(restarts, 6);
}

// ---- SENSE DRIVE STATUS -------------------------------------------------------

enum class Disk { kNone, kWritable, kProtected };

struct DriveStatusCase {
  const char* name;
  Disk disk;          // what drive 1 holds (drive 0 stays empty)
  bool motor;         // the motor line at the end of the set-up
  uint8_t read_id;    // READ ID parameter run before (0xFF: none): sets the drive's Head
  uint8_t seek;       // SEEK of drive 1 to this cylinder first (0xFF: none)
  uint8_t hd_us;      // SENSE DRIVE STATUS parameter
  uint8_t st3;
};

void PrintTo(const DriveStatusCase& c, std::ostream* os) { *os << c.name; }

class DriveStatus : public ::testing::TestWithParam<DriveStatusCase> {};

TEST_P(DriveStatus, Bits) {
  const DriveStatusCase& c = GetParam();
  TempImage writable(PlainDisk(40, 2));
  TempImage protected_disk(PlainDisk(40, 2, 9, 2, /*extended=*/true));  // rebuilt: write protected
  vorn_Initialise();
  if (c.disk == Disk::kWritable) vorn_InsertDisk(writable.path(), 1);
  if (c.disk == Disk::kProtected) vorn_InsertDisk(protected_disk.path(), 1);
  vorn_SetMotorState(0x08);
  if (c.seek != 0xFF) SeekOnly(0x01, c.seek);
  if (c.read_id != 0xFF) ReadId(c.read_id);
  if (!c.motor) vorn_SetMotorState(0x00);  // spinning down does not count as ready here
  Send({kCmdSenseDriveStatus, c.hd_us});
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(vorn_DataPortRead(), c.st3);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveStatus,
    ::testing::Values(
        DriveStatusCase{"WritableHead1MotorOn", Disk::kWritable, true, 0x05, 0xFF, 0x01, 0x35},
        DriveStatusCase{"WritableHead1MotorOff", Disk::kWritable, false, 0x05, 0xFF, 0x01, 0x55},
        DriveStatusCase{"ProtectedHead1MotorOn", Disk::kProtected, true, 0x05, 0xFF, 0x01, 0x75},
        DriveStatusCase{"ProtectedMotorOff", Disk::kProtected, false, 0xFF, 0xFF, 0x01, 0x51},
        DriveStatusCase{"HdOfTheCommandIsNotLookedAt", Disk::kWritable, true, 0xFF, 0xFF, 0x05, 0x31},
        DriveStatusCase{"Us3LooksAtDrive1", Disk::kWritable, true, 0x05, 0xFF, 0x03, 0x37},
        DriveStatusCase{"Us2LooksAtDrive0", Disk::kWritable, true, 0xFF, 0xFF, 0x02, 0x52},
        DriveStatusCase{"EmptyDriveMotorOn", Disk::kWritable, true, 0xFF, 0xFF, 0x00, 0x50},
        DriveStatusCase{"OffTrack0", Disk::kWritable, true, 0xFF, 5, 0x01, 0x21},
        DriveStatusCase{"ProtectedOffTrack0Head1", Disk::kProtected, true, 0x05, 3, 0x01, 0x65},
        DriveStatusCase{"EmptyDriveAfterSeek", Disk::kNone, true, 0xFF, 5, 0x01, 0x41}),
    [](const ::testing::TestParamInfo<DriveStatusCase>& info) { return std::string(info.param.name); });

// SENSE DRIVE STATUS reads the motor line itself: it neither runs the
// readiness check nor uses up the spin-down.
TEST(DriveStatusSpinDown, UsesNoReadinessCheck) {
  TempImage disk(PlainDisk(40, 1));
  InsertAndSpin(disk.path(), 0);
  vorn_SetMotorState(0x00);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(SenseDriveStatusByte(0x00), 0x50) << "status " << i;
  int ready = 0;
  while (ready < 300 && ReadId(0x00)[0] == 0x00) ++ready;
  EXPECT_EQ(ready, 255);
  // After an eject the drive is empty again.
  vorn_SetMotorState(0x08);
  ASSERT_EQ(SenseDriveStatusByte(0x00), 0x30);
  vorn_EjectDisk(0);
  vorn_SetMotorState(0x08);
  EXPECT_EQ(SenseDriveStatusByte(0x00), 0x50);
}

}  // namespace
}  // namespace vorn_test
