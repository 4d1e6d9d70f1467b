// The track block a command works on: a command on the cylinder and side of
// the one before it may use the TrackBuffer as that command loaded it, and
// must then see exactly the bytes the image holds. Whatever comes between two
// reads (writes whole or cut short, a format, a reset, other cylinders, sides
// and drives, another disk), the second read gives the image as it is then,
// and the bytes of a write cut short never show.
#include <cctype>
#include <functional>
#include <string>

#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFormat = 0x4D;  // FORMAT TRACK, MFM
constexpr uint32_t kSize = 512;

// The pattern the fixture gives sector (c, h, r).
Bytes Pattern(uint8_t c, uint8_t h, uint8_t r) {
  Bytes out(kSize);
  for (uint32_t i = 0; i < kSize; ++i) out[i] = PatternByte(c, h, r, i);
  return out;
}

// Host bytes for a sector, the first `length` of them.
Bytes HostBytes(uint8_t seed, uint32_t length = kSize) {
  Bytes out(length);
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 5));
  return out;
}

// The data of sector (c, h, r) of drive/side `hd_us` as READ DATA gives them;
// the result must show a read that ran its course.
Bytes ReadSector(uint8_t hd_us, uint8_t c, uint8_t h, uint8_t r) {
  ReadOutcome out = ReadOneSector(hd_us, c, h, r, 2);
  EXPECT_EQ(out.result.size() == 7 ? out.result[1] : 0, 0x80) << "sector " << int(r) << ": no result with EN alone";
  return out.data;
}

// A WRITE DATA of sectors r to eot of drive 0 side 0 that takes `taken`
// bytes and is then cut short by a reset; the motor goes on again.
void WriteCutShort(uint8_t c, uint8_t r, uint8_t eot, const Bytes& data) {
  WriteOutcome out = WriteToEnd(DataCommand(kCmdWriteData, 0x00, c, 0x00, r, 2, eot), data, data.size());
  EXPECT_EQ(out.taken, data.size());
  EXPECT_EQ(vorn_StatusPortRead(), kMsrWriteData) << "the write should still want bytes";
  vorn_Initialise();
  vorn_SetMotorState(0x08);
}

// FORMAT TRACK (real-disk model) of drive 0 side 0: nine 512-byte sectors,
// R 0x41 up, filler 0xE5; `ids` of them are given before a reset cuts it
// short, all nine when `ids` is 9.
void FormatTrack(uint8_t c, uint8_t ids) {
  vorn_SetDiskModel(1);
  Send({kFormat, 0x00, 2, 9, 0x2A, 0xE5});
  for (uint8_t k = 0; k < ids; ++k) Send({c, 0x00, static_cast<uint8_t>(0x41 + k), 2});
  if (ids == 9) {
    EXPECT_EQ(ReceiveAll(7).size(), 7u);
  } else {
    EXPECT_EQ(vorn_StatusPortRead(), kMsrWriteData);
    vorn_Initialise();
    vorn_SetMotorState(0x08);
  }
  vorn_SetDiskModel(0);
}

// Disk B: the layout of disk A with other bytes in cylinder 0.
DiskSpec OtherDisk() {
  DiskSpec disk = PlainDisk(3, 2);
  for (auto& sector : disk.track_list[0].sectors) sector.data = HostBytes(static_cast<uint8_t>(0x90 + sector.r));
  return disk;
}

struct Files {
  TempImage& a;  // in drive 0
  TempImage& b;  // disk B, in drive 1
};

struct ReuseCase {
  const char* name;
  std::function<void(const Files&)> between;  // what happens between the two reads
  Bytes sector3, sector4;                     // what the second read gives of sectors 3 and 4
  uint8_t r_base = 0;                         // the R of sector 3 after the step (0: 3)
};
void PrintTo(const ReuseCase& c, std::ostream* os) { *os << c.name; }

class TrackReuse : public ::testing::TestWithParam<ReuseCase> {};

// Drive 0 holds disk A (three double-sided cylinders), drive 1 disk B. Sector 3
// of cylinder 0 is read (its track loaded), the step runs, then sectors 3 and
// 4 of the same track are read again.
TEST_P(TrackReuse, TheSecondReadGivesTheImageAsItIsThen) {
  const ReuseCase& c = GetParam();
  TempImage a(PlainDisk(3, 2));
  TempImage b(OtherDisk());
  InsertAndSpin(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  vorn_SetMotorState(0x08);
  ASSERT_EQ(ReadSector(0x00, 0, 0, 3), Pattern(0, 0, 3));
  c.between(Files{a, b});
  uint8_t r = c.r_base ? c.r_base : 3;
  EXPECT_EQ(ReadSector(0x00, 0, 0, r), c.sector3);
  EXPECT_EQ(ReadSector(0x00, 0, 0, static_cast<uint8_t>(r + 1)), c.sector4);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, TrackReuse,
    ::testing::Values(
        ReuseCase{"nothing", [](const Files&) {}, Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"READ ID and READ TRACK on the track",
                  [](const Files&) {
                    ReadId(0x00);
                    ReadToEnd(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 9));
                  },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"a whole WRITE DATA of sector 3",
                  [](const Files&) { EXPECT_EQ(WriteOneSector(0, 3, 2, HostBytes(1)).result.size(), 7u); },
                  HostBytes(1), Pattern(0, 0, 4)},
        ReuseCase{"WRITE DATA of sector 3 cut short by a reset after 100 bytes",
                  [](const Files&) { WriteCutShort(0, 3, 3, HostBytes(1, 100)); },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"WRITE DATA of sector 3 cut short by a reset before its last byte",
                  [](const Files&) { WriteCutShort(0, 3, 3, HostBytes(1, kSize - 1)); },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"WRITE DATA of sectors 3 and 4 cut short by a reset in sector 4",
                  [](const Files&) {
                    Bytes data = HostBytes(1);
                    Bytes second = HostBytes(2, 300);
                    data.insert(data.end(), second.begin(), second.end());
                    WriteCutShort(0, 3, 4, data);
                  },
                  HostBytes(1), Pattern(0, 0, 4)},
        ReuseCase{"WRITE DATA cut short by an eject and the same disk inserted again",
                  [](const Files& f) {
                    WriteToEnd(DataCommand(kCmdWriteData, 0x00, 0, 0, 3, 2, 3), HostBytes(1), 200);
                    vorn_EjectDisk(0);
                    InsertAndSpin(f.a.path(), 0);
                  },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"a WRITE DATA on drive 1 cut short by a reset",
                  [](const Files&) {
                    WriteToEnd(DataCommand(kCmdWriteData, 0x01, 0, 0, 3, 2, 3), HostBytes(1), 200);
                    vorn_Initialise();
                    vorn_SetMotorState(0x08);
                  },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"FORMAT TRACK cut short by a reset after five IDs", [](const Files&) { FormatTrack(0, 5); },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"a whole FORMAT TRACK", [](const Files&) { FormatTrack(0, 9); }, Bytes(kSize, 0xE5),
                  Bytes(kSize, 0xE5), 0x43},
        ReuseCase{"SEEK to cylinder 1, a read there, SEEK back",
                  [](const Files&) {
                    SeekOnly(0, 1);
                    EXPECT_EQ(ReadSector(0x00, 1, 0, 3), Pattern(1, 0, 3));
                    SeekOnly(0, 0);
                  },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"a read of side 1",
                  [](const Files&) { EXPECT_EQ(ReadSector(0x04, 0, 1, 3), Pattern(0, 1, 3)); },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"a read on drive 1",
                  [](const Files&) { EXPECT_EQ(ReadSector(0x01, 0, 0, 3), HostBytes(0x93)); },
                  Pattern(0, 0, 3), Pattern(0, 0, 4)},
        ReuseCase{"disk B taken out of drive 1 and inserted into drive 0",
                  [](const Files& f) {
                    vorn_EjectDisk(1);
                    InsertAndSpin(f.b.path(), 0);
                  },
                  HostBytes(0x93), HostBytes(0x94)},
        ReuseCase{"disk A changed in its file behind the library's back, and inserted again",
                  [](const Files& f) {
                    vorn_EjectDisk(0);
                    Bytes image = f.a.bytes();
                    uint32_t sector3 = TrackOffset(image, 0) + 0x100 + 2 * kSize;
                    PokeFile(f.a.path(), sector3, static_cast<uint8_t>(image[sector3] ^ 0xFF));
                    InsertAndSpin(f.a.path(), 0);
                  },
                  [] {
                    Bytes changed = Pattern(0, 0, 3);
                    changed[0] ^= 0xFF;
                    return changed;
                  }(),
                  Pattern(0, 0, 4)}),
    [](const ::testing::TestParamInfo<ReuseCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// READ ID on a drive that is not ready reports the first entry of whatever the
// buffer holds, loaded or not: after a FORMAT TRACK cut short by a reset (the
// motor then off), that is the first ID the format took, which never reached
// the image; once the motor is on, READ ID loads the track as the image holds it.
TEST(TrackReuse, ReadIdOnADriveNotReadyReportsTheBufferAsTheFormatLeftIt) {
  TempImage a(PlainDisk(3, 2));
  InsertAndSpin(a.path(), 0);
  ASSERT_EQ(ReadSector(0x00, 0, 0, 3), Pattern(0, 0, 3));
  vorn_SetDiskModel(1);
  Send({kFormat, 0x00, 2, 9, 0x2A, 0xE5});
  Send({0x07, 0x01, 0x41, 0x02});
  vorn_Initialise();
  vorn_SetDiskModel(0);
  EXPECT_EQ(ReadId(0x00), (Bytes{0x48, 0x00, 0x00, 0x07, 0x01, 0x41, 0x02}));
  vorn_SetMotorState(0x08);
  EXPECT_EQ(ReadId(0x00), (Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02}));
  EXPECT_EQ(ReadSector(0x00, 0, 0, 3), Pattern(0, 0, 3));
}

}  // namespace
}  // namespace vorn_test
