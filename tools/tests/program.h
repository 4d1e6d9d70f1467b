// Runs the vorn program as a user would and captures what it prints.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorn_program_test {

struct Outcome {
  int status = -1;  // exit status
  std::string out, err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A directory of scratch files for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/vorn-program-test-XXXXXX";
    dir_ = mkdtemp(name) ? name : "/tmp";
  }
  ~ScratchDir() {
    std::string cmd = "rm -rf " + Quote(dir_);
    if (dir_ != "/tmp") (void)std::system(cmd.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

// Runs a command line (words quoted for the shell) and captures its output.
inline Outcome RunCommandLine(const std::vector<std::string>& words, const ScratchDir& dir) {
  std::string cmd;
  for (const auto& w : words) cmd += Quote(w) + " ";
  std::string out = dir / ".stdout", err = dir / ".stderr";
  cmd += ">" + Quote(out) + " 2>" + Quote(err);
  int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 128;
  o.out = Slurp(out);
  o.err = Slurp(err);
  return o;
}

inline Outcome RunVorn(std::vector<std::string> args, const ScratchDir& dir) {
  args.insert(args.begin(), VORN_PROGRAM);
  return RunCommandLine(args, dir);
}

inline bool HaveProgram(const std::string& name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline int Lines(const std::string& s) {
  int n = 0;
  for (char ch : s) n += ch == '\n';
  return n;
}

// The libdsk tools are required where CI installs them; elsewhere the tests
// that need them are skipped with a message.
#define REQUIRE_LIBDSK()                                                                        \
  do {                                                                                          \
    using ::vorn_program_test::HaveProgram;                                                     \
    if (!HaveProgram("dskform") || !HaveProgram("dsktrans")) {                                  \
      if (std::getenv("VORN_REQUIRE_LIBDSK")) FAIL() << "libdsk-utils is not installed";         \
      GTEST_SKIP() << "libdsk-utils (dskform, dsktrans) is not installed";                      \
    }                                                                                           \
  } while (0)

}  // namespace vorn_program_test
