// A guest formats a blank disk: under the real-disk model a host session
// formats every track of a `vorn new --format unformatted` image as nine
// 512-byte sectors 1-9, writes and reads sectors, and ejects it; libdsk's
// dsktrans then reads the written bytes back from the file. A FORMAT whose
// layout does not fit, and one on a write-protected disk, change no byte.
#include <gtest/gtest.h>

#include <cstring>

#include "host.h"
#include "program.h"

namespace vorn_format_session_test {
namespace {

using Bytes = std::vector<uint8_t>;
using vorn_program_test::Outcome;
using vorn_program_test::RunCommandLine;
using vorn_program_test::RunVorn;
using vorn_program_test::ScratchDir;
using namespace vorn_test;

constexpr int kTracks = 40, kSectors = 9, kSize = 512;
constexpr uint32_t kTrackSize = 0x100 + kSectors * kSize;

// FORMAT TRACK of the drive's track as sectors first_r.. of `count` x 512; the result.
Bytes FormatTrack(uint8_t drive, uint8_t cylinder, int count) {
  Send({0x4D, drive, 2, static_cast<uint8_t>(count), 0x52, 0xE5});
  for (int k = 0; k < count && vorn_StatusPortRead() == kMsrWriteData; ++k)
    Send({cylinder, 0, static_cast<uint8_t>(1 + k), 2});
  return ReceiveAll(7);
}

Bytes Pattern(size_t n, unsigned seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 5 + seed * 29 + (i >> 8));
  return out;
}

size_t RawOffset(int c, int r) { return (static_cast<size_t>(c) * kSectors + (r - 1)) * kSize; }

TEST(FormatSession, AFormattedBlankDiskHoldsWhatWasWritten) {
  ScratchDir dir;
  std::string blank = dir / "blank.dsk";
  Outcome o = RunVorn({"new", blank, "--format", "unformatted"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  const Bytes unformatted = ReadFileBytes(blank);
  ASSERT_EQ(unformatted.size(), 0x100 + kTracks * kTrackSize);

  vorn_SetDiskModel(1);
  InsertAndSpin(blank.c_str(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  for (int c = 0; c < kTracks; ++c) {
    uint8_t cyl = static_cast<uint8_t>(c);
    SeekAndSense(0x00, cyl);
    EXPECT_EQ(ReadId(0x00)[1], 0x01) << "cylinder " << c << " is unformatted: missing address mark";
    ASSERT_EQ(FormatTrack(0x00, cyl, kSectors), (Bytes{0x00, 0x00, 0x00, cyl, 0, kSectors, 2})) << "cylinder " << c;
  }

  // Sectors written on three tracks, then read back through the controller.
  Bytes expected(static_cast<size_t>(kTracks) * kSectors * kSize, 0xE5);
  struct Write { int c, r, count; } writes[] = {{0, 1, 3}, {17, 5, 1}, {39, 8, 2}};
  unsigned seed = 0;
  for (const Write& w : writes) {
    Bytes data = Pattern(static_cast<size_t>(w.count) * kSize, ++seed);
    uint8_t c = static_cast<uint8_t>(w.c), r = static_cast<uint8_t>(w.r), eot = static_cast<uint8_t>(w.r + w.count - 1);
    SeekAndSense(0x00, c);
    Send(DataCommand(kCmdWriteData, 0x00, c, 0, r, 2, eot));
    for (uint8_t b : data) {
      ASSERT_EQ(vorn_StatusPortRead(), kMsrWriteData);
      vorn_DataPortWrite(b);
    }
    EXPECT_EQ(Receive(7), (Bytes{0x00, 0x00, 0x00, c, 0, eot, 2}));
    Send(DataCommand(kCmdReadData, 0x00, c, 0, r, 2, eot));
    EXPECT_EQ(Receive(data.size()), data);
    EXPECT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, c, 0, eot, 2}));
    std::copy(data.begin(), data.end(), expected.begin() + static_cast<long>(RawOffset(w.c, w.r)));
  }

  // A layout that does not fit: ten 512-byte sectors. Refused, no ID taken.
  SeekAndSense(0x00, 5);
  EXPECT_EQ(FormatTrack(0x00, 5, 10), (Bytes{0x40, 0x01, 0x00, 5, 0, 0, 2}));
  vorn_EjectDisk(0);
  const Bytes formatted = ReadFileBytes(blank);
  ASSERT_EQ(formatted.size(), unformatted.size());
  EXPECT_EQ(std::memcmp(formatted.data() + 0x100 + 5 * kTrackSize, "Track-Info\r\n", 12), 0);

  // A write-protected disk: an extended image.
  REQUIRE_LIBDSK();
  std::string locked = dir / "locked.dsk";
  ASSERT_EQ(RunCommandLine({"dskform", "-type", "edsk", "-format", "pcw180", locked}, dir).status, 0);
  const Bytes locked_bytes = ReadFileBytes(locked);
  InsertAndSpin(locked.c_str(), 1);
  ASSERT_EQ(vorn_DiskInserted(1), 1u);
  EXPECT_EQ(FormatTrack(0x01, 0, kSectors), (Bytes{0x41, 0x02, 0x00, 0, 0, 0, 2}));
  vorn_EjectDisk(1);
  EXPECT_EQ(ReadFileBytes(locked), locked_bytes);

  std::string raw = dir / "back.raw";
  o = RunCommandLine({"dsktrans", "-itype", "dsk", "-otype", "raw", "-format", "pcw180", blank, raw}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFileBytes(raw) == expected) << "dsktrans reads other bytes than were written";
}

}  // namespace
}  // namespace vorn_format_session_test
