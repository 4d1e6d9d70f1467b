// A guest formats a blank disk: under the real-disk model a host session
// formats every track of a `vorn new --format unformatted` image as nine
// 512-byte sectors 1-9, writes and reads sectors, and ejects it; libdsk's
// dsktrans then reads the written bytes back from the file. A FORMAT whose
// layout does not fit changes no byte. An extended image of libdsk's is
// refused under the classic model and formatted and written under the
// real-disk one, and dsktrans reads the written-back file.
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
    EXPECT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, c, 0, eot, 2}));  // EOT without TC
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

  REQUIRE_LIBDSK();
  std::string raw = dir / "back.raw";
  o = RunCommandLine({"dsktrans", "-itype", "dsk", "-otype", "raw", "-format", "pcw180", blank, raw}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFileBytes(raw) == expected) << "dsktrans reads other bytes than were written";

  // An extended image that libdsk made: write-protected under the classic
  // model, formatted and written under the real-disk model, and read back by
  // libdsk from the file written back in the extended form.
  std::string ext = dir / "ext.dsk";
  ASSERT_EQ(RunCommandLine({"dskform", "-type", "edsk", "-format", "pcw180", ext}, dir).status, 0);
  const Bytes ext_bytes = ReadFileBytes(ext);
  std::string ext_raw = dir / "ext.raw";
  ASSERT_EQ(RunCommandLine({"dsktrans", "-itype", "edsk", "-otype", "raw", "-format", "pcw180", ext, ext_raw}, dir).status, 0);
  Bytes ext_expected = ReadFileBytes(ext_raw);
  ASSERT_EQ(ext_expected.size(), expected.size());
  vorn_SetDiskModel(0);
  InsertAndSpin(ext.c_str(), 1);
  ASSERT_EQ(vorn_DiskInserted(1), 1u);
  Send(DataCommand(kCmdWriteData, 0x01, 0, 0, 1, 2, 1));
  EXPECT_EQ(Receive(7), (Bytes{0x41, 0x02, 0x00, 0, 0, 1, 2}));
  vorn_EjectDisk(1);
  EXPECT_EQ(ReadFileBytes(ext), ext_bytes);

  vorn_SetDiskModel(1);
  InsertAndSpin(ext.c_str(), 1);
  EXPECT_EQ(FormatTrack(0x01, 0, kSectors), (Bytes{0x01, 0x00, 0x00, 0, 0, kSectors, 2}));
  Bytes data = Pattern(kSize, 77);
  Send(DataCommand(kCmdWriteData, 0x01, 0, 0, 1, 2, 1));
  for (uint8_t b : data) vorn_DataPortWrite(b);
  EXPECT_EQ(Receive(7), (Bytes{0x41, 0x80, 0x00, 0, 0, 1, 2}));
  vorn_EjectDisk(1);
  std::fill(ext_expected.begin(), ext_expected.begin() + kSectors * kSize, 0xE5);
  std::copy(data.begin(), data.end(), ext_expected.begin());
  o = RunCommandLine({"dsktrans", "-itype", "edsk", "-otype", "raw", "-format", "pcw180", ext, ext_raw}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFileBytes(ext_raw) == ext_expected) << "dsktrans reads other bytes than were written";
  // Every track but the formatted one is byte for byte as libdsk wrote it.
  const Bytes written = ReadFileBytes(ext);
  ASSERT_EQ(written.size(), ext_bytes.size());
  uint32_t first = ext_bytes[0x34] * 256u;
  EXPECT_TRUE(std::equal(written.begin() + 0x100 + first, written.end(), ext_bytes.begin() + 0x100 + first));
}

// The same on `vorn new --format unformatted --extended`, whose tracks are all
// listed with size 0: formatted, written and read under the real-disk model,
// then read back by dsktrans from the file written back in the extended form.
TEST(FormatSession, AFormattedExtendedBlankHoldsWhatWasWritten) {
  ScratchDir dir;
  std::string blank = dir / "blank.dsk";
  Outcome o = RunVorn({"new", blank, "--format", "unformatted", "--extended"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(ReadFileBytes(blank).size(), 0x100u);
  vorn_SetDiskModel(1);
  InsertAndSpin(blank.c_str(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  Bytes expected(static_cast<size_t>(kTracks) * kSectors * kSize, 0xE5);
  for (int c = 0; c < kTracks; ++c) {
    uint8_t cyl = static_cast<uint8_t>(c);
    SeekAndSense(0x00, cyl);
    EXPECT_EQ(ReadId(0x00)[0], 0x40) << "cylinder " << c << " is unformatted";
    ASSERT_EQ(FormatTrack(0x00, cyl, kSectors), (Bytes{0x00, 0x00, 0x00, cyl, 0, kSectors, 2})) << "cylinder " << c;
    Bytes data = Pattern(kSize, static_cast<unsigned>(c));
    uint8_t r = static_cast<uint8_t>(1 + c % kSectors);
    Send(DataCommand(kCmdWriteData, 0x00, cyl, 0, r, 2, r));
    for (uint8_t b : data) vorn_DataPortWrite(b);
    ASSERT_EQ(Receive(7), (Bytes{0x40, 0x80, 0x00, cyl, 0, r, 2})) << "cylinder " << c;
    std::copy(data.begin(), data.end(), expected.begin() + static_cast<long>(RawOffset(c, r)));
  }
  vorn_EjectDisk(0);
  const Bytes formatted = ReadFileBytes(blank);
  ASSERT_EQ(formatted.size(), 0x100 + kTracks * kTrackSize);
  for (int c = 0; c < kTracks; ++c) EXPECT_EQ(formatted[0x34 + c], kTrackSize / 256) << c;
  REQUIRE_LIBDSK();
  std::string raw = dir / "back.raw";
  o = RunCommandLine({"dsktrans", "-itype", "edsk", "-otype", "raw", "-format", "pcw180", blank, raw}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFileBytes(raw) == expected) << "dsktrans reads other bytes than were written";
}

}  // namespace
}  // namespace vorn_format_session_test
