// Extended images under the real-disk model take writes and formats, and go
// back to their files in the extended form at eject: a written sector holds
// exactly the bytes written, tracks no command changed keep every byte the
// file held, and the file takes its new length. Under the classic model the
// same disk is write-protected. Each command's model decides.
#include <functional>
#include <string>

#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kClassic = 0, kReal = 1;

Bytes HostData(uint32_t length, uint32_t seed) {
  Bytes out(length);
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(0x3C + i * 11 + seed * 53 + (i >> 8));
  return out;
}

// Nine 512-byte sectors on cylinders 0 to 3, extended; `odd` changes cylinder 1.
DiskSpec FourTracks(const std::function<void(TrackSpec&)>& odd) {
  DiskSpec d = PlainDisk(4, 1, 9, 2, /*extended=*/true);
  if (odd) odd(d.track_list[1]);
  return d;
}

struct OddSector {
  const char* name;
  std::function<void(TrackSpec&)> layout;  // cylinder 1 of FourTracks
  int entry;                               // the entry written (its R is entry + 1 unless the layout says)
  uint8_t code, n, dtl;
  uint32_t length;  // bytes the host writes
};
void PrintTo(const OddSector& c, std::ostream* os) { *os << c.name; }

class ExtendedWrite : public ::testing::TestWithParam<OddSector> {};

// The written sector reads back with the bytes written, after an eject and
// an insert too; the file is exactly the image with that sector so written.
TEST_P(ExtendedWrite, StoresExactlyTheBytesWrittenAndLeavesEveryOtherByte) {
  const OddSector& c = GetParam();
  DiskSpec layout = FourTracks(c.layout);
  TempImage disk(layout);
  vorn_SetDiskModel(kReal);
  InsertAndSpin(disk.path(), 0);
  EXPECT_EQ(SenseDriveStatusByte(0x00), 0x30);  // RY, T0, no WP
  SeekAndSense(0x00, 1);
  SectorSpec& target = layout.track_list[1].sectors[c.entry];
  const Bytes data = HostData(c.length, 5);
  WriteOutcome w = WriteToEnd(DataCommand(c.code, 0x00, 1, 0, target.r, c.n, target.r, 0x2A, c.dtl), data);
  EXPECT_EQ(w.taken, c.length);
  // A chip without TC ends a write at EOT as a read: IC 01 and EN.
  EXPECT_EQ(w.result, (Bytes{0x40, 0x80, 0x00, target.c, target.h, target.r, target.n}));
  const bool deleted = (c.code & 0x1F) == kCmdWriteDeleted;
  Written(target, data, deleted);
  const uint8_t read_code = deleted ? kCmdReadDeleted : kCmdReadData;
  const uint8_t read_dtl = c.n == 0 ? c.dtl : 0xFF;
  ReadOutcome read = ReadToEnd(DataCommand(read_code, 0x00, 1, 0, target.r, target.n, target.r, 0x2A, read_dtl));
  EXPECT_EQ(read.data, data);
  EXPECT_EQ(read.result, (Bytes{0x40, 0x80, 0x00, target.c, target.h, target.r, target.n}));
  vorn_EjectDisk(0);
  EXPECT_EQ(disk.bytes(), BuildImage(layout));

  // Again from the file, under either model.
  for (uint32_t model : {kClassic, kReal}) {
    vorn_SetDiskModel(model);
    InsertAndSpin(disk.path(), 0);
    SeekAndSense(0x00, 1);
    read = ReadToEnd(DataCommand(read_code, 0x00, 1, 0, target.r, target.n, target.r, 0x2A, read_dtl));
    EXPECT_EQ(read.data, data) << "model " << model;
    EXPECT_EQ(read.result, (Bytes{0x40, 0x80, 0x00, target.c, target.h, target.r, target.n})) << "model " << model;
    const SectorSpec& next = layout.track_list[1].sectors[c.entry == 0 ? 1 : 0];
    EXPECT_EQ(ReadOneSector(0x00, 1, 0, next.r, 2).data, SectorBytes(next, 512)) << "model " << model;
    vorn_EjectDisk(0);
  }
  EXPECT_EQ(disk.bytes(), BuildImage(layout));
}

void Weak(TrackSpec& t) { t.sectors[3] = StoredWeakCopies(1, 0, 4, 2, 3); }
void WeakOneCopy(TrackSpec& t) {
  t.sectors[3] = MakeSector(1, 0, 4, 2, 0x20, 0x20);
  t.sectors[3].data_length = 512;
}
void GapBytes(TrackSpec& t) { t.sectors[3].data_length = 558; }
void Short(TrackSpec& t) { t.sectors[3].data_length = 300; }
void Deleted(TrackSpec& t) { t.sectors[3].st2 = 0x40; }
void StoredError(TrackSpec& t) { t.sectors[3].st1 = 0x20; }
// An 8 KB sector (DE, DD, N 6) storing `stored` bytes, then a plain one.
std::function<void(TrackSpec&)> EightK(uint16_t stored) {
  return [stored](TrackSpec& t) {
    t.n = 6;
    t.sectors = {MakeSector(1, 0, 1, 6, 0x20, 0x20), MakeSector(1, 0, 2, 2)};
    t.sectors[0].data_length = stored;
    t.sectors[1].data_length = 512;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendedWrite,
    ::testing::Values(
        OddSector{"Plain", nullptr, 3, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"FirstEntry", nullptr, 0, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"LastEntry", nullptr, 8, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"WeakThreeCopies", Weak, 3, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"WeakOneCopy", WeakOneCopy, 3, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"GapBytes", GapBytes, 3, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"StoredShort", Short, 3, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"DeletedBecomesNormal", Deleted, 3, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"WriteDeleted", nullptr, 3, kCmdWriteDeleted, 2, 0xFF, 512},
        OddSector{"StoredError", StoredError, 3, kCmdWriteData, 2, 0xFF, 512},
        OddSector{"EightKStoredShort", EightK(6144), 0, kCmdWriteData, 6, 0xFF, 8192},
        OddSector{"EightKStoredWhole", EightK(8192), 0, kCmdWriteDeleted, 6, 0xFF, 8192},
        OddSector{"DtlForNZero", [](TrackSpec& t) { t.sectors[3].n = 0; }, 3, kCmdWriteData, 0, 100, 100}),
    [](const ::testing::TestParamInfo<OddSector>& info) { return std::string(info.param.name); });

// Several sectors in one command, each taking its place in turn after the
// ones before it changed length; the file grows and shrinks with its tracks.
TEST(ExtendedWriteBack, MultiSectorWritesAndTheFilesNewLength) {
  DiskSpec layout = FourTracks([](TrackSpec& t) {
    t.sectors[1].data_length = 558;  // 46 bytes shorter once written
    t.sectors[2] = StoredWeakCopies(1, 0, 3, 2, 2);
    t.sectors[4].data_length = 100;
  });
  TempImage disk(layout);
  const size_t before = disk.bytes().size();
  vorn_SetDiskModel(kReal);
  InsertAndSpin(disk.path(), 0);
  SeekAndSense(0x00, 1);
  Bytes data = HostData(5 * 512, 1);
  WriteOutcome w = WriteToEnd(DataCommand(kCmdWriteData, 0x00, 1, 0, 2, 2, 6), data);
  EXPECT_EQ(w.taken, data.size());
  EXPECT_EQ(w.result, (Bytes{0x40, 0x80, 0x00, 1, 0, 6, 2}));
  for (int k = 0; k < 5; ++k)
    Written(layout.track_list[1].sectors[1 + k], Bytes(data.begin() + 512 * k, data.begin() + 512 * (k + 1)), false);
  SeekAndSense(0x00, 2);
  Bytes more = HostData(512, 2);
  EXPECT_EQ(WriteOneSector(2, 1, 2, more).result, (Bytes{0x40, 0x80, 0x00, 2, 0, 1, 2}));
  Written(layout.track_list[2].sectors[0], more, false);
  // Read back before the eject: the whole track in list order.
  SeekAndSense(0x00, 1);
  ReadOutcome read = ReadToEnd(DataCommand(kCmdReadData, 0x00, 1, 0, 1, 2, 9));
  Bytes want;
  for (const auto& s : layout.track_list[1].sectors) {
    Bytes b = SectorBytes(s, 512);
    want.insert(want.end(), b.begin(), b.end());
  }
  EXPECT_EQ(read.data, want);
  vorn_EjectDisk(0);
  const Bytes after = disk.bytes();
  EXPECT_EQ(after, BuildImage(layout));
  EXPECT_EQ(after.size(), before - 256);  // cylinder 1's block: 0x1400 bytes, now 0x1300
  EXPECT_FALSE(FileExists(std::string(disk.path()) + ".saving"));
}

// A track no command changed is written as the file held it, with the bytes
// its block holds past its sectors; so are the bytes after the last block.
TEST(ExtendedWriteBack, UntouchedTracksKeepEveryByteTheFileHeld) {
  DiskSpec layout = PlainDisk(3, 2, 9, 2, /*extended=*/true);
  layout.track_list[3].block_size = 0x1500;  // 512 bytes past its sectors
  layout.track_list[5].sectors[2].data_length = 558;
  layout.trailing = {'C', 'r', 'e', 'a', 't', 'o', 'r', 0x1A, 0xE5, 0xE5};
  Bytes image = BuildImage(layout);
  uint32_t block3 = 0x100 + 3 * 0x1300;
  for (uint32_t i = 0x1300; i < 0x1500; ++i) image[block3 + i] = static_cast<uint8_t>(0xA0 + i);
  for (uint32_t i = 0x18 + 9 * 8; i < 0x100; ++i) image[block3 + i] = 0x77;  // after the list
  TempImage disk(image);
  vorn_SetDiskModel(kReal);
  InsertAndSpin(disk.path(), 0);
  SeekAndSense(0x00, 0);
  Bytes data = HostData(512, 9);
  WriteOutcome w = WriteToEnd(DataCommand(kCmdWriteData, 0x04, 0, 1, 9, 2, 9), data);  // cylinder 0, side 1
  EXPECT_EQ(w.result, (Bytes{0x44, 0x80, 0x00, 0, 1, 9, 2}));
  vorn_EjectDisk(0);
  // Only track 0/1 changed, and it keeps its size: every other byte is as before.
  Bytes expected = image;
  std::copy(data.begin(), data.end(), expected.begin() + 0x100 + 0x1300 + 0x100 + 8 * 512);
  EXPECT_EQ(disk.bytes(), expected);
}

// SENSE DRIVE STATUS and the write commands follow the model of each command:
// a session that switches gets each command's own rule, and a disk written
// under the real-disk model goes back to its file at an eject under the
// classic one. A read-only file stays protected under both (image_files_test).
TEST(ExtendedWriteBack, EachCommandsModelDecides) {
  DiskSpec layout = FourTracks(nullptr);
  TempImage disk(layout);
  InsertAndSpin(disk.path(), 1);
  Bytes data = HostData(512, 3);
  for (uint32_t model : {kClassic, kReal, kClassic, kReal}) {
    vorn_SetDiskModel(model);
    EXPECT_EQ(SenseDriveStatusByte(0x01), model == kReal ? 0x31 : 0x71);
  }
  vorn_SetDiskModel(kClassic);
  EXPECT_EQ(WriteToEnd(DataCommand(kCmdWriteData, 0x01, 0, 0, 2, 2, 2), data).result,
            (Bytes{0x41, 0x02, 0x00, 0, 0, 2, 2}));
  // The model is taken at the command byte.
  vorn_SetDiskModel(kReal);
  vorn_DataPortWrite(kCmdWriteData);
  vorn_SetDiskModel(kClassic);
  WriteOutcome w = WriteToEnd({0x01, 0, 0, 2, 2, 2, 0x2A, 0xFF}, data);
  EXPECT_EQ(w.taken, 512u);
  EXPECT_EQ(w.result, (Bytes{0x41, 0x80, 0x00, 0, 0, 2, 2}));
  vorn_EjectDisk(1);
  Written(layout.track_list[0].sectors[1], data, false);
  EXPECT_EQ(disk.bytes(), BuildImage(layout));
  // Nothing written: nothing goes back, under either model.
  PokeFile(disk.path(), 0x2F, 0xEE);
  vorn_SetDiskModel(kReal);
  InsertAndSpin(disk.path(), 1);
  ReadOneSector(0x01, 0, 0, 1, 2);
  vorn_Shutdown();
  EXPECT_EQ(disk.bytes()[0x2F], 0xEE);
}

// A write that stores nothing ends with IC 01 and No Data, or a missing
// address mark on a track without "Track-Info", under both models (under
// the real-disk model also when no sector has the whole ID asked for); the
// file is untouched. A sector whose data would leave the TrackBuffer is refused
// with MA and MD.
TEST(ExtendedWriteBack, WritesThatStoreNothingChangeNoByte) {
  DiskSpec layout = FourTracks(nullptr);
  layout.track_list[2].absent = true;
  layout.track_list[3] = PlainTrack(3, 0, 4, 6);  // four 6144-byte sectors
  layout.track_list[3].sectors[3].n = 8;
  TempImage disk(layout);
  const Bytes original = disk.bytes();
  vorn_SetDiskModel(kReal);
  InsertAndSpin(disk.path(), 0);
  PokeFile(disk.path(), 0x2F, 0xEE);
  EXPECT_EQ(WriteToEnd(DataCommand(kCmdWriteData, 0x00, 0, 0, 10, 2, 12), {}).result,
            (Bytes{0x40, 0x04, 0x00, 0, 0, 10, 2}));
  SeekAndSense(0x00, 2);
  EXPECT_EQ(WriteToEnd(DataCommand(kCmdWriteDeleted, 0x00, 2, 0, 1, 2, 9), {}).result,
            (Bytes{0x40, 0x01, 0x00, 2, 0, 1, 2}));
  // A wrong N finds no sector: No Data with the ID asked for, nothing taken
  // (N 0 with DTL 0x10 cut a 512-byte sector to 16 bytes in 1.1.0).
  SeekAndSense(0x00, 1);
  EXPECT_EQ(WriteToEnd(DataCommand(kCmdWriteData, 0x00, 1, 0, 1, 0, 1, 0x2A, 0x10), Bytes(16, 0x99)).result,
            (Bytes{0x40, 0x04, 0x00, 1, 0, 1, 0}));
  SeekAndSense(0x00, 3);
  WriteOutcome w = WriteToEnd(DataCommand(kCmdWriteData, 0x00, 3, 0, 3, 8, 3), {});
  EXPECT_EQ(w.taken, 0u);
  EXPECT_EQ(w.result, (Bytes{0x40, 0x04, 0x00, 3, 0, 3, 8}));
  // The fourth sector's ID says N 8 (6144 bytes stored): 32768 bytes in its
  // place do not fit, 256 + 3 x 6144 + 32768.
  w = WriteToEnd(DataCommand(kCmdWriteData, 0x00, 3, 0, 4, 8, 4), {});
  EXPECT_EQ(w.taken, 0u);
  EXPECT_EQ(w.result, (Bytes{0x40, 0x01, 0x01, 3, 0, 4, 8}));
  vorn_EjectDisk(0);
  Bytes expected = original;
  expected[0x2F] = 0xEE;
  EXPECT_EQ(disk.bytes(), expected);
}

// FORMAT TRACK on an extended blank whose table lists every track with size
// 0: all 40 tracks laid down, then written and read, and the file holds them
// as extended blocks. Lists of more than 29 entries put the data at the next
// multiple of 256.
TEST(ExtendedFormat, ABlankOfAbsentTracksIsFormattedWrittenAndReadBack) {
  DiskSpec blank = PlainDisk(40, 1, 9, 2, /*extended=*/true);
  for (auto& t : blank.track_list) t.absent = true;
  TempImage disk(blank);
  vorn_SetDiskModel(kReal);
  InsertAndSpin(disk.path(), 0);
  DiskSpec formatted = PlainDisk(40, 1, 9, 2, /*extended=*/true);
  for (uint8_t c = 0; c < 40; ++c) {
    SeekAndSense(0x00, c);
    ASSERT_EQ(ReadId(0x00)[0], 0x40) << "cylinder " << int(c);
    TrackSpec& t = formatted.track_list[c];
    if (c == 7) t = PlainTrack(7, 0, 40, 1);  // 40 x 256: data from 0x200
    const uint8_t n = t.n, count = static_cast<uint8_t>(t.sectors.size());
    Send({0x4D, 0x00, n, count, 0x2A, 0xE5});
    for (const auto& s : t.sectors) Send({s.c, s.h, s.r, s.n});
    ASSERT_EQ(Receive(7), (Bytes{0x00, 0x00, 0x00, c, 0, count, n})) << "cylinder " << int(c);
    for (auto& s : t.sectors) s.data.assign(128u << n, 0xE5);
  }
  for (uint8_t c : {0, 7, 39}) {
    SeekAndSense(0x00, c);
    SectorSpec& s = formatted.track_list[c].sectors[1];
    Bytes data = HostData(128u << s.n, c);
    EXPECT_EQ(WriteOneSector(c, s.r, s.n, data).result, (Bytes{0x40, 0x80, 0x00, c, 0, s.r, s.n}));
    Written(s, data, false);
    EXPECT_EQ(ReadOneSector(0x00, c, 0, s.r, s.n).data, data);
  }
  vorn_EjectDisk(0);
  // The blocks as FORMAT lays them: gap 0x2A, filler E5 in the track information.
  Bytes expected = BuildImage(formatted);
  for (uint8_t c = 0; c < 40; ++c) {
    uint32_t at = 0x100;
    for (uint8_t k = 0; k < c; ++k) at += expected[0x34 + k] * 256u;
    expected[at + 0x16] = 0x2A;
  }
  EXPECT_EQ(disk.bytes(), expected);
  InsertAndSpin(disk.path(), 0);
  SeekAndSense(0x00, 7);
  const SectorSpec& s = formatted.track_list[7].sectors[39];
  EXPECT_EQ(ReadOneSector(0x00, 7, 0, s.r, 1).data, Bytes(256, 0xE5));
}

}  // namespace
}  // namespace vorn_test
