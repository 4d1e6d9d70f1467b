// vorn new: a blank image in the standard or the extended form, formatted in
// one of the layouts the machines use, or left unformatted for a guest to
// format.
//
// An unformatted extended image lists every track with size 0 and holds no
// track blocks: that is how the extended form says a track holds nothing,
// and the library formats such a track under the real-disk model as it does
// an unformatted block (READ ID before it answers IC 01 with MA, which is what
// +3DOS and AMSDOS meet on a blank disk before they format it). The file stays
// 256 bytes until tracks are formatted.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "disk_survey.h"

namespace vorn_tool {

namespace {

constexpr uint32_t kTrackSize = 0x100 + 9 * 512;  // a track of nine 512-byte sectors exactly
constexpr uint8_t kFiller = 0xE5;
constexpr uint8_t kFormatGap = 0x52;

struct Layout {
  const char* name;
  bool formatted;
  uint8_t first_r;     // sectors first_r .. first_r + 8
  bool geometry_free;  // --tracks and --sides may change the 40 x 1 geometry
  bool geometry_record;  // the first sector starts with the PCW and +3 geometry record
  const char* what;
};

constexpr Layout kLayouts[] = {
    {"+3", true, 0x01, false, true, "Spectrum +3: 40 x 1, 9 x 512, sectors 1-9"},
    {"cpc-data", true, 0xC1, false, false, "CPC data: 40 x 1, 9 x 512, sectors C1-C9"},
    {"cpc-system", true, 0x41, false, false, "CPC system: 40 x 1, 9 x 512, sectors 41-49"},
    {"pcw", true, 0x01, true, true, "PCW: the +3 layout, 40 x 1 unless --tracks and --sides say otherwise"},
    {"unformatted", false, 0, true, false, "every track block present without \"Track-Info\", for a guest to format"},
};

// The geometry record that the PCW and +3 keep at the start of the first
// sector (cylinder 0, side 0, R 1), for the two geometries their own
// formatters write: 40 x 1 (format 0, 180K) and 80 x 2 (format 3, 720K).
// Other geometries get none: the sector holds the filler like every other.
// Bytes: format, sidedness, tracks, sectors, size code, reserved tracks,
// block shift, directory blocks, read/write gap, format gap.
std::vector<uint8_t> GeometryRecord(unsigned tracks, unsigned sides) {
  if (tracks == 40 && sides == 1) return {0x00, 0x00, 40, 9, 2, 1, 3, 2, 0x2A, kFormatGap};
  if (tracks == 80 && sides == 2) return {0x03, 0x81, 80, 9, 2, 1, 4, 4, 0x2A, kFormatGap};
  return {};
}

std::vector<uint8_t> TrackBlock(const Layout& layout, uint8_t cylinder, uint8_t side, bool extended) {
  std::vector<uint8_t> block(kTrackSize, 0x00);
  if (!layout.formatted) return block;
  std::memcpy(block.data(), "Track-Info\r\n", 12);
  block[0x10] = cylinder;
  block[0x11] = side;
  block[0x14] = 2;  // 512 bytes
  block[0x15] = 9;
  block[0x16] = kFormatGap;
  block[0x17] = kFiller;
  for (uint8_t k = 0; k < 9; ++k) {
    uint8_t* entry = &block[0x18 + 8 * k];
    entry[0] = cylinder;
    entry[1] = side;
    entry[2] = static_cast<uint8_t>(layout.first_r + k);
    entry[3] = 2;
    if (extended) entry[7] = 512 >> 8;  // the sector's own data length: 512
  }
  std::memset(block.data() + 0x100, kFiller, 9 * 512);
  return block;
}

std::vector<uint8_t> BlankImage(const Layout& layout, unsigned tracks, unsigned sides, bool extended) {
  std::vector<uint8_t> image(0x100, 0x00);
  const char* signature = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
  std::memcpy(image.data(), signature, std::strlen(signature));
  std::memcpy(&image[0x22], "vorn new", 8);
  image[0x30] = static_cast<uint8_t>(tracks);
  image[0x31] = static_cast<uint8_t>(sides);
  if (!extended) {
    image[0x32] = kTrackSize & 0xFF;
    image[0x33] = kTrackSize >> 8;
  }
  for (unsigned c = 0; c < tracks; ++c)
    for (unsigned h = 0; h < sides; ++h) {
      // Extended: a size table entry per track (in 256-byte units), 0 and no
      // block for an unformatted one.
      if (extended && !layout.formatted) continue;
      if (extended && 0x34 + c * sides + h < 0x100) image[0x34 + c * sides + h] = kTrackSize >> 8;
      std::vector<uint8_t> block = TrackBlock(layout, static_cast<uint8_t>(c), static_cast<uint8_t>(h), extended);
      image.insert(image.end(), block.begin(), block.end());
    }
  if (layout.geometry_record) {
    std::vector<uint8_t> record = GeometryRecord(tracks, sides);
    std::copy(record.begin(), record.end(), image.begin() + 0x100 + 0x100);  // cylinder 0's first sector
  }
  return image;
}

class NewCommand : public Subcommand {
 public:
  CLI::App* Register(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("new", "Write a blank image, standard or extended: formatted, or unformatted for a guest to format");
    sub->add_option("IMAGE", image_, "the image file to write")->required();
    std::string help = "the layout:";
    for (const Layout& l : kLayouts) help += std::string("\n  ") + l.name + ": " + l.what;
    sub->add_option("--format", format_, help)->required()->check(CLI::IsMember(LayoutNames()));
    sub->add_option("--tracks", tracks_, "tracks (pcw and unformatted; default 40)")->check(CLI::Range(1, 255));
    sub->add_option("--sides", sides_, "sides (pcw and unformatted; default 1)")->check(CLI::Range(1, 2));
    sub->add_flag("--force", force_, "overwrite an existing file");
    sub->add_flag("--extended", extended_,
                  "write the extended form (unformatted: every track listed with size 0), which the library "
                  "writes under the real-disk model only");
    return sub;
  }

  int Run() override {
    const Layout& layout = Find(format_);
    if (!layout.geometry_free && (tracks_ != 40 || sides_ != 1))
      throw ToolError(std::string("the ") + layout.name + " layout is 40 tracks on one side; --format pcw or unformatted take --tracks and --sides");
    std::error_code ec;
    if (!force_ && std::filesystem::symlink_status(image_, ec).type() != std::filesystem::file_type::not_found)
      throw ToolError(image_ + " exists; --force overwrites it");
    if (extended_ && tracks_ * sides_ > 0x100 - 0x34)
      throw ToolError("the extended form lists at most 204 tracks and sides");
    std::vector<uint8_t> image = BlankImage(layout, tracks_, sides_, extended_);
    WriteWholeFile(image_, image);
    std::printf("%s: %s%s, %u tracks, %u side%s", image_.c_str(), layout.name, extended_ ? " (extended)" : "", tracks_,
                sides_, sides_ == 2 ? "s" : "");
    if (layout.formatted) std::printf(", 9 sectors of 512 bytes from R 0x%02X", layout.first_r);
    std::printf(", %zu bytes\n", image.size());
    return 0;
  }

 private:
  static std::vector<std::string> LayoutNames() {
    std::vector<std::string> names;
    for (const Layout& l : kLayouts) names.push_back(l.name);
    return names;
  }
  static const Layout& Find(const std::string& name) {
    for (const Layout& l : kLayouts)
      if (name == l.name) return l;
    throw ToolError("no layout named " + name);
  }

  std::string image_, format_;
  unsigned tracks_ = 40, sides_ = 1;
  bool force_ = false;
  bool extended_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> MakeNewCommand() { return std::make_unique<NewCommand>(); }

}  // namespace vorn_tool
