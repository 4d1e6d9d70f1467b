// READ ID: the ID field of the sector that passes under the head next, the
// nine resets after a sensed seek, and the replies of a drive that is not ready
// or a block without "Track-Info".
#include <string>

#include "host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// READ ID with the MSR of every phase checked: no execution phase, the result
// offered with 0xD0 on every path, the command phase after its seventh byte.
Bytes ExpectReadId(uint8_t hd_us) {
  Send({kCmdReadId, hd_us});
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  Bytes result = Receive(7);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  return result;
}

// What READ ID reports for an entry: DE and DD masked out, the ID as stored.
Bytes Reported(uint8_t st0, const SectorSpec& s) {
  return {st0, static_cast<uint8_t>(s.st1 & 0xDF), static_cast<uint8_t>(s.st2 & 0xDF), s.c, s.h, s.r, s.n};
}

// Nine entries with stored bits and IDs that READ ID must report unchanged.
TrackSpec OddTrack(uint8_t c = 0, uint8_t h = 0) {
  TrackSpec t = PlainTrack(c, h, 9, 2);
  t.sectors[1].st1 = 0x24;
  t.sectors[2].st2 = 0x60;
  t.sectors[3].st2 = 0x21;
  t.sectors[4].st1 = 0xFF;
  t.sectors[4].st2 = 0xFF;
  t.sectors[5] = MakeSector(9, 1, 0x42, 6, 0x80, 0x10);  // C and H not those of the track
  return t;
}

DiskSpec TwoSided(const TrackSpec& side0, const TrackSpec& side1) {
  DiskSpec d;
  d.tracks = 1;
  d.sides = 2;
  d.track_list = {side0, side1};
  return d;
}

TEST(ReadId, WalksTheListOneEntryPerCommandAndWraps) {
  TrackSpec track = OddTrack();
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  for (int entry : {1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2}) {
    SCOPED_TRACE("entry " + std::to_string(entry));
    EXPECT_EQ(ExpectReadId(0x00), Reported(0x00, track.sectors[entry]));
  }
}

TEST(ReadId, TenReadIdsAfterASensedSeekReportEntryOneNineTimes) {
  DiskSpec disk = PlainDisk(5);
  disk.track_list[3] = OddTrack(3);
  TempImage image(disk);
  InsertAndSpin(image.path(), 0);
  EXPECT_EQ(SeekAndSense(0, 3), (Bytes{0x20, 0x03}));
  for (int i = 0; i < 9; ++i) ASSERT_EQ(ExpectReadId(0x00), Reported(0x00, disk.track_list[3].sectors[1])) << i;
  EXPECT_EQ(ExpectReadId(0x00), Reported(0x00, disk.track_list[3].sectors[2]));
  EXPECT_EQ(ExpectReadId(0x00), Reported(0x00, disk.track_list[3].sectors[3]));
}

// The resets belong to the controller: READ IDs on drive 1 use up those that a
// recalibration of drive 0 armed, and drive 0's head then goes on from where it was.
TEST(ReadId, ResetsArmedOnOneDriveAreUsedUpOnTheOther) {
  TrackSpec track = OddTrack();
  TempImage zero(DiskOfTracks({track}));
  TempImage one(DiskOfTracks({track}));
  vorn_InsertDisk(zero.path(), 0);
  InsertAndSpin(one.path(), 1);
  for (int i = 0; i < 4; ++i) ExpectReadId(0x00);
  Send({kCmdRecalibrate, 0x00});
  vorn_DataPortWrite(kCmdSenseInterrupt);
  EXPECT_EQ(Receive(2), (Bytes{0x20, 0x00}));
  for (int i = 0; i < 9; ++i) ASSERT_EQ(ExpectReadId(0x01), Reported(0x01, track.sectors[1])) << i;
  EXPECT_EQ(ExpectReadId(0x01), Reported(0x01, track.sectors[2]));
  EXPECT_EQ(ExpectReadId(0x00), Reported(0x00, track.sectors[5]));
}

// A head position left by a longer list on the other side is at or beyond the
// end of this one: the walk begins again at entry 0.
TEST(ReadId, APositionBeyondTheListGivesEntryZero) {
  TrackSpec side0 = OddTrack(0, 0);
  TrackSpec side1 = PlainTrack(0, 1, 4, 2, 0x31);
  TempImage image(TwoSided(side0, side1));
  InsertAndSpin(image.path(), 0);
  for (int i = 0; i < 7; ++i) ExpectReadId(0x00);
  EXPECT_EQ(ExpectReadId(0x04), Reported(0x04, side1.sectors[0]));
  EXPECT_EQ(ExpectReadId(0x04), Reported(0x04, side1.sectors[1]));
}

TEST(ReadId, AListOfOneEntryGivesThatEntryEveryTime) {
  TempImage image(DiskOfTracks({PlainTrack(0, 0), PlainTrack(1, 0, 1, 3, 7)}));
  InsertAndSpin(image.path(), 0);
  SeekOnly(0, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ExpectReadId(0x00), (Bytes{0x00, 0x00, 0x00, 1, 0, 7, 3}));
}

// A block whose sector count is 0 reports its first entry slot and leaves the
// head at entry 0.
TEST(ReadId, AnEmptyListGivesTheFirstEntrySlot) {
  TrackSpec side0 = OddTrack(0, 0);
  TrackSpec side1;
  side1.sectors = {MakeSector(0, 1, 0x77, 2, 0x01, 0x02)};
  side1.count_override = 0;
  TempImage image(TwoSided(side0, side1));
  InsertAndSpin(image.path(), 0);
  for (int i = 0; i < 3; ++i) ExpectReadId(0x00);
  EXPECT_EQ(ExpectReadId(0x04), Reported(0x04, side1.sectors[0]));
  EXPECT_EQ(ExpectReadId(0x00), Reported(0x00, side0.sectors[1]));
}

// Byte 0 carries the command's HD and both US bits; US 2 and 3 select drives 0 and 1.
TEST(ReadId, ReportsTheCommandsHdAndUsBits) {
  TrackSpec side0 = OddTrack(0, 0);
  TrackSpec side1 = OddTrack(0, 1);
  TempImage zero(TwoSided(side0, side1));
  TempImage one(TwoSided(side0, side1));
  vorn_InsertDisk(zero.path(), 0);
  InsertAndSpin(one.path(), 1);
  EXPECT_EQ(ExpectReadId(0x02), Reported(0x02, side0.sectors[1]));
  EXPECT_EQ(ExpectReadId(0x06), Reported(0x06, side1.sectors[2]));
  EXPECT_EQ(ExpectReadId(0x07), Reported(0x07, side1.sectors[1]));
  EXPECT_EQ(ExpectReadId(0x05), Reported(0x05, side1.sectors[2]));
}

// ---- not ready ---------------------------------------------------------------

// HD 1 on a single-sided disk: the track is not loaded, and the reply comes from
// the first entry of the block loaded last (cylinder 0, not the cylinder now under
// the head); the head does not move.
TEST(ReadIdNotReady, RepliesFromTheFirstEntryOfTheLastLoadedBlock) {
  DiskSpec disk = PlainDisk(6);
  disk.track_list[0].sectors[0].st1 = 0x25;
  disk.track_list[0].sectors[0].st2 = 0x61;
  TempImage image(disk);
  InsertAndSpin(image.path(), 0);
  ExpectReadId(0x00);
  SeekOnly(0, 5);
  EXPECT_EQ(ExpectReadId(0x06), Reported(0x4A, disk.track_list[0].sectors[0]));
  EXPECT_EQ(ExpectReadId(0x00), Reported(0x00, disk.track_list[5].sectors[1]));
}

// An empty drive, or one whose new disk's motor is not on yet, reports from
// what its TrackBuffer last received, an ejected disk's track included.
TEST(ReadIdNotReady, AnEmptyDriveRepliesFromTheEjectedDisksTrack) {
  TrackSpec first = OddTrack();
  first.sectors[0] = MakeSector(0x12, 0x34, 0x56, 0x07, 0x89, 0xAB);
  TempImage old_disk(DiskOfTracks({first}));
  TempImage new_disk(DiskOfTracks({OddTrack()}));
  vorn_Initialise();
  EXPECT_EQ(ExpectReadId(0x01), (Bytes{0x49, 0, 0, 0, 0, 0, 0}));
  InsertAndSpin(old_disk.path(), 1);
  ExpectReadId(0x01);
  vorn_EjectDisk(1);
  vorn_SetMotorState(0x08);
  EXPECT_EQ(ExpectReadId(0x01), Reported(0x49, first.sectors[0]));
  vorn_InsertDisk(new_disk.path(), 1);
  EXPECT_EQ(ExpectReadId(0x03), Reported(0x4B, first.sectors[0]));
}

// Neither a drive that is not ready nor a block without "Track-Info" uses up a
// pending reset.
TEST(ReadIdNotReady, NeitherNotReadyNorAMissingTrackInfoUsesUpAReset) {
  DiskSpec disk = PlainDisk(3);
  disk.track_list[1].corrupt_signature = true;
  TempImage image(disk);
  InsertAndSpin(image.path(), 0);
  SeekAndSense(0, 1);
  EXPECT_EQ(ExpectReadId(0x00)[1], 0x01);  // MA: no "Track-Info"
  EXPECT_EQ(ExpectReadId(0x01)[0], 0x49);  // drive 1 is empty
  SeekOnly(0, 0);
  for (int i = 0; i < 9; ++i) ASSERT_EQ(ExpectReadId(0x00)[5], 2) << i;
  EXPECT_EQ(ExpectReadId(0x00)[5], 3);
}

// ---- a block without "Track-Info" ------------------------------------------------

struct MissingCase {
  const char* name;
  uint8_t hd_us;
  uint8_t cylinder;
  Bytes reply;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class ReadIdWithoutTrackInfo : public ::testing::TestWithParam<MissingCase> {};

// Bytes 0, 1 and 3 are the controller's; the others report the side just
// selected and zeros, whatever an earlier result left; the head does not move.
TEST_P(ReadIdWithoutTrackInfo, RepliesMissingAddressMarkWithTheCylinderAndSide) {
  const MissingCase& c = GetParam();
  DiskSpec disk = PlainDisk(4, 2);
  for (auto& t : disk.track_list) t = OddTrack(t.sectors[0].c, t.sectors[0].h);
  int bad_side = (c.hd_us >> 2) & 1;
  disk.track_list[2 * c.cylinder + bad_side].corrupt_signature = true;  // the other side is fine
  TempImage image(disk);
  uint8_t drive = c.hd_us & 1;
  uint8_t valid_side = bad_side ? 0x00 : 0x04;
  InsertAndSpin(image.path(), drive);
  SeekOnly(drive, c.cylinder);
  const TrackSpec& valid = disk.track_list[2 * c.cylinder + (valid_side >> 2)];
  EXPECT_EQ(ExpectReadId(valid_side | drive), Reported(valid_side | drive, valid.sectors[1]));
  EXPECT_EQ(ExpectReadId(valid_side | drive), Reported(valid_side | drive, valid.sectors[2]));
  EXPECT_EQ(ExpectReadId(c.hd_us), c.reply);
  EXPECT_EQ(ExpectReadId(valid_side | drive), Reported(valid_side | drive, valid.sectors[3]));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadIdWithoutTrackInfo,
                         ::testing::Values(MissingCase{"SideZero", 0x00, 2, {0x40, 0x01, 0x00, 2, 0, 0, 0}},
                                           MissingCase{"SideOneDriveOne", 0x05, 3, {0x45, 0x01, 0x00, 3, 1, 0, 0}},
                                           MissingCase{"SideOneUsThree", 0x07, 1, {0x47, 0x01, 0x00, 1, 1, 0, 0}}),
                         [](const ::testing::TestParamInfo<MissingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vorn_test
