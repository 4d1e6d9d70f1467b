// vorn replay: runs a plain-text script of host calls, one per line, printing
// each access and what the controller answered, and checking `expect` lines.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "commands.h"
#include "disk_survey.h"
#include "sample_disk.h"
#include "vorn/vorn.h"

namespace vorn_tool {

namespace {

enum class Op { kReset, kInsert, kEject, kFlush, kDirty, kMotor, kRandom, kModel, kOut, kIn, kStatus, kExpect, kSave, kLoad, kTime };

// One parsed line of the script. The ops share the fields: `insert d.dsk 1` fills file and number,
// `out 46 00` only bytes, and `reset` nothing beyond op, so a field means something only together
// with op.
struct Step {
  int line = 0;
  Op op = Op::kReset;
  std::string file;           // insert; the state's name for save and load
  unsigned number = 0;        // drive, motor value, random method, disk model, byte count, microseconds
  std::vector<int> bytes;     // out and expect; -1 is "??" (any byte) in expect
};

struct ScriptError : ToolError {
  ScriptError(const std::string& script, int line, const std::string& what)
      : ToolError(script + ":" + std::to_string(line) + ": " + what) {}
};

int ParseHexByte(const std::string& token, bool wildcard_allowed) {
  if (wildcard_allowed && token == "??") return -1;
  // The prefix goes only when something follows it, so "0xF" becomes "F" while a bare "0x" keeps
  // its x and fails in the digit loop.
  std::string digits = token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') ? token.substr(2) : token;
  if (digits.empty() || digits.size() > 2) return -2;
  int v = 0;
  for (char ch : digits) {
    int d = (ch >= '0' && ch <= '9') ? ch - '0' : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10 : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
    if (d < 0) return -2;
    v = v * 16 + d;
  }
  return v;
}

// Reads plain decimal digits, with no sign or prefix. Failure is told through *ok alone; the
// returned value then means nothing, and callers must check the flag first.
unsigned ParseCount(const std::string& token, unsigned max, bool* ok) {
  unsigned long v = 0;
  *ok = !token.empty() && token.size() <= 7;
  for (char ch : token) {
    if (ch < '0' || ch > '9') { *ok = false; break; }
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  if (v > max) *ok = false;
  return static_cast<unsigned>(v);
}

// Turns the whole text into steps, or throws at the first bad line. It also checks what depends on
// order: an expect needs an earlier read, a load an earlier save of that name. Run executes the
// steps in the same order without jumps, so what holds here holds there too.
std::vector<Step> ParseScript(const std::string& path, const std::string& text) {
  std::vector<Step> steps;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  bool have_read = false;
  std::set<std::string> saved;  // the names of the states saved by earlier lines
  while (std::getline(in, raw)) {
    // Counted before blank and comment lines are skipped, so that messages and Run's output carry
    // the line's number in the script.
    ++line;
    // A # cuts the line wherever it stands, even inside a word, so a file or state name cannot
    // contain one; splitting at white space below rules out blanks in names as well.
    if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string t; words >> t;) w.push_back(t);
    if (w.empty()) continue;
    auto fail = [&](const std::string& what) { throw ScriptError(path, line, what); };
    Step s;
    s.line = line;
    const std::string& verb = w[0];
    // n leaves out the verb itself: `insert FILE DRIVE` asks for 2 and needs w.size() == 3.
    // Passing this check is what makes w[1] and w[2] valid to index.
    auto want_args = [&](size_t n, const char* usage) {
      if (w.size() != n + 1) fail(std::string("expected '") + usage + "'");
    };
    auto drive_arg = [&](const std::string& t) {
      bool ok;
      unsigned v = ParseCount(t, 255, &ok);
      if (!ok) fail("drive must be a number from 0 to 255: '" + t + "'");
      return v;
    };
    if (verb == "reset") {
      want_args(0, "reset");
      s.op = Op::kReset;
    } else if (verb == "insert") {
      want_args(2, "insert FILE DRIVE");
      s.op = Op::kInsert;
      s.file = w[1];
      s.number = drive_arg(w[2]);
    } else if (verb == "eject") {
      want_args(1, "eject DRIVE");
      s.op = Op::kEject;
      s.number = drive_arg(w[1]);
    } else if (verb == "flush") {
      want_args(1, "flush DRIVE");
      s.op = Op::kFlush;
      s.number = drive_arg(w[1]);
    } else if (verb == "dirty") {
      want_args(1, "dirty DRIVE");
      s.op = Op::kDirty;
      s.number = drive_arg(w[1]);
      have_read = true;
    } else if (verb == "motor") {
      want_args(1, "motor HEX");
      s.op = Op::kMotor;
      int v = ParseHexByte(w[1], false);
      if (v < 0) fail("motor takes one hex byte: '" + w[1] + "'");
      s.number = static_cast<unsigned>(v);
    } else if (verb == "random") {
      want_args(1, "random 0|1");
      s.op = Op::kRandom;
      if (w[1] != "0" && w[1] != "1") fail("random takes 0 or 1: '" + w[1] + "'");
      s.number = w[1] == "1";
    } else if (verb == "model") {
      want_args(1, "model classic|real");
      s.op = Op::kModel;
      if (w[1] != "classic" && w[1] != "real") fail("model takes classic or real: '" + w[1] + "'");
      s.number = w[1] == "real";
    } else if (verb == "out" || verb == "expect") {
      bool expect = verb == "expect";
      if (w.size() < 2) fail(verb + " needs at least one hex byte");
      // Run would compare such an expect with an empty `last`, and as an expect has at least one
      // byte it could never hold.
      if (expect && !have_read) fail("expect has no 'in' or 'status' before it to check");
      s.op = expect ? Op::kExpect : Op::kOut;
      for (size_t k = 1; k < w.size(); ++k) {
        // "XX*N" stands for N bytes XX, as status lines print them.
        std::string token = w[k];
        unsigned repeat = 1;
        if (auto star = token.find('*'); star != std::string::npos) {
          bool ok;
          // "F0*64" gives 64 here and leaves "F0" for ParseHexByte. A star with nothing after it
          // passes an empty token, which ParseCount refuses. The limit applies to each token, not
          // to the line.
          repeat = ParseCount(token.substr(star + 1), 1000000, &ok);
          if (!ok || repeat == 0) fail("not a repeat count: '" + w[k] + "'");
          token.erase(star);
        }
        int v = ParseHexByte(token, expect);
        if (v < -1) fail("not a hex byte: '" + w[k] + "'");
        s.bytes.insert(s.bytes.end(), repeat, v);
      }
    } else if (verb == "in" || verb == "status") {
      want_args(1, verb == "in" ? "in N" : "status N");
      s.op = verb == "in" ? Op::kIn : Op::kStatus;
      bool ok;
      s.number = ParseCount(w[1], 1000000, &ok);
      if (!ok || s.number == 0) fail(verb + " takes a count from 1 to 1000000: '" + w[1] + "'");
      have_read = true;
    } else if (verb == "time") {
      want_args(1, "time N");
      s.op = Op::kTime;
      unsigned long long v = 0;
      // ParseCount stops at seven digits, too few for 32 bits of microseconds. Ten digits stay
      // below 10^10, so v cannot overflow before it is compared with the limit.
      bool ok = !w[1].empty() && w[1].size() <= 10;
      for (char ch : w[1]) {
        if (ch < '0' || ch > '9') ok = false;
        v = v * 10 + static_cast<unsigned>(ch - '0');
      }
      if (!ok || v > 0xFFFFFFFFull) fail("time takes microseconds from 0 to 4294967295: '" + w[1] + "'");
      s.number = static_cast<unsigned>(v);
    } else if (verb == "save" || verb == "load") {
      want_args(1, verb == "save" ? "save NAME" : "load NAME");
      s.op = verb == "save" ? Op::kSave : Op::kLoad;
      s.file = w[1];
      // Saving a name twice is allowed: the set is unchanged, and in Run the later save replaces
      // the earlier state.
      if (verb == "save") saved.insert(w[1]);
      if (verb == "load" && !saved.count(w[1])) fail("no 'save " + w[1] + "' before this line");
    } else {
      fail("unknown command '" + verb +
           "' (reset, insert, eject, flush, dirty, motor, random, model, out, in, status, expect, save, load, time)");
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

std::string Hex(uint8_t b) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", b);
  return buf;
}

// Byte lists with runs of four or more compressed: "F0*64 D0".
std::string Compressed(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j < v.size() && v[j] == v[i]) ++j;
    // With three D0 in a row j is put back to i + 1, and the loop comes round three times to write
    // D0 D0 D0; with four it writes D0*4 once.
    if (j - i < 4) j = i + 1;  // short runs read better written out
    if (!s.empty()) s += ' ';
    s += v[i];
    if (j - i > 1) s += "*" + std::to_string(j - i);
    i = j;
  }
  return s;
}

void PrintRows(const std::vector<uint8_t>& bytes) {
  for (size_t off = 0; off < bytes.size(); off += 16) {
    std::string row;
    for (size_t i = off; i < bytes.size() && i < off + 16; ++i) {
      if (!row.empty()) row += ' ';
      row += Hex(bytes[i]);
    }
    std::printf("        %04zX  %s\n", off, row.c_str());
  }
}

// What vorn_fdc_flush_disk answered.
const char* FlushText(uint32_t code) {
  switch (code) {
    case VORN_FLUSH_DONE: return "written, or nothing to write";
    case VORN_FLUSH_NO_FILE: return "a disk from memory, no file";
    case VORN_FLUSH_WRITE_FAILED: return "the file could not be rewritten";
    case VORN_FLUSH_NO_MEMORY: return "no memory to lay the image out";
    default: return "failed";
  }
}

// Why vorn_fdc_load_state refused a state.
const char* RefusalText(uint32_t code) {
  switch (code) {
    case VORN_STATE_BAD_FORMAT: return "not a state";
    case VORN_STATE_BAD_VERSION: return "another version";
    case VORN_STATE_TRUNCATED: return "truncated";
    case VORN_STATE_INCONSISTENT: return "inconsistent";
    case VORN_STATE_DRIVE0_OTHER_DISK: return "drive 0 holds another disk";
    case VORN_STATE_DRIVE1_OTHER_DISK: return "drive 1 holds another disk";
    default: return "refused";
  }
}

void ActivityRoutine(void*) { std::printf("        (activity routine called)\n"); }

class ReplayCommand : public Subcommand {
 public:
  CLI::App* Register(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("replay", "Run a script of host calls, print what the controller answers, and exit "
                                                 "non-zero when an 'expect' line does not hold");
    // CLI11 keeps a reference to script_ and fills it when the command line is parsed, so this
    // object must stay alive and in place between Register and Run.
    sub->add_option("SCRIPT", script_, "the script (format in the README)")->required();
    return sub;
  }

  // Parses, plays and sums up. Bad steps do not stop the run: failed expects, refused loads and
  // failed flushes are counted and the script goes on, so one run shows them all.
  int Run() override {
    std::vector<uint8_t> text = ReadWholeFile(script_);
    // The whole script is parsed before the controller is touched, so a mistake on the last line
    // throws with no step run and no image changed.
    std::vector<Step> steps = ParseScript(script_, std::string(text.begin(), text.end()));
    std::filesystem::path base = std::filesystem::path(script_).parent_path();
    // Held until Run returns, after the shutdown has ejected the drives, so a sample's file object
    // outlives its time in the drive.
    std::vector<std::unique_ptr<TemporaryFile>> samples;
    // Replaced by in, status and dirty and left alone by the rest, so several expect lines can
    // check the same bytes, even with an out between them.
    std::vector<uint8_t> last;  // what the last in or status read
    std::map<std::string, std::vector<uint8_t>> states;  // saved by name
    int failures = 0, expects = 0, refused_loads = 0, failed_flushes = 0;
    unsigned long long clock = 0;  // the microseconds the time lines have given
    vorn_fdc_set_active_callback(Controller(), ActivityRoutine, nullptr);
    for (const Step& s : steps) {
      std::printf("%4d  ", s.line);
      switch (s.op) {
        case Op::kReset:
          vorn_fdc_initialise(Controller());
          std::printf("reset\n");
          break;
        case Op::kInsert: {
          std::string path = s.file;
          if (s.file == kSampleToken) {
            samples.push_back(std::make_unique<TemporaryFile>(SampleDiskImage()));
            path = samples.back()->path();
          } else if (std::filesystem::path(s.file).is_relative()) {
            // Relative names start from the script's directory, not the working directory: in
            // tests/a.txt, `insert d.dsk 0` opens tests/d.dsk. For a script named without a
            // directory, base is empty and the name stays as it is.
            path = (base / s.file).string();
          }
          vorn_fdc_insert_disk(Controller(), path.c_str(), s.number);
          std::printf("insert %s %u  -> %s\n", s.file.c_str(), s.number,
                      vorn_fdc_disk_inserted(Controller(), s.number) ? "inserted" : "drive empty");
          break;
        }
        case Op::kEject:
          vorn_fdc_eject_disk(Controller(), s.number);
          std::printf("eject %u\n", s.number);
          break;
        case Op::kFlush: {
          // The host's save on the guest's idle: the file gets the changes,
          // the controller and the disk stay as they are. A failure fails
          // the script.
          uint32_t code = vorn_fdc_flush_disk(Controller(), s.number);
          if (code == VORN_FLUSH_DONE) {
            std::printf("flush %u  -> %s\n", s.number, FlushText(code));
          } else {
            ++failures;
            ++failed_flushes;
            std::printf("flush %u  -> FAILED (%u: %s)\n", s.number, code, FlushText(code));
          }
          break;
        }
        case Op::kDirty:
          // Read as a byte, so that an expect line can check it.
          last.assign(1, static_cast<uint8_t>(vorn_fdc_disk_dirty(Controller(), s.number)));
          std::printf("dirty %u  -> %02X\n", s.number, last[0]);
          break;
        case Op::kMotor:
          vorn_fdc_set_motor_state(Controller(), s.number);
          std::printf("motor %s\n", Hex(static_cast<uint8_t>(s.number)).c_str());
          break;
        case Op::kRandom:
          vorn_fdc_set_random_method(Controller(), s.number);
          std::printf("random %u\n", s.number);
          break;
        case Op::kModel:
          vorn_fdc_set_disk_model(Controller(), s.number);
          std::printf("model %s\n", s.number ? "real" : "classic");
          break;
        case Op::kOut: {
          std::vector<std::string> shown;
          for (int b : s.bytes) shown.push_back(Hex(static_cast<uint8_t>(b)));
          std::printf("out %s\n", Compressed(shown).c_str());
          for (int b : s.bytes) vorn_fdc_data_write(Controller(), static_cast<uint32_t>(b));
          break;
        }
        case Op::kIn: {
          last.clear();
          for (unsigned k = 0; k < s.number; ++k) last.push_back(vorn_fdc_data_read(Controller()));
          std::printf("in %u\n", s.number);
          PrintRows(last);
          break;
        }
        case Op::kStatus: {
          last.clear();
          for (unsigned k = 0; k < s.number; ++k) last.push_back(vorn_fdc_status_read(Controller()));
          std::vector<std::string> shown;
          for (uint8_t b : last) shown.push_back(Hex(b));
          std::printf("status %u  -> %s\n", s.number, Compressed(shown).c_str());
          break;
        }
        case Op::kTime:
          vorn_fdc_advance_time(Controller(), s.number);
          clock += s.number;
          std::printf("time %u  -> %llu us given\n", s.number, clock);
          break;
        case Op::kSave: {
          std::vector<uint8_t>& state = states[s.file];
          // The first call, with no buffer, gives the size and the second fills it. Nothing may
          // reach the controller between them, or the size might no longer fit.
          state.resize(vorn_fdc_save_state(Controller(), nullptr, 0));
          vorn_fdc_save_state(Controller(), state.data(), static_cast<uint32_t>(state.size()));
          std::printf("save %s  -> %zu bytes\n", s.file.c_str(), state.size());
          break;
        }
        case Op::kLoad: {
          // A state that is refused leaves the session where it is: what
          // follows was meant for the state, so the script fails.
          const std::vector<uint8_t>& state = states[s.file];
          uint32_t code = vorn_fdc_load_state(Controller(), state.data(), static_cast<uint32_t>(state.size()));
          if (code == VORN_STATE_LOADED) {
            std::printf("load %s  -> loaded\n", s.file.c_str());
          } else {
            ++failures;
            ++refused_loads;
            std::printf("load %s  -> REFUSED (%u: %s)\n", s.file.c_str(), code, RefusalText(code));
          }
          break;
        }
        case Op::kExpect: {
          ++expects;
          bool held = s.bytes.size() == last.size();
          for (size_t k = 0; held && k < s.bytes.size(); ++k) held = s.bytes[k] < 0 || s.bytes[k] == last[k];
          std::vector<std::string> want;
          for (int b : s.bytes) want.push_back(b < 0 ? std::string("??") : Hex(static_cast<uint8_t>(b)));
          if (held) {
            std::printf("expect %s  ok\n", Compressed(want).c_str());
          } else {
            ++failures;
            std::vector<std::string> got;
            for (uint8_t b : last) got.push_back(Hex(b));
            std::printf("expect %s  FAILED\n        got %s\n", Compressed(want).c_str(), Compressed(got).c_str());
          }
          break;
        }
      }
    }
    // What a host does when it quits: both drives ejected, changes written back.
    vorn_fdc_shutdown(Controller());
    // Comes after the shutdown, so any activity during the final ejects is still printed, and the
    // library is then left without a pointer to the routine.
    vorn_fdc_set_active_callback(Controller(), nullptr, nullptr);
    // Every failure is one of three kinds, so taking off the other two leaves the expects. With 5
    // expects, 1 refused load and 2 failed expects, failures is 3, failed_expects 2, and the line
    // says 3 of 5.
    int failed_expects = failures - refused_loads - failed_flushes;
    std::printf("%d of %d expectations held\n", expects - failed_expects, expects);
    if (failures) {
      // Puts the buffered report out first, so the summary on stderr follows it when both go to
      // the same place.
      std::fflush(stdout);
      if (failed_expects)
        std::fprintf(stderr, "vorn: %s: %d expectation%s failed\n", script_.c_str(), failed_expects,
                     failed_expects == 1 ? "" : "s");
      if (refused_loads)
        std::fprintf(stderr, "vorn: %s: %d state%s refused\n", script_.c_str(), refused_loads,
                     refused_loads == 1 ? "" : "s");
      if (failed_flushes)
        std::fprintf(stderr, "vorn: %s: %d flush%s failed\n", script_.c_str(), failed_flushes,
                     failed_flushes == 1 ? "" : "es");
      return 1;
    }
    return 0;
  }

 private:
  std::string script_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeReplayCommand() { return std::make_unique<ReplayCommand>(); }

}  // namespace vorn_tool
