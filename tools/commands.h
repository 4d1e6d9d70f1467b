// The subcommands of the vorn program. Each registers its options with the
// command line parser and runs once the line has been parsed.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn_tool {

class Subcommand {
 public:
  virtual ~Subcommand() = default;
  virtual CLI::App* Register(CLI::App& app) = 0;
  // Exit status; throws ToolError for a failure that ends the program.
  virtual int Run() = 0;
};

std::unique_ptr<Subcommand> MakeInfoCommand();
std::unique_ptr<Subcommand> MakeReadCommand();
std::unique_ptr<Subcommand> MakeDumpCommand();
std::unique_ptr<Subcommand> MakeWriteCommand();
std::unique_ptr<Subcommand> MakeMapCommand();
std::unique_ptr<Subcommand> MakeReplayCommand();
std::unique_ptr<Subcommand> MakeSampleCommand();
std::unique_ptr<Subcommand> MakeNewCommand();

// Runs `info` on the built-in sample disk: what `vorn` does without arguments.
int RunSampleInfo();

// --disk-model classic|real on a subcommand, and the host's choice made
// through vorn_fdc_set_disk_model before the disk goes in.
void AddDiskModelOption(CLI::App* sub, std::string* model);
void ChooseDiskModel(const std::string& model);

// A number written in decimal or with 0x in hex, at most `max`.
unsigned ParseNumber(const std::string& text, unsigned max, const std::string& what);
std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vorn_tool
