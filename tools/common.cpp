/*
 * Turns option text into checked values and moves whole files between disk and memory. Failures
 * detected here are thrown as ToolError, which main prints before exiting with status 1. A read
 * returns the complete content or throws.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "commands.h"
#include "disk_survey.h"
#include "vorn/vorn.h"

namespace vorn_tool {

unsigned ParseNumber(const std::string& text, unsigned max, const std::string& what) {
  // A bare "0x" is too short to count as hex, so it is taken as decimal and refused at the x.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string digits = hex ? text.substr(2) : text;
  unsigned long value = 0;
  // Ten hex digits stay below 2^40, so a 64-bit value cannot wrap before the comparison with max.
  bool ok = !digits.empty() && digits.size() <= 10;
  for (char ch : digits) {
    int d = (ch >= '0' && ch <= '9') ? ch - '0'
            : hex && ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
            : hex && ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (d < 0) { ok = false; break; }
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
  }
  if (!ok || value > max)
    throw ToolError(what + " must be a number from 0 to " + std::to_string(max) + " (decimal, or hex with 0x): '" + text + "'");
  return static_cast<unsigned>(value);
}

void AddDiskModelOption(CLI::App* sub, std::string* model) {
  sub->add_option("--disk-model", *model,
                  "classic (default): the controller as this library has always modelled it; real: closer to what a "
                  "real drive shows, for protected software")
      ->check(CLI::IsMember({"classic", "real"}));
}

void ChooseDiskModel(const std::string& model) { ChooseModel(model == "real" ? 1 : 0); }

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  // On Linux fopen can open a directory for reading and only fread fails, so it is refused here.
  if (std::filesystem::is_directory(path, ec)) throw ToolError("cannot read " + path + ": is a directory");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw ToolError("cannot read " + path + ": " + std::strerror(errno));
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + got);
  // fread returns 0 both at the end and on an error; only the stream tells which, so ask before
  // closing it.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw ToolError("cannot read " + path);
  return out;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing comes first in the condition so that it happens even after a short write; it also
  // flushes, which can fail.
  if (std::fclose(f) != 0 || !ok) throw ToolError("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace vorn_tool
