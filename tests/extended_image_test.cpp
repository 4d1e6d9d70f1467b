// Extended images: rebuilt at insert into track slots of one size, each
// sector with its own data length; write protected and never written back.
// Everything is seen through reads, READ ID, SEEK and the file on disk.
#include <cstring>

#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// A sector of the extended form with the given data length, ID (c, h, r, n 2).
SectorSpec Sector(uint8_t c, uint8_t h, uint8_t r, uint16_t length, uint8_t n = 2) {
  SectorSpec s;
  s.c = c; s.h = h; s.r = r; s.n = n;
  s.data_length = length;
  return s;
}

TrackSpec TrackOf(std::vector<SectorSpec> sectors, uint8_t n = 2) {
  TrackSpec t;
  t.n = n;
  t.sectors = std::move(sectors);
  return t;
}

// The bytes a whole track hands out: each sector's own data, in list order.
Bytes TrackData(const TrackSpec& t) {
  Bytes out;
  for (const auto& s : t.sectors) {
    Bytes b = SectorBytes(s, ExtendedLength(s));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// READ TRACK of all entries of (c, h) on drive 0, after a SEEK there: the data bytes.
ReadOutcome ReadWholeTrack(uint8_t c, uint8_t h) {
  SeekOnly(0x00, c);
  return ReadToEnd(DataCommand(kCmdReadTrack, static_cast<uint8_t>(h << 2), c, h, 1, 2, 0));
}

// The data of one sector (READ DATA after a SEEK to its cylinder).
Bytes ReadSectorData(uint8_t c, uint8_t h, uint8_t r, uint8_t n = 2) {
  SeekOnly(0x00, c);
  return ReadOneSector(static_cast<uint8_t>(h << 2), c, h, r, n).data;
}

void ExpectTrackReads(const DiskSpec& layout, uint8_t c, uint8_t h) {
  const TrackSpec& t = layout.track_list[layout.sides == 2 ? 2 * c + h : c];
  ReadOutcome read = ReadWholeTrack(c, h);
  EXPECT_EQ(read.data, TrackData(t)) << "track " << int(c) << "/" << int(h);
  ASSERT_EQ(read.result.size(), 7u);
  EXPECT_EQ(read.result[1], 0x80) << "track " << int(c) << "/" << int(h);  // EN: every entry read
}

// READ ID of a track without "Track-Info": IC 01 and MA, the drive's cylinder and side.
Bytes AbsentTrackId(uint8_t c, uint8_t h) {
  return Bytes{static_cast<uint8_t>(0x40 | h << 2), 0x01, 0x00, c, h, 0x00, 0x00};
}

class ExtendedGeometry : public ::testing::TestWithParam<int> {};

TEST_P(ExtendedGeometry, EveryTrackReadsFromItsSlot) {
  const uint8_t sides = static_cast<uint8_t>(GetParam());
  DiskSpec layout = PlainDisk(40, sides, 9, 2, /*extended=*/true);
  TempImage disk(layout);
  InsertAndSpin(disk.path(), 0);
  for (uint8_t c : {0, 1, 2, 17, 38, 39})
    for (uint8_t h = 0; h < sides; ++h) ExpectTrackReads(layout, c, h);
  // The rebuilt disk information keeps the track count (HD: the side read last).
  SeekOnly(0x00, 60);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{static_cast<uint8_t>(sides == 2 ? 0x64 : 0x60), 39}));
  SeekOnly(0x00, 39);
  EXPECT_EQ(ReadId(0x00), (Bytes{0x00, 0x00, 0x00, 39, 0, 2, 2}));
}

INSTANTIATE_TEST_SUITE_P(Sides, ExtendedGeometry, ::testing::Values(1, 2));

TEST(ExtendedImage, IsWriteProtectedAndNeverWrittenBack) {
  TempImage disk(PlainDisk(40, 1, 9, 2, /*extended=*/true));
  const Bytes original = disk.bytes();
  InsertAndSpin(disk.path(), 1);
  EXPECT_EQ(SenseDriveStatusByte(0x01), 0x71);  // WP, RY, T0, US 1
  SeekOnly(0x01, 2);
  Send(DataCommand(kCmdWriteData, 0x01, 2, 0, 1, 2, 1));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrRefused);
  EXPECT_EQ(Receive(7), (Bytes{0x41, 0x02, 0x00, 2, 0, 1, 2}));
  Send(DataCommand(kCmdWriteDeleted, 0x01, 2, 0, 1, 2, 1));
  EXPECT_EQ(Receive(7), (Bytes{0x41, 0x02, 0x00, 2, 0, 1, 2}));
  // A byte changed behind the library's back stays: nothing is written at eject.
  PokeFile(disk.path(), 0x10, 0x00);
  vorn_EjectDisk(1);
  Bytes expected = original;
  expected[0x10] = 0x00;
  EXPECT_EQ(disk.bytes(), expected);
  // Nor at shutdown.
  InsertAndSpin(disk.path(), 1);
  vorn_Shutdown();
  EXPECT_EQ(disk.bytes(), expected);
}

TEST(ExtendedImage, ATableEntryOf0IsAnAbsentTrackAndTheNextBlockGoesToTheNextEntry) {
  DiskSpec layout = PlainDisk(6, 2, 9, 2, /*extended=*/true);
  layout.track_list[2].absent = true;   // cylinder 1 side 0
  layout.track_list[3].absent = true;   // cylinder 1 side 1
  layout.track_list[9].absent = true;   // cylinder 4 side 1
  TempImage disk(layout);
  InsertAndSpin(disk.path(), 0);
  for (auto [c, h] : {std::pair{0, 1}, {2, 0}, {2, 1}, {4, 0}, {5, 0}, {5, 1}})
    ExpectTrackReads(layout, static_cast<uint8_t>(c), static_cast<uint8_t>(h));
  for (auto [c, h] : {std::pair{1, 0}, {1, 1}, {4, 1}}) {
    SeekOnly(0x00, static_cast<uint8_t>(c));
    EXPECT_EQ(ReadId(static_cast<uint8_t>(h << 2)), AbsentTrackId(static_cast<uint8_t>(c), static_cast<uint8_t>(h)));
    ReadOutcome read = ReadToEnd(DataCommand(kCmdReadData, static_cast<uint8_t>(h << 2), static_cast<uint8_t>(c),
                                             static_cast<uint8_t>(h), 1, 2, 1));
    EXPECT_TRUE(read.data.empty());
    EXPECT_EQ(read.result, (Bytes{static_cast<uint8_t>(0x40 | (h << 2)), 0x01, 0x00, static_cast<uint8_t>(c),
                                  static_cast<uint8_t>(h), 1, 2}));
  }
}

TEST(ExtendedImage, ATrackListingNoSectorsLeavesItsSlotEmpty) {
  DiskSpec layout = PlainDisk(5, 1, 9, 2, /*extended=*/true);
  layout.track_list[1] = TrackOf({});                 // a block of 256 bytes, count 0
  layout.track_list[3] = TrackOf({});
  layout.track_list[3].block_size = 0x1200;          // count 0 in a longer block
  TempImage disk(layout);
  InsertAndSpin(disk.path(), 0);
  for (uint8_t c : {1, 3}) {
    SeekOnly(0x00, c);
    // Not even the signature is copied.
    EXPECT_EQ(ReadId(0x00), AbsentTrackId(c, 0)) << "cylinder " << int(c);
  }
  for (uint8_t c : {0, 2, 4}) ExpectTrackReads(layout, c, 0);
}

TEST(ExtendedImage, SectorsOfDifferentLengthsArePackedInListOrder) {
  DiskSpec layout;
  layout.extended = true;
  layout.tracks = 3;
  layout.track_list = {
      TrackOf({Sector(0, 0, 1, 512), Sector(0, 0, 2, 256), Sector(0, 0, 3, 0), Sector(0, 0, 4, 1024),
               Sector(0, 0, 5, 128), Sector(0, 0, 6, 100), Sector(0, 0, 7, 6144), Sector(0, 0, 8, 1)}),
      PlainTrack(1, 0, 9, 2),
      TrackOf({Sector(2, 0, 9, 300), Sector(2, 0, 3, 0), Sector(2, 0, 5, 2000)})};
  for (auto& s : layout.track_list[1].sectors) s.data_length = 512;
  TempImage disk(layout);
  InsertAndSpin(disk.path(), 0);
  for (uint8_t c = 0; c < 3; ++c) ExpectTrackReads(layout, c, 0);
  // Each sector on its own: its own length, whatever the command's N says.
  for (const SectorSpec& s : layout.track_list[0].sectors) {
    SeekOnly(0x00, 0);
    ReadOutcome read = ReadOneSector(0x00, 0, 0, s.r, 2);
    EXPECT_EQ(read.data, SectorBytes(s, *s.data_length)) << "R " << int(s.r);
    EXPECT_EQ(read.result, (Bytes{0x40, 0x80, 0x00, 0, 0, s.r, 2})) << "R " << int(s.r);
  }
  EXPECT_EQ(ReadSectorData(2, 0, 5), SectorBytes(layout.track_list[2].sectors[2], 2000));
}

TEST(ExtendedImage, TheSlotSizeFollowsTheLargestBlock) {
  DiskSpec layout;
  layout.extended = true;
  layout.tracks = 5;
  layout.track_list = {TrackOf({Sector(0, 0, 1, 256), Sector(0, 0, 2, 2048)}),
                     PlainTrack(1, 0, 9, 3),  // 9 x 1024: the largest block, 0x2500 bytes
                     TrackOf({Sector(2, 0, 1, 128)}),
                     PlainTrack(3, 0, 9, 2),
                     TrackOf({Sector(4, 0, 1, 4096), Sector(4, 0, 2, 4096)}, 5)};
  // Track 0's block is cut short in the file: sector 2's data runs on into the
  // block that follows, and the rebuild copies those file bytes into the slot.
  layout.track_list[0].block_size = 0x300;
  TempImage disk(layout);
  const Bytes file = disk.bytes();
  ASSERT_EQ(file[0x34 + 1], 0x25);
  InsertAndSpin(disk.path(), 0);
  for (uint8_t c = 1; c < 5; ++c) ExpectTrackReads(layout, c, 0);
  EXPECT_EQ(ReadSectorData(0, 0, 1), SectorBytes(layout.track_list[0].sectors[0], 256));
  const uint32_t sector2 = 0x100 + 0x100 + 256;  // in the file: block 0 at 0x100
  EXPECT_EQ(ReadSectorData(0, 0, 2), Bytes(file.begin() + sector2, file.begin() + sector2 + 2048));
}

// A list of more than 29 entries runs past offset 0x100 of its block; the data
// then begin at the next multiple of 256 after the list.
class LongSectorList : public ::testing::TestWithParam<int> {};

TEST_P(LongSectorList, KeepsTheDataAfterTheList) {
  const int count = GetParam();
  DiskSpec layout;
  layout.extended = true;
  layout.tracks = 3;
  for (uint8_t c = 0; c < 3; ++c) {
    std::vector<SectorSpec> sectors;
    for (int k = 0; k < count; ++k) sectors.push_back(Sector(c, 0, static_cast<uint8_t>(k + 1), 256, 1));
    layout.track_list.push_back(TrackOf(sectors, 1));
  }
  TempImage disk(layout);
  InsertAndSpin(disk.path(), 0);
  for (uint8_t c = 0; c < 3; ++c) ExpectTrackReads(layout, c, 0);
  const SectorSpec& last = layout.track_list[2].sectors.back();
  EXPECT_EQ(ReadSectorData(2, 0, last.r, 1), SectorBytes(last, 256));
  // READ ID walks the whole list.
  SeekOnly(0x00, 1);
  for (int k = 1; k < count; ++k) ASSERT_EQ(ReadId(0x00)[5], k + 1) << "entry " << k;
  EXPECT_EQ(ReadId(0x00)[5], 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, LongSectorList, ::testing::Values(29, 30, 31, 61, 62, 100));

TEST(ExtendedImage, TrailingBytesAndATrackSizeFieldAreIgnored) {
  DiskSpec layout = PlainDisk(8, 2, 9, 2, /*extended=*/true);
  // What other tools append: text, and something that looks like a block.
  const char* text = "\r\nCreated by some tool\r\nTrack-Info\r\n";
  layout.trailing.assign(text, text + std::strlen(text));
  layout.trailing.resize(5000, 0xE5);
  Bytes image = BuildImage(layout);
  image[0x32] = 0x00;  // a standard-form track size of 0x1200 as well
  image[0x33] = 0x12;
  TempImage disk(image);
  InsertAndSpin(disk.path(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  for (uint8_t c : {0, 3, 7})
    for (uint8_t h : {0, 1}) ExpectTrackReads(layout, c, h);
  SeekOnly(0x00, 8);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x64, 7}));  // HD: side 1 was read last
}

// Drive 1 and a following standard disk: the per-sector lengths go with the
// extended disk only.
TEST(ExtendedImage, AStandardDiskAfterItUsesTheTrackSizeAgain) {
  DiskSpec ext;
  ext.extended = true;
  ext.tracks = 2;
  ext.track_list = {TrackOf({Sector(0, 0, 1, 100), Sector(0, 0, 2, 512)}),
                    TrackOf({Sector(1, 0, 1, 512)})};
  TempImage extended(ext);
  TempImage standard(PlainDisk(2, 1, 9, 2));
  vorn_InsertDisk(extended.path(), 1);
  vorn_InsertDisk(standard.path(), 0);
  vorn_SetMotorState(0x08);
  SeekOnly(0x01, 0);
  EXPECT_EQ(ReadOneSector(0x01, 0, 0, 2, 2).data, SectorBytes(ext.track_list[0].sectors[1], 512));
  SectorSpec s;
  s.r = 2;
  EXPECT_EQ(ReadSectorData(0, 0, 2), SectorBytes(s, 512));
  vorn_InsertDisk(standard.path(), 1);  // refused: drive 0 holds it
  vorn_EjectDisk(0);
  vorn_InsertDisk(standard.path(), 1);
  vorn_SetMotorState(0x08);
  EXPECT_EQ(SenseDriveStatusByte(0x01), 0x31);  // writable again
  SeekOnly(0x01, 0);
  EXPECT_EQ(ReadOneSector(0x01, 0, 0, 2, 2).data, SectorBytes(s, 512));
}

}  // namespace
}  // namespace vorn_test
