// Checked against an independent DSK implementation: images that libdsk's
// dskform and dsktrans make are read back by vorn dump, images written by
// vorn write (extended ones under the real-disk model) are read back by
// dsktrans, and the blank images of vorn new, in either form, are read by
// dsktrans and hold what dskform's hold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture/dsk_builder.h"
#include "program.h"

namespace vorn_program_test {
namespace {

using vorn_test::ReadFileBytes;
using vorn_test::WriteFileBytes;

struct Format {
  const char* name;
  int cylinders, heads, sectors, size, first;  // first: the lowest sector number
  size_t RawSize() const { return static_cast<size_t>(cylinders) * heads * sectors * size; }
  // Offset in the raw file of sector index k (from 0) of cylinder c, head h.
  size_t Offset(int c, int h, int k) const { return ((static_cast<size_t>(c) * heads + h) * sectors + k) * size; }
};

// Sectors numbered 1-9, 0x41-0x49 and 0xC1-0xC9; two sides; 256-byte sectors from 0.
constexpr Format kFormats[] = {
    {"pcw180", 40, 1, 9, 512, 1}, {"cpcsys", 40, 1, 9, 512, 0x41}, {"cpcdata", 40, 1, 9, 512, 0xC1},
    {"pcw720", 80, 2, 9, 512, 1}, {"acorn160", 40, 1, 16, 256, 0},
};

std::vector<uint8_t> RawPattern(size_t n, unsigned seed) {
  std::vector<uint8_t> raw(n);
  for (size_t i = 0; i < n; ++i) raw[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9) ^ (i >> 17) ^ seed);
  return raw;
}

bool Libdsk(const std::vector<std::string>& words, const ScratchDir& dir) {
  Outcome o = RunCommandLine(words, dir);
  if (o.status != 0) ADD_FAILURE() << words[0] << " failed: " << o.err;
  return o.status == 0;
}

TEST(VornLibdsk, DumpOfLibdskImagesEqualsTheRawFileTheyWereFilledFrom) {
  REQUIRE_LIBDSK();
  ScratchDir dir;
  unsigned seed = 0;
  for (const Format& f : kFormats) {
    for (const char* type : {"dsk", "edsk"}) {
      SCOPED_TRACE(std::string(f.name) + " " + type);
      std::string img = dir / (std::string(f.name) + "." + type), raw = dir / "in.raw", out = dir / "out.raw";
      std::vector<uint8_t> bytes = RawPattern(f.RawSize(), ++seed);
      ASSERT_TRUE(WriteFileBytes(raw, bytes));
      ASSERT_TRUE(Libdsk({"dskform", "-type", type, "-format", f.name, img}, dir));
      ASSERT_TRUE(Libdsk({"dsktrans", "-itype", "raw", "-otype", type, "-format", f.name, raw, img}, dir));
      Outcome o = RunVorn({"dump", img, "--out", out}, dir);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_TRUE(ReadFileBytes(out) == bytes) << "dump differs from the raw file";

      o = RunVorn({"info", img, "--json"}, dir);
      ASSERT_EQ(o.status, 0) << o.err;
      nlohmann::json j = nlohmann::json::parse(o.out);
      EXPECT_EQ(j["form"], std::string(type) == "edsk" ? "extended" : "standard");
      EXPECT_EQ(j["tracks"], f.cylinders);
      EXPECT_EQ(j["sides"], f.heads);
      EXPECT_EQ(j["track_list"].size(), static_cast<size_t>(f.cylinders * f.heads));
      for (const auto& t : j["track_list"]) {
        ASSERT_EQ(t["sectors"].size(), static_cast<size_t>(f.sectors)) << t["cylinder"];
        for (const auto& s : t["sectors"]) {
          EXPECT_EQ(s["kind"], "normal");
          EXPECT_EQ(s["bytes"], f.size);
          EXPECT_EQ(s["c"], t["cylinder"]);
        }
      }
      o = RunVorn({"map", img, "--out", dir / "map.svg"}, dir);
      ASSERT_EQ(o.status, 0) << o.err;
      std::string svg = Slurp(dir / "map.svg");
      size_t cells = 0;
      for (size_t at = 0; (at = svg.find("class=\"sector normal\"", at)) != std::string::npos; ++at) ++cells;
      EXPECT_EQ(cells, f.RawSize() / static_cast<size_t>(f.size));
    }
  }
}

// Standard images, and extended ones (written back in the extended form)
// through vorn write --disk-model real.
TEST(VornLibdsk, SectorsWrittenByVornAreReadBackByLibdsk) {
  REQUIRE_LIBDSK();
  ScratchDir dir;
  for (const char* type : {"dsk", "edsk"})
  for (const Format& f : {kFormats[2], kFormats[3], kFormats[4]}) {
    SCOPED_TRACE(std::string(f.name) + " " + type);
    const bool extended = std::string(type) == "edsk";
    std::string img = dir / (std::string(f.name) + "." + type), raw = dir / "in.raw", back = dir / "back.raw";
    std::vector<uint8_t> expected = RawPattern(f.RawSize(), 3);
    ASSERT_TRUE(WriteFileBytes(raw, expected));
    ASSERT_TRUE(Libdsk({"dskform", "-type", type, "-format", f.name, img}, dir));
    ASSERT_TRUE(Libdsk({"dsktrans", "-itype", "raw", "-otype", type, "-format", f.name, raw, img}, dir));
    // Several sectors on several tracks and both sides where there are two.
    struct Write { int c, h, k, count; } writes[] = {{0, 0, 0, 3}, {5, f.heads - 1, 4, 2}, {f.cylinders - 1, 0, f.sectors - 1, 1}};
    unsigned seed = 0x40;
    for (const Write& w : writes) {
      std::vector<uint8_t> data = RawPattern(static_cast<size_t>(w.count * f.size), ++seed);
      std::string in = dir / "sectors.bin";
      ASSERT_TRUE(WriteFileBytes(in, data));
      std::vector<std::string> args = {"write", img, std::to_string(w.c), std::to_string(w.h), std::to_string(f.first + w.k), "--in", in};
      if (extended) {
        Outcome refused = RunVorn(args, dir);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("--disk-model real"), std::string::npos) << refused.err;
        args.insert(args.end(), {"--disk-model", "real"});
      }
      Outcome o = RunVorn(args, dir);
      ASSERT_EQ(o.status, 0) << o.err;
      std::copy(data.begin(), data.end(), expected.begin() + static_cast<long>(f.Offset(w.c, w.h, w.k)));
    }
    ASSERT_TRUE(Libdsk({"dsktrans", "-itype", type, "-otype", "raw", "-format", f.name, img, back}, dir));
    EXPECT_TRUE(ReadFileBytes(back) == expected) << "libdsk reads other bytes than were written";
  }
}

// The sector lists of a standard image, track by track: N, SC, gap and filler
// of each track block, then C, H, R, N of each entry.
std::vector<std::vector<uint8_t>> SectorLists(const std::vector<uint8_t>& image) {
  std::vector<std::vector<uint8_t>> lists;
  if (image.size() < 0x100) return lists;
  size_t size = image[0x32] | image[0x33] << 8, count = static_cast<size_t>(image[0x30]) * (image[0x31] == 2 ? 2 : 1);
  for (size_t t = 0; t < count && 0x100 + (t + 1) * size <= image.size(); ++t) {
    const uint8_t* block = &image[0x100 + t * size];
    std::vector<uint8_t> list(block + 0x14, block + 0x18);
    for (size_t k = 0; k < block[0x15] && k < 29; ++k) list.insert(list.end(), block + 0x18 + 8 * k, block + 0x1C + 8 * k);
    lists.push_back(list);
  }
  return lists;
}

TEST(VornLibdsk, NewImagesAreReadByDsktransAndHoldWhatDskformsHold) {
  REQUIRE_LIBDSK();
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    const char* libdsk;
    bool own_first_sector;  // dskform writes a geometry record there that vorn new does not
  } cases[] = {
      {{"--format", "+3"}, "pcw180", false},
      {{"--format", "pcw"}, "pcw180", false},
      {{"--format", "pcw", "--tracks", "80", "--sides", "2"}, "pcw720", false},
      {{"--format", "cpc-data"}, "cpcdata", false},
      {{"--format", "cpc-system"}, "cpcsys", true},
  };
  for (const char* type : {"dsk", "edsk"})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " as " + c.libdsk + " " + type);
    const bool extended = std::string(type) == "edsk";
    std::string ours = dir / "ours.dsk", theirs = dir / "theirs.dsk";
    std::vector<std::string> args = {"new", ours, "--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (extended) args.push_back("--extended");
    Outcome o = RunVorn(args, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    unlink(theirs.c_str());
    ASSERT_TRUE(Libdsk({"dskform", "-type", type, "-format", c.libdsk, theirs}, dir));
    ASSERT_TRUE(Libdsk({"dsktrans", "-itype", type, "-otype", "raw", "-format", c.libdsk, ours, dir / "ours.raw"}, dir));
    ASSERT_TRUE(Libdsk({"dsktrans", "-itype", type, "-otype", "raw", "-format", c.libdsk, theirs, dir / "theirs.raw"}, dir));
    std::vector<uint8_t> our_raw = ReadFileBytes(dir / "ours.raw"), their_raw = ReadFileBytes(dir / "theirs.raw");
    ASSERT_EQ(our_raw.size(), their_raw.size());
    if (c.own_first_sector) {
      EXPECT_EQ(std::vector<uint8_t>(our_raw.begin(), our_raw.begin() + 512), std::vector<uint8_t>(512, 0xE5));
      std::copy(our_raw.begin(), our_raw.begin() + 512, their_raw.begin());
    }
    EXPECT_TRUE(our_raw == their_raw) << "the sectors' bytes differ";
    if (extended) continue;
    EXPECT_EQ(SectorLists(ReadFileBytes(ours)), SectorLists(ReadFileBytes(theirs)));
    EXPECT_EQ(ReadFileBytes(ours).size(), ReadFileBytes(theirs).size());
  }
}

}  // namespace
}  // namespace vorn_program_test
