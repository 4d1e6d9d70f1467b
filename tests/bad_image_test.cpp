// Bad images: every file the library refuses, and every image whose fields
// point outside the file or the track buffer, which it bounds. None may crash,
// hang or make the controller leave its buffers (the sanitizer build checks
// the last); a refused disk leaves the drive empty.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "process_probe.h"
#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kLimit = 12'000'000;  // bytes a command may offer here before it counts as runaway

// Every kind of command a host might issue on drive `us`, on a spread of
// cylinders and both sides. Each must end back in the command phase.
void ExerciseDrive(uint8_t us) {
  vorn_SetMotorState(0x08);
  for (uint8_t c : {0, 1, 2, 39, 41, 200, 255}) {
    for (uint8_t h : {0, 1}) {
      const uint8_t hd_us = static_cast<uint8_t>(us | (h << 2));
      SCOPED_TRACE(::testing::Message() << "cylinder " << int(c) << " side " << int(h));
      SeekOnly(us, c);
      ASSERT_EQ(ReadId(hd_us).size(), 7u);
      ASSERT_EQ(vorn_StatusPortRead(), kMsrCommand);
      const std::vector<std::vector<uint8_t>> reads = {
          DataCommand(kCmdReadData, hd_us, c, h, 1, 2, 1),
          DataCommand(kCmdReadData, hd_us, c, h, 1, 2, 255),
          DataCommand(kCmdReadData, hd_us, c, h, 1, 0, 1, 0x2A, 0),
          DataCommand(kCmdReadData, hd_us, c, h, 1, 9, 1),
          DataCommand(kCmdReadDeleted, hd_us, c, h, 1, 6, 1),
          DataCommand(kCmdReadTrack, hd_us, c, h, 1, 2, 0),
          DataCommand(kCmdReadTrack, hd_us, c, h, 1, 6, 0)};
      for (const auto& cmd : reads) {
        ReadOutcome r = ReadToEnd(cmd, kLimit);
        ASSERT_EQ(r.result.size(), 7u) << "read " << int(cmd[0]);
        ASSERT_EQ(vorn_StatusPortRead(), kMsrCommand) << "read " << int(cmd[0]);
      }
      const std::vector<std::vector<uint8_t>> writes = {
          DataCommand(kCmdWriteData, hd_us, c, h, 1, 2, 255),
          DataCommand(kCmdWriteData, hd_us, c, h, 1, 0, 1, 0x2A, 0),
          DataCommand(kCmdWriteDeleted, hd_us, c, h, 1, 6, 255)};
      for (const auto& cmd : writes) {
        WriteOutcome w = WriteToEnd(cmd, Bytes(64, 0xDB), kLimit);
        ASSERT_EQ(w.result.size(), 7u) << "write " << int(cmd[0]);
        ASSERT_EQ(vorn_StatusPortRead(), kMsrCommand) << "write " << int(cmd[0]);
      }
    }
  }
}

// An image in a file: inserted or refused as expected, then every command on
// it, then out again. The file keeps its length (and, when it is not written
// back, its bytes).
void InsertExerciseEject(const Bytes& image, bool inserted, bool written_back_allowed) {
  TempImage file(image);
  vorn_InsertDisk(file.path(), 1);
  ASSERT_EQ(vorn_DiskInserted(1), inserted ? 1u : 0u);
  ExerciseDrive(1);
  vorn_EjectDisk(1);
  Bytes now = file.bytes();
  EXPECT_EQ(now.size(), image.size());
  if (!written_back_allowed) {
    EXPECT_EQ(now, image);
  }
  // It goes in again as it went the first time.
  vorn_InsertDisk(file.path(), 1);
  EXPECT_EQ(vorn_DiskInserted(1), inserted ? 1u : 0u);
  vorn_EjectDisk(1);
}

// READ ID of a track that reads as absent: MA, the drive's cylinder and side.
// IC 01 with HD (drive 0), and MA: a deliberate difference from the historic
// IC 00.
Bytes AbsentTrackId(uint8_t c, uint8_t h = 0) {
  return Bytes{static_cast<uint8_t>(0x40 | h << 2), 0x01, 0x00, c, h, 0x00, 0x00};
}

// The header of an extended image with T, S and the first table entries.
Bytes ExtendedHeader(uint8_t tracks, uint8_t sides, const Bytes& table) {
  Bytes img(0x100, 0);
  const char* sig = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
  std::memcpy(img.data(), sig, std::strlen(sig));
  img[0x30] = tracks;
  img[0x31] = sides;
  for (size_t i = 0; i < table.size() && 0x34 + i < 0x100; ++i) img[0x34 + i] = table[i];
  return img;
}

// A deterministic byte stream for garbage.
Bytes Garbage(size_t n, uint32_t seed) {
  Bytes out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

// ---- refused files --------------------------------------------------------------

struct ShortFile {
  const char* name;
  Bytes bytes;
};

void PrintTo(const ShortFile& f, std::ostream* os) { *os << f.name; }

class ShortFileRefused : public ::testing::TestWithParam<ShortFile> {};

TEST_P(ShortFileRefused, LeavesTheDriveEmptyAfterWritingBackTheDiskBefore) {
  TempImage good(PlainDisk(4, 1));
  Bytes good_bytes = good.bytes();
  InsertAndSpin(good.path(), 0);
  SeekOnly(0, 1);
  ASSERT_EQ(WriteToEnd(DataCommand(kCmdWriteData, 0x00, 1, 0, 2, 2, 2), Bytes(512, 0x6B)).result[0], 0x00);
  TempImage bad(GetParam().bytes);
  vorn_InsertDisk(bad.path(), 0);
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  vorn_SetMotorState(0x08);
  EXPECT_EQ(ReadId(0x00)[0], 0x48);
  std::memset(&good_bytes[TrackOffset(good_bytes, 1) + 0x100 + 512], 0x6B, 512);
  EXPECT_EQ(good.bytes(), good_bytes);
  EXPECT_EQ(bad.bytes(), GetParam().bytes);
  ExerciseDrive(0);
}

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

INSTANTIATE_TEST_SUITE_P(
    Files, ShortFileRefused,
    ::testing::Values(ShortFile{"Empty", {}}, ShortFile{"OneByteE", {0x45}},
                      ShortFile{"StandardHeader100", Prefix(BuildImage(PlainDisk(40, 1)), 100)},
                      ShortFile{"StandardHeader255", Prefix(BuildImage(PlainDisk(40, 1)), 255)},
                      ShortFile{"ExtendedHeader255", Prefix(BuildImage(PlainDisk(40, 1, 9, 2, true)), 255)}),
    [](const ::testing::TestParamInfo<ShortFile>& info) { return std::string(info.param.name); });

TEST(NonRegularFile, IsRefused) {
  alarm(10);  // an open or read that blocks on the pipe ends the test here
  std::string dir = "/tmp/vorn-dir-" + std::to_string(getpid());
  std::string fifo = "/tmp/vorn-fifo-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {dir, std::string("/dev/null"), std::string("/dev/zero"), fifo}) {
    vorn_InsertDisk(path.c_str(), 0);
    EXPECT_EQ(vorn_DiskInserted(0), 0u) << path;
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand) << path;
  }
  rmdir(dir.c_str());
  unlink(fifo.c_str());
  alarm(0);
}

// ---- standard images beyond their file ------------------------------------------

TEST(StandardImage, OfJustItsHeaderHasOnlyAbsentTracks) {
  Bytes header = Prefix(BuildImage(PlainDisk(40, 1)), 256);
  TempImage file(header);
  InsertAndSpin(file.path(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  for (uint8_t c : {0, 1, 39}) {
    SeekOnly(0, c);
    EXPECT_EQ(ReadId(0x00), AbsentTrackId(c)) << "cylinder " << int(c);
    EXPECT_EQ(ReadOneSector(0x00, c, 0, 1, 2).result, (Bytes{0x40, 0x01, 0x00, c, 0, 1, 2}));
  }
  InsertExerciseEject(header, true, true);
}

// A file that ends inside track 10 of 40: what lies inside reads as it is, the
// rest as zeros, and a write to a sector the file cannot hold whole is refused
// (data field missing) rather than taking bytes it would lose.
TEST(StandardImage, CutShortReadsWhatTheFileHoldsAndNeverGrows) {
  Bytes full = BuildImage(PlainDisk(40, 1));
  const uint32_t block10 = TrackOffset(full, 10);
  const uint32_t cut = block10 + 2000;  // inside the data of entry 3 (R 4): 208 of its bytes
  Bytes image = Prefix(full, cut);
  TempImage file(image);
  InsertAndSpin(file.path(), 0);
  SeekOnly(0, 9);
  EXPECT_EQ(ReadOneSector(0x00, 9, 0, 9, 2).result[1], 0x80);
  SeekOnly(0, 10);
  EXPECT_EQ(ReadId(0x00)[5], 2);  // the block's start is inside: a valid track
  for (uint8_t r = 1; r <= 9; ++r) {
    const uint32_t start = block10 + 0x100 + (r - 1u) * 512;
    Bytes expected(512, 0x00);
    for (uint32_t i = 0; i < 512; ++i)
      if (start + i < cut) expected[i] = full[start + i];
    EXPECT_EQ(ReadOneSector(0x00, 10, 0, r, 2).data, expected) << "R " << int(r);
  }
  SeekOnly(0, 11);
  EXPECT_EQ(ReadId(0x00), AbsentTrackId(11));

  // Writes to the cut sector and to one wholly beyond the file: no byte taken.
  SeekOnly(0, 10);
  for (uint8_t r : {4, 9}) {
    WriteOutcome write = WriteToEnd(DataCommand(kCmdWriteData, 0x00, 10, 0, r, 2, r), Bytes(512, 0xA5));
    EXPECT_EQ(write.taken, 0u) << "R " << int(r);
    EXPECT_EQ(write.result, (Bytes{0x40, 0x01, 0x01, 10, 0, r, 2})) << "R " << int(r);
  }
  vorn_EjectDisk(0);
  EXPECT_EQ(file.bytes(), image);
  InsertExerciseEject(image, true, true);
}

TEST(StandardImage, WithNoTracksStopsTheHeadAt255OnAnAbsentTrack) {
  DiskSpec layout = PlainDisk(3, 1);
  layout.tracks = 0;
  Bytes image = BuildImage(layout);
  TempImage file(image);
  InsertAndSpin(file.path(), 0);
  SeekOnly(0, 2);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x60, 255}));
  EXPECT_EQ(ReadId(0x00), AbsentTrackId(255));
  InsertExerciseEject(image, true, true);
}

// ---- track sizes outside the track buffer ---------------------------------------

// Nine 4096-byte sectors: 37120-byte blocks, of which the buffer holds 33024:
// entries 0 to 7 whole, entry 8 not at all.
TEST(StandardImage, ATrackLargerThanTheBufferIsReadAndWrittenThroughItsFirst33024Bytes) {
  Bytes image = BuildImage(PlainDisk(3, 1, 9, 5));
  ASSERT_EQ(image[0x32] | (image[0x33] << 8), 37120);
  TempImage file(image);
  InsertAndSpin(file.path(), 0);
  for (uint8_t c : {0, 1, 2}) {
    SeekOnly(0, c);
    for (uint8_t r = 1; r <= 8; ++r) {
      SectorSpec s;
      s.c = c; s.r = r; s.n = 5;
      ReadOutcome read = ReadOneSector(0x00, c, 0, r, 5);
      ASSERT_EQ(read.data, SectorBytes(s, 4096)) << "cylinder " << int(c) << " R " << int(r);
    }
    // Entry 8 lies wholly past the buffer: none of its bytes are offered.
    ReadOutcome last = ReadOneSector(0x00, c, 0, 9, 5);
    EXPECT_TRUE(last.data.empty());
    EXPECT_EQ(last.result, (Bytes{0x40, 0x80, 0x00, c, 0, 9, 5}));
  }
  // A write to entry 7 fits; one to entry 8 is refused at that sector.
  SeekOnly(0, 1);
  EXPECT_EQ(WriteToEnd(DataCommand(kCmdWriteData, 0x00, 1, 0, 8, 5, 8), Bytes(4096, 0x38)).result[0], 0x00);
  WriteOutcome refused = WriteToEnd(DataCommand(kCmdWriteData, 0x00, 1, 0, 9, 5, 9), Bytes(4096, 0x39));
  EXPECT_EQ(refused.taken, 0u);
  EXPECT_EQ(refused.result, (Bytes{0x40, 0x01, 0x01, 1, 0, 9, 5}));
  vorn_EjectDisk(0);
  Bytes expected = image;
  std::memset(&expected[TrackOffset(image, 1) + 0x100 + 7 * 4096], 0x38, 4096);
  EXPECT_EQ(file.bytes(), expected);
  InsertExerciseEject(image, true, true);
}

// A track size below 256 leaves no room for a track information block: the
// track reads as absent, also where the buffer held a valid track before.
class SmallTrackSize : public ::testing::TestWithParam<int> {};

TEST_P(SmallTrackSize, MakesEveryTrackReadAsAbsent) {
  TempImage good(PlainDisk(40, 1));
  DiskSpec layout = PlainDisk(40, 1);
  layout.track_size = static_cast<uint16_t>(GetParam());
  Bytes image = BuildImage(layout);
  TempImage bad(image);
  InsertAndSpin(good.path(), 0);
  ASSERT_EQ(ReadId(0x00)[0], 0x00);
  InsertAndSpin(bad.path(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  for (uint8_t c : {0, 1, 5}) {
    SeekOnly(0, c);
    EXPECT_EQ(ReadId(0x00), AbsentTrackId(c)) << "cylinder " << int(c);
    EXPECT_EQ(ReadOneSector(0x00, c, 0, 1, 2).result, (Bytes{0x40, 0x01, 0x00, c, 0, 1, 2}));
  }
  InsertExerciseEject(image, true, true);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTrackSize, ::testing::Values(0, 1, 9, 10, 100, 255));

struct Corrupt {
  const char* name;
  std::function<Bytes()> build;
  bool inserted;
};

void PrintTo(const Corrupt& c, std::ostream* os) { *os << c.name; }

class CorruptImage : public ::testing::TestWithParam<Corrupt> {};

TEST_P(CorruptImage, NeverTakesTheControllerOutsideItsBuffers) {
  Bytes image = GetParam().build();
  InsertExerciseEject(image, GetParam().inserted, image.empty() || image[0] != 0x45);
}

Bytes WithTrackSize(DiskSpec layout, uint16_t size) {
  layout.track_size = size;
  return BuildImage(layout);
}

// A track of `count` sectors in a block of the track's own size, with the
// sector count byte raised to 255: the list and its data run past the block.
Bytes OverfullStandardTrack(uint8_t n) {
  DiskSpec layout = PlainDisk(3, 1, 9, n);
  for (auto& t : layout.track_list) t.count_override = 255;
  return BuildImage(layout);
}

Bytes ExtendedWithHugeLengths() {
  DiskSpec layout = PlainDisk(3, 1, 9, 2, true);
  for (auto& t : layout.track_list) t.count_override = 255;
  Bytes img = BuildImage(layout);
  // Every data length of track 1's list, as far as the list goes, 0xFFFF.
  uint32_t block1 = 0x100 + img[0x34] * 256u;
  for (uint32_t e = 0; e < 9; ++e) {
    img[block1 + 0x18 + 8 * e + 6] = 0xFF;
    img[block1 + 0x18 + 8 * e + 7] = 0xFF;
  }
  return img;
}

INSTANTIATE_TEST_SUITE_P(
    Images, CorruptImage,
    ::testing::Values(
        Corrupt{"StandardTrackSize65535", [] { return WithTrackSize(PlainDisk(3, 2), 0xFFFF); }, true},
        Corrupt{"StandardTrackSize33025", [] { return WithTrackSize(PlainDisk(3, 2), 33025); }, true},
        Corrupt{"StandardTrackSize256", [] { return WithTrackSize(PlainDisk(3, 1), 256); }, true},
        Corrupt{"StandardCount255N2", [] { return OverfullStandardTrack(2); }, true},
        Corrupt{"StandardCount255N6", [] { return OverfullStandardTrack(6); }, true},
        Corrupt{"StandardCount255N9", [] { return OverfullStandardTrack(9); }, true},
        Corrupt{"StandardSides2OfOneSidedBlocks",
                [] {
                  Bytes b = BuildImage(PlainDisk(40, 1));
                  b[0x31] = 2;
                  return b;
                },
                true},
        Corrupt{"StandardGarbageTracks",
                [] {
                  Bytes b = BuildImage(PlainDisk(4, 2));
                  Bytes g = Garbage(b.size() - 0x100, 7);
                  std::copy(g.begin(), g.end(), b.begin() + 0x100);
                  for (uint32_t t = 0; t < 8; ++t) std::memcpy(&b[0x100 + t * 0x1300], "Track-Info", 10);
                  return b;
                },
                true},
        Corrupt{"ExtendedHeaderOnly", [] { return ExtendedHeader(40, 1, Bytes(40, 0x13)); }, true},
        Corrupt{"ExtendedLargestEntriesBeyondTheFile", [] { return ExtendedHeader(80, 2, Bytes(160, 0xFF)); }, true},
        Corrupt{"ExtendedHugeDataLengths", ExtendedWithHugeLengths, true},
        Corrupt{"ExtendedGarbageTracks",
                [] {
                  Bytes b = BuildImage(PlainDisk(4, 2, 9, 2, true));
                  Bytes g = Garbage(b.size() - 0x100, 11);
                  std::copy(g.begin(), g.end(), b.begin() + 0x100);
                  return b;
                },
                true},
        Corrupt{"ExtendedListPastItsBlock",
                [] {
                  DiskSpec layout = PlainDisk(3, 1, 9, 2, true);
                  layout.track_list[0].count_override = 200;
                  layout.track_list[0].block_size = 0x100;
                  return BuildImage(layout);
                },
                true}),
    [](const ::testing::TestParamInfo<Corrupt>& info) { return std::string(info.param.name); });

// ---- extended images with odd tables --------------------------------------------

struct OddTable {
  const char* name;
  uint8_t tracks, sides;
};

void PrintTo(const OddTable& t, std::ostream* os) { *os << t.name; }

class ExtendedNoTracks : public ::testing::TestWithParam<OddTable> {};

TEST_P(ExtendedNoTracks, IsInsertedWithEveryTrackAbsent) {
  Bytes image = ExtendedHeader(GetParam().tracks, GetParam().sides, Bytes(204, 0x13));
  Bytes block = BuildImage(PlainDisk(1, 1, 9, 2, true));
  image.insert(image.end(), block.begin() + 0x100, block.end());  // a block no entry names
  TempImage file(image);
  InsertAndSpin(file.path(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  EXPECT_EQ(SenseDriveStatusByte(0x00), 0x70);  // write protected
  for (uint8_t c : {0, 1}) {
    SeekOnly(0, c);
    uint8_t cylinder = GetParam().tracks == 0 ? 255 : c;
    EXPECT_EQ(ReadId(0x00), AbsentTrackId(cylinder));
  }
  InsertExerciseEject(image, true, false);
}

INSTANTIATE_TEST_SUITE_P(Tables, ExtendedNoTracks,
                         ::testing::Values(OddTable{"NoTracks", 0, 1}, OddTable{"NoSides", 40, 0},
                                           OddTable{"Neither", 0, 0}),
                         [](const ::testing::TestParamInfo<OddTable>& info) { return std::string(info.param.name); });

TEST(ExtendedImage, AllZeroTableHasOnlyAbsentTracks) {
  Bytes image = ExtendedHeader(40, 2, {});
  Bytes blocks = BuildImage(PlainDisk(2, 2, 9, 2, true));
  image.insert(image.end(), blocks.begin() + 0x100, blocks.end());
  TempImage file(image);
  InsertAndSpin(file.path(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  for (uint8_t c : {0, 1, 39}) {
    SeekOnly(0, c);
    EXPECT_EQ(ReadId(0x00), AbsentTrackId(c));
    EXPECT_EQ(ReadId(0x04), AbsentTrackId(c, 1));
  }
  InsertExerciseEject(image, true, false);
}

// 120 tracks on 2 sides: 240 table entries, of which the information block
// holds 204 (up to offset 0xFF); the rest count as 0.
TEST(ExtendedImage, TableEntriesPastTheInformationBlockCountAs0) {
  DiskSpec layout;
  layout.extended = true;
  layout.tracks = 120;
  layout.sides = 2;
  for (int c = 0; c < 120; ++c)
    for (int h = 0; h < 2; ++h) layout.track_list.push_back(PlainTrack(static_cast<uint8_t>(c), static_cast<uint8_t>(h), 1, 1));
  Bytes image = BuildImage(layout);
  TempImage file(image);
  InsertAndSpin(file.path(), 0);
  SeekOnly(0, 101);
  EXPECT_EQ(ReadId(0x04), (Bytes{0x04, 0x00, 0x00, 101, 1, 1, 1}));  // entry 203
  SectorSpec s;
  s.c = 101; s.h = 1; s.n = 1;
  EXPECT_EQ(ReadOneSector(0x04, 101, 1, 1, 1).data, SectorBytes(s, 256));
  SeekOnly(0, 102);
  EXPECT_EQ(ReadId(0x00), AbsentTrackId(102));  // entry 204
  SeekOnly(0, 119);
  EXPECT_EQ(ReadId(0x04), AbsentTrackId(119, 1));
  InsertExerciseEject(image, true, false);
}

// A slot above the buffer: the track reads through its first 33024 bytes.
TEST(ExtendedImage, ASlotLargerThanTheBufferIsReadThroughIts33024Bytes) {
  DiskSpec layout = PlainDisk(2, 1, 9, 5, true);  // 9 x 4096: blocks of 0x9100 bytes
  Bytes image = BuildImage(layout);
  ASSERT_EQ(image[0x34], 0x91);
  TempImage file(image);
  InsertAndSpin(file.path(), 0);
  for (uint8_t c : {0, 1}) {
    SeekOnly(0, c);
    for (uint8_t r = 1; r <= 8; ++r)
      ASSERT_EQ(ReadOneSector(0x00, c, 0, r, 5).data, SectorBytes(layout.track_list[c].sectors[r - 1], 4096))
          << "cylinder " << int(c) << " R " << int(r);
    ReadOutcome last = ReadOneSector(0x00, c, 0, 9, 5);
    EXPECT_TRUE(last.data.empty());
    EXPECT_EQ(last.result, (Bytes{0x40, 0x80, 0x00, c, 0, 9, 5}));
  }
  InsertExerciseEject(image, true, false);
}

// A file that ends inside a block: the rebuilt block keeps what lies inside
// the file, zeros after it.
TEST(ExtendedImage, BlocksListsAndDataPastTheEndOfTheFileKeepWhatIsInside) {
  DiskSpec layout = PlainDisk(4, 1, 9, 2, true);
  Bytes full = BuildImage(layout);
  const uint32_t block2 = 0x100 + 2 * 0x1300;
  // Cut inside the data of track 2's entry 4 (R 5): 100 of its bytes remain.
  const uint32_t cut = block2 + 0x100 + 4 * 512 + 100;
  Bytes image = Prefix(full, cut);
  TempImage file(image);
  InsertAndSpin(file.path(), 0);
  SeekOnly(0, 2);
  for (uint8_t r = 1; r <= 9; ++r) {
    const uint32_t start = block2 + 0x100 + (r - 1u) * 512;
    Bytes expected(512, 0x00);
    for (uint32_t i = 0; i < 512; ++i)
      if (start + i < cut) expected[i] = full[start + i];
    EXPECT_EQ(ReadOneSector(0x00, 2, 0, r, 2).data, expected) << "R " << int(r);
  }
  SeekOnly(0, 3);  // its block lies wholly past the end of the file
  EXPECT_EQ(ReadId(0x00), AbsentTrackId(3));
  InsertExerciseEject(image, true, false);

  // Cut inside the sector list of track 1: entries 0 to 2 remain, the rest are zeros.
  Bytes listcut = Prefix(full, 0x100 + 0x1300 + 0x18 + 3 * 8);
  TempImage file2(listcut);
  InsertAndSpin(file2.path(), 0);
  SeekOnly(0, 1);
  EXPECT_EQ(ReadId(0x00)[5], 2);
  EXPECT_EQ(ReadId(0x00)[5], 3);
  EXPECT_EQ(ReadId(0x00), (Bytes{0x00, 0x00, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(ReadOneSector(0x00, 1, 0, 1, 2).data, Bytes(512, 0x00));
  InsertExerciseEject(listcut, true, false);
}

#if !defined(__SANITIZE_ADDRESS__)

// An extended image of 204 slots of 65280 bytes: a rebuilt image of some
// 13 MB, from a file of one block.
Bytes LargeSlotImage() {
  Bytes image = ExtendedHeader(102, 2, Bytes(204, 0xFF));
  Bytes block = BuildImage(PlainDisk(1, 1, 9, 2, true));
  image.insert(image.end(), block.begin() + 0x100, block.end());
  image.resize(0x100 + 0xFF00, 0x00);
  return image;
}
#endif

// With no memory for the rebuild the insert is refused: the drive is empty,
// and an extended image that needs little memory still goes in.
TEST(ExtendedImage, ARebuildWithoutMemoryRefusesTheDisk) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with AddressSanitizer's shadow memory";
#else
  TempImage large(LargeSlotImage());
  TempImage small(PlainDisk(2, 1, 9, 2, true));
  int outcome = WithLittleMemory(6u << 20, [&] {
    vorn_InsertDisk(large.path(), 0);
    if (vorn_StatusPortRead() != kMsrCommand) return 1;
    vorn_SetMotorState(0x08);
    if (vorn_DiskInserted(0) != 0) return 2;
    if (ReadId(0x00)[0] != 0x48) return 3;
    vorn_InsertDisk(small.path(), 0);
    if (vorn_DiskInserted(0) != 1) return 4;
    vorn_SetMotorState(0x08);
    if (ReadId(0x00) != Bytes{0x00, 0x00, 0x00, 0, 0, 2, 2}) return 5;
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "check " << outcome << " failed";
  // Without the limit the same image goes in.
  vorn_InsertDisk(large.path(), 0);
  EXPECT_EQ(vorn_DiskInserted(0), 1u);
#endif
}

// No memory for the image itself: the insert is refused and the drive is empty.
TEST(StandardImage, AFileTooLargeForTheMemoryLeftIsRefused) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with AddressSanitizer's shadow memory";
#else
  DiskSpec layout = PlainDisk(40, 1);
  layout.trailing.resize(16u << 20, 0xE5);
  TempImage large(layout);
  TempImage small(PlainDisk(40, 1));
  int outcome = WithLittleMemory(6u << 20, [&] {
    vorn_InsertDisk(large.path(), 0);
    if (vorn_DiskInserted(0) != 0) return 1;
    if (vorn_StatusPortRead() != kMsrCommand) return 2;
    vorn_InsertDisk(small.path(), 0);
    if (vorn_DiskInserted(0) != 1) return 3;
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "check " << outcome << " failed";
#endif
}

// T = S = 255 with a largest entry of 0xFF: by the table alone a rebuilt image
// of about 4.2 GB. With the address space limited to 1 GB the insert must
// neither crash nor run out of memory: the disk is refused, or, if the
// library makes do with less, it works.
TEST(ExtendedImage, AHugeTableNeitherCrashesNorExhaustsMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with AddressSanitizer's shadow memory";
#else
  Bytes image = ExtendedHeader(255, 255, Bytes(204, 0x00));
  image[0x34] = 0xFF;
  Bytes block = BuildImage(PlainDisk(1, 1, 9, 2, true));
  image.insert(image.end(), block.begin() + 0x100, block.end());
  image.resize(0x100 + 0xFF00, 0x00);
  TempImage file(image);
  int outcome = WithLittleMemory(1u << 30, [&] {
    vorn_InsertDisk(file.path(), 0);
    if (vorn_StatusPortRead() != kMsrCommand) return 1;
    vorn_SetMotorState(0x08);
    Bytes id = ReadId(0x00);
    if (vorn_DiskInserted(0) == 0) return id[0] == 0x48 ? 0 : 2;
    if (id != Bytes{0x00, 0x00, 0x00, 0, 0, 2, 2}) return 3;
    SeekOnly(0, 200);
    if (ReadId(0x00) != AbsentTrackId(200)) return 4;
    vorn_EjectDisk(0);
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "check " << outcome << " failed (negative: died of that signal)";
  EXPECT_EQ(file.bytes(), image);
#endif
}

}  // namespace
}  // namespace vorn_test
