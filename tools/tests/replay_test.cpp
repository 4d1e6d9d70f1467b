// vorn replay: scripts of host calls, their output and their verdict.
#include <gtest/gtest.h>

#include "fixture/dsk_builder.h"
#include "program.h"

namespace vorn_program_test {
namespace {

using vorn_test::BuildImage;
using vorn_test::PlainDisk;
using vorn_test::ReadFileBytes;
using vorn_test::WriteFileBytes;

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper: the
// failure is recorded, but the calling test goes on to run vorn on whatever script is there.
void WriteText(const std::string& path, const std::string& text) {
  ASSERT_TRUE(WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end())));
}

// Exit status 0 is not enough here: the output must also show that the activity routine was called
// during the session and that no expect line was marked FAILED.
TEST(VornReplay, ExampleScriptHolds) {
  ScratchDir dir;
  Outcome o = RunVorn({"replay", std::string(VORN_EXAMPLES_DIR) + "/sample_session.vrs"}, dir);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_NE(o.out.find("(activity routine called)"), std::string::npos);
  EXPECT_EQ(o.out.find("FAILED"), std::string::npos) << o.out;
}

TEST(VornReplay, TimedExampleHolds) {
  ScratchDir dir;
  Outcome o = RunVorn({"replay", std::string(VORN_EXAMPLES_DIR) + "/timed_session.vrs"}, dir);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("-> 400000 us given"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("FAILED"), std::string::npos) << o.out;
}

TEST(VornReplay, SaveStateExampleHolds) {
  ScratchDir dir;
  Outcome o = RunVorn({"replay", std::string(VORN_EXAMPLES_DIR) + "/save_state_session.vrs"}, dir);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  // The exit status alone would not show that the example still contains a load; this line ties
  // the test to a state that was really restored.
  EXPECT_NE(o.out.find("load before-write  -> loaded"), std::string::npos) << o.out;
}

// A flush on the guest's idle: dirty before it, not after, the controller as
// it was; a flush with nothing to write answers the same.
TEST(VornReplay, FlushExampleHolds) {
  ScratchDir dir;
  Outcome o = RunVorn({"replay", std::string(VORN_EXAMPLES_DIR) + "/flush_session.vrs"}, dir);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("flush 0  -> written, or nothing to write"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("FAILED"), std::string::npos) << o.out;
}

// save and load rewind a session; a state the library refuses fails the
// script, and a load of a name no earlier line saved is a bad line.
TEST(VornReplay, SaveAndLoadRewindAndARefusedStateFailsTheScript) {
  ScratchDir dir;
  std::string image = dir / "disk.dsk", other = dir / "other.dsk", script = dir / "s.vrs";
  ASSERT_TRUE(WriteFileBytes(image, BuildImage(PlainDisk(2, 1, 9, 2))));
  // Three tracks against two, so that this disk differs from the one in the drive at the time of
  // the save.
  ASSERT_TRUE(WriteFileBytes(other, BuildImage(PlainDisk(3, 1, 9, 2))));
  WriteText(script,
            "insert disk.dsk 0\n"
            "out 10\n"
            "save replied\n"
            "in 1\n"
            "status 1\n"
            "expect 80\n"
            "load replied\n"
            "status 1\n"
            "expect D0\n"
            "insert other.dsk 0\n"
            "load replied\n");
  Outcome o = RunVorn({"replay", script}, dir);
  // Both expects hold, so the failing status comes from the refused load alone, as the message on
  // stderr confirms.
  EXPECT_EQ(o.status, 1) << o.out;
  EXPECT_NE(o.out.find("   7  load replied  -> loaded\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  11  load replied  -> REFUSED (5: drive 0 holds another disk)\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.err, "vorn: " + script + ": 1 state refused\n");
  EXPECT_EQ(ReadFileBytes(image), BuildImage(PlainDisk(2, 1, 9, 2)));

  // The name is checked along with the syntax, so the error carries the file and line number in
  // the form used for other bad lines.
  WriteText(script, "reset\nload nothing\n");
  o = RunVorn({"replay", script}, dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "vorn: " + script + ":2: no 'save nothing' before this line\n");
}

TEST(VornReplay, PrintsEachAccessAndFailsOnAnExpectThatDoesNotHold) {
  ScratchDir dir;
  std::string script = dir / "s.vrs";
  WriteText(script,
            "# VERSION, then an invalid command\n"
            "reset\n"
            "out 10\n"
            "status 2\n"
            "expect D0 D0\n"
            "in 1\n"
            "expect 80\n"
            "out 00   # invalid\n"
            "in 1\n"
            "expect 81\n"
            "expect ??\n");
  Outcome o = RunVorn({"replay", script}, dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "vorn: " + script + ": 1 expectation failed\n");
  // Exactly the calls the script names: no status read of its own.
  EXPECT_NE(o.out.find("   3  out 10\n   4  status 2  -> D0 D0\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("   6  in 1\n        0000  80\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  10  expect 81  FAILED\n        got 80\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("  11  expect ??  ok\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("3 of 4 expectations held"), std::string::npos) << o.out;
}

// A bad line anywhere stops the script before its first call.
TEST(VornReplay, BadLinesAreReportedWithTheirNumber) {
  ScratchDir dir;
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"frobnicate 1", "unknown command 'frobnicate'"},
      {"out 1G", "not a hex byte: '1G'"},
      {"out 100", "not a hex byte: '100'"},
      {"out", "out needs at least one hex byte"},
      {"in 0", "in takes a count"},
      {"insert disk.dsk", "expected 'insert FILE DRIVE'"},
      {"eject x", "drive must be a number"},
      {"random 2", "random takes 0 or 1"},
      {"motor", "expected 'motor HEX'"},
      {"model fast", "model takes classic or real"},
      {"model", "expected 'model classic|real'"},
      {"time", "expected 'time N'"},
      {"time 4294967296", "time takes microseconds from 0 to 4294967295"},
      {"time -5", "time takes microseconds"},
  };
  for (const Case& c : cases) {
    std::string script = dir / "bad.vrs";
    WriteText(script, std::string("reset\nout 10\nin 1\n") + c.line + "\n");
    Outcome o = RunVorn({"replay", script}, dir);
    EXPECT_EQ(o.status, 1) << c.line;
    EXPECT_EQ(Lines(o.err), 1) << o.err;
    EXPECT_NE(o.err.find(script + ":4: " + c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << c.line;
  }
  std::string script = dir / "early.vrs";
  WriteText(script, "reset\nexpect 80\n");
  Outcome o = RunVorn({"replay", script}, dir);
  EXPECT_NE(o.err.find("early.vrs:2: expect has no 'in' or 'status' before it"), std::string::npos) << o.err;
}

// A model line switches the disk model from the next command on: a sector
// stored with its gap bytes (558 for N 2) hands out 558 bytes in the classic
// model and 512 on a real drive.
TEST(VornReplay, AModelLineSwitchesTheDiskModel) {
  ScratchDir dir;
  std::string img = dir / "gap.dsk", script = dir / "m.vrs";
  vorn_test::DiskSpec layout = PlainDisk(1, 1, 2, 2, true);
  // 558 is the 512 bytes that N 2 stands for plus 46 more, which is where the "in 46" in the
  // script comes from.
  layout.track_list[0].sectors[0].data_length = 558;
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(layout)));
  const std::string read = "out 46 00 00 00 01 02 01 2A FF\nin 512\nstatus 1\n";
  // After 512 bytes the classic model still has 46 to give, so status is F0, and they must be
  // drained before the seven result bytes can be read. The real model is already in its result
  // phase at that point, hence D0. The disk stays inserted throughout, so each model line has to
  // act on a disk already in the drive.
  WriteText(script, "insert gap.dsk 0\nmotor 08\n" + read + "expect F0\nin 46\nin 7\n" +
                        "model real\n" + read + "expect D0\nin 7\nexpect 40 80 00 00 00 01 02\n" +
                        "model classic\n" + read + "expect F0\n");
  Outcome o = RunVorn({"replay", script}, dir);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("   9  model real\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("4 of 4 expectations held"), std::string::npos) << o.out;
}

// A WRITE DATA through the ports reaches the file, named relative to the
// script, when the script ejects the disk.
TEST(VornReplay, WriteThroughThePortsReachesTheFileAtEject) {
  ScratchDir dir;
  std::string img = dir / "disk.dsk", script = dir / "w.vrs";
  vorn_test::DiskSpec layout = PlainDisk(2);
  ASSERT_TRUE(WriteFileBytes(img, BuildImage(layout)));
  // Sixteen lines of 32 bytes make the 512 bytes of one sector; a different total would leave the
  // command unfinished or spill into the result phase.
  std::string bytes;
  for (int row = 0; row < 16; ++row) {
    bytes += "out";
    for (int i = 0; i < 32; ++i) bytes += " A5";
    bytes += "\n";
  }
  // The command names R 2 as both the first and the last sector, so it ends after 512 bytes. B0 is
  // checked before any data goes out, to show that the controller is asking for bytes.
  WriteText(script,
            "insert disk.dsk 0\nmotor 08\n"
            "out 45 00 00 00 02 02 02 2A FF\nstatus 1\nexpect B0\n" + bytes +
            "in 7\nexpect 00 00 00 00 00 02 02\n"
            "eject 0\n");
  Outcome o = RunVorn({"replay", script}, dir);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  // Index 1 is the sector with R 2. Comparing the whole rebuilt image also shows that no other
  // byte of the file changed.
  layout.track_list[0].sectors[1].data.assign(512, 0xA5);
  EXPECT_EQ(ReadFileBytes(img), BuildImage(layout));
}

}  // namespace
}  // namespace vorn_program_test
