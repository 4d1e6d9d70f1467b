// vorn: see a disk as the emulated computer sees it through the controller,
// and replay a host's port traffic. Without arguments: info on the built-in
// sample disk.
#include <cstdio>
#include <exception>

#include "commands.h"
#include "disk_survey.h"
#include "vorn/vorn.h"

int main(int argc, char** argv) {
  using namespace vorn_tool;
  CLI::App app{"vorn: what a guest program sees of a DSK disk through the emulated uPD765 controller.\n"
               "Without a subcommand: info on the built-in sample disk.",
               "vorn"};
  // Zero is allowed so that a bare `vorn` parses and reaches the sample disk.
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "vorn " VORN_VERSION);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("vorn: ") + e.what() + " (see --help)\n";
  });
  std::unique_ptr<Subcommand> commands[] = {MakeInfoCommand(),  MakeReadCommand(),   MakeDumpCommand(),
                                            MakeWriteCommand(), MakeMapCommand(),    MakeReplayCommand(),
                                            MakeSampleCommand(), MakeNewCommand()};
  std::vector<std::pair<CLI::App*, Subcommand*>> registered;
  // Pairs each parser node with its command, so the one the user named can be found after parsing;
  // `commands` keeps ownership.
  for (auto& c : commands) registered.emplace_back(c->Register(app), c.get());
  // On a parse error, --help or --version this macro returns from main itself, so no command runs.
  CLI11_PARSE(app, argc, argv);
  try {
    // -1 means that no subcommand ran; a Run returning a negative status would also start the
    // sample info.
    int status = -1;
    for (auto& [sub, command] : registered)
      if (sub->parsed()) status = command->Run();
    if (status < 0) status = RunSampleInfo();
    std::fflush(stdout);
    return status;
  } catch (const std::exception& e) {
    // Pushes out buffered output first, so it precedes the error when both streams share a
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "vorn: %s\n", e.what());
    return 1;
  }
}
