// READ DATA, READ DELETED DATA and READ TRACK: which sectors a read hands out,
// in which order, and the seven result bytes with the MSR of every phase.
#include <functional>
#include <string>

#include "host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Nine 512-byte sectors R 1..9 on cylinder 0, in list order.
TrackSpec NineSectors() { return PlainTrack(0, 0, 9, 2); }

// Reads the sectors the command offers, expecting the entries listed, each
// with MSR `msr` while its bytes are offered; then expects the result.
void ExpectSectorsThenResult(const TrackSpec& track, const std::vector<int>& entries, const Bytes& result,
                             uint8_t msr = kMsrReadData) {
  for (size_t k = 0; k < entries.size(); ++k) {
    SCOPED_TRACE("sector " + std::to_string(k + 1) + " of the read: entry " + std::to_string(entries[k]));
    ASSERT_EQ(vorn_StatusPortRead(), msr);
    ASSERT_EQ(Receive(512), SectorBytes(track.sectors[entries[k]], 512));
  }
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), result);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

// The entry that READ ID reports next shows where the head stands.
uint8_t NextRByReadId() { return ReadId(0x00)[5]; }

// ---- the rotational search ----------------------------------------------------

// Two entries carry the ID of sector 1. After a SEEK the head stands at entry 0,
// so the first search meets entry 5 first; the next one starts after entry 5 and
// finds entry 0 on its second pass.
TEST(ReadSearch, StartsAfterTheEntryThatPassedUnderTheHeadLast) {
  TrackSpec track = NineSectors();
  track.sectors[0].data.assign(512, 0x11);
  track.sectors[5] = MakeSector(0, 0, 1, 2);
  track.sectors[5].data.assign(512, 0x66);
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  SeekOnly(0, 0);
  for (int entry : {5, 0, 5}) {
    Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
    ExpectSectorsThenResult(track, {entry}, {0x40, 0x80, 0x00, 0, 0, 1, 2});
  }
  EXPECT_EQ(NextRByReadId(), 7);  // entry 6
}

TEST(ReadSearch, SectorOneAfterASeekIsFoundOnTheSecondPassAndTheHeadStaysThere) {
  TrackSpec track = NineSectors();
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  ReadId(0x00);
  ReadId(0x00);
  SeekOnly(0, 0);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
  ExpectSectorsThenResult(track, {0}, {0x40, 0x80, 0x00, 0, 0, 1, 2});
  EXPECT_EQ(NextRByReadId(), 2);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 3, 2, 5));
  ExpectSectorsThenResult(track, {2, 3, 4}, {0x40, 0x80, 0x00, 0, 0, 5, 2});
  EXPECT_EQ(NextRByReadId(), 6);
}

// ---- reads that hand out sectors -----------------------------------------------

struct ReadCase {
  const char* name;
  std::function<void(TrackSpec&)> layout;  // changes to the nine-sector track
  uint8_t code;                            // command byte
  uint8_t c, r, n, eot;
  std::vector<int> entries;  // entries handed out, in order
  Bytes result;
  uint8_t gpl = 0x2A;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadResults : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadResults, HandOutTheRightSectorsAndReportThem) {
  const ReadCase& c = GetParam();
  TrackSpec track = NineSectors();
  if (c.layout) c.layout(track);
  TempImage image(DiskOfTracks({track, PlainTrack(1, 0)}));
  InsertAndSpin(image.path(), 0);
  Send(DataCommand(c.code, 0x00, c.c, 0, c.r, c.n, c.eot, c.gpl));
  ExpectSectorsThenResult(track, c.entries, c.result);
}

void Deleted(TrackSpec& t, int entry) { t.sectors[entry].st2 |= 0x40; }

const uint8_t kSkRead = kCmdReadData | kSkipFlag;
const uint8_t kSkReadDeleted = kCmdReadDeleted | kSkipFlag;

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadResults,
    ::testing::Values(
        ReadCase{"SingleSector", nullptr, kCmdReadData, 0, 5, 2, 5, {4}, {0x40, 0x80, 0x00, 0, 0, 5, 2}},
        ReadCase{"MultiSector", nullptr, kCmdReadData, 0, 1, 2, 3, {0, 1, 2}, {0x40, 0x80, 0x00, 0, 0, 3, 2}},
        ReadCase{"MtMfAndGplChangeNothing", nullptr, 0xC6, 0, 1, 2, 3, {0, 1, 2},
                 {0x40, 0x80, 0x00, 0, 0, 3, 2}, 0x00},
        // Sector 1 is found on the second pass; sector 3 lies behind sector 2 and
        // needs a pass of its own: every sector's search has two.
        ReadCase{"EachSectorSearchHasTwoPasses",
                 [](TrackSpec& t) {
                   const uint8_t order[9] = {1, 4, 3, 5, 6, 2, 7, 8, 9};
                   for (int k = 0; k < 9; ++k) t.sectors[k] = MakeSector(0, 0, order[k], 2);
                 },
                 kCmdReadData, 0, 1, 2, 3, {0, 5, 2}, {0x40, 0x80, 0x00, 0, 0, 3, 2}},
        // EOT below R: the read goes on past the last sector and ends in No Data.
        ReadCase{"EotBelowR", nullptr, kCmdReadData, 0, 5, 2, 3, {4, 5, 6, 7, 8}, {0x40, 0x04, 0x00, 0, 0, 1, 2}},
        ReadCase{"SkWithoutDeletedSectors", nullptr, kSkRead, 0, 7, 2, 9, {6, 7, 8},
                 {0x40, 0x80, 0x00, 0, 0, 9, 2}},
        // The ID's C is what the command matches; the result reports the drive's cylinder.
        ReadCase{"IdOfAnotherCylinder", [](TrackSpec& t) { for (auto& s : t.sectors) s.c = 5; },
                 kCmdReadData, 5, 2, 2, 2, {1}, {0x40, 0x80, 0x00, 0, 0, 2, 2}},
        ReadCase{"RWrapsFrom255To0",
                 [](TrackSpec& t) {
                   for (int k = 0; k < 9; ++k) t.sectors[k] = MakeSector(0, 0, static_cast<uint8_t>(254 + k), 2);
                 },
                 kCmdReadData, 0, 254, 2, 1, {0, 1, 2, 3}, {0x40, 0x80, 0x00, 0, 0, 1, 2}},
        // A multi-sector read drops every sector's stored error bits, the last one's too.
        ReadCase{"MultiSectorDropsErrorBits",
                 [](TrackSpec& t) { for (auto& s : t.sectors) { s.st1 = 0x25; s.st2 = 0x01; } },
                 kCmdReadData, 0, 1, 2, 3, {0, 1, 2}, {0x40, 0x80, 0x00, 0, 0, 3, 2}},
        ReadCase{"SingleSectorWithErrorBits", [](TrackSpec& t) { t.sectors[2].st1 = 0x85; t.sectors[2].st2 = 0x01; },
                 kCmdReadData, 0, 3, 2, 3, {2}, {0x00, 0x85, 0x01, 0, 0, 3, 2}},
        ReadCase{"SingleSectorDdMdAndDeletedMark", [](TrackSpec& t) { t.sectors[2].st2 = 0x61; },
                 kCmdReadData, 0, 3, 2, 3, {2}, {0x00, 0x80, 0x21, 0, 0, 3, 2}},
        // Error bits end the read before the data mark is looked at: no CM.
        ReadCase{"ErrorBitsBeforeDataMark", [](TrackSpec& t) { t.sectors[2].st1 = 0x20; Deleted(t, 2); },
                 kSkRead, 0, 3, 2, 3, {2}, {0x00, 0xA0, 0x00, 0, 0, 3, 2}},
        ReadCase{"DeletedMarkWithoutSk", [](TrackSpec& t) { Deleted(t, 4); }, kCmdReadData, 0, 5, 2, 5, {4},
                 {0x40, 0x80, 0x40, 0, 0, 5, 2}},
        ReadCase{"ReadDeletedOfNormalSector", nullptr, kCmdReadDeleted, 0, 5, 2, 5, {4},
                 {0x40, 0x80, 0x40, 0, 0, 5, 2}},
        ReadCase{"ReadDeletedOfDeletedSector", [](TrackSpec& t) { Deleted(t, 4); }, kCmdReadDeleted, 0, 5, 2, 5,
                 {4}, {0x40, 0x80, 0x00, 0, 0, 5, 2}},
        ReadCase{"ReadDeletedMultiSector", [](TrackSpec& t) { for (auto& s : t.sectors) s.st2 = 0x40; },
                 kSkReadDeleted, 0, 2, 2, 4, {1, 2, 3}, {0x40, 0x80, 0x00, 0, 0, 4, 2}},
        // Sector 3 carries the deleted mark: without SK the read ends on it with CM...
        ReadCase{"MultiSectorEndsOnDeletedMark", [](TrackSpec& t) { Deleted(t, 2); }, kCmdReadData, 0, 1, 2, 5,
                 {0, 1, 2}, {0x40, 0x80, 0x40, 0, 0, 3, 2}},
        // ... with SK it is skipped, R stays 3, and no other entry has that ID: No Data.
        ReadCase{"MultiSectorSkipsDeletedIntoNoData", [](TrackSpec& t) { Deleted(t, 2); }, kSkRead, 0, 1, 2, 5,
                 {0, 1}, {0x40, 0x04, 0x00, 0, 0, 1, 2}},
        // ... unless another entry has the ID of sector 3 with a normal mark.
        ReadCase{"MultiSectorSkipsDeletedToAnotherCopy",
                 [](TrackSpec& t) {
                   Deleted(t, 2);
                   t.sectors[8] = MakeSector(0, 0, 3, 2);
                   t.sectors[8].data.assign(512, 0x33);
                 },
                 kSkRead, 0, 1, 2, 5, {0, 1, 8, 3, 4}, {0x40, 0x80, 0x00, 0, 0, 5, 2}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// ---- No Data -----------------------------------------------------------------

struct NoDataCase {
  const char* name;
  std::function<void(TrackSpec&)> layout;
  uint8_t code;
  uint8_t c, h, r, n, eot;
  Bytes result;
};
void PrintTo(const NoDataCase& c, std::ostream* os) { *os << c.name; }

class NoData : public ::testing::TestWithParam<NoDataCase> {};

// No Data reports R = 1 with C, H, N and the stored bits of the list's last
// entry, and leaves the head at entry 0.
TEST_P(NoData, ReportsTheLastEntryWithROneAndLeavesTheHeadAtEntryZero) {
  const NoDataCase& c = GetParam();
  TrackSpec track = NineSectors();
  if (c.layout) c.layout(track);
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  for (int i = 0; i < 4; ++i) ReadId(0x00);
  Send(DataCommand(c.code, 0x00, c.c, c.h, c.r, c.n, c.eot));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), c.result);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(NextRByReadId(), track.sectors[1].r);
}

void OddLastEntry(TrackSpec& t) { t.sectors[8] = MakeSector(7, 1, 9, 3, 0xB5, 0x61); }

INSTANTIATE_TEST_SUITE_P(
    Cases, NoData,
    ::testing::Values(
        NoDataCase{"SectorNotOnTrack", OddLastEntry, kCmdReadData, 0, 0, 0x20, 2, 0x20,
                   {0x40, 0x04 | (0xB5 & 0x25), 0x21, 7, 1, 1, 3}},
        NoDataCase{"PlainLastEntry", nullptr, kCmdReadData, 0, 0, 0x20, 2, 0x20, {0x40, 0x04, 0x00, 0, 0, 1, 2}},
        NoDataCase{"NDiffers", nullptr, kCmdReadData, 0, 0, 5, 3, 5, {0x40, 0x04, 0x00, 0, 0, 1, 2}},
        NoDataCase{"CDiffers", nullptr, kCmdReadData, 1, 0, 5, 2, 5, {0x40, 0x04, 0x00, 0, 0, 1, 2}},
        NoDataCase{"HDiffers", nullptr, kCmdReadData, 0, 1, 5, 2, 5, {0x40, 0x04, 0x00, 0, 0, 1, 2}},
        NoDataCase{"DeletedSkipped", [](TrackSpec& t) { Deleted(t, 4); }, kSkRead, 0, 0, 5, 2, 5,
                   {0x40, 0x04, 0x00, 0, 0, 1, 2}},
        NoDataCase{"NormalSkippedByReadDeleted", OddLastEntry, kSkReadDeleted, 0, 0, 5, 2, 5,
                   {0x40, 0x04 | (0xB5 & 0x25), 0x21, 7, 1, 1, 3}},
        // The last entry matched a multi-sector read, its bits were dropped, and it was skipped.
        NoDataCase{"LastEntryMatchedAndSkipped", [](TrackSpec& t) { t.sectors[8].st1 = 0x25; t.sectors[8].st2 = 0x61; },
                   kSkRead, 0, 0, 9, 2, 10, {0x40, 0x04, 0x00, 0, 0, 1, 2}}),
    [](const ::testing::TestParamInfo<NoDataCase>& info) { return std::string(info.param.name); });

// ---- READ TRACK --------------------------------------------------------------

struct TrackReadCase {
  uint8_t eot;
  int count;
  uint8_t st2;  // the last entry's stored DD and MD
};
void PrintTo(const TrackReadCase& c, std::ostream* os) { *os << "EOT " << int(c.eot); }

class ReadTrack : public ::testing::TestWithParam<TrackReadCase> {};

// READ TRACK takes the list from its first entry whatever the head's position
// and the IDs, reads on over stored errors and deleted marks, and reports the
// last entry's stored DD/MD bits with ST1 EN alone.
TEST_P(ReadTrack, ReadsTheFirstEotEntriesInListOrder) {
  const uint8_t ids[9] = {5, 3, 9, 1, 7, 2, 8, 4, 6};
  TrackSpec track;
  track.n = 2;
  for (int k = 0; k < 9; ++k) track.sectors.push_back(MakeSector(0, 0, ids[k], k == 4 ? 3 : 2));
  track.sectors[1].st1 = 0x25;
  track.sectors[1].st2 = 0x40;
  track.sectors[2].st2 = 0x01;
  track.sectors[8].st2 = 0x20;
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  for (int i = 0; i < 5; ++i) ReadId(0x00);
  Send(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, GetParam().eot));
  std::vector<int> entries;
  for (int k = 0; k < GetParam().count; ++k) entries.push_back(k);
  const SectorSpec& last = track.sectors[GetParam().count - 1];
  ExpectSectorsThenResult(track, entries, {0x40, 0x80, GetParam().st2, 0, last.h, last.r, last.n});
  EXPECT_EQ(NextRByReadId(), track.sectors[GetParam().count % 9].r);
}

INSTANTIATE_TEST_SUITE_P(Eot, ReadTrack,
                         ::testing::Values(TrackReadCase{3, 3, 0x01}, TrackReadCase{0, 9, 0x20},
                                           TrackReadCase{20, 9, 0x20}, TrackReadCase{9, 9, 0x20},
                                           TrackReadCase{1, 1, 0x00}));

TEST(ReadTrackSingle, OneEntryReportsItsOwnStoredBits) {
  TrackSpec track = NineSectors();
  track.sectors[0].st1 = 0x20;
  track.sectors[0].st2 = 0x41;
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  Send(DataCommand(kCmdReadTrack, 0x00, 9, 0, 9, 2, 1));
  ExpectSectorsThenResult(track, {0}, {0x40, 0x80, 0x01, 0, 0, 1, 2});
}

// ---- a block whose sector count is 0 ------------------------------------------

class EmptyList : public ::testing::Test {
 protected:
  EmptyList() {
    track_.n = 2;
    track_.sectors = {MakeSector(0, 0, 4, 2, 0x00, 0x00)};
    track_.count_override = 0;
  }
  TrackSpec track_;
};

// The first entry slot is the only one there is.
TEST_F(EmptyList, TheFirstEntrySlotIsReadWhenItMatches) {
  TempImage image(DiskOfTracks({track_}));
  InsertAndSpin(image.path(), 0);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 4, 2, 4));
  ExpectSectorsThenResult(track_, {0}, {0x40, 0x80, 0x00, 0, 0, 4, 2});
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 5, 2, 5));
  ExpectSectorsThenResult(track_, {}, {0x40, 0x04, 0x00, 0, 0, 1, 2});
  Send(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 9));
  ExpectSectorsThenResult(track_, {0}, {0x40, 0x80, 0x00, 0, 0, 4, 2});
}

// ---- overrun -------------------------------------------------------------------

struct OverrunCase {
  const char* name;
  bool deleted_third;
  uint8_t r, eot;
  std::vector<int> after;  // entries offered after the overrun, with EXM clear
  Bytes result;
};
void PrintTo(const OverrunCase& c, std::ostream* os) { *os << c.name; }

class Overrun : public ::testing::TestWithParam<OverrunCase> {};

// The host takes ten bytes of the second sector, then only polls: the 65th
// status read drops the rest of the sector and the read carries on.
TEST_P(Overrun, DropsTheRestOfTheSectorAndTheReadCarriesOn) {
  const OverrunCase& c = GetParam();
  TrackSpec track = NineSectors();
  if (c.deleted_third) Deleted(track, 2);
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, c.r, 2, c.eot));
  if (c.r != c.eot) {
    ASSERT_EQ(Receive(512), SectorBytes(track.sectors[c.r - 1], 512));
  }
  Bytes second = SectorBytes(track.sectors[1], 512);
  EXPECT_EQ(Receive(10), Bytes(second.begin(), second.begin() + 10));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrReadData) << "status read " << i + 1;
  uint8_t msr = c.after.empty() ? kMsrReply : 0xD0;
  EXPECT_EQ(vorn_StatusPortRead(), msr);
  ExpectSectorsThenResult(track, c.after, c.result, 0xD0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Overrun,
    ::testing::Values(OverrunCase{"OnDataMarkShowsOr", true, 1, 5, {2}, {0x40, 0x90, 0x40, 0, 0, 3, 2}},
                      OverrunCase{"EndOfCylinderHidesOr", false, 1, 3, {2}, {0x40, 0x80, 0x00, 0, 0, 3, 2}},
                      OverrunCase{"SingleSectorResultAtOnce", false, 2, 2, {}, {0x40, 0x80, 0x00, 0, 0, 2, 2}}),
    [](const ::testing::TestParamInfo<OverrunCase>& info) { return std::string(info.param.name); });

// ---- reads that never reach a sector ---------------------------------------------

class NotReady : public ::testing::TestWithParam<uint8_t> {};

// No execution phase, MSR 0xC0, the command's own C, H, R, N; the head does not
// move, and CM left by an earlier read is not reported.
TEST_P(NotReady, OffersTheResultAtOnceWithTheCommandsId) {
  TrackSpec track = NineSectors();
  Deleted(track, 2);
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 3, 2, 3));
  ExpectSectorsThenResult(track, {2}, {0x40, 0x80, 0x40, 0, 0, 3, 2});
  vorn_Initialise();  // the motor stops
  Send(DataCommand(GetParam(), 0x00, 0x21, 0x01, 0x07, 0x03, 0x09));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrRefused);
  EXPECT_EQ(Receive(7), (Bytes{0x48, 0x00, 0x00, 0x21, 0x01, 0x07, 0x03}));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  Send(DataCommand(GetParam(), 0x03, 0x22, 0x00, 0x08, 0x02, 0x08));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrRefused);
  EXPECT_EQ(Receive(7), (Bytes{0x4B, 0x00, 0x00, 0x22, 0x00, 0x08, 0x02}));
  vorn_SetMotorState(0x08);
  EXPECT_EQ(NextRByReadId(), 4);
}

INSTANTIATE_TEST_SUITE_P(Commands, NotReady, ::testing::Values(kCmdReadData, kCmdReadDeleted, kCmdReadTrack),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return std::string(info.param == kCmdReadData      ? "ReadData"
                                              : info.param == kCmdReadDeleted ? "ReadDeletedData"
                                                                              : "ReadTrack");
                         });

struct MissingTrackInfo {
  const char* name;
  bool no_tracks;  // a disk of 0 tracks: SEEK leaves the head at cylinder 255
  uint8_t seek_to;
  uint8_t c;  // the command's C
  uint8_t cylinder;
  uint8_t st2;
};
void PrintTo(const MissingTrackInfo& c, std::ostream* os) { *os << c.name; }

class NoTrackInfo : public ::testing::TestWithParam<MissingTrackInfo> {};

// A block without the signature ends the read at once with MA, and WC or BC
// when the head is not on the cylinder the command names.
TEST_P(NoTrackInfo, EndsWithMissingAddressMark) {
  const MissingTrackInfo& c = GetParam();
  DiskSpec disk = PlainDisk(5);
  disk.track_list[2].corrupt_signature = true;
  for (auto& s : disk.track_list[2].sectors) s.st2 = 0x61;  // what lies at the stored-ST2 place
  if (c.no_tracks) {
    disk.tracks = 0;
    disk.track_list.clear();
  }
  TempImage image(disk);
  InsertAndSpin(image.path(), 0);
  SeekOnly(0, c.seek_to);
  Send(DataCommand(kCmdReadData, 0x00, c.c, 0x00, 0x03, 0x02, 0x05));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x01, c.st2, c.cylinder, 0x00, 0x03, 0x02}));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoTrackInfo,
    ::testing::Values(MissingTrackInfo{"SameCylinder", false, 2, 2, 2, 0x21},
                      MissingTrackInfo{"WrongCylinder", false, 2, 1, 2, 0x31},
                      MissingTrackInfo{"BadCylinder", true, 4, 4, 255, 0x02},
                      MissingTrackInfo{"Cylinder255Named", true, 4, 255, 255, 0x00}),
    [](const ::testing::TestParamInfo<MissingTrackInfo>& info) { return std::string(info.param.name); });

// The search moved the head on before it found the block unformatted.
TEST(NoTrackInfoHead, TheHeadMovesOnAsForAnyRead) {
  DiskSpec disk;
  disk.tracks = 1;
  disk.sides = 2;
  disk.track_list = {PlainTrack(0, 0), PlainTrack(0, 1)};
  disk.track_list[0].corrupt_signature = true;
  TempImage image(disk);
  InsertAndSpin(image.path(), 0);
  for (int i = 0; i < 3; ++i) ReadId(0x04);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x01, 0x00, 0, 0, 1, 2}));
  EXPECT_EQ(ReadId(0x04)[5], 6);  // entry 5: the read moved the head to entry 4
}

}  // namespace
}  // namespace vorn_test
