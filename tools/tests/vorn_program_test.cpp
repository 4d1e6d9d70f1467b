// The vorn program, run as a user runs it, on images built by the fixture
// builder: what each subcommand prints and writes, and its failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "fixture/dsk_builder.h"
#include "program.h"

namespace vorn_program_test {
namespace {

using nlohmann::json;
using vorn_test::BuildImage;
using vorn_test::DiskSpec;
using vorn_test::PlainDisk;
using vorn_test::PlainTrack;
using vorn_test::ReadFileBytes;
using vorn_test::SectorBytes;
using vorn_test::WriteFileBytes;

// Three single-sided cylinders: 0 lists R 3, 1, 2; 1 lists R 1, 1, 2 where the
// two sector 1s hold different bytes; 2 holds a sector whose ID names cylinder 5.
DiskSpec OrderDisk() {
  DiskSpec d;
  d.tracks = 3;
  d.track_list = {PlainTrack(0, 0, 3), PlainTrack(1, 0, 3), PlainTrack(2, 0, 3)};
  // Only the R in each ID changes, so the list position and the sector number now disagree.
  // Readers of this disk have to report R 3, 1, 2 in that order; a result sorted by R would give
  // 1, 2, 3 and fail.
  d.track_list[0].sectors[0].r = 3;
  d.track_list[0].sectors[1].r = 1;
  d.track_list[0].sectors[2].r = 2;
  d.track_list[1].sectors[1].r = 1;
  // Two sectors share the ID R 1, and this fill makes their bytes differ. Successive reads of that
  // ID then return different data, which is why the info test expects the kind "weak" here
  // although neither sector is stored as a weak one.
  d.track_list[1].sectors[1].data.assign(512, 0x55);
  d.track_list[1].sectors[2].r = 2;
  // The ID's C no longer matches the cylinder the track lies on. The info test expects C 5 and
  // kind "normal" for this sector.
  d.track_list[2].sectors[1].c = 5;
  return d;
}

// Extended form: cylinder 0 holds a sector of 1000 stored bytes, cylinder 1 is absent.
DiskSpec ExtendedDisk() {
  DiskSpec d;
  d.extended = true;
  d.tracks = 2;
  d.track_list = {PlainTrack(0, 0, 2), PlainTrack(1, 0, 2)};
  // 1000 is more than the 512 bytes that N 2 stands for and not a multiple of it, so it cannot be
  // taken for several whole copies of the sector.
  d.track_list[0].sectors[1].data_length = 1000;
  // The track spec still carries two sectors, but the info test expects no sector list for this
  // track: the absent flag has to win over them.
  d.track_list[1].absent = true;
  return d;
}

// A protected track (extended form): R 1 stores three copies of a weak sector
// (DE and DD, 1536 bytes for N 2), R 2 its gap bytes (558), R 3 is plain.
DiskSpec ProtectedDisk() {
  DiskSpec d;
  d.extended = true;
  d.tracks = 1;
  d.track_list = {PlainTrack(0, 0, 3)};
  d.track_list[0].sectors[0] = vorn_test::StoredWeakCopies(0, 0, 1, 2, 3);
  // 558 is the 512 data bytes of N 2 plus 46 bytes stored behind them. The classic model hands out
  // all 558, the real one 512.
  d.track_list[0].sectors[1].data_length = 558;
  return d;
}

// Keeps the listed order and any repeats, so comparing the result checks rotational order and
// duplicate IDs as well as which sectors exist.
std::vector<int> Rs(const json& track) {
  std::vector<int> rs;
  for (const auto& s : track["sectors"]) rs.push_back(s["r"].get<int>());
  return rs;
}

TEST(VornProgram, WithoutArgumentsShowsEverySectorKindOfTheSampleDisk) {
  // No image is written here, but the directory is still needed: RunCommandLine captures the
  // program's two output streams in files inside it.
  ScratchDir dir;
  Outcome o = RunVorn({}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("form standard, 6 tracks, 2 sides, writable"), std::string::npos) << o.out;
  // The row reads cylinder 0, side 0, nine sectors, N 2, 512 bytes, then the Rs as they pass the
  // head. They are interleaved: C1 to C5 take every second place, with C6 to C9 between them.
  EXPECT_NE(o.out.find("  0  0    9  2    512  C1 C6 C2 C7 C3 C8 C4 C9 C5\n"), std::string::npos) << o.out;
  for (const char* cell : {" 05W ", " 03D ", " 07E ", "  01K\n", "  unformatted\n", "  2  1   16  1    256  00 01"})
    EXPECT_NE(o.out.find(cell), std::string::npos) << cell << "\n" << o.out;
  // The seven result bytes are ST0, ST1, ST2, C, H, R, N. Here ST1 A0 is 80 (end of cylinder) plus
  // 20 (DE), and ST2 20 is DD, both errors that the text after the bytes spells out.
  EXPECT_NE(o.out.find("result 00 A0 20 01 00 05 02  weak: DE DD, reads differ"), std::string::npos) << o.out;
  // N 6 gives 128 << 6 = 8192 bytes, the length expected for this sector.
  EXPECT_NE(o.out.find("8192 bytes  result 00 A0 20 04 00 01 06  8k: DE DD"), std::string::npos) << o.out;
}

TEST(VornProgram, InfoJsonGivesRotationalOrderReadOutcomesAndGeometry) {
  ScratchDir dir;
  std::string img = dir / "order.dsk";
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(OrderDisk())));
  Outcome o = RunVorn({"info", img, "--json"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  json j = json::parse(o.out);
  EXPECT_EQ(j["form"], "standard");
  EXPECT_EQ(j["tracks"], 3);
  EXPECT_EQ(j["sides"], 1);
  EXPECT_EQ(j["write_protected"], false);
  const json& t = j["track_list"];
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(Rs(t[0]), (std::vector<int>{3, 1, 2}));
  const json& first = t[0]["sectors"][0];
  EXPECT_EQ(first["bytes"], 512);
  // 40 80 is how a good read ends when it reaches its last sector without a terminal count: ST0
  // reports abnormal termination and ST1 end of cylinder. The kind must therefore stay "normal" in
  // spite of the two set bits.
  EXPECT_EQ(first["result"], (std::vector<int>{0x40, 0x80, 0x00, 0, 0, 3, 2}));
  EXPECT_EQ(first["kind"], "normal");
  // Two sectors with one ID: successive reads find them in turn.
  EXPECT_EQ(Rs(t[1]), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(t[1]["sectors"][0]["kind"], "weak");
  EXPECT_EQ(t[1]["sectors"][2]["kind"], "normal");
  // The sector is listed with its own C, 5, though its track is cylinder 2. A read command has to
  // ask for C 5 to match this ID; one built from the track's number would miss it.
  EXPECT_EQ(t[2]["sectors"][1]["c"], 5);
  EXPECT_EQ(t[2]["sectors"][1]["kind"], "normal");
}

TEST(VornProgram, InfoJsonOnAnExtendedImage) {
  ScratchDir dir;
  std::string img = dir / "ext.dsk";
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(ExtendedDisk())));
  Outcome o = RunVorn({"info", img, "--json"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  json j = json::parse(o.out);
  EXPECT_EQ(j["form"], "extended");
  // True although the real-disk model can write the image: this field speaks for the classic
  // model, and the "writable" object gives the answer for each model.
  EXPECT_EQ(j["write_protected"], true);
  // Each inner brace pair starts with a string, so nlohmann::json builds an object with two keys
  // here and not an array of arrays.
  EXPECT_EQ(j["writable"], (json{{"classic", false}, {"real", true}}));
  EXPECT_EQ(j["track_list"][0]["sectors"][0]["bytes"], 512);
  // No disk model is named on the command line, and all 1000 stored bytes are counted, not the 512
  // of N 2.
  EXPECT_EQ(j["track_list"][0]["sectors"][1]["bytes"], 1000);
  EXPECT_EQ(j["track_list"][1]["formatted"], false);
  EXPECT_TRUE(j["track_list"][1]["sectors"].empty());
}

TEST(VornProgram, ReadHandsOutSectorsAsHexOrRaw) {
  ScratchDir dir;
  DiskSpec layout = PlainDisk(4, 2);
  std::string img = dir / "plain.dsk", raw = dir / "out.bin";
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(layout)));
  Outcome o = RunVorn({"read", img, "2", "1", "4", "--count", "3", "--out", raw}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<uint8_t> want;
  for (int r = 4; r <= 6; ++r) {
    // The track list holds both sides of a cylinder next to each other, so cylinder 2 side 1 is
    // entry 2 * 2 + 1 = 5. Sectors count from R 1, hence the r - 1.
    auto b = SectorBytes(layout.track_list[2 * 2 + 1].sectors[static_cast<size_t>(r - 1)], 512);
    want.insert(want.end(), b.begin(), b.end());
  }
  EXPECT_EQ(ReadFileBytes(raw), want);
  // ST0 44 is 40 for the end without a terminal count plus 04 for head 1. The line is for R 6, the
  // last of the three sectors, and is printed even when the bytes go to a file.
  EXPECT_NE(o.out.find("sector 02 01 06 02: 512 bytes, result 44 80 00 02 01 06 02 (ok)"), std::string::npos) << o.out;

  // R is given in hex here and in decimal above; both spellings have to be accepted. Without --out
  // the bytes are printed as a hex dump.
  o = RunVorn({"read", img, "0", "0", "0x01"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  auto b = SectorBytes(layout.track_list[0].sectors[0], 512);
  char line[64];
  // The leading newline ties the match to the start of a row. Four bytes are enough to show that
  // the dump begins with the sector's first bytes.
  std::snprintf(line, sizeof line, "\n0000  %02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
  EXPECT_NE(o.out.find(line), std::string::npos) << o.out;
  // One line for the sector and its result, then 512 / 16 = 32 rows of sixteen bytes: 33 lines.
  EXPECT_EQ(Lines(o.out), 1 + 512 / 16);
}

TEST(VornProgram, WriteChangesOnlyTheSectorsWrittenAndReachesTheFileAtEject) {
  ScratchDir dir;
  DiskSpec layout = PlainDisk(3, 2);
  std::string img = dir / "w.dsk", in = dir / "in.bin";
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(layout)));
  std::vector<uint8_t> bytes(1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  ASSERT_TRUE(WriteFileBytes(in, bytes));
  // No sector count is passed; it follows from the input's length. 1024 bytes from R 8 fill
  // sectors 8 and 9, the last two of the track.
  Outcome o = RunVorn({"write", img, "1", "1", "8", "--in", in}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "2 sectors, 1024 bytes written to " + img + "\n");
  // Cylinder 1 side 1 is entry 1 * 2 + 1 = 3. The same change is made to the spec, and the image
  // is built again from it, so the comparison below covers headers and untouched sectors as well
  // as the two written ones.
  auto& sectors = layout.track_list[1 * 2 + 1].sectors;
  sectors[7].data.assign(bytes.begin(), bytes.begin() + 512);
  sectors[8].data.assign(bytes.begin() + 512, bytes.end());
  EXPECT_EQ(ReadFileBytes(img), BuildImage(layout));
}

// Every failure: one line on stderr, a non-zero exit, and the image as it was.
TEST(VornProgram, FailuresGiveOneLineAndLeaveTheImageAlone) {
  ScratchDir dir;
  std::string img = dir / "plain.dsk", ext = dir / "ext.dsk", short_file = dir / "short.dsk", locked = dir / "locked.dsk";
  std::string in512 = dir / "512.bin", in100 = dir / "100.bin", script = dir / "bad.vrs";
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(PlainDisk(3))));
  ASSERT_TRUE(WriteFileBytes(ext, BuildImage(ExtendedDisk())));
  // 100 bytes are less than the 256-byte disk information block that a DSK file starts with.
  ASSERT_TRUE(WriteFileBytes(short_file, std::vector<uint8_t>(100, 0)));
  ASSERT_TRUE(WriteFileBytes(locked, BuildImage(PlainDisk(3))));
  // IDs whose N differs from the track's: the controller takes 512 bytes for each.
  DiskSpec odd = PlainDisk(1, 1, 2);
  odd.track_list[0].sectors[0].n = 1;
  // N 1 stands for 256 bytes and N 3 for 1024. The two input files below have exactly these
  // lengths, so each passes a check against the ID and fails only once the controller wants 512:
  // the first runs short, the second has bytes left over.
  odd.track_list[0].sectors[1].n = 3;
  std::string mismatch = dir / "mismatch.dsk", in256 = dir / "256.bin", in1024 = dir / "1024.bin";
  ASSERT_TRUE(WriteFileBytes(mismatch, BuildImage(odd)));
  ASSERT_TRUE(WriteFileBytes(in256, std::vector<uint8_t>(256, 0xAA)));
  ASSERT_TRUE(WriteFileBytes(in1024, std::vector<uint8_t>(1024, 0xAA)));
  // Despite the variable's name the file holds 1536 bytes, three sectors. Written from R 8 it
  // needs R 8, 9 and 0x0A, and the last is not on the nine-sector track. The command must fail
  // without having changed R 8 or R 9.
  ASSERT_TRUE(WriteFileBytes(in512, std::vector<uint8_t>(1536, 0xAA)));
  ASSERT_TRUE(WriteFileBytes(in100, std::vector<uint8_t>(100, 0xAA)));
  ASSERT_TRUE(WriteFileBytes(script, {'r', 'e', 's', 'e', 't', '\n', '\n', 'i', 'n', ' ', 'x', '\n'}));
  // Another holder of the file: the library cannot have it without sharing.
  int fd = open(locked.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The lock lasts as long as this descriptor stays open, so it must not be closed before the
  // cases have run.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // Taken before the first case, for the comparison at the end. Cases share these images, so a
  // change made by any one of them shows up there.
  const std::vector<uint8_t> img_bytes = ReadFileBytes(img), ext_bytes = ReadFileBytes(ext), odd_bytes = ReadFileBytes(mismatch);

  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"info", dir / "none.dsk"}, "no such file"},
      {{"info", dir.path()}, "not a regular file"},
      {{"map", short_file, "--out", dir / "m.svg"}, "not a DSK image"},
      {{"info", locked}, "the controller refused the image"},
      {{"read", img, "0", "0", "0x44"}, "sector C 0 H 0 R 0x44 not found on cylinder 0 side 0"},
      {{"read", img, "7", "0", "1"}, "cylinder 7 is beyond the disk's 3 tracks"},
      {{"read", img, "0", "1", "1"}, "side 1 is not on this single-sided disk"},
      {{"read", ext, "1", "0", "1"}, "cylinder 1 side 0 is unformatted"},
      {{"read", img, "zz", "0", "1"}, "C must be a number from 0 to 255"},
      {{"dump", dir / "none.dsk", "--out", dir / "d.raw"}, "no such file"},
      {{"write", img, "0", "0", "1", "--in", in100}, "not a whole number of sectors"},
      {{"write", img, "0", "0", "8", "--in", in512}, "sector C 0 H 0 R 0x0A not found"},
      {{"write", img, "0", "0", "1", "--in", dir / "none.bin"}, "cannot read"},
      {{"write", ext, "0", "0", "1", "--in", in512}, "is write-protected"},
      {{"write", mismatch, "0", "0", "1", "--in", in256}, "asked for more than 256 bytes for sector 00 00 01 01; nothing written"},
      {{"write", mismatch, "0", "0", "2", "--in", in1024}, "took 512 of the 1024 bytes for sector 00 00 02 03; nothing written"},
      {{"replay", script}, "bad.vrs:3: in takes a count"},
      {{"replay", dir / "none.vrs"}, "cannot read"},
      {{"read", img, "0"}, "H is required"},
      {{"read", img, "0", "0", "1", "--count", "0"}, "not in range"},
  };
  for (const Case& c : cases) {
    Outcome o = RunVorn(c.args, dir);
    // Reads args[1] without a check, so a case needs at least two words.
    std::string shown = c.args[0] + " " + c.args[1];
    EXPECT_NE(o.status, 0) << shown;
    EXPECT_EQ(Lines(o.err), 1) << shown << ": " << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << shown << ": " << o.err;
    // A command that fails must not have begun to print a result, so checks have to come before
    // output.
    EXPECT_EQ(o.out, "") << shown;
  }
  close(fd);
  EXPECT_EQ(ReadFileBytes(img), img_bytes);
  EXPECT_EQ(ReadFileBytes(ext), ext_bytes);
  EXPECT_EQ(ReadFileBytes(mismatch), odd_bytes);
  // A dump whose source is missing must not leave an empty output file behind.
  EXPECT_NE(access((dir / "d.raw").c_str(), F_OK), 0);
}

// --disk-model on info, read, dump and map: what each model hands out, and the
// stored copies of a weak sector shown as W3 under either.
TEST(VornProgram, TheDiskModelChangesWhatTheSurveysAndReadsSee) {
  ScratchDir dir;
  DiskSpec layout = ProtectedDisk();
  std::string img = dir / "protected.dsk", raw = dir / "r.raw", svg = dir / "m.svg";
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(layout)));
  const auto& sectors = layout.track_list[0].sectors;
  for (const char* model : {"classic", "real"}) {
    SCOPED_TRACE(model);
    bool real = std::string(model) == "real";
    Outcome o = RunVorn({"info", img, "--json", "--disk-model", model}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    json j = json::parse(o.out);
    const json& s = j["track_list"][0]["sectors"];
    EXPECT_EQ(s[0]["kind"], "weak");
    EXPECT_EQ(s[0]["copies"], 3);
    // The classic model hands out everything stored, 3 * 512 = 1536 bytes; the real one goes by N
    // 2 and gives 512.
    EXPECT_EQ(s[0]["bytes"], real ? 512 : 1536);
    EXPECT_EQ(s[1]["bytes"], real ? 512 : 558);
    EXPECT_EQ(s[1]["copies"], 1);
    o = RunVorn({"info", img, "--disk-model", model}, dir);
    // Classic: R 1 and R 2 hand out more than the track's common length (*).
    EXPECT_NE(o.out.find(real ? "  01W3 02 03\n" : "  01W3* 02* 03\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("weak: DE DD, reads differ, 3 copies stored"), std::string::npos) << o.out;

    o = RunVorn({"read", img, "0", "0", "1", "--out", raw, "--disk-model", model}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<uint8_t> first = SectorBytes(sectors[0], real ? 512 : 1536);
    // Index 1535, the last byte handed out, is the one place where the classic read departs from
    // the stored bytes. The real-disk read is compared without a patch.
    if (!real) first.back() = 0x03;  // the classic weak copy: the first after the insert
    // The output file is reused across passes. The real pass reads 512 bytes into a file that the
    // classic dump left 2606 bytes long, so equality also demands that --out drops the old
    // contents.
    EXPECT_EQ(ReadFileBytes(raw), first);
    o = RunVorn({"dump", img, "--out", raw, "--disk-model", model}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    // Real: three sectors of 512. Classic: each sector at its stored length, 1536 + 558 + 512 =
    // 2606.
    EXPECT_EQ(ReadFileBytes(raw).size(), real ? 3u * 512 : 1536u + 558 + 512);
    o = RunVorn({"map", img, "--out", svg, "--disk-model", model}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    std::string picture = vorn_program_test::Slurp(svg);
    EXPECT_NE(picture.find("data-copies=\"3\""), std::string::npos);
    EXPECT_NE(picture.find(">01 W3</text>"), std::string::npos);
    EXPECT_NE(picture.find("3 copies stored (W3)"), std::string::npos);
  }
  Outcome o = RunVorn({"info", img, "--disk-model", "fast"}, dir);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_NE(o.err.find("--disk-model"), std::string::npos) << o.err;
}

// map --stream: one track as the drive lays it down, each gap and field a cell
// with its byte positions (and times, 32 us a byte). A nine-sector track of
// 512-byte sectors fits a revolution with the full gaps; a sector without a
// data mark shows as such; a track whose last sector's stored bytes run over
// the index ends its revolution there, the rest drawn as stored past it.
TEST(VornProgram, MapStreamDrawsTheTrackAsTheDriveLaysItDown) {
  ScratchDir dir;
  std::string img = dir / "nine.dsk", ext = dir / "ext.dsk", svg = dir / "s.svg";
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(PlainDisk(2, 1, 9, 2))));
  DiskSpec odd;
  odd.extended = true;
  odd.tracks = 1;
  vorn_test::TrackSpec t;
  t.n = 6;
  // R 3 carries missing-address-mark bits in both status bytes and, below, a stored length of 0:
  // it has an ID but no data field. It comes first on the track, so the later positions also
  // depend on how much room it is given.
  t.sectors = {vorn_test::MakeSector(0, 0, 3, 2, 0x01, 0x01), vorn_test::MakeSector(0, 0, 1, 6, 0x20, 0x20),
               vorn_test::MakeSector(0, 0, 2, 5, 0x20, 0x20)};
  t.sectors[0].data_length = 0;
  t.sectors[1].data_length = 2048;
  t.sectors[2].data.assign(3900, 0x11);
  // In MFM the clock bits between the data bits of 0x4E read as 0x90, and those of 0x00 as 0xFF.
  // These 80 and 12 bytes are thus a gap and a sync run read half a bit cell out of step, which
  // the picture is expected to mention as "clock-bit phase".
  t.sectors[2].data.resize(3900 + 80, 0x90);
  t.sectors[2].data.resize(3900 + 80 + 12, 0xFF);
  // 3900 + 80 + 12 = 3992, less than the 4096 bytes of N 5. The length is set to match the data
  // vector built above.
  t.sectors[2].data_length = 3992;
  odd.track_list = {t};
  ASSERT_TRUE(WriteFileBytes(ext, BuildImage(odd)));

  Outcome o = RunVorn({"map", img, "--stream", "0", "--out", svg}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  std::string picture = Slurp(svg);
  // Positions add up from the index: 80 + 16 + 50 = 146, where the first ID starts. A sector takes
  // 22 (ID) + 22 (gap 2) + 530 (data with sync, mark and CRC) + 78 (gap 3) = 652 bytes, so nine
  // end at 146 + 5868 = 6014 and gap 4b fills up to 6250. Times are positions times 32: byte 146
  // starts at 4672 us.
  for (const char* cell :
       {"data-kind=\"gap4a\" data-start=\"0\" data-end=\"80\"", "data-kind=\"index\" data-start=\"80\" data-end=\"96\"",
        "data-kind=\"gap1\" data-start=\"96\" data-end=\"146\"",
        "data-kind=\"id\" data-r=\"1\" data-start=\"146\" data-end=\"168\"",
        "data-kind=\"gap2\" data-r=\"1\" data-start=\"168\" data-end=\"190\"",
        "data-kind=\"data\" data-r=\"1\" data-start=\"190\" data-end=\"720\"",
        "data-kind=\"gap3\" data-r=\"1\" data-start=\"720\" data-end=\"798\"",
        "data-kind=\"gap4b\" data-start=\"6014\" data-end=\"6250\"", "ID field of R 01: bytes 146-167 (22), 4672-5376 us",
        "data-bytes=\"6250\" data-length=\"6250\""})
    EXPECT_NE(picture.find(cell), std::string::npos) << cell;

  o = RunVorn({"map", ext, "--stream", "0", "--out", svg}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  picture = Slurp(svg);
  // Shortest gaps (4 bytes): R 2's data begin at 2262, the run of 0x90 at 6162.
  for (const char* cell : {"data-kind=\"no-data\" data-r=\"3\" data-start=\"68\" data-end=\"84\"",
                           "data-kind=\"beyond\" data-start=\"6162\"", "data-bytes=\"6162\"", "clock-bit phase"})
    EXPECT_NE(picture.find(cell), std::string::npos) << cell;

  // The disk has cylinders 0 and 1, so 7 names no track. The SVG from the previous run still
  // exists; the exit status and the message are what is checked.
  o = RunVorn({"map", img, "--stream", "7", "--out", svg}, dir);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_NE(o.err.find("no track at cylinder 7"), std::string::npos) << o.err;
}

TEST(VornProgram, EveryCommandHasHelp) {
  ScratchDir dir;
  for (const char* sub : {"info", "read", "dump", "write", "map", "replay", "sample", "new"}) {
    // None of the arguments a subcommand otherwise requires is given, so --help has to take effect
    // before they are checked.
    Outcome o = RunVorn({sub, "--help"}, dir);
    EXPECT_EQ(o.status, 0) << sub;
    EXPECT_NE(o.out.find("Usage:"), std::string::npos) << sub << ": " << o.out;
  }
}

// vorn new: each layout as the controller sees it, and the file it will not
// overwrite unasked.
TEST(VornProgram, NewWritesEachLayout) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    unsigned tracks, sides;
    int first_r;  // -1: unformatted
  } cases[] = {
      {{"--format", "+3"}, 40, 1, 0x01},
      {{"--format", "cpc-data"}, 40, 1, 0xC1},
      {{"--format", "cpc-system"}, 40, 1, 0x41},
      {{"--format", "pcw"}, 40, 1, 0x01},
      {{"--format", "pcw", "--tracks", "80", "--sides", "2"}, 80, 2, 0x01},
      {{"--format", "unformatted"}, 40, 1, -1},
      {{"--format", "unformatted", "--tracks", "42", "--sides", "2"}, 42, 2, -1},
  };
  for (const Case& c : cases) {
    std::string img = dir / "new.dsk";
    // The cases share one path, so from the second on the file already exists and --force is
    // needed.
    std::vector<std::string> args = {"new", img, "--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[1] + " " + std::to_string(c.tracks) + " x " + std::to_string(c.sides));
    Outcome o = RunVorn(args, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Lines(o.out), 1) << o.out;
    // Each track takes a 0x100-byte header and 9 * 512 data bytes, 4864 in total; 80 x 2 gives 256
    // + 160 * 4864 = 778496. In the standard form an unformatted track takes the same space, so no
    // case is an exception.
    EXPECT_EQ(ReadFileBytes(img).size(), 0x100 + c.tracks * c.sides * (0x100 + 9 * 512u));
    o = RunVorn({"info", img, "--json"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    json j = json::parse(o.out);
    EXPECT_EQ(j["form"], "standard");
    EXPECT_EQ(j["tracks"], c.tracks);
    EXPECT_EQ(j["sides"], c.sides);
    EXPECT_EQ(j["write_protected"], false);
    ASSERT_EQ(j["track_list"].size(), c.tracks * c.sides);
    std::vector<int> rs;
    // Nine consecutive Rs, such as 193 to 201 for 0xC1. For an unformatted layout the list starts
    // at -1 and is meaningless; the loop below skips such tracks before using it.
    for (int k = 0; k < 9; ++k) rs.push_back(c.first_r + k);
    for (const auto& t : j["track_list"]) {
      EXPECT_EQ(t["formatted"], c.first_r >= 0);
      if (c.first_r < 0) continue;
      EXPECT_EQ(Rs(t), rs);
      for (const auto& s : t["sectors"]) {
        EXPECT_EQ(s["c"], t["cylinder"]);
        EXPECT_EQ(s["h"], t["side"]);
        EXPECT_EQ(s["kind"], "normal");
        EXPECT_EQ(s["bytes"], 512);
      }
    }
  }
}

// vorn new --extended: each layout in the extended form, which info reports
// as writable under the real-disk model only; an unformatted one lists every
// track with size 0.
TEST(VornProgram, NewExtendedWritesEachLayout) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    unsigned tracks, sides;
    bool formatted;
  } cases[] = {
      {{"--format", "+3"}, 40, 1, true},
      {{"--format", "cpc-system"}, 40, 1, true},
      {{"--format", "pcw", "--tracks", "80", "--sides", "2"}, 80, 2, true},
      {{"--format", "unformatted", "--tracks", "42"}, 42, 1, false},
  };
  for (const Case& c : cases) {
    std::string img = dir / "new.dsk";
    std::vector<std::string> args = {"new", img, "--force", "--extended"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[1]);
    Outcome o = RunVorn(args, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<uint8_t> bytes = ReadFileBytes(img);
    // Unlike the standard form, an unformatted extended image stores no track blocks at all and is
    // just the 256-byte header.
    ASSERT_EQ(bytes.size(), 0x100 + (c.formatted ? c.tracks * c.sides * (0x100 + 9 * 512u) : 0));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "EXTENDED");
    // The size table starts at 0x34 with one byte per track, in units of 256 bytes: 0x13 is 19,
    // and 19 * 256 = 4864 = 0x100 + 9 * 512.
    for (unsigned i = 0; i < c.tracks * c.sides; ++i) EXPECT_EQ(bytes[0x34 + i], c.formatted ? 0x13 : 0x00) << i;
    o = RunVorn({"info", img, "--json"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    json j = json::parse(o.out);
    EXPECT_EQ(j["form"], "extended");
    EXPECT_EQ(j["tracks"], c.tracks);
    EXPECT_EQ(j["write_protected"], true);
    EXPECT_EQ(j["writable"]["classic"], false);
    EXPECT_EQ(j["writable"]["real"], true);
    for (const auto& t : j["track_list"]) EXPECT_EQ(t["formatted"], c.formatted);
    o = RunVorn({"info", img, "--disk-model", "real"}, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("write-protected under the classic model, writable under the real-disk model"), std::string::npos)
        << o.out;
  }
  // The table from 0x34 to the end of the 256-byte header has room for 204 tracks. 102 cylinders
  // on two sides just fit; 103 need 206 entries and must be refused.
  EXPECT_EQ(RunVorn({"new", dir / "big.dsk", "--extended", "--format", "pcw", "--tracks", "103", "--sides", "2"}, dir).status, 1);
}

TEST(VornProgram, NewRefusesToOverwriteWithoutForce) {
  ScratchDir dir;
  std::string img = dir / "mine.dsk";
  // Three tracks, not the 40 that "new" would write, so a replaced file could not pass for the old
  // one.
  const std::vector<uint8_t> mine = BuildImage(OrderDisk());
  ASSERT_TRUE(WriteFileBytes(img, mine));
  Outcome o = RunVorn({"new", img, "--format", "+3"}, dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  EXPECT_NE(o.err.find("--force"), std::string::npos) << o.err;
  EXPECT_EQ(ReadFileBytes(img), mine);
  // A geometry the layout does not have, and a layout that does not exist.
  o = RunVorn({"new", dir / "other.dsk", "--format", "cpc-data", "--tracks", "80"}, dir);
  // The two refusals differ in exit status: an impossible geometry for a known layout gives 1, an
  // unknown layout name 100 or more.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(Lines(o.err), 1) << o.err;
  o = RunVorn({"new", dir / "other.dsk", "--format", "amiga"}, dir);
  EXPECT_GE(o.status, 100);
  // Both failed commands named this path, and neither may have created it.
  EXPECT_NE(access((dir / "other.dsk").c_str(), F_OK), 0);
  o = RunVorn({"new", img, "--format", "+3", "--force"}, dir);
  ASSERT_EQ(o.status, 0) << o.err;
  // With --force the old image is replaced entirely: 256 + 40 * 4864 = 194816 bytes.
  EXPECT_EQ(ReadFileBytes(img).size(), 0x100 + 40 * (0x100 + 9 * 512u));
}

}  // namespace
}  // namespace vorn_program_test
