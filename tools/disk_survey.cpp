#include "disk_survey.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace vorn_tool {

namespace {

// Copies of a weak sector counted: the classic one-byte change comes round
// only after 256 reads, so the count stops well before.
constexpr unsigned kMostCopies = 64;

// Two turns of the longest possible list (255 entries): enough for the
// shortest period of the READ ID sequence to be that of the list itself.
constexpr int kWalkLength = 512;

SectorId IdFromResult(const std::vector<uint8_t>& r) {
  SectorId id;
  if (r.size() == 7) id = SectorId{r[3], r[4], r[5], r[6], r[1], r[2]};
  return id;
}

// Shortest p with s[i] == s[i + p] for every i (prefix function).
size_t ShortestPeriod(const std::vector<SectorId>& s) {
  std::vector<size_t> border(s.size() + 1, 0);
  for (size_t i = 1; i < s.size(); ++i) {
    size_t k = border[i];
    while (k > 0 && !(s[i] == s[k])) k = border[k];
    if (s[i] == s[k]) ++k;
    border[i + 1] = k;
  }
  return s.size() - border[s.size()];
}

}  // namespace

const char* KindName(SectorKind kind) {
  switch (kind) {
    case SectorKind::kWeak: return "weak";
    case SectorKind::kEightK: return "8k";
    case SectorKind::kDeleted: return "deleted";
    case SectorKind::kStoredError: return "error";
    case SectorKind::kNormal: break;
  }
  return "normal";
}

char KindMark(SectorKind kind) {
  switch (kind) {
    case SectorKind::kWeak: return 'W';
    case SectorKind::kEightK: return 'K';
    case SectorKind::kDeleted: return 'D';
    case SectorKind::kStoredError: return 'E';
    case SectorKind::kNormal: break;
  }
  return ' ';
}

std::string HexBytes(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    if (!s.empty()) s += ' ';
    s += buf;
  }
  return s;
}

std::string ResultFlags(const std::vector<uint8_t>& result) {
  if (result.size() < 3) return "no result";
  static constexpr struct { int reg; uint8_t bit; const char* name; } kBits[] = {
      {1, 0x20, "DE"}, {1, 0x10, "OR"}, {1, 0x04, "ND"}, {1, 0x02, "NW"}, {1, 0x01, "MA"},
      {2, 0x40, "CM"}, {2, 0x20, "DD"}, {2, 0x10, "WC"}, {2, 0x02, "BC"}, {2, 0x01, "MD"}};
  std::string s;
  for (const auto& b : kBits) {
    if (result[b.reg] & b.bit) {
      if (!s.empty()) s += ' ';
      s += b.name;
    }
  }
  if ((result[0] & kSt0NotReady) != 0) s = s.empty() ? "NR" : "NR " + s;
  return s.empty() ? "ok" : s;
}

Geometry ReadImageHeader(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw ToolError("cannot open " + path + ": no such file");
  if (!std::filesystem::is_regular_file(path, ec)) throw ToolError("cannot open " + path + ": not a regular file");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw ToolError("cannot open " + path + ": " + std::strerror(errno));
  std::array<uint8_t, 256> header{};
  size_t got = std::fread(header.data(), 1, header.size(), f);
  std::fclose(f);
  if (got < header.size()) throw ToolError(path + ": not a DSK image (shorter than its 256-byte header)");
  Geometry g;
  g.extended = header[0] == 0x45;  // 'E' of "EXTENDED", as the controller decides
  g.tracks = header[0x30];
  return g;
}

void InsertOrThrow(Drive& drive, const std::string& path, const std::string& shown_name) {
  if (!drive.Insert(path)) throw ToolError(shown_name + ": the controller refused the image (no disk in the drive)");
}

void ProbeGeometry(Drive& drive, Geometry& geometry) {
  drive.Seek(0);
  geometry.sides = drive.SideExists(1) ? 2 : 1;
  geometry.write_protected = drive.WriteProtected();
  for (uint32_t model : {0u, 1u}) geometry.writable[model] = !drive.WriteProtectedUnder(model);
}

std::string WritableText(const Geometry& g) {
  if (g.writable[0] == g.writable[1]) return g.writable[0] ? "writable" : "write-protected";
  return g.writable[1] ? "write-protected under the classic model, writable under the real-disk model"
                       : "writable under the classic model, write-protected under the real-disk model";
}

std::vector<SectorId> RotationalOrder(Drive& drive, uint8_t cylinder, uint8_t side, bool* formatted) {
  // A track without "Track-Info" answers READ DATA at once with MA alone and
  // no bytes; every formatted track gives EN, ND or data.
  drive.Seek(cylinder);
  Reply probe = drive.ReadSector(side, SectorId{cylinder, side, 0, 0});
  bool valid = !(probe.data.empty() && probe.result.size() == 7 && probe.result[1] == kSt1MissingAddressMark);
  if (formatted) *formatted = valid;
  if (!valid) return {};

  // After a SEEK the head stands before entry 1, so READ ID k reports entry
  // (k + 1) mod count: the entry at the index comes last in each period.
  drive.Seek(cylinder);
  std::vector<SectorId> seen;
  seen.reserve(kWalkLength);
  for (int k = 0; k < kWalkLength; ++k) seen.push_back(IdFromResult(drive.ReadId(side)));
  size_t period = ShortestPeriod(seen);
  std::vector<SectorId> order;
  order.push_back(seen[period - 1]);
  for (size_t k = 0; k + 1 < period; ++k) order.push_back(seen[k]);
  return order;
}

// The copies of a weak sector (DE and DD) that the image stores, as the
// controller shows them: in the classic model one read hands out all k of
// them (k times the size from N), in the real-disk model each read the next,
// so the reads come round to the first again after k.
unsigned StoredCopies(Drive& drive, uint8_t side, const SectorId& id, const std::vector<uint8_t>& first,
                      const std::vector<uint8_t>& second) {
  size_t size = id.n == 0 ? 128 : size_t{128} << std::min<unsigned>(id.n, 8);
  if (first.size() >= 2 * size && first.size() % size == 0) return static_cast<unsigned>(first.size() / size);
  if (second.size() != size) return 1;
  for (unsigned k = 2; k < kMostCopies; ++k)
    if (drive.ReadSector(side, id).data == first) return k;
  return 1;
}

SectorSurvey SurveySector(Drive& drive, uint8_t side, const SectorId& id) {
  SectorSurvey s;
  s.id = id;
  Reply first = drive.ReadSector(side, id);
  Reply second = drive.ReadSector(side, id);
  s.result = first.result;
  s.data = std::move(first.data);
  s.weak = s.data != second.data;
  const std::vector<uint8_t>& r = s.result;
  bool de_dd = r.size() == 7 && (r[1] & kSt1DataError) && (r[2] & kSt2DataErrorInData);
  if (de_dd && s.weak) s.copies = StoredCopies(drive, side, id, s.data, second.data);
  bool stored_error = r.size() != 7 || (r[1] & 0x7F) != 0 || (r[2] & 0x3F) != 0 || s.data.empty();
  if (de_dd && id.n == 6 && s.data.size() == 8192) s.kind = SectorKind::kEightK;
  else if (s.weak) s.kind = SectorKind::kWeak;
  else if (r.size() == 7 && (r[2] & kSt2ControlMark)) s.kind = SectorKind::kDeleted;
  else if (stored_error) s.kind = SectorKind::kStoredError;
  return s;
}

TrackSurvey SurveyTrack(Drive& drive, uint8_t cylinder, uint8_t side) {
  TrackSurvey t;
  t.cylinder = cylinder;
  t.side = side;
  std::vector<SectorId> ids = RotationalOrder(drive, cylinder, side, &t.formatted);
  for (const SectorId& id : ids) t.sectors.push_back(SurveySector(drive, side, id));
  return t;
}

DiskSurvey SurveyDisk(Drive& drive, const Geometry& geometry) {
  DiskSurvey d;
  d.geometry = geometry;
  for (unsigned c = 0; c < geometry.tracks; ++c)
    for (unsigned h = 0; h < geometry.sides; ++h)
      d.tracks.push_back(SurveyTrack(drive, static_cast<uint8_t>(c), static_cast<uint8_t>(h)));
  return d;
}

DiskSurvey SurveyImageFile(const std::string& path, const std::string& shown_name) {
  Geometry geometry = ReadImageHeader(path);
  Drive drive;
  InsertOrThrow(drive, path, shown_name);
  ProbeGeometry(drive, geometry);
  DiskSurvey survey = SurveyDisk(drive, geometry);
  drive.Eject();
  return survey;
}

}  // namespace vorn_tool
