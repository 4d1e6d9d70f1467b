// What one data command leaves behind that the next must not show: the read
// variant, the status registers and the control mark of an earlier command.
#include <functional>
#include <string>

#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Nine sectors; sector 3 carries the deleted mark, sector 5 a data error in its
// data field (DD alone, so its bytes are handed out unaltered).
TrackSpec MarkedTrack() {
  TrackSpec t = PlainTrack(0, 0, 9, 2);
  t.sectors[2].st2 = 0x40;
  t.sectors[4].st2 = 0x20;
  return t;
}

// READ DELETED DATA after a READ TRACK is a search by ID again: it finds
// sector 3, not the entries READ TRACK would take in list order.
TEST(CommandSequence, ReadDeletedDataAfterReadTrackSearchesById) {
  TrackSpec track = MarkedTrack();
  TempImage image(DiskOfTracks({track}));
  InsertAndSpin(image.path(), 0);
  ReadOutcome whole = ReadToEnd(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 2));
  ASSERT_EQ(whole.data.size(), 2u * 512);
  ReadOutcome deleted = ReadToEnd(DataCommand(kCmdReadDeleted, 0x00, 0, 0, 3, 2, 3));
  EXPECT_EQ(deleted.data, SectorBytes(track.sectors[2], 512));
  EXPECT_EQ(deleted.result, (Bytes{0x40, 0x80, 0x00, 0, 0, 3, 2}));
  // And READ DATA after it skips nothing that READ TRACK would have read.
  ReadOutcome data = ReadToEnd(DataCommand(kCmdReadData, 0x00, 0, 0, 4, 2, 4));
  EXPECT_EQ(data.data, SectorBytes(track.sectors[3], 512));
  EXPECT_EQ(data.result, (Bytes{0x40, 0x80, 0x00, 0, 0, 4, 2}));
}

// A not-ready read reports ST1 and ST2 clear, whatever the read before it left
// in them (here DD in ST2, then CM).
TEST(CommandSequence, ANotReadyReadShowsNoStatusOfTheReadBefore) {
  TempImage image(DiskOfTracks({MarkedTrack()}));
  InsertAndSpin(image.path(), 0);
  ASSERT_EQ(ReadOneSector(0x00, 0, 0, 5, 2).result, (Bytes{0x00, 0x80, 0x20, 0, 0, 5, 2}));
  EXPECT_EQ(ReadOneSector(0x01, 0, 0, 5, 2).result, (Bytes{0x49, 0x00, 0x00, 0, 0, 5, 2}));
  ASSERT_EQ(ReadOneSector(0x00, 0, 0, 3, 2).result, (Bytes{0x40, 0x80, 0x40, 0, 0, 3, 2}));
  EXPECT_EQ(ReadToEnd(DataCommand(kCmdReadTrack, 0x01, 0, 0, 1, 2, 1)).result,
            (Bytes{0x49, 0x00, 0x00, 0, 0, 1, 2}));
}

// A write after a read that ended on the unwanted data mark reports no CM.
TEST(CommandSequence, AWriteAfterTheUnwantedDataMarkReportsNoControlMark) {
  TempImage image(DiskOfTracks({MarkedTrack()}));
  InsertAndSpin(image.path(), 0);
  ASSERT_EQ(ReadOneSector(0x00, 0, 0, 3, 2).result, (Bytes{0x40, 0x80, 0x40, 0, 0, 3, 2}));
  EXPECT_EQ(WriteToEnd(DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 2, 1), Bytes(512, 0x11)).result,
            (Bytes{0x00, 0x00, 0x00, 0, 0, 1, 2}));
  // A write refused as not ready, likewise.
  ASSERT_EQ(ReadOneSector(0x00, 0, 0, 3, 2).result[2], 0x40);
  EXPECT_EQ(WriteToEnd(DataCommand(kCmdWriteData, 0x01, 0, 0, 1, 2, 1), {}).result,
            (Bytes{0x49, 0x00, 0x00, 0, 0, 1, 2}));
}

// What a command starts from, whatever the one before it left in ST0 to ST2
// and the control mark: a read of sector 5 leaves DD in ST2, one of sector 3
// CM. Each row runs that read, then its command, and compares the result.
struct LeftBehind {
  const char* name;
  uint8_t before;                      // the sector read first: 5 (DD) or 3 (CM)
  std::function<Bytes()> command;      // the command; its seven result bytes
  Bytes result;
};
void PrintTo(const LeftBehind& c, std::ostream* os) { *os << c.name; }

class StartsAfresh : public ::testing::TestWithParam<LeftBehind> {};

TEST_P(StartsAfresh, ShowsNothingOfTheCommandBefore) {
  TempImage image(DiskOfTracks({MarkedTrack()}));
  InsertAndSpin(image.path(), 0);
  ReadOutcome first = ReadOneSector(0x00, 0, 0, GetParam().before, 2);
  ASSERT_EQ(first.result[2], GetParam().before == 5 ? 0x20 : 0x40);
  EXPECT_EQ(GetParam().command(), GetParam().result);
}

Bytes WriteResult(uint8_t code) {
  return WriteToEnd(DataCommand(code, 0x00, 0, 0, 1, 2, 1), Bytes(512, 0x11)).result;
}
Bytes FormatResult() {
  vorn_SetDiskModel(1);
  Send({0x4D, 0x00, 2, 9, 0x2A, 0xE5});
  for (uint8_t r = 1; r <= 9; ++r) Send({0, 0, r, 2});
  return ReceiveAll(7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartsAfresh,
    ::testing::Values(
        LeftBehind{"WriteDataAfterDd", 5, [] { return WriteResult(kCmdWriteData); }, {0x00, 0x00, 0x00, 0, 0, 1, 2}},
        LeftBehind{"WriteDeletedAfterDd", 5, [] { return WriteResult(kCmdWriteDeleted); }, {0x00, 0x00, 0x00, 0, 0, 1, 2}},
        LeftBehind{"FormatAfterDd", 5, FormatResult, {0x00, 0x00, 0x00, 0, 0, 9, 2}},
        LeftBehind{"MultiSectorReadAfterCm", 3,
                   [] { return ReadToEnd(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 2)).result; },
                   {0x40, 0x80, 0x00, 0, 0, 2, 2}},
        LeftBehind{"ReadTrackAfterCm", 3,
                   [] { return ReadToEnd(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 2)).result; },
                   {0x40, 0x80, 0x00, 0, 0, 2, 2}}),
    [](const ::testing::TestParamInfo<LeftBehind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn_test
