// vorn info: the geometry and, per track and side, the sector IDs in
// rotational order with what a READ DATA of each hands out.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "disk_survey.h"
#include "sample_disk.h"

namespace vorn_tool {

namespace {

using Json = nlohmann::ordered_json;

// The value that more sectors of the track share than any other value, or
// `preferred` when it is one of several that lead; none when no value leads
// otherwise (a track of mixed N, or of no sectors): the summary then names
// none, rather than the smallest of several.
template <typename Value, typename Of>
std::optional<Value> Commonest(const TrackSurvey& t, Of of, std::optional<Value> preferred = std::nullopt) {
  std::map<Value, int> counts;
  for (const auto& s : t.sectors) ++counts[of(s)];
  std::optional<Value> best;
  int best_count = 0;
  bool tied = false;
  for (const auto& [value, n] : counts) {
    if (n > best_count) best = value, best_count = n, tied = false;
    else if (n == best_count) tied = true;
  }
  if (!tied) return best;
  if (preferred && counts.contains(*preferred) && counts[*preferred] == best_count) return preferred;
  return std::nullopt;
}

// The size code most IDs carry, and the length most sectors hand out: of
// lengths that lead together, the one the size code gives.
std::optional<unsigned> CommonN(const TrackSurvey& t) {
  return Commonest<unsigned>(t, [](const SectorSurvey& s) { return unsigned{s.id.n}; });
}
std::optional<size_t> CommonLength(const TrackSurvey& t, std::optional<unsigned> n) {
  std::optional<size_t> size;
  if (n) size = size_t{128} << std::min(*n, 8u);
  return Commonest<size_t>(t, [](const SectorSurvey& s) { return s.data.size(); }, size);
}

// A summary column: the commonest value, or "*" when none leads.
template <typename Value>
std::string Column(const std::optional<Value>& value) {
  return value ? std::to_string(*value) : "*";
}

// Either field differing is enough; R and N play no part here.
bool Foreign(const TrackSurvey& t, const SectorSurvey& s) { return s.id.c != t.cylinder || s.id.h != t.side; }

void PrintTable(const std::string& name, const DiskSurvey& d) {
  const Geometry& g = d.geometry;
  std::printf("%s\n", name.c_str());
  std::printf("form %s, %u tracks, %u side%s, %s\n", g.extended ? "extended" : "standard", g.tracks, g.sides,
              g.sides == 1 ? "" : "s", WritableText(g).c_str());
  std::printf("marks: W weak (two reads differ; W3: the image stores three copies), K 8 KB sector, D deleted data mark,\n"
              "       E stored error, * ID of another track, other N or length; N: size code of the IDs;\n"
              "       bytes: what READ DATA hands out (N or bytes *: mixed, no value is the commonest)\n\n");
  std::printf("cyl sd  sec  N  bytes  sector numbers (R, hex) in rotational order\n");
  std::vector<std::pair<const TrackSurvey*, const SectorSurvey*>> notable;
  for (const TrackSurvey& t : d.tracks) {
    if (!t.formatted) {
      std::printf("%3u %2u    -  -      -  unformatted\n", t.cylinder, t.side);
      continue;
    }
    std::optional<unsigned> n = CommonN(t);
    std::optional<size_t> common = CommonLength(t, n);
    std::string cells;
    for (const SectorSurvey& s : t.sectors) {
      // Without a commonest value, every sector's N or length is out of the ordinary.
      bool odd = Foreign(t, s) || s.data.size() != common || s.id.n != n;
      char cell[8];
      std::snprintf(cell, sizeof cell, "%02X", s.id.r);
      if (!cells.empty()) cells += ' ';
      cells += cell;
      if (s.kind != SectorKind::kNormal) cells += KindMark(s.kind);
      if (s.copies > 1) cells += std::to_string(s.copies);
      if (odd) cells += '*';
      if (s.kind != SectorKind::kNormal || odd) notable.emplace_back(&t, &s);
    }
    std::printf("%3u %2u  %3zu %2s  %5s  %s\n", t.cylinder, t.side, t.sectors.size(), Column(n).c_str(),
                Column(common).c_str(), cells.c_str());
  }
  if (notable.empty()) return;
  std::printf("\nsectors out of the ordinary (cyl/side, ID C H R N, ST1 and ST2 as READ ID reports them):\n");
  for (const auto& [t, s] : notable) {
    std::string copies = s->copies > 1 ? ", " + std::to_string(s->copies) + " copies stored" : "";
    std::printf("  %u/%u  ID %s  ST1 %02X ST2 %02X  %5zu bytes  result %s  %s: %s%s%s\n", t->cylinder, t->side,
                HexBytes({s->id.c, s->id.h, s->id.r, s->id.n}).c_str(), s->id.st1, s->id.st2, s->data.size(),
                HexBytes(s->result).c_str(), KindName(s->kind), ResultFlags(s->result).c_str(),
                s->weak ? ", reads differ" : "", copies.c_str());
  }
}

// Unlike the table, this gives unformatted tracks an entry of the same shape, and odd sectors get
// no flag: a script has to compare IDs and lengths itself.
Json SurveyJson(const std::string& name, const DiskSurvey& d) {
  Json tracks = Json::array();
  for (const TrackSurvey& t : d.tracks) {
    Json sectors = Json::array();
    for (const SectorSurvey& s : t.sectors) {
      sectors.push_back({{"c", s.id.c}, {"h", s.id.h}, {"r", s.id.r}, {"n", s.id.n},
                         {"st1", s.id.st1}, {"st2", s.id.st2}, {"bytes", s.data.size()},
                         {"result", s.result}, {"status", ResultFlags(s.result)},
                         {"weak", s.weak}, {"copies", s.copies}, {"kind", KindName(s.kind)}});
    }
    tracks.push_back({{"cylinder", t.cylinder}, {"side", t.side}, {"formatted", t.formatted}, {"sectors", sectors}});
  }
  const Geometry& g = d.geometry;
  return {{"image", name}, {"form", g.extended ? "extended" : "standard"}, {"tracks", g.tracks},
          {"sides", g.sides}, {"write_protected", g.write_protected},
          {"writable", {{"classic", g.writable[0]}, {"real", g.writable[1]}}}, {"track_list", tracks}};
}

int RunInfo(const std::string& path, bool json, const std::string& model) {
  // The survey call takes no model argument, so the choice has to be made before it.
  ChooseDiskModel(model);
  ImageSource source = ImageOrSample(path);
  DiskSurvey d = SurveyImageFile(source.path, source.name);
  // File names need not be valid UTF-8, and dump would throw on such bytes by default; the replace
  // handler puts U+FFFD in their place.
  if (json) std::cout << SurveyJson(source.name, d).dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  else PrintTable(source.name, d);
  return 0;
}

// Register binds the options to the members, which CLI11 fills while parsing, so the object must
// stay alive and in place from Register through the parse to Run.
class InfoCommand : public Subcommand {
 public:
  CLI::App* Register(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("info", "Show the geometry and, per track and side, the sector IDs in rotational "
                                               "order with what a READ DATA of each hands out");
    // Not marked as required: without it image_ stays empty, and that empty path is what RunInfo
    // hands to ImageOrSample.
    sub->add_option("IMAGE", image_, "DSK image (default: the built-in sample disk)");
    sub->add_flag("--json", json_, "Print the survey as JSON for scripts");
    AddDiskModelOption(sub, &model_);
    return sub;
  }
  int Run() override { return RunInfo(image_, json_, model_); }

 private:
  std::string image_, model_ = "classic";
  bool json_ = false;
};

}  // namespace

// Gives the same output as the info command run without arguments, so its defaults must be kept
// equal to those of InfoCommand.
int RunSampleInfo() { return RunInfo("", false, "classic"); }

std::unique_ptr<Subcommand> MakeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace vorn_tool
