// A whole standard disk of 40 tracks of nine 512-byte sectors, read and
// written sector by sector through the ports as a host's disk routines do.
#include <string>

#include "host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// PlainDisk is told only the track count in the WholeDisk tests, so these three constants must
// agree with the sector count and size it uses by default.
constexpr int kTracks = 40;
constexpr int kSectors = 9;
constexpr uint32_t kSize = 512;

// Offset in the image file of a sector's first data byte: the start of the track's block, 0x100
// bytes of track header, then k whole sectors. k counts from 0 while sector IDs count from 1, so
// sector 9 is k = 8 and starts 0x1100 bytes into the block.
uint32_t DataOffset(const Bytes& image, int c, int k) {
  return TrackOffset(image, static_cast<uint8_t>(c)) + 0x100 + static_cast<uint32_t>(k) * kSize;
}

Bytes DataOf(const Bytes& image, int c, int k) {
  uint32_t at = DataOffset(image, c, k);
  return Bytes(image.begin() + at, image.begin() + at + kSize);
}

// Data that varies with byte, track and sector, so that a sector written to the wrong place on its
// track shows. The sum is cut to 8 bits: byte 0 for c = 1, k = 2 is 17 + 10 + 0xC3 = 0xDE.
Bytes NewData(int c, int k) {
  Bytes out(kSize);
  for (uint32_t i = 0; i < kSize; ++i) out[i] = static_cast<uint8_t>(i * 31 + c * 17 + k * 5 + 0xC3);
  return out;
}

// READ DATA of one sector, with the MSR of each phase and the result checked.
Bytes ReadSector(uint8_t drive, int c, int r) {
  // R is also passed as the last sector (EOT), so the command ends after one sector; size code 2
  // means 128 << 2 = 512 bytes.
  Send(DataCommand(kCmdReadData, drive, static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), 2,
                   static_cast<uint8_t>(r)));
  // EXPECT rather than ASSERT here, because a fatal assertion cannot be used in a function that
  // returns a value.
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReadData);
  Bytes data = Receive(kSize);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  // Running past EOT without a terminal count ends a read abnormally: 0x40 in ST0 and end of
  // cylinder, 0x80, in ST1. Drive 1 thus gives 0x41.
  EXPECT_EQ(Receive(7), (Bytes{static_cast<uint8_t>(0x40 | drive), 0x80, 0x00, static_cast<uint8_t>(c), 0,
                               static_cast<uint8_t>(r), 2}));
  return data;
}

// WRITE DATA of one sector, with the MSR checked before each byte. A failed ASSERT leaves only
// this function, so the caller has to check HasFatalFailure itself. Unlike a read, the write is
// expected to end with no error bits.
void WriteSector(uint8_t drive, int c, int r, const Bytes& data) {
  Send(DataCommand(kCmdWriteData, drive, static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), 2,
                   static_cast<uint8_t>(r)));
  for (uint8_t b : data) {
    ASSERT_EQ(vorn_StatusPortRead(), kMsrWriteData);
    vorn_DataPortWrite(b);
  }
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), (Bytes{drive, 0x00, 0x00, static_cast<uint8_t>(c), 0, static_cast<uint8_t>(r), 2}));
}

// The parameter is the drive number.
class WholeDisk : public ::testing::TestWithParam<int> {};

TEST_P(WholeDisk, ReadsBackByteForByteSectorBySectorAndTrackByTrack) {
  const uint8_t drive = static_cast<uint8_t>(GetParam());
  TempImage image(PlainDisk(kTracks));
  const Bytes file = image.bytes();
  InsertAndSpin(image.path(), drive);
  for (int c = 0; c < kTracks; ++c) {
    SeekAndSense(drive, static_cast<uint8_t>(c));
    for (int r = 1; r <= kSectors; ++r) ASSERT_EQ(ReadSector(drive, c, r), DataOf(file, c, r - 1)) << c << "/" << r;
    // The same track again in one command: EOT 9 makes the nine sectors follow one another as 4608
    // bytes, with the result only after the last.
    Send(DataCommand(kCmdReadData, drive, static_cast<uint8_t>(c), 0, 1, 2, kSectors));
    for (int k = 0; k < kSectors; ++k) ASSERT_EQ(Receive(kSize), DataOf(file, c, k)) << c << "/" << k + 1;
    ASSERT_EQ(Receive(7), (Bytes{static_cast<uint8_t>(0x40 | drive), 0x80, 0x00, static_cast<uint8_t>(c), 0, 9, 2}));
  }
  vorn_Shutdown();
  EXPECT_EQ(image.bytes(), file);  // nothing written, nothing written back
}

TEST_P(WholeDisk, WrittenSectorBySectorReadsBackAfterReinsertAndTheFileDiffersOnlyThere) {
  const uint8_t drive = static_cast<uint8_t>(GetParam());
  TempImage image(PlainDisk(kTracks));
  const Bytes original = image.bytes();
  InsertAndSpin(image.path(), drive);
  for (int c = 0; c < kTracks; ++c) {
    SeekAndSense(drive, static_cast<uint8_t>(c));
    for (int r = 1; r <= kSectors; ++r) {
      WriteSector(drive, c, r, NewData(c, r - 1));
      if (HasFatalFailure()) return;
    }
  }
  // The eject writes the modified disk back, so the file is compared only after it.
  vorn_EjectDisk(drive);

  // Offsets come from the original image, and only sector data is replaced, so a changed header
  // byte would fail the comparison.
  Bytes expected = original;
  for (int c = 0; c < kTracks; ++c)
    for (int k = 0; k < kSectors; ++k) {
      Bytes data = NewData(c, k);
      std::copy(data.begin(), data.end(), expected.begin() + DataOffset(original, c, k));
    }
  const Bytes written = image.bytes();
  // Fatal, since the loop below indexes all three images by this size.
  ASSERT_EQ(written.size(), original.size());
  size_t differing = 0, expected_differing = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    differing += written[i] != original[i];
    // A new byte may happen to equal the old one, so the expected count is taken from the images
    // and not from 360 * 512.
    expected_differing += expected[i] != original[i];
  }
  EXPECT_EQ(differing, expected_differing);
  EXPECT_EQ(written, expected);

  // Inserting again makes the reads come from the file and not from the disk held in memory before
  // the eject.
  InsertAndSpin(image.path(), drive);
  for (int c = 0; c < kTracks; ++c) {
    SeekAndSense(drive, static_cast<uint8_t>(c));
    for (int r = 1; r <= kSectors; ++r) ASSERT_EQ(ReadSector(drive, c, r), NewData(c, r - 1)) << c << "/" << r;
  }
  vorn_Shutdown();
  EXPECT_EQ(image.bytes(), expected);
}

// The parameter is the side count byte put in the image, not the number of sides read.
class TrackLayout : public ::testing::TestWithParam<int> {};

// Only a side count of exactly 2 interleaves the sides; 0, 1 and 3 lay the
// cylinders out one after the other.
TEST_P(TrackLayout, EveryTrackIsReadFromWhereTheSideCountPutsIt) {
  const uint8_t sides_byte = static_cast<uint8_t>(GetParam());
  const int sides = sides_byte == 2 ? 2 : 1;
  TempImage image(PlainDisk(kTracks, sides_byte));
  const Bytes file = image.bytes();
  InsertAndSpin(image.path(), 1);
  for (int c = 0; c < kTracks; ++c) {
    SeekOnly(1, static_cast<uint8_t>(c));
    for (int h = 0; h < sides; ++h) {
      // Bit 2 selects the head and the low bits the drive: side 1 of drive 1 is 5, which makes ST0
      // 0x45 in the result.
      uint8_t hd_us = static_cast<uint8_t>(h << 2 | 1);
      Send(DataCommand(kCmdReadData, hd_us, static_cast<uint8_t>(c), static_cast<uint8_t>(h), 1, 2, kSectors));
      uint32_t track = TrackOffset(file, static_cast<uint8_t>(c), static_cast<uint8_t>(h));
      const auto data = file.begin() + track + 0x100;
      ASSERT_EQ(Receive(kSectors * kSize), Bytes(data, data + kSectors * kSize)) << "cylinder " << c << " side " << h;
      ASSERT_EQ(Receive(7), (Bytes{static_cast<uint8_t>(0x40 | hd_us), 0x80, 0x00, static_cast<uint8_t>(c),
                                   static_cast<uint8_t>(h), 9, 2}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SideCounts, TrackLayout, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Sides" + std::to_string(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(Drives, WholeDisk, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Drive" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vorn_test
