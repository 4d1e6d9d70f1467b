// WRITE DATA and WRITE DELETED DATA: which entries take the host's bytes, the
// result, the refusals, and what reaches the image file at eject.
#include <functional>
#include <string>

#include "host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kProbe = 0x2F;  // a byte of the disk information block no command touches
constexpr uint8_t kProbeValue = 0xEE;

// Host data for the k-th sector of a write, unlike any sector's pattern.
Bytes HostData(uint32_t length, uint32_t k) {
  Bytes out(length);
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(0x5A + i * 13 + k * 71 + (i >> 7));
  return out;
}

// Writes the blocks as a host does, reading the MSR before every byte.
void SendSectors(const std::vector<Bytes>& blocks) {
  for (size_t k = 0; k < blocks.size(); ++k)
    for (size_t i = 0; i < blocks[k].size(); ++i) {
      ASSERT_EQ(vorn_StatusPortRead(), kMsrWriteData) << "sector " << k << " byte " << i;
      vorn_DataPortWrite(blocks[k][i]);
    }
}

// The image as the file must hold it after the write: the blocks at the data
// of the entries written, and those entries' data marks.
Bytes AfterWrite(Bytes image, uint8_t c, uint8_t h, uint32_t sector_size, const std::vector<int>& entries,
                 const std::vector<Bytes>& blocks, bool deleted) {
  uint32_t track = TrackOffset(image, c, h);
  for (size_t k = 0; k < entries.size(); ++k) {
    std::copy(blocks[k].begin(), blocks[k].end(), image.begin() + track + 0x100 + entries[k] * sector_size);
    uint8_t& st2 = image[track + 0x18 + 8 * entries[k] + 5];
    st2 = static_cast<uint8_t>((st2 & ~0x40) | (deleted ? 0x40 : 0));
  }
  return image;
}

// ---- the scan ----------------------------------------------------------------

struct WriteCase {
  const char* name;
  std::function<void(TrackSpec&)> layout;  // changes to nine 512-byte sectors R 1..9
  uint8_t code;
  uint8_t c, h, r, n, eot, dtl;
  std::vector<int> entries;  // entries written, in order
  uint32_t length;           // bytes per sector
  Bytes result;
  bool stored = true;  // the image was changed and goes back to its file at eject
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteScan : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteScan, PutsEachBlockIntoTheNextEntryInRangeAndTheFileGetsExactlyThose) {
  const WriteCase& c = GetParam();
  TrackSpec track = PlainTrack(0, 0);
  if (c.layout) c.layout(track);
  TempImage image(DiskOfTracks({track, PlainTrack(1, 0)}));
  const Bytes original = image.bytes();
  InsertAndSpin(image.path(), 0);
  PokeFile(image.path(), kProbe, kProbeValue);
  std::vector<Bytes> blocks;
  for (size_t k = 0; k < c.entries.size(); ++k) blocks.push_back(HostData(c.length, static_cast<uint32_t>(k)));
  Send(DataCommand(c.code, 0x00, c.c, c.h, c.r, c.n, c.eot, 0x2A, c.dtl));
  SendSectors(blocks);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), c.result);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  vorn_EjectDisk(0);
  Bytes expected = original;
  if (c.stored)
    expected = AfterWrite(original, 0, 0, StandardSize(track.n), c.entries, blocks,
                          (c.code & 0x1F) == kCmdWriteDeleted);
  else
    expected[kProbe] = kProbeValue;  // not written back
  EXPECT_EQ(image.bytes(), expected);
}

void Interleave(TrackSpec& t) {
  const uint8_t order[9] = {1, 6, 2, 7, 3, 8, 4, 9, 5};
  for (int k = 0; k < 9; ++k) t.sectors[k].r = order[k];
}
void MarkAllDeleted(TrackSpec& t) { for (auto& s : t.sectors) s.st2 = 0x41; }
void Size128(TrackSpec& t) { t.n = 0; for (auto& s : t.sectors) s.n = 0; }

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteScan,
    ::testing::Values(
        WriteCase{"AllNineInOrder", nullptr, kCmdWriteData, 0, 0, 1, 2, 9, 0xFF, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 512,
                  {0x00, 0x00, 0x00, 0, 0, 9, 2}},
        WriteCase{"InterleavedListInListOrder", Interleave, kCmdWriteData, 0, 0, 1, 2, 9, 0xFF,
                  {0, 1, 2, 3, 4, 5, 6, 7, 8}, 512, {0x00, 0x00, 0x00, 0, 0, 5, 2}},
        WriteCase{"ThreeToFive", nullptr, kCmdWriteData, 0, 0, 3, 2, 5, 0xFF, {2, 3, 4}, 512,
                  {0x00, 0x00, 0x00, 0, 0, 5, 2}},
        WriteCase{"ThreeToFiveInterleaved", Interleave, kCmdWriteData, 0, 0, 3, 2, 5, 0xFF, {4, 6, 8}, 512,
                  {0x00, 0x00, 0x00, 0, 0, 5, 2}},
        WriteCase{"TwoEntriesWithOneR", [](TrackSpec& t) { t.sectors[6].r = 3; }, kCmdWriteData, 0, 0, 3, 2, 3,
                  0xFF, {2, 6}, 512, {0x00, 0x00, 0x00, 0, 0, 3, 2}},
        // Only R is compared: the entry's C, H and N, and the command's C and H, play no part.
        WriteCase{"OtherCAndH", [](TrackSpec& t) { t.sectors[4] = MakeSector(7, 1, 5, 3); }, kCmdWriteData, 4, 0,
                  5, 2, 5, 0xFF, {4}, 512, {0x00, 0x00, 0x00, 7, 1, 5, 3}},
        // Sectors take the track's size, not the command's N.
        WriteCase{"CommandNThree", nullptr, kCmdWriteData, 0, 0, 1, 3, 2, 0xFF, {0, 1}, 512,
                  {0x00, 0x00, 0x00, 0, 0, 2, 2}},
        // N 0: one sector of DTL bytes, not capped at 128: the rest runs into the next entry.
        WriteCase{"DtlRunsIntoTheNextEntry", Size128, kCmdWriteData, 0, 0, 1, 0, 9, 200, {0}, 200,
                  {0x00, 0x00, 0x00, 0, 0, 1, 0}},
        WriteCase{"DtlZeroStoresTheTrack", nullptr, kCmdWriteData, 0, 0, 4, 0, 9, 0, {3}, 0,
                  {0x00, 0x00, 0x00, 0, 0, 4, 2}},
        WriteCase{"WriteDeletedSetsTheMark", nullptr, kCmdWriteDeleted, 0, 0, 1, 2, 9, 0xFF,
                  {0, 1, 2, 3, 4, 5, 6, 7, 8}, 512, {0x00, 0x00, 0x00, 0, 0, 9, 2}},
        WriteCase{"WriteDataClearsTheMark", MarkAllDeleted, kCmdWriteData, 0, 0, 2, 2, 3, 0xFF, {1, 2}, 512,
                  {0x00, 0x00, 0x00, 0, 0, 3, 2}},
        WriteCase{"WriteDeletedKeepsOtherBits", MarkAllDeleted, kCmdWriteDeleted, 0, 0, 2, 2, 3, 0xFF, {1, 2}, 512,
                  {0x00, 0x00, 0x00, 0, 0, 3, 2}},
        WriteCase{"HighBitsOfTheCommandByte", nullptr, 0xE5, 0, 0, 8, 2, 9, 0xFF, {7, 8}, 512,
                  {0x00, 0x00, 0x00, 0, 0, 9, 2}},
        WriteCase{"NoTrackInfoIsScannedAllTheSame", [](TrackSpec& t) { t.corrupt_signature = true; }, kCmdWriteData,
                  0, 0, 2, 2, 2, 0xFF, {1}, 512, {0x00, 0x00, 0x00, 0, 0, 2, 2}},
        // Nothing in range: no data phase, the command's C, H, R, N, nothing
        // stored, and IC 01 with No Data (the historic answer was success).
        WriteCase{"RAboveEot", nullptr, kCmdWriteData, 3, 1, 5, 2, 3, 0xFF, {}, 512, {0x40, 0x04, 0x00, 3, 1, 5, 2},
                  false},
        WriteCase{"NoEntryInRange", nullptr, kCmdWriteDeleted, 0, 0, 10, 2, 200, 0xFF, {}, 512,
                  {0x40, 0x04, 0x00, 0, 0, 10, 2}, false},
        WriteCase{"EmptyList", [](TrackSpec& t) { t.count_override = 0; }, kCmdWriteData, 0, 0, 1, 2, 9, 0xFF, {},
                  512, {0x40, 0x04, 0x00, 0, 0, 1, 2}, false},
        // No "Track-Info" and nothing in range: missing address mark instead.
        WriteCase{"NoTrackInfoNothingInRange", [](TrackSpec& t) { t.corrupt_signature = true; }, kCmdWriteData, 0,
                  0, 12, 2, 14, 0xFF, {}, 512, {0x40, 0x01, 0x00, 0, 0, 12, 2}, false},
        WriteCase{"AbsentTrack", [](TrackSpec& t) { t.absent = true; }, kCmdWriteDeleted, 0, 0, 1, 2, 9, 0xFF, {},
                  512, {0x40, 0x01, 0x00, 0, 0, 1, 2}, false}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The data mark a write leaves is the one the next read finds.
TEST(WriteMarks, ReadsSeeTheMarkTheLastWriteLeft) {
  TempImage image(PlainDisk(2));
  InsertAndSpin(image.path(), 0);
  Bytes data = HostData(512, 7);
  Send(DataCommand(kCmdWriteDeleted, 0x00, 0, 0, 4, 2, 4));
  SendSectors({data});
  Receive(7);
  Send(DataCommand(kCmdReadData | kSkipFlag, 0x00, 0, 0, 4, 2, 4));
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x04, 0x00, 0, 0, 1, 2}));  // skipped: No Data
  Send(DataCommand(kCmdReadDeleted, 0x00, 0, 0, 4, 2, 4));
  EXPECT_EQ(Receive(512), data);
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, 0, 0, 4, 2}));
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 4, 2, 4));
  SendSectors({data});
  Receive(7);
  Send(DataCommand(kCmdReadData | kSkipFlag, 0x00, 0, 0, 4, 2, 4));
  EXPECT_EQ(Receive(512), data);
  EXPECT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, 0, 0, 4, 2}));
}

// A write leaves the head where it was.
TEST(WritePosition, AWriteDoesNotMoveTheHead) {
  TempImage image(PlainDisk(2));
  InsertAndSpin(image.path(), 0);
  EXPECT_EQ(ReadId(0x00)[5], 2);
  EXPECT_EQ(ReadId(0x00)[5], 3);
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 2, 9));
  SendSectors(std::vector<Bytes>(9, HostData(512, 1)));
  Receive(7);
  EXPECT_EQ(ReadId(0x00)[5], 4);
}

// ---- sectors that do not fit ---------------------------------------------------

struct TooLong {
  const char* name;
  DiskSpec disk;
  uint8_t r, n, eot, dtl;
  int taken;  // sectors written before the refusal
  Bytes result;
};
void PrintTo(const TooLong& c, std::ostream* os) { *os << c.name; }

DiskSpec ShortTrackField() {
  DiskSpec d = DiskOfTracks({PlainTrack(0, 0)});
  d.track_size = 0x100 + 8 * 512;  // the stored block ends after the eighth sector
  return d;
}

DiskSpec LongTrack() { return DiskOfTracks({PlainTrack(0, 0, 6, 6)}); }  // 37120 bytes

DiskSpec SmallSectors() { return DiskOfTracks({PlainTrack(0, 0, 9, 0)}); }  // 128 bytes each, no room after

class WritePastTheBlock : public ::testing::TestWithParam<TooLong> {};

// A sector whose data would run past the stored track block (or the
// TrackBuffer) is refused before any of its bytes is taken: MA and MD with its
// ID; the sectors before it stay written.
TEST_P(WritePastTheBlock, IsRefusedWithMissingAddressMark) {
  const TooLong& c = GetParam();
  TempImage image(c.disk);
  const Bytes original = image.bytes();
  InsertAndSpin(image.path(), 0);
  uint32_t size = StandardSize(c.disk.track_list[0].n);
  std::vector<Bytes> blocks;
  for (int k = 0; k < c.taken; ++k) blocks.push_back(HostData(size, static_cast<uint32_t>(k)));
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, c.r, c.n, c.eot, 0x2A, c.dtl));
  SendSectors(blocks);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrReply);
  EXPECT_EQ(Receive(7), c.result);
  std::vector<int> entries;
  for (int k = 0; k < c.taken; ++k) entries.push_back(c.r - 1 + k);
  vorn_EjectDisk(0);
  EXPECT_EQ(image.bytes(), AfterWrite(original, 0, 0, size, entries, blocks, false));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WritePastTheBlock,
    ::testing::Values(
        TooLong{"PastTheTrackSize", ShortTrackField(), 1, 2, 9, 0xFF, 8, {0x40, 0x01, 0x01, 0, 0, 9, 2}},
        TooLong{"PastTheTrackBuffer", LongTrack(), 1, 6, 6, 0xFF, 5, {0x40, 0x01, 0x01, 0, 0, 6, 6}},
        TooLong{"DtlPastTheLastSector", SmallSectors(), 9, 0, 9, 200, 0, {0x40, 0x01, 0x01, 0, 0, 9, 0}}),
    [](const ::testing::TestParamInfo<TooLong>& info) { return std::string(info.param.name); });

// ---- refusals ------------------------------------------------------------------

struct Refusal {
  const char* name;
  std::function<void(const char* standard, const char* extended)> setup;  // leaves drive 1 as the case needs
  uint8_t hd_us;
  uint8_t st0, st1;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class WriteRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(WriteRefused, EndsBeforeTheTrackIsTouchedWithTheCommandsId) {
  TempImage standard(PlainDisk(3));
  TempImage extended(PlainDisk(3, 1, 9, 2, true));
  const Bytes standard_bytes = standard.bytes();
  const Bytes extended_bytes = extended.bytes();
  GetParam().setup(standard.path(), extended.path());
  Send(DataCommand(kCmdWriteData, GetParam().hd_us, 0x02, 0x00, 0x03, 0x02, 0x04));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrRefused);
  EXPECT_EQ(Receive(7), (Bytes{GetParam().st0, GetParam().st1, 0x00, 0x02, 0x00, 0x03, 0x02}));
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  vorn_Shutdown();
  EXPECT_EQ(standard.bytes(), standard_bytes);
  EXPECT_EQ(extended.bytes(), extended_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteRefused,
    ::testing::Values(
        Refusal{"WriteProtected", [](const char*, const char* e) { InsertAndSpin(e, 1); }, 0x01, 0x41, 0x02},
        Refusal{"WriteProtectedNotReady", [](const char*, const char* e) { vorn_InsertDisk(e, 1); }, 0x01, 0x49,
                0x02},
        Refusal{"EmptyAfterAProtectedDisk",
                [](const char*, const char* e) { InsertAndSpin(e, 1); vorn_EjectDisk(1); vorn_SetMotorState(0x08); },
                0x01, 0x49, 0x02},
        Refusal{"MotorOff", [](const char* s, const char*) { vorn_InsertDisk(s, 1); }, 0x01, 0x49, 0x00},
        Refusal{"NoSideOne", [](const char* s, const char*) { InsertAndSpin(s, 1); }, 0x05, 0x49, 0x00},
        Refusal{"NeverHeldADisk", [](const char*, const char*) { vorn_Initialise(); vorn_SetMotorState(0x08); },
                0x03, 0x4B, 0x00}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ---- what reaches the file -------------------------------------------------------

enum class Leave { kEject, kInsertAnother, kShutdown };

struct LeaveCase {
  const char* name;
  uint8_t drive;
  uint8_t side;
  Leave leave;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class WrittenDisk : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(WrittenDisk, ReachesItsFileWhenItLeavesTheDrive) {
  const LeaveCase& c = GetParam();
  TempImage image(PlainDisk(3, 2));
  TempImage other(PlainDisk(3, 2));
  const Bytes original = image.bytes();
  InsertAndSpin(image.path(), c.drive);
  SeekOnly(c.drive, 2);
  std::vector<Bytes> blocks = {HostData(512, 3), HostData(512, 4)};
  Send(DataCommand(kCmdWriteData, static_cast<uint8_t>(c.side << 2 | c.drive), 2, c.side, 6, 2, 7));
  SendSectors(blocks);
  EXPECT_EQ(Receive(7), (Bytes{static_cast<uint8_t>(c.side << 2 | c.drive), 0x00, 0x00, 2, c.side, 7, 2}));
  EXPECT_EQ(image.bytes(), original);  // nothing reaches the file before the disk leaves
  switch (c.leave) {
    case Leave::kEject: vorn_EjectDisk(c.drive); break;
    case Leave::kInsertAnother: vorn_InsertDisk(other.path(), c.drive + 2); break;
    case Leave::kShutdown: vorn_Shutdown(); break;
  }
  EXPECT_EQ(image.bytes(), AfterWrite(original, 2, c.side, 512, {5, 6}, blocks, false));
  vorn_Shutdown();
  EXPECT_EQ(image.bytes(), AfterWrite(original, 2, c.side, 512, {5, 6}, blocks, false));
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenDisk,
                         ::testing::Values(LeaveCase{"EjectDriveZero", 0, 0, Leave::kEject},
                                           LeaveCase{"EjectDriveOneSideOne", 1, 1, Leave::kEject},
                                           LeaveCase{"InsertAnotherDriveZeroSideOne", 0, 1, Leave::kInsertAnother},
                                           LeaveCase{"InsertAnotherDriveOne", 1, 0, Leave::kInsertAnother},
                                           LeaveCase{"ShutdownDriveZero", 0, 0, Leave::kShutdown},
                                           LeaveCase{"ShutdownDriveOneSideOne", 1, 1, Leave::kShutdown}),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

class ResetMidSector : public ::testing::TestWithParam<bool> {};

// A reset in the middle of a sector keeps the sectors completed before it and
// nothing of the partial one; the next read of the track sees the image.
TEST_P(ResetMidSector, KeepsTheCompletedSectorsOnly) {
  bool eject_at_once = GetParam();
  TempImage image(PlainDisk(2));
  const Bytes original = image.bytes();
  InsertAndSpin(image.path(), 0);
  Bytes first = HostData(512, 1);
  Bytes second = HostData(512, 2);
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 2, 3));
  SendSectors({first, Bytes(second.begin(), second.begin() + 100)});
  if (!eject_at_once) {
    vorn_Initialise();
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
    vorn_SetMotorState(0x08);
    Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 2));
    EXPECT_EQ(Receive(512), first);
    EXPECT_EQ(Receive(512), SectorBytes(MakeSector(0, 0, 2, 2), 512));
    EXPECT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, 0, 0, 2, 2}));
  }
  vorn_EjectDisk(0);
  EXPECT_EQ(image.bytes(), AfterWrite(original, 0, 0, 512, {0}, {first}, false));
}

INSTANTIATE_TEST_SUITE_P(Ways, ResetMidSector, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "EjectAtOnce" : "InitialiseThenEject");
                         });

}  // namespace
}  // namespace vorn_test
