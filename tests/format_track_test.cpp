// FORMAT TRACK: dropped at its command byte in the classic model, carried out
// in the real-disk model. Under the real-disk model: the parameter and ID
// phases, the track block it lays down and what reaches the file, the
// refusals that change no byte, and where the head is afterwards.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFormat = 0x4D;  // FORMAT TRACK with MF set, as hosts send it
constexpr uint32_t kProbe = 0x2F;  // a byte of the disk information block no command touches
constexpr uint8_t kProbeValue = 0xEE;

struct Id {
  uint8_t c, h, r, n;
};

std::vector<Id> Ids(uint8_t c, uint8_t h, uint8_t n, const std::vector<uint8_t>& rs) {
  std::vector<Id> ids;
  for (uint8_t r : rs) ids.push_back({c, h, r, n});
  return ids;
}

std::vector<Id> Sequential(uint8_t c, uint8_t h, uint8_t n, int count, uint8_t first = 1) {
  std::vector<uint8_t> rs;
  for (int k = 0; k < count; ++k) rs.push_back(static_cast<uint8_t>(first + k));
  return Ids(c, h, n, rs);
}

struct FormatOutcome {
  std::vector<uint8_t> parameter_msr;  // MSR before each parameter byte
  size_t taken = 0;                    // ID bytes the controller took (with MSR 0xB0 before each)
  uint8_t result_msr = 0;              // MSR once the ID bytes are in
  Bytes result;
};

// FORMAT TRACK as a host issues it: the command byte, five parameter bytes,
// then the ID bytes while the controller takes them, then the result.
FormatOutcome Format(uint8_t hd_us, uint8_t n, uint8_t sc, uint8_t gpl, uint8_t filler, const std::vector<Id>& ids) {
  FormatOutcome out;
  vorn_DataPortWrite(kFormat);
  for (uint8_t b : {hd_us, n, sc, gpl, filler}) {
    out.parameter_msr.push_back(vorn_StatusPortRead());
    vorn_DataPortWrite(b);
  }
  Bytes id_bytes;
  for (const Id& id : ids) id_bytes.insert(id_bytes.end(), {id.c, id.h, id.r, id.n});
  while (out.taken < id_bytes.size() && vorn_StatusPortRead() == kMsrWriteData) vorn_DataPortWrite(id_bytes[out.taken++]);
  out.result_msr = vorn_StatusPortRead();
  out.result = ReceiveAll(7);
  return out;
}

// The track block as a format lays it down on cylinder c, side h.
Bytes FormattedBlock(uint32_t size, uint8_t c, uint8_t h, uint8_t n, uint8_t gpl, uint8_t filler,
                     const std::vector<Id>& ids) {
  Bytes b(size, 0x00);
  std::memcpy(b.data(), "Track-Info\r\n", 12);
  b[0x10] = c;
  b[0x11] = h;
  b[0x14] = n;
  b[0x15] = static_cast<uint8_t>(ids.size());
  b[0x16] = gpl;
  b[0x17] = filler;
  for (size_t k = 0; k < ids.size(); ++k) {
    b[0x18 + 8 * k] = ids[k].c;
    b[0x19 + 8 * k] = ids[k].h;
    b[0x1A + 8 * k] = ids[k].r;
    b[0x1B + 8 * k] = ids[k].n;
  }
  std::fill(b.begin() + 0x100, b.begin() + 0x100 + ids.size() * (128u << n), filler);
  return b;
}

Bytes WithBlock(Bytes image, uint8_t c, uint8_t h, const Bytes& block) {
  std::copy(block.begin(), block.end(), image.begin() + TrackOffset(image, c, h));
  return image;
}

uint32_t TrackSizeOf(const Bytes& image) { return image[0x32] | image[0x33] << 8; }

// ---- the same bytes under both models ------------------------------------------

int g_activity = 0;
void VORN_CALL CountActivity() { ++g_activity; }

// One host's byte stream, a FORMAT TRACK of cylinder 1 as four 1024-byte
// sectors, under each model: the classic model drops 0x4D and answers the
// next byte, 0x00, as an invalid command (the rest arrive while its reply is
// offered and are lost); the real-disk model takes them all and formats.
TEST(FormatTrackModels, TheSameBytesAreDroppedOrCarriedOut) {
  for (uint32_t model : {0u, 1u}) {
    SCOPED_TRACE(model ? "real disk" : "classic");
    TempImage image(PlainDisk(2));
    const Bytes original = image.bytes();
    InsertAndSpin(image.path(), 0);
    PokeFile(image.path(), kProbe, kProbeValue);
    vorn_SetDiskModel(model);
    vorn_SetActiveCallback(CountActivity);
    g_activity = 0;
    SeekAndSense(0x00, 1);  // sensed: under the real-disk model the drive shows busy until then
    const std::vector<Id> ids = Ids(1, 0, 3, {3, 1, 4, 2});
    FormatOutcome f = Format(0x00, 3, 4, 0x50, 0xA5, ids);
    if (model == 0) {
      EXPECT_EQ(f.parameter_msr, (Bytes{kMsrCommand, kMsrReply, kMsrReply, kMsrReply, kMsrReply}));
      EXPECT_EQ(f.taken, 0u);
      EXPECT_EQ(f.result, Bytes{0xA0});  // the invalid command's reply over the ST0 of the sensed seek
      EXPECT_EQ(g_activity, 0);
    } else {
      EXPECT_EQ(f.parameter_msr, Bytes(5, kMsrCommand));
      EXPECT_EQ(f.taken, 16u);
      EXPECT_EQ(f.result_msr, kMsrReply);
      EXPECT_EQ(f.result, (Bytes{0x00, 0x00, 0x00, 1, 0, 2, 3}));
      EXPECT_EQ(g_activity, 1);
    }
    EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
    vorn_EjectDisk(0);
    Bytes expected = original;
    if (model == 0)
      expected[kProbe] = kProbeValue;  // nothing changed: no write-back
    else
      expected = WithBlock(original, 1, 0, FormattedBlock(TrackSizeOf(original), 1, 0, 3, 0x50, 0xA5, ids));
    EXPECT_EQ(image.bytes(), expected);
  }
}

// The model is the one chosen at the command byte: a switch during the
// parameters changes nothing of the command under way.
TEST(FormatTrackModels, TheModelIsTakenAtTheCommandByte) {
  TempImage image(PlainDisk(2));
  InsertAndSpin(image.path(), 0);
  vorn_SetDiskModel(1);
  vorn_DataPortWrite(kFormat);
  vorn_SetDiskModel(0);
  Send({0x00, 2, 1, 0x2A});
  vorn_SetDiskModel(1);
  vorn_DataPortWrite(0xE5);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrWriteData);
  Send({0, 0, 7, 2});
  EXPECT_EQ(Receive(7), (Bytes{0x00, 0x00, 0x00, 0, 0, 7, 2}));
  // MT, MF and SK play no part.
  for (uint8_t code : {0x0D, 0xED}) {
    Send({code, 0x00, 2, 1, 0x2A, 0xE5});
    EXPECT_EQ(vorn_StatusPortRead(), kMsrWriteData) << "code " << int(code);
    Send({0, 0, code, 2});
    EXPECT_EQ(Receive(7), (Bytes{0x00, 0x00, 0x00, 0, 0, code, 2}));
  }
  // Only bit 0 chooses: 0xFE is the classic model, and the command byte is dropped.
  vorn_SetDiskModel(0xFE);
  vorn_DataPortWrite(kFormat);
  EXPECT_EQ(InvalidCommandReply(0x00), 0x80);
}

// ---- tracks laid down ------------------------------------------------------------

struct LayDown {
  const char* name;
  DiskSpec disk;
  uint8_t drive;  // the drive the disk goes into
  uint8_t cylinder, hd_us;
  uint8_t n, gpl, filler;
  std::vector<Id> ids;
  Bytes result;
};
void PrintTo(const LayDown& c, std::ostream* os) { *os << c.name; }

class FormatLaysDown : public ::testing::TestWithParam<LayDown> {};

TEST_P(FormatLaysDown, TheTrackBlockAndNothingElse) {
  const LayDown& c = GetParam();
  TempImage image(c.disk);
  const Bytes original = image.bytes();
  InsertAndSpin(image.path(), c.drive);
  vorn_SetDiskModel(1);
  SeekAndSense(c.drive, c.cylinder);
  FormatOutcome f = Format(c.hd_us, c.n, static_cast<uint8_t>(c.ids.size()), c.gpl, c.filler, c.ids);
  EXPECT_EQ(f.parameter_msr, Bytes(5, kMsrCommand));
  EXPECT_EQ(f.taken, 4 * c.ids.size());
  EXPECT_EQ(f.result_msr, kMsrReply);
  EXPECT_EQ(f.result, c.result);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(image.bytes(), original) << "the file changes only at eject";
  vorn_EjectDisk(c.drive);
  uint8_t side = (c.hd_us >> 2) & 1;
  Bytes block = FormattedBlock(TrackSizeOf(original), c.cylinder, side, c.n, c.gpl, c.filler, c.ids);
  EXPECT_EQ(image.bytes(), WithBlock(original, c.cylinder, side, block));
}

DiskSpec SixTracks() { return PlainDisk(6); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatLaysDown,
    ::testing::Values(
        // Nine 512-byte sectors fill a block of 0x1300 bytes exactly.
        LayDown{"NineBy512", SixTracks(), 0, 3, 0x00, 2, 0x52, 0xE5, Sequential(3, 0, 2, 9), {0x00, 0x00, 0x00, 3, 0, 9, 2}},
        // The host's IDs are stored as given, whatever the cylinder, in the order given.
        LayDown{"OddIdsInterleaved", SixTracks(), 0, 2, 0x00, 3, 0x2A, 0x00, Ids(7, 1, 3, {0xC3, 0xC1, 0xC4, 0xC2}),
                {0x00, 0x00, 0x00, 7, 1, 0xC2, 3}},
        LayDown{"IdNOtherThanTheTracks", SixTracks(), 0, 1, 0x00, 1, 0x2A, 0x11, Ids(1, 0, 6, {1, 2, 3}),
                {0x00, 0x00, 0x00, 1, 0, 3, 6}},
        // The longest list the track information block holds: 29 entries.
        LayDown{"TwentyNineBy128", SixTracks(), 0, 5, 0x00, 0, 0x10, 0xF6, Sequential(5, 0, 0, 29),
                {0x00, 0x00, 0x00, 5, 0, 29, 0}},
        LayDown{"DriveOneSideOne", PlainDisk(3, 2), 1, 2, 0x05, 1, 0x2A, 0xAA, Sequential(2, 1, 1, 16, 0),
                {0x05, 0x00, 0x00, 2, 1, 15, 1}},
        // US 3 selects drive 1 and is reported as 3.
        LayDown{"Us3", PlainDisk(3, 2), 1, 1, 0x03, 2, 0x2A, 0xE5, Sequential(1, 0, 2, 9, 0x41),
                {0x03, 0x00, 0x00, 1, 0, 0x49, 2}},
        // SC 0: a valid track of no sectors; no sector laid down, so R 0 and the command's N.
        LayDown{"NoSectors", SixTracks(), 0, 4, 0x00, 2, 0x2A, 0xE5, {}, {0x00, 0x00, 0x00, 4, 0, 0, 2}},
        // H is the drive's side.
        LayDown{"NoSectorsSideOne", PlainDisk(3, 2), 0, 2, 0x04, 3, 0x2A, 0xE5, {}, {0x04, 0x00, 0x00, 2, 1, 0, 3}}),
    [](const ::testing::TestParamInfo<LayDown>& info) { return std::string(info.param.name); });

// ---- refusals --------------------------------------------------------------------

struct Refusal {
  const char* name;
  std::function<Bytes()> image;  // the image in drive 0
  bool spin = true;              // the motor is switched on after the insert
  uint8_t cylinder, hd_us, n, sc;
  uint8_t msr;  // while the result is offered
  Bytes result;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class FormatRefused : public ::testing::TestWithParam<Refusal> {};

// A refusal takes no ID byte and changes no byte: the image is not even
// marked for write-back.
TEST_P(FormatRefused, TakesNoIdAndChangesNoByte) {
  const Refusal& c = GetParam();
  TempImage image(c.image());
  const Bytes original = image.bytes();
  vorn_InsertDisk(image.path(), 0);
  if (c.spin) vorn_SetMotorState(0x08);
  PokeFile(image.path(), kProbe, kProbeValue);
  vorn_SetDiskModel(1);
  SeekAndSense(0x00, c.cylinder);
  FormatOutcome f = Format(c.hd_us, c.n, c.sc, 0x2A, 0xE5, Sequential(c.cylinder, 0, c.n, c.sc));
  EXPECT_EQ(f.taken, 0u);
  EXPECT_EQ(f.result_msr, c.msr);
  EXPECT_EQ(f.result, c.result);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  vorn_Shutdown();
  Bytes expected = original;
  expected[kProbe] = kProbeValue;
  EXPECT_EQ(image.bytes(), expected);
}

Bytes Plain() { return BuildImage(PlainDisk(3)); }
Bytes Extended() { return BuildImage(PlainDisk(3, 1, 9, 2, true)); }
Bytes LastTrackCut() {
  Bytes b = Plain();
  b.resize(b.size() - 1);  // the block of cylinder 2 ends one byte past the file
  return b;
}
Bytes TrackSizeBeyondTheBuffer() {
  DiskSpec d = PlainDisk(2);
  d.track_size = 0x8200;  // 33280: more than the TrackBuffer holds
  Bytes b = BuildImage(d);
  b.resize(0x100 + 2 * 0x8200, 0);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatRefused,
    ::testing::Values(
        // Layouts the block cannot hold: IC 01 and MA, after the execution phase began.
        Refusal{"TenBy512", Plain, true, 1, 0x00, 2, 10, kMsrReply, {0x40, 0x01, 0x00, 1, 0, 0, 2}},
        Refusal{"TenBy512SideOne", [] { return BuildImage(PlainDisk(3, 2)); }, true, 1, 0x04, 2, 10, kMsrReply,
                {0x44, 0x01, 0x00, 1, 1, 0, 2}},
        Refusal{"ThirtyEntries", Plain, true, 1, 0x00, 0, 30, kMsrReply, {0x40, 0x01, 0x00, 1, 0, 0, 0}},
        Refusal{"SizeCode9", Plain, true, 0, 0x00, 9, 1, kMsrReply, {0x40, 0x01, 0x00, 0, 0, 0, 9}},
        Refusal{"SizeCode255", Plain, true, 0, 0x00, 255, 1, kMsrReply, {0x40, 0x01, 0x00, 0, 0, 0, 255}},
        Refusal{"TrackPastTheImagesEnd", LastTrackCut, true, 2, 0x00, 2, 9, kMsrReply, {0x40, 0x01, 0x00, 2, 0, 0, 2}},
        Refusal{"TrackLargerThanTheBuffer", TrackSizeBeyondTheBuffer, true, 1, 0x00, 2, 9, kMsrReply,
                {0x40, 0x01, 0x00, 1, 0, 0, 2}},
        // Write protection and readiness, as for WRITE DATA: before the execution phase.
        // An extended block may hold more than 29 entries, but no more than the
        // TrackBuffer: 255 entries of 256 bytes take 2304 + 65280.
        Refusal{"ExtendedLargerThanTheBuffer", Extended, true, 1, 0x00, 1, 255, kMsrReply, {0x40, 0x01, 0x00, 1, 0, 0, 1}},
        Refusal{"ExtendedNotReady", Extended, false, 1, 0x00, 2, 9, kMsrRefused, {0x48, 0x00, 0x00, 1, 0, 0, 2}},
        Refusal{"MotorOff", Plain, false, 1, 0x00, 2, 9, kMsrRefused, {0x48, 0x00, 0x00, 1, 0, 0, 2}},
        Refusal{"NoSideOne", Plain, true, 1, 0x04, 2, 9, kMsrRefused, {0x48, 0x00, 0x00, 1, 0, 0, 2}},
        Refusal{"EmptyDrive", Plain, true, 1, 0x01, 2, 9, kMsrRefused, {0x49, 0x00, 0x00, 0, 0, 0, 2}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// ---- the ID phase and the head ----------------------------------------------------

// Status reads while the ID bytes are taken arm no countdown, as in a write:
// however many, the controller waits for the next ID byte. A reset in the
// middle leaves the image as it was.
TEST(FormatTrackIds, StatusReadsWaitAndAResetLeavesTheImage) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset after five IDs" : "status reads between IDs");
    TempImage image(PlainDisk(2));
    const Bytes original = image.bytes();
    InsertAndSpin(image.path(), 0);
    PokeFile(image.path(), kProbe, kProbeValue);
    vorn_SetDiskModel(1);
    Send({kFormat, 0x00, 2, 9, 0x2A, 0xE5});
    for (uint8_t r = 1; r <= 9; ++r) {
      for (int i = 0; i < 300; ++i) ASSERT_EQ(vorn_StatusPortRead(), kMsrWriteData);
      if (reset && r == 6) break;
      Send({0, 0, r, 2});
    }
    if (reset) {
      vorn_Initialise();
      EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
    } else {
      EXPECT_EQ(Receive(7), (Bytes{0x00, 0x00, 0x00, 0, 0, 9, 2}));
    }
    vorn_EjectDisk(0);
    Bytes expected = original;
    if (reset)
      expected[kProbe] = kProbeValue;  // nothing stored: no write-back
    else
      expected = WithBlock(original, 0, 0, FormattedBlock(TrackSizeOf(original), 0, 0, 2, 0x2A, 0xE5, Sequential(0, 0, 2, 9)));
    EXPECT_EQ(image.bytes(), expected);
  }
}

// The format ends with the head past the index: the next READ ID reports the
// entry after the first, as after a SEEK. A refused layout leaves it there too.
TEST(FormatTrackIds, TheHeadIsPastTheIndexAfterwards) {
  TempImage image(PlainDisk(3));
  InsertAndSpin(image.path(), 0);
  vorn_SetDiskModel(1);
  for (int k = 0; k < 4; ++k) ReadId(0x00);
  EXPECT_EQ(ReadId(0x00)[5], 6);
  Format(0x00, 2, 10, 0x2A, 0xE5, {});  // does not fit
  EXPECT_EQ(ReadId(0x00)[5], 2);
  ReadId(0x00);
  Format(0x00, 2, 9, 0x2A, 0xE5, Ids(0, 0, 2, {9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(ReadId(0x00), (Bytes{0x00, 0x00, 0x00, 0, 0, 8, 2}));
}

// What a format lays down reads back as a track like any other: READ ID
// reports the new IDs, READ DATA gives the filler, and a written sector reads
// back with the bytes written.
TEST(FormatTrackIds, TheNewTrackReadsAndWritesLikeAnyOther) {
  DiskSpec d = PlainDisk(2);
  d.track_list[1].absent = true;  // a block without "Track-Info"
  TempImage image(d);
  InsertAndSpin(image.path(), 0);
  vorn_SetDiskModel(1);
  SeekAndSense(0x00, 1);
  EXPECT_EQ(ReadId(0x00)[1], 0x01) << "unformatted: missing address mark";
  Format(0x00, 2, 9, 0x2A, 0xE5, Sequential(1, 0, 2, 9, 0xC1));
  EXPECT_EQ(ReadId(0x00), (Bytes{0x00, 0x00, 0x00, 1, 0, 0xC2, 2}));
  ReadOutcome read = ReadOneSector(0x00, 1, 0, 0xC5, 2);
  EXPECT_EQ(read.data, Bytes(512, 0xE5));
  EXPECT_EQ(read.result, (Bytes{0x40, 0x80, 0x00, 1, 0, 0xC5, 2}));
  Bytes data(512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + 1);
  EXPECT_EQ(WriteOneSector(1, 0xC9, 2, data).result, (Bytes{0x40, 0x80, 0x00, 1, 0, 0xC9, 2}));  // EOT without TC
  EXPECT_EQ(ReadOneSector(0x00, 1, 0, 0xC9, 2).data, data);
  EXPECT_EQ(ReadOneSector(0x00, 1, 0, 0xC8, 2).data, Bytes(512, 0xE5));
}

}  // namespace
}  // namespace vorn_test
