// vorn map --stream: the fields and gaps of one track along a revolution. The
// track is laid down by the library's own layout (src/disk/track_stream.cpp,
// compiled into the program: it calls nothing else of the library), from the
// block as the image file holds it.
#include "stream_map.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "disk/drive_record.h"
#include "disk_survey.h"

namespace vorn_tool {
namespace {

// A stretch of the track as half-open byte offsets: `start` belongs to it, `end` does not. `kind`
// is the key that StyleOf looks up, and it also goes unescaped into the SVG as a class name.
struct Segment {
  const char* kind;
  uint32_t start, end;
  int r;  // the sector's R for its fields, else -1
};

struct SegmentStyle {
  const char* kind;
  const char* label;
  const char* fill;
};

// The row order is the order of the legend, and the first row doubles as StyleOf's fallback. A
// kind added in SegmentsOf needs a row here, or it is drawn and labelled as gap 4a.
constexpr SegmentStyle kSegmentStyles[] = {
    {"gap4a", "gap 4a", "#e8e8e8"}, {"index", "index mark", "#303030"}, {"gap1", "gap 1", "#d8d8d8"},
    {"id", "ID field", "#5b84d6"},  {"gap2", "gap 2", "#c8d8f0"},       {"data", "data field", "#8cc084"},
    {"no-data", "no data mark", "#d64545"}, {"gap3", "gap 3", "#f0e0a0"}, {"gap4b", "gap 4b", "#f4f4f4"},
    {"beyond", "stored past the index", "#f0a030"},
};

// Taking a std::string makes the comparison one of text, not of pointers.
const SegmentStyle& StyleOf(const std::string& kind) {
  for (const SegmentStyle& s : kSegmentStyles)
    if (kind == s.kind) return s;
  return kSegmentStyles[0];
}

// The block of a cylinder and side as the image file holds it, cut to what a
// TrackBuffer takes; empty when the image holds none there.
std::vector<uint8_t> TrackBlock(const std::vector<uint8_t>& image, unsigned cylinder, unsigned side) {
  // Every header field read below lies inside this block, so a shorter image has to be turned away
  // first.
  if (image.size() < vorn::kDiskInfoSize) return {};
  bool extended = image[0] == vorn::kExtendedFormMark;
  unsigned sides = image[vorn::kDiskInfoSides] == 2 ? 2 : 1;
  if (side >= sides) return {};
  // Tracks are stored cylinder by cylinder with the sides alternating: cylinder 2 side 1 of a
  // two-sided image is slot 5.
  unsigned slot = cylinder * sides + side;
  size_t offset = vorn::kDiskInfoSize, size = 0;
  // The extended form has one size byte per track, in units of 256 (0x13 is 4864 bytes), so the
  // offset is the sum of the sizes before the slot; a zero entry takes no room. The other form has
  // one size for all tracks, low byte first, and the offset is a plain product.
  if (extended) {
    if (vorn::kDiskInfoSizeTable + slot >= vorn::kDiskInfoSize) return {};
    for (unsigned k = 0; k < slot; ++k) offset += image[vorn::kDiskInfoSizeTable + k] * 256u;
    size = image[vorn::kDiskInfoSizeTable + slot] * 256u;
  } else {
    size = image[vorn::kDiskInfoTrackSize] | image[vorn::kDiskInfoTrackSize + 1] << 8;
    offset += size * slot;
  }
  // The offset test also keeps the subtraction in `take` from wrapping below zero.
  if (size == 0 || offset >= image.size()) return {};
  // The block always has the full buffer size; whatever the image does not supply stays zero.
  std::vector<uint8_t> block(vorn::kTrackBufferSize, 0);
  size_t take = std::min({size, image.size() - offset, size_t{vorn::kTrackBufferSize}});
  std::copy(image.begin() + static_cast<long>(offset), image.begin() + static_cast<long>(offset + take), block.begin());
  return block;
}

// Walks the track from the index onwards. `at` is the end of what has been laid out so far and
// becomes the start of gap 4b after the last sector.
std::vector<Segment> SegmentsOf(const vorn::TrackStream& t) {
  std::vector<Segment> out;
  auto add = [&](const char* kind, uint32_t start, uint32_t end, int r) {
    // Clipping comes before the emptiness test, so a stretch that starts at or past the end of the
    // track is dropped, as is a gap of no length.
    end = std::min(end, t.Length);
    if (end > start) out.push_back({kind, start, end, r});
  };
  uint32_t at = t.Gap4a;
  add("gap4a", 0, at, -1);
  add("index", at, at + vorn::kStreamSync + vorn::kStreamMarkBytes, -1);
  at += vorn::kStreamSync + vorn::kStreamMarkBytes;
  add("gap1", at, at + t.Gap1, -1);
  at += t.Gap1;
  for (uint32_t k = 0; k < t.Sectors; ++k) {
    const vorn::StreamSector& s = t.Sector[k];
    // R is the third ID byte, hence the 2 that skips C and H after the sync and mark bytes.
    int r = t.Bytes[std::min(s.IdField + vorn::kStreamSync + vorn::kStreamMarkBytes + 2, t.Length - 1)];
    add("id", s.IdField, s.IdEnd, r);
    add("gap2", s.IdEnd, s.DataField, r);
    add(s.HasDataMark ? "data" : "no-data", s.DataField, s.DataEnd, r);
    // The last sector has no following ID field to end its gap 3, so the nominal gap length is
    // used, cut at the index.
    uint32_t next = k + 1 < t.Sectors ? t.Sector[k + 1].IdField : std::min(s.DataEnd + t.Gap3, t.Revolution);
    add("gap3", s.DataEnd, std::min(next, t.Revolution), r);
    // With a revolution of 6250 and a last data field ending at 6300, gap 3 would run backwards
    // and is dropped, `at` becomes 6250, and gap 4b vanishes too.
    at = std::max(at, std::min(next, t.Revolution));
  }
  add("gap4b", at, t.Revolution, -1);
  // Comes last so that it is painted over the part of a data field that runs past the index.
  add("beyond", t.Revolution, t.Length, -1);
  return out;
}

// Meant for element text only: quotes pass through unchanged, so the result does not suit an
// attribute value.
std::string Escape(const std::string& s) {
  std::string out;
  for (char ch : s) out += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
  return out;
}

}  // namespace

std::string StreamSvg(const std::string& name, const std::vector<uint8_t>& image, unsigned cylinder, unsigned side) {
  std::vector<uint8_t> block = TrackBlock(image, cylinder, side);
  // TrackBlock's empty result must be caught by the size test before the signature is compared.
  // Passing it also means the image has a full header, so `image[0]` can be read below.
  if (block.size() < vorn::kTrackInfoSize ||
      !std::equal(block.begin(), block.begin() + vorn::kTrackSignatureLength, vorn::kTrackHeader))
    throw ToolError(name + ": no track at cylinder " + std::to_string(cylinder) + " side " + std::to_string(side));
  auto stream = std::make_unique<vorn::TrackStream>();
  vorn::BuildTrackStream(block.data(), static_cast<uint32_t>(block.size()), image[0] == vorn::kExtendedFormMark, *stream);
  const vorn::TrackStream& t = *stream;

  constexpr double kLeft = 20, kWidth = 960, kTop = 110, kBar = 40;
  // The scale covers the whole stored length, not one revolution, so bytes past the index still
  // fit. At a length of 6250 a byte is 0.1536 units wide, and byte 1000 sits at x 173.6.
  const double scale = kWidth / static_cast<double>(t.Length);
  std::ostringstream o;
  o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"200\" viewBox=\"0 0 1000 200\" "
       "font-family=\"sans-serif\" font-size=\"10\">\n";
  o << "<title>" << Escape(name) << " cylinder " << cylinder << " side " << side << "</title>\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  o << "<text x=\"10\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" << Escape(name) << ", cylinder " << cylinder
    << " side " << side << "</text>\n";
  o << "<text x=\"10\" y=\"38\" class=\"revolution\" data-bytes=\"" << t.Revolution << "\" data-length=\"" << t.Length
    << "\">one revolution " << t.Revolution << " bytes, " << t.Revolution * vorn::kStreamByteMicroseconds
    << " us (32 us a byte); " << t.Sectors << " sectors; gaps 4a " << unsigned{t.Gap4a} << ", 1 " << unsigned{t.Gap1}
    << ", 2 " << vorn::kStreamGap2 << ", 3 " << unsigned{t.Gap3} << " bytes; after the index read in the "
    << (t.ClockPhase ? "clock-bit" : "data-bit") << " phase</text>\n";
  o << "<g id=\"legend\">\n";
  double x = 10;
  for (const SegmentStyle& s : kSegmentStyles) {
    o << "  <g class=\"legend-entry\" data-kind=\"" << s.kind << "\"><rect x=\"" << x << "\" y=\"52\" width=\"12\" height=\"12\" fill=\""
      << s.fill << "\" stroke=\"#333333\"/><text x=\"" << x + 16 << "\" y=\"62\">" << s.label << "</text></g>\n";
    // 26 is the 12-unit box, 4 units to the text and 10 to the next entry; 5.5 is the width
    // allowed per character. "gap 4a" thus advances x by 59.
    x += 26 + 5.5 * static_cast<double>(std::string(s.label).size());
  }
  o << "</g>\n";
  for (const Segment& s : SegmentsOf(t)) {
    const SegmentStyle& style = StyleOf(s.kind);
    std::string tip = std::string(style.label);
    if (s.r >= 0) {
      char r[16];
      std::snprintf(r, sizeof r, "%02X", static_cast<unsigned>(s.r & 0xFF));
      tip += " of R " + std::string(r);
    }
    // The byte range is shown inclusive, the times run to the end of the last byte: start 100 and
    // end 122 give "bytes 100-121 (22), 3200-3904 us". SegmentsOf returns no empty segment, so
    // `end - 1` never falls below `start`.
    tip += ": bytes " + std::to_string(s.start) + "-" + std::to_string(s.end - 1) + " (" +
           std::to_string(s.end - s.start) + "), " + std::to_string(s.start * vorn::kStreamByteMicroseconds) + "-" +
           std::to_string(s.end * vorn::kStreamByteMicroseconds) + " us";
    o << "<rect class=\"field " << s.kind << "\" data-kind=\"" << s.kind << "\"";
    // Decimal here but hexadecimal in the tip: R C1 gives data-r 193. `data-end` is likewise the
    // exclusive end, unlike the tip's last byte.
    if (s.r >= 0) o << " data-r=\"" << s.r << "\"";
    o << " data-start=\"" << s.start << "\" data-end=\"" << s.end << "\" x=\"" << kLeft + scale * s.start << "\" y=\""
      << kTop << "\" width=\"" << scale * (s.end - s.start) << "\" height=\"" << kBar << "\" fill=\"" << style.fill
      << "\" stroke=\"#333333\" stroke-width=\"0.3\"><title>" << Escape(tip) << "</title></rect>\n";
  }
  // The index, and a tick every 1000 bytes (32 ms).
  o << "<line class=\"index\" x1=\"" << kLeft + scale * t.Revolution << "\" y1=\"" << kTop - 12 << "\" x2=\""
    << kLeft + scale * t.Revolution << "\" y2=\"" << kTop + kBar + 4 << "\" stroke=\"#000000\"/>\n";
  for (uint32_t b = 0; b <= t.Length; b += 1000) {
    double tx = kLeft + scale * b;
    o << "<line x1=\"" << tx << "\" y1=\"" << kTop + kBar << "\" x2=\"" << tx << "\" y2=\"" << kTop + kBar + 6
      << "\" stroke=\"#333333\"/><text x=\"" << tx << "\" y=\"" << kTop + kBar + 18 << "\" text-anchor=\"middle\">" << b
      << " (" << b * vorn::kStreamByteMicroseconds / 1000 << " ms)</text>\n";
  }
  o << "</svg>\n";
  return o.str();
}

}  // namespace vorn_tool
