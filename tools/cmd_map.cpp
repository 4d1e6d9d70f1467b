// vorn map: an SVG picture of the disk, one row per track and side, one cell
// per sector in rotational order, as wide as the bytes a read hands out and
// coloured by what the read finds.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "commands.h"
#include "disk_survey.h"
#include "sample_disk.h"
#include "stream_map.h"

namespace vorn_tool {

namespace {

// The kind text is the lookup key: StyleOf compares it with what KindName returns, so the two
// spellings have to agree.
struct KindStyle {
  const char* kind;   // class name and data-kind of the cells
  const char* label;  // legend text
  const char* fill;
};

// The order matters twice: the legend is drawn in it, and StyleOf falls back to the first row.
constexpr KindStyle kStyles[] = {
    {"normal", "normal", "#8cc084"},
    {"weak", "weak (reads differ)", "#f0a030"},
    {"8k", "8 KB sector", "#5b84d6"},
    {"deleted", "deleted data mark", "#a66cc0"},
    {"error", "stored error", "#d64545"},
    {"absent", "absent or unformatted track", "#c8c8c8"},
};

// Compares contents through std::string, since == on two char pointers would compare addresses. A
// kind with no row here is drawn in the first style, normal.
const KindStyle& StyleOf(const char* kind) {
  for (const KindStyle& s : kStyles)
    if (std::string(s.kind) == kind) return s;
  return kStyles[0];
}

// Each input character is handled once, so the ampersand of an inserted entity is not escaped
// again. The apostrophe passes unchanged, so an attribute holding this text needs double quotes.
std::string Escape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

std::string Svg(const std::string& name, const DiskSurvey& d) {
  constexpr double kLeft = 70, kTrackWidth = 840, kRow = 16, kGap = 3, kTop = 92;
  // Starts at 1 so that a disk without sectors does not divide by zero in the scale.
  size_t widest = 1;
  for (const TrackSurvey& t : d.tracks) {
    size_t total = 0;
    // An empty sector counts as one byte, as it does for the cell width below. The two must agree,
    // or the widest track would not end at the right edge.
    for (const SectorSurvey& s : t.sectors) total += std::max<size_t>(s.data.size(), 1);
    widest = std::max(widest, total);
  }
  // One scale serves every row, so widths compare across tracks. If the widest track hands out 9 x
  // 512 = 4608 bytes, a 512-byte cell is 840 / 4608 * 512, about 93.3 units wide.
  const double scale = kTrackWidth / static_cast<double>(widest);
  // With 40 rows this gives 92 + 40 * 19 + 20 = 872.
  const double height = kTop + static_cast<double>(d.tracks.size()) * (kRow + kGap) + 20;
  const double width = kLeft + kTrackWidth + 20;
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height << "\" viewBox=\"0 0 "
    << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"10\">\n";
  o << "<title>" << Escape(name) << "</title>\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  const Geometry& g = d.geometry;
  o << "<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" << Escape(name) << "</text>\n";
  o << "<text x=\"10\" y=\"38\">" << (g.extended ? "extended" : "standard") << " image, " << g.tracks << " tracks, "
    << g.sides << (g.sides == 1 ? " side" : " sides") << ", " << WritableText(g)
    << "; each row a track and side, each cell a sector in rotational order, as wide as the bytes READ DATA hands out</text>\n";
  o << "<g id=\"legend\">\n";
  double x = 10;
  for (const KindStyle& s : kStyles) {
    o << "  <g class=\"legend-entry\" data-kind=\"" << s.kind << "\"><rect x=\"" << x << "\" y=\"50\" width=\"14\" height=\"14\" fill=\""
      << s.fill << "\" stroke=\"#333333\"/><text x=\"" << x + 18 << "\" y=\"61\">" << Escape(s.label) << "</text></g>\n";
    // Estimates the text at 6 units a character, plus 30 for swatch and spacing: "normal" takes 30
    // + 36 = 66, so the second entry starts at x = 76.
    x += 30 + 6.0 * static_cast<double>(std::string(s.label).size());
  }
  o << "</g>\n";
  o << "<text x=\"10\" y=\"84\" font-weight=\"bold\">cyl/side</text>\n";
  double y = kTop;
  for (const TrackSurvey& t : d.tracks) {
    // Widened to unsigned because a stream prints a byte-sized integer as a character, not as a
    // number.
    o << "<g class=\"track\" data-cylinder=\"" << unsigned{t.cylinder} << "\" data-side=\"" << unsigned{t.side} << "\">\n";
    o << "  <text x=\"10\" y=\"" << y + 12 << "\">" << unsigned{t.cylinder} << '/' << unsigned{t.side} << "</text>\n";
    // There is no early exit: the closing tag and the step of y after the sector loop serve this
    // row too.
    if (!t.formatted) {
      const KindStyle& s = StyleOf("absent");
      o << "  <rect class=\"sector absent\" data-kind=\"absent\" x=\"" << kLeft << "\" y=\"" << y << "\" width=\"" << kTrackWidth
        << "\" height=\"" << kRow << "\" fill=\"" << s.fill << "\" stroke=\"#666666\"><title>cylinder " << unsigned{t.cylinder}
        << " side " << unsigned{t.side} << ": no track (absent or unformatted)</title></rect>\n";
      o << "  <text x=\"" << kLeft + kTrackWidth / 2 << "\" y=\"" << y + 12 << "\" text-anchor=\"middle\">absent or unformatted</text>\n";
    }
    double cx = kLeft;
    for (const SectorSurvey& sec : t.sectors) {
      const KindStyle& s = StyleOf(KindName(sec.kind));
      double w = scale * static_cast<double>(std::max<size_t>(sec.data.size(), 1));
      char label[16];
      std::snprintf(label, sizeof label, "%02X", sec.id.r);
      std::string copies = sec.copies > 1 ? " W" + std::to_string(sec.copies) : "";
      // The copy count is added only where it fits, as in "C1 W3". At the scale of a 4608-byte
      // track, a 128-byte cell is about 23 units wide and shows R alone, while a 256-byte one,
      // about 47, has room for both. Below 16 units no text is drawn, and the tooltip still tells
      // all.
      if (w >= 32) std::snprintf(label, sizeof label, "%02X%s", sec.id.r, copies.c_str());
      // Built as plain text and escaped once, when it is written into the title.
      std::string tip = "ID " + HexBytes({sec.id.c, sec.id.h, sec.id.r, sec.id.n}) + ", " + std::to_string(sec.data.size()) +
                        " bytes, result " + HexBytes(sec.result) + " (" + ResultFlags(sec.result) + "), " + s.label;
      if (sec.copies > 1) tip += ", " + std::to_string(sec.copies) + " copies stored (W" + std::to_string(sec.copies) + ")";
      o << "  <rect class=\"sector " << s.kind << "\" data-kind=\"" << s.kind << "\" data-r=\"" << unsigned{sec.id.r}
        << "\" data-copies=\"" << sec.copies << "\" x=\""
        << cx << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << kRow << "\" fill=\"" << s.fill
        << "\" stroke=\"#333333\" stroke-width=\"0.5\"><title>" << Escape(tip) << "</title></rect>\n";
      if (w >= 16) o << "  <text x=\"" << cx + w / 2 << "\" y=\"" << y + 12 << "\" text-anchor=\"middle\">" << label << "</text>\n";
      // Cells touch, so a track with fewer bytes than the widest ends short of the right edge.
      cx += w;
    }
    o << "</g>\n";
    y += kRow + kGap;
  }
  o << "</svg>\n";
  return o.str();
}

// Register binds the options to the fields by address, so the object must stay alive and in place
// until parsing is done and Run has read them.
class MapCommand : public Subcommand {
 public:
  CLI::App* Register(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("map", "Draw the disk as an SVG picture: a row per track and side, a cell per sector");
    sub->add_option("IMAGE", image_, "DSK image (default: the built-in sample disk)");
    sub->add_option("--out", out_, "the SVG file to write")->required();
    AddDiskModelOption(sub, &model_);
    sub->add_option("--stream", stream_,
                    "draw one cylinder's track as the drive lays it down instead: its gaps and fields along a revolution");
    sub->add_option("--side", side_, "the side of --stream's track (default 0)")->check(CLI::Range(0, 1));
    return sub;
  }
  int Run() override {
    // SurveyImageFile takes no model argument, so the choice is made before it runs.
    ChooseDiskModel(model_);
    ImageSource source = ImageOrSample(image_);
    // Kept as text so that empty means "not given": cylinder 0 arrives as "0" and still selects
    // the stream picture.
    if (!stream_.empty()) {
      unsigned cylinder = ParseNumber(stream_, 255, "--stream");
      std::string svg = StreamSvg(source.name, ReadWholeFile(source.path), cylinder, side_);
      WriteWholeFile(out_, std::vector<uint8_t>(svg.begin(), svg.end()));
      return 0;
    }
    DiskSurvey d = SurveyImageFile(source.path, source.name);
    std::string svg = Svg(source.name, d);
    // The picture is complete before the write, so an exception from the survey leaves an existing
    // output file as it was.
    WriteWholeFile(out_, std::vector<uint8_t>(svg.begin(), svg.end()));
    return 0;
  }

 private:
  std::string image_, out_, model_ = "classic", stream_;
  unsigned side_ = 0;
};

}  // namespace

std::unique_ptr<Subcommand> MakeMapCommand() { return std::make_unique<MapCommand>(); }

}  // namespace vorn_tool
