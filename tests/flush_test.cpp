// Flushes (vorn_fdc_flush_disk): a drive's changes go into its file now,
// through the guarded write-back, and the disk stays in the drive as it was:
// a command in progress goes on as without the flush, and a process killed
// after a flush leaves a file that holds every write made before it. The
// first rewrite of an extended image's file keeps the file as it was beside
// it (NAME.orig), never replaced afterwards, unless the host turns it off.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "memory_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTrackBlock = 0x100 + 9 * 512;

// The bytes WriteResult gives a 512-byte sector for `seed`.
Bytes Given(uint8_t seed) {
  Bytes out(512);
  for (size_t n = 0; n < out.size(); ++n) out[n] = static_cast<uint8_t>(seed + n * 13 + (n >> 7));
  return out;
}

// The image with sector R `r` (1 to 9) of cylinder `c` holding Given(seed):
// the same in both forms for these disks, whose blocks keep their size.
Bytes WithSector(Bytes image, uint8_t c, uint8_t r, uint8_t seed) {
  Bytes data = Given(seed);
  std::copy(data.begin(), data.end(), image.begin() + 0x100 + c * kTrackBlock + 0x100 + (r - 1) * 512);
  return image;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct Form {
  const char* name;
  bool extended;
  uint32_t model;  // an extended image takes writes under the real-disk model
};
void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

const Form kForms[] = {{"Standard", false, 0}, {"Extended", true, 1}};

std::string FormName(const ::testing::TestParamInfo<Form>& info) { return info.param.name; }

// A controller with the disk of `path` in drive 0, the motor on.
OwnedFdc WithDisk(const char* path, uint32_t model) {
  OwnedFdc fdc = NewFdc();
  vorn_fdc_set_disk_model(fdc.get(), model);
  vorn_fdc_insert_disk(fdc.get(), path, 0);
  vorn_fdc_set_motor_state(fdc.get(), 0x08);
  return fdc;
}

void SeekTo(vorn_fdc* fdc, uint8_t c) {
  Recorder r(fdc);
  r.Command({kCmdSeek, 0x00, c});
  r.Command({kCmdSenseInterrupt});
}

// A one-sector WRITE DATA; true when the sector was written: IC 00, or under
// the real-disk model IC 01 with EN alone (the write reached EOT).
bool WriteSector(vorn_fdc* fdc, uint8_t c, uint8_t r, uint8_t seed) {
  SeekTo(fdc, c);
  const Bytes result = WriteResult(fdc, DataCommand(kCmdWriteData, 0x00, c, 0, r, 2, r), seed);
  return result == Bytes{0x00, 0x00, 0x00, c, 0, r, 2} || result == Bytes{0x40, 0x80, 0x00, c, 0, r, 2};
}

class Flush : public ::testing::TestWithParam<Form> {};

// The child writes two sectors, flushes, writes a third and is killed: the
// file holds the two, and nothing is left beside it but NAME.orig of an
// extended image.
TEST_P(Flush, KeepsEveryWriteBeforeItWhenTheProcessIsKilled) {
  const Form& form = GetParam();
  TempImage image(PlainDisk(3, 1, 9, 2, form.extended));
  const Bytes old_bytes = image.bytes();
  const std::string orig = std::string(image.path()) + ".orig";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    OwnedFdc fdc = WithDisk(image.path(), form.model);
    uint8_t code = 0;
    if (!WriteSector(fdc.get(), 0, 1, 0x10) || !WriteSector(fdc.get(), 2, 9, 0x20)) code = 1;
    if (code == 0 && vorn_fdc_flush_disk(fdc.get(), 0) != VORN_FLUSH_DONE) code = 2;
    if (code == 0 && vorn_fdc_disk_dirty(fdc.get(), 0) != 0) code = 3;
    if (code == 0 && !WriteSector(fdc.get(), 1, 5, 0x30)) code = 4;
    if (code == 0 && vorn_fdc_disk_dirty(fdc.get(), 0) != 1) code = 5;
    if (write(ready[1], &code, 1) != 1) _exit(6);
    pause();  // killed here, with the last write in memory only
    _exit(7);
  }
  close(ready[1]);
  uint8_t code = 0xFF;
  ASSERT_EQ(read(ready[0], &code, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(code, 0) << "check " << int(code) << " of the child's session failed";
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(image.bytes() == WithSector(WithSector(old_bytes, 0, 1, 0x10), 2, 9, 0x20));
  for (const char* suffix : {".saving", ".unsaved"})
    EXPECT_FALSE(Exists(image.path() + std::string(suffix))) << suffix << " left beside the file";
  EXPECT_EQ(Exists(orig), form.extended);
  if (form.extended) {
    EXPECT_TRUE(ReadFileBytes(orig) == old_bytes) << "NAME.orig is not the file as it was";
  }
  unlink(orig.c_str());
}

// A flush in the middle of a WRITE DATA and of a READ DATA: the same answers
// and the same save state as a controller that was not flushed; the file
// holds the sectors stored before the flush, not the one being written.
TEST_P(Flush, LeavesACommandInProgressAsItWas) {
  const Form& form = GetParam();
  const DiskSpec layout = PlainDisk(12, 1, 9, 2, form.extended);
  TempImage flushed_file(layout), other_file(layout);
  const Bytes old_bytes = flushed_file.bytes();
  OwnedFdc flushed = WithDisk(flushed_file.path(), form.model), other = WithDisk(other_file.path(), form.model);
  Bytes answers[2];
  for (int k = 0; k < 2; ++k) {
    vorn_fdc* fdc = k == 0 ? flushed.get() : other.get();
    Bytes& out = answers[k];
    ASSERT_TRUE(WriteSector(fdc, 0, 1, 0x10));
    for (uint8_t b : DataCommand(kCmdWriteData, 0x00, 0, 0, 2, 2, 2)) vorn_fdc_data_write(fdc, b);
    for (int n = 0; n < 512; ++n) {
      if (n == 100 && k == 0) {
        EXPECT_EQ(vorn_fdc_flush_disk(fdc, 0), VORN_FLUSH_DONE);
        EXPECT_TRUE(flushed_file.bytes() == WithSector(old_bytes, 0, 1, 0x10)) << "the flush wrote a partial sector";
      }
      out.push_back(vorn_fdc_status_read(fdc));
      vorn_fdc_data_write(fdc, Given(0x20)[n]);
    }
    for (int n = 0; n < 8; ++n) {
      out.push_back(vorn_fdc_status_read(fdc));
      out.push_back(vorn_fdc_data_read(fdc));
    }
    for (uint8_t b : DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 2)) vorn_fdc_data_write(fdc, b);
    for (int n = 0; n < 1024 + 8; ++n) {
      if (n == 300 && k == 0) {
        EXPECT_EQ(vorn_fdc_flush_disk(fdc, 0), VORN_FLUSH_DONE);
      }
      out.push_back(vorn_fdc_status_read(fdc));
      out.push_back(vorn_fdc_data_read(fdc));
    }
  }
  // Every track reads as it did: the flush left the disk in the drive as it was.
  for (int k = 0; k < 2; ++k) {
    vorn_fdc* fdc = k == 0 ? flushed.get() : other.get();
    Recorder r(fdc);
    for (uint8_t c = 0; c < 12; ++c) {
      r.Command({kCmdSeek, 0x00, c});
      r.Command({kCmdSenseInterrupt});
      r.Command(DataCommand(kCmdReadData, 0x00, c, 0, 1, 2, 9));
    }
    answers[k].insert(answers[k].end(), r.answers().begin(), r.answers().end());
  }
  EXPECT_TRUE(answers[0] == answers[1]) << "the flush changed what the controller answered";
  Bytes states[2];
  for (int k = 0; k < 2; ++k) {
    vorn_fdc* fdc = k == 0 ? flushed.get() : other.get();
    states[k].resize(vorn_fdc_save_state(fdc, nullptr, 0));
    vorn_fdc_save_state(fdc, states[k].data(), static_cast<uint32_t>(states[k].size()));
  }
  EXPECT_TRUE(states[0] == states[1]) << "the flush changed the controller's state";
  // The flush in the read wrote the sector the write stored after the first.
  const Bytes both = WithSector(WithSector(old_bytes, 0, 1, 0x10), 0, 2, 0x20);
  EXPECT_TRUE(flushed_file.bytes() == both);
  EXPECT_EQ(vorn_fdc_disk_dirty(flushed.get(), 0), 0u);
  EXPECT_EQ(vorn_fdc_disk_dirty(other.get(), 0), 1u);
  EXPECT_TRUE(HandedBack(flushed.get(), 0) == both);
  vorn_fdc_eject_disk(other.get(), 0);
  EXPECT_TRUE(other_file.bytes() == both);
  vorn_fdc_eject_disk(flushed.get(), 0);
  EXPECT_TRUE(flushed_file.bytes() == both);
  for (const TempImage* file : {&flushed_file, &other_file}) unlink((file->path() + std::string(".orig")).c_str());
}

// A state loaded after a flush: the disk goes back to the state's content, and
// the next flush or eject brings the file to it, a state from before any
// write too (the file no longer holds the disk as inserted).
TEST_P(Flush, AStateLoadedAfterItMakesTheDiskDirtyAgain) {
  const Form& form = GetParam();
  TempImage image(PlainDisk(3, 1, 9, 2, form.extended));
  const Bytes old_bytes = image.bytes();
  OwnedFdc fdc = WithDisk(image.path(), form.model);
  EXPECT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE) << "nothing to write";
  Bytes before(vorn_fdc_save_state(fdc.get(), nullptr, 0));
  vorn_fdc_save_state(fdc.get(), before.data(), static_cast<uint32_t>(before.size()));
  ASSERT_TRUE(WriteSector(fdc.get(), 1, 3, 0x40));
  Bytes after(vorn_fdc_save_state(fdc.get(), nullptr, 0));
  vorn_fdc_save_state(fdc.get(), after.data(), static_cast<uint32_t>(after.size()));
  ASSERT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), 0u);
  ASSERT_EQ(vorn_fdc_load_state(fdc.get(), before.data(), static_cast<uint32_t>(before.size())), VORN_STATE_LOADED);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), 1u);
  EXPECT_TRUE(HandedBack(fdc.get(), 0) == old_bytes);
  ASSERT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
  EXPECT_TRUE(image.bytes() == old_bytes);
  ASSERT_EQ(vorn_fdc_load_state(fdc.get(), after.data(), static_cast<uint32_t>(after.size())), VORN_STATE_LOADED);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), 1u);
  vorn_fdc_eject_disk(fdc.get(), 0);
  EXPECT_TRUE(image.bytes() == WithSector(old_bytes, 1, 3, 0x40));
  unlink((image.path() + std::string(".orig")).c_str());
}

// A rewrite that fails (a file-size limit below the image's size, in a child):
// a named failure, the changes still to be written; the next flush writes them.
TEST_P(Flush, ThatFailsSaysSoAndTheNextOneWrites) {
  const Form& form = GetParam();
  TempImage image(PlainDisk(3, 1, 9, 2, form.extended));
  const Bytes old_bytes = image.bytes();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    alarm(30);
    OwnedFdc fdc = WithDisk(image.path(), form.model);
    vorn_fdc_set_keep_original(fdc.get(), 0);
    if (!WriteSector(fdc.get(), 2, 4, 0x50)) _exit(1);
    rlimit low{4096, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &low) != 0) _exit(2);
    // The copy beside the file fails first: no copy, then the rewrite fails.
    if (vorn_fdc_flush_disk(fdc.get(), 0) != VORN_FLUSH_WRITE_FAILED) _exit(3);
    if (vorn_fdc_disk_dirty(fdc.get(), 0) != 1) _exit(4);
    rlimit high{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &high) != 0) _exit(5);
    if (vorn_fdc_flush_disk(fdc.get(), 0) != VORN_FLUSH_DONE) _exit(6);
    if (vorn_fdc_disk_dirty(fdc.get(), 0) != 0) _exit(7);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " of the child's session failed";
  EXPECT_TRUE(image.bytes() == WithSector(old_bytes, 2, 4, 0x50));
  for (const char* suffix : {".saving", ".unsaved", ".orig"})
    EXPECT_FALSE(Exists(image.path() + std::string(suffix))) << suffix << " left beside the file";
}

INSTANTIATE_TEST_SUITE_P(Forms, Flush, ::testing::ValuesIn(kForms), FormName);

// An empty drive, a disk nothing was written to and a read-only one: nothing
// to write, and the file is not touched.
TEST(FlushWithNothingToWrite, LeavesTheFileAlone) {
  TempImage image(PlainDisk(2, 1, 9, 2));
  OwnedFdc fdc = NewFdc();
  EXPECT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
  vorn_fdc_insert_disk(fdc.get(), image.path(), 0);
  PokeFile(image.path(), 0x200, 0x99);
  EXPECT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
  EXPECT_EQ(vorn_fdc_flush_disk(fdc.get(), 1), VORN_FLUSH_DONE);
  EXPECT_EQ(image.bytes()[0x200], 0x99);
}

// A drive whose changed disk went out (written back, flushed before, or from
// memory) holds no changes: a state saved then loads again.
TEST(EjectOfAChangedDisk, LeavesAnEmptyDriveAStateLoadsInto) {
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    TempImage image(PlainDisk(2, 1, 9, 2));
    OwnedFdc fdc = NewFdc();
    if (way == 2) {
      ASSERT_EQ(InsertBytes(fdc.get(), 0, image.bytes()), 1u);
    } else {
      vorn_fdc_insert_disk(fdc.get(), image.path(), 0);
    }
    vorn_fdc_set_motor_state(fdc.get(), 0x08);
    ASSERT_TRUE(WriteSector(fdc.get(), 1, 1, 0x10));
    if (way == 1) {
      ASSERT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
    }
    vorn_fdc_eject_disk(fdc.get(), 0);
    EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), 0u);
    Bytes state(vorn_fdc_save_state(fdc.get(), nullptr, 0));
    vorn_fdc_save_state(fdc.get(), state.data(), static_cast<uint32_t>(state.size()));
    EXPECT_EQ(vorn_fdc_load_state(fdc.get(), state.data(), static_cast<uint32_t>(state.size())), VORN_STATE_LOADED);
  }
}

// ---- NAME.orig -------------------------------------------------------------

enum class FirstRewrite { kFlush, kEject };

class OriginalKept : public ::testing::TestWithParam<FirstRewrite> {};

// Made at the first rewrite, by a flush or an eject; a later rewrite, in this
// insert or a later one, leaves it as it is.
TEST_P(OriginalKept, AtTheFirstRewriteOfAnExtendedFileAndNeverReplaced) {
  TempImage image(PlainDisk(3, 1, 9, 2, /*extended=*/true));
  const Bytes old_bytes = image.bytes();
  const std::string orig = std::string(image.path()) + ".orig";
  OwnedFdc fdc = WithDisk(image.path(), 1);
  ASSERT_TRUE(WriteSector(fdc.get(), 0, 1, 0x10));
  EXPECT_FALSE(Exists(orig)) << "made before any rewrite";
  if (GetParam() == FirstRewrite::kFlush) {
    ASSERT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
    EXPECT_TRUE(ReadFileBytes(orig) == old_bytes);
    ASSERT_TRUE(WriteSector(fdc.get(), 1, 2, 0x20));
    ASSERT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
  } else {
    ASSERT_TRUE(WriteSector(fdc.get(), 1, 2, 0x20));
  }
  vorn_fdc_eject_disk(fdc.get(), 0);
  const Bytes two = WithSector(WithSector(old_bytes, 0, 1, 0x10), 1, 2, 0x20);
  EXPECT_TRUE(image.bytes() == two);
  EXPECT_TRUE(ReadFileBytes(orig) == old_bytes);
  // The next insert: its rewrite finds NAME.orig there and leaves it.
  vorn_fdc_insert_disk(fdc.get(), image.path(), 0);
  vorn_fdc_set_motor_state(fdc.get(), 0x08);
  ASSERT_TRUE(WriteSector(fdc.get(), 2, 3, 0x30));
  vorn_fdc_eject_disk(fdc.get(), 0);
  EXPECT_TRUE(image.bytes() == WithSector(two, 2, 3, 0x30));
  EXPECT_TRUE(ReadFileBytes(orig) == old_bytes) << "NAME.orig was replaced";
  unlink(orig.c_str());
}

INSTANTIATE_TEST_SUITE_P(By, OriginalKept, ::testing::Values(FirstRewrite::kFlush, FirstRewrite::kEject),
                         [](const ::testing::TestParamInfo<FirstRewrite>& info) {
                           return info.param == FirstRewrite::kFlush ? "Flush" : "Eject";
                         });

// A NAME.orig that is there before the first rewrite is left as it is.
TEST(OriginalKept, ThatExistsAlreadyIsLeftAlone) {
  TempImage image(PlainDisk(2, 1, 9, 2, /*extended=*/true));
  const std::string orig = std::string(image.path()) + ".orig";
  const Bytes stale = {'s', 't', 'a', 'l', 'e'};
  ASSERT_TRUE(WriteFileBytes(orig, stale));
  OwnedFdc fdc = WithDisk(image.path(), 1);
  ASSERT_TRUE(WriteSector(fdc.get(), 0, 1, 0x10));
  vorn_fdc_eject_disk(fdc.get(), 0);
  EXPECT_EQ(ReadFileBytes(orig), stale);
  unlink(orig.c_str());
}

struct NoOriginal {
  const char* name;
  bool extended;
  bool turned_off;
};
void PrintTo(const NoOriginal& c, std::ostream* os) { *os << c.name; }

class WithoutOriginal : public ::testing::TestWithParam<NoOriginal> {};

// A standard image keeps its write-back with no file beside it; an extended
// one too once the host has turned NAME.orig off.
TEST_P(WithoutOriginal, TheRewriteLeavesNoFileBeside) {
  const NoOriginal& c = GetParam();
  TempImage image(PlainDisk(2, 1, 9, 2, c.extended));
  const Bytes old_bytes = image.bytes();
  OwnedFdc fdc = WithDisk(image.path(), 1);
  if (c.turned_off) vorn_fdc_set_keep_original(fdc.get(), 0);
  ASSERT_TRUE(WriteSector(fdc.get(), 0, 1, 0x10));
  ASSERT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
  ASSERT_TRUE(WriteSector(fdc.get(), 1, 1, 0x20));
  vorn_fdc_eject_disk(fdc.get(), 0);
  EXPECT_TRUE(image.bytes() == WithSector(WithSector(old_bytes, 0, 1, 0x10), 1, 1, 0x20));
  EXPECT_FALSE(Exists(image.path() + std::string(".orig")));
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutOriginal,
                         ::testing::Values(NoOriginal{"Standard", false, false},
                                           NoOriginal{"ExtendedTurnedOff", true, true}),
                         [](const ::testing::TestParamInfo<NoOriginal>& info) { return info.param.name; });

}  // namespace
}  // namespace vorn_test
