// The copy that guards a write-back, as the files show it after a host's
// session in a child process: the whole new image is saved beside the image
// file (NAME.saving) before the file is rewritten in place, removed once the
// rewrite succeeded, kept as NAME.unsaved when it failed and left as
// NAME.saving when the host died in the middle of it. When the copy cannot be
// made (a read-only directory, a full file system) the image is rewritten in
// place all the same. A disk that is not written back makes no file at all.
//
// A program of its own: it replaces pwrite for everything in its process, so
// that the in-place rewrite of the image file (and nothing else) can be made
// to fail, or to stop for the parent to kill the child, after a chosen number
// of bytes; and open, so that the directory of the image cannot be opened.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host.h"

// ---- the write fault -------------------------------------------------------

namespace {

// While armed, writes to the image file (told by its device and inode) let
// `pass` bytes through; the next one fails with EIO, or, with `stop`, tells
// the parent through `tell` and waits there to be killed.
struct WriteFault {
  bool armed = false;
  dev_t device = 0;
  ino_t inode = 0;
  uint64_t pass = 0;
  uint64_t passed = 0;
  bool stop = false;
  int tell = -1;
};
WriteFault fault;

ssize_t SystemWrite(int fd, const void* buffer, size_t count, off_t offset) {
  return static_cast<ssize_t>(syscall(SYS_pwrite64, fd, buffer, count, offset));
}

ssize_t FaultyWrite(int fd, const void* buffer, size_t count, off_t offset) {
  struct stat info;
  if (!fault.armed || fstat(fd, &info) != 0 || info.st_dev != fault.device || info.st_ino != fault.inode)
    return SystemWrite(fd, buffer, count, offset);
  if (fault.passed >= fault.pass) {
    if (fault.stop) {
      char byte = 1;
      if (write(fault.tell, &byte, 1) != 1) _exit(90);
      for (;;) pause();
    }
    errno = EIO;
    return -1;
  }
  count = static_cast<size_t>(std::min<uint64_t>(count, fault.pass - fault.passed));
  ssize_t put = SystemWrite(fd, buffer, count, offset);
  if (put > 0) fault.passed += static_cast<uint64_t>(put);
  return put;
}

// While armed, every open of a directory fails as if the process had run out
// of descriptors: the library then has no place beside the image file for a
// copy.
bool directory_fault = false;

int FaultyOpen(const char* path, int flags, va_list rest) {
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  if (directory_fault && (flags & O_DIRECTORY) != 0) {
    errno = EMFILE;
    return -1;
  }
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // namespace

// This program's definitions come before the C library's for every caller in
// the process, the library's file layer included.
extern "C" int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = FaultyOpen(path, flags, rest);
  va_end(rest);
  return fd;
}
extern "C" int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = FaultyOpen(path, flags, rest);
  va_end(rest);
  return fd;
}
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return FaultyWrite(fd, buffer, count, offset);
}
extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
  return FaultyWrite(fd, buffer, count, static_cast<off_t>(offset));
}

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

constexpr uint8_t kTracks = 40;
constexpr uint32_t kTrackSize = 0x100 + 9 * 512;
constexpr uint32_t kImageSize = 0x100 + kTracks * kTrackSize;
constexpr int kSkip = 77;  // a child's exit code: the case cannot be made here

// Where the data of sector R 1 of a cylinder lie in the file.
constexpr uint32_t SectorOffset(uint8_t cylinder) { return 0x100 + cylinder * kTrackSize + 0x100; }

// The files of a directory, sorted; "." and ".." left out.
Names Listing(const std::string& dir) {
  Names names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool OpensForWriting(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

// Root passes every permission check: a child that needs a directory or file
// it may not write runs as nobody instead.
bool DropRoot() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// How a child ended: its exit code, or 1000 + the signal that ended it.
int Outcome(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1000 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Runs `body` in a child and waits for it (killed after 30 s).
int InChild(const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) _exit(body());
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 999;
  }
  return Outcome(status);
}

// WRITE DATA of sector R 1 of `cylinder` with 0xA5 bytes; false unless it ended normally.
bool WriteFirstSector(uint8_t cylinder) {
  Send({kCmdSeek, 0x00, cylinder});
  Send({kCmdSenseInterrupt});
  ReceiveAll(2);
  Send(DataCommand(kCmdWriteData, 0x00, cylinder, 0, 1, 2, 1));
  for (int i = 0; i < 512; ++i) vorn_DataPortWrite(0xA5);
  std::vector<uint8_t> result = ReceiveAll(7);
  return result.size() == 7 && (result[0] & 0xC0) == 0;
}

// The host's session in the child: sectors written on cylinder 0 and the last
// one, then the eject, with the write fault armed for it when `arm`. 0 when
// the host's view was as it should be: the drive empty, the controller
// reset, the file released.
int WriteAndEject(const std::string& image, bool arm) {
  alarm(20);
  vorn_InsertDisk(image.c_str(), 0);
  if (!vorn_DiskInserted(0)) return 10;
  vorn_SetMotorState(0x08);
  if (!WriteFirstSector(0) || !WriteFirstSector(kTracks - 1)) return 11;
  fault.armed = arm;
  vorn_EjectDisk(0);
  fault.armed = false;
  if (vorn_StatusPortRead() != kMsrCommand) return 12;
  if (vorn_DiskInserted(0)) return 13;
  vorn_InsertDisk(image.c_str(), 1);
  if (!vorn_DiskInserted(1)) return 14;
  vorn_Shutdown();  // nothing modified: nothing written
  return 0;
}

class CopyFirst : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vorn-copy-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    chmod(dir_.c_str(), 0755);  // a child that runs as nobody goes in
    image_ = dir_ + "/disk.dsk";
    old_bytes_ = BuildImage(PlainDisk(kTracks, 1, 9, 2));
    ASSERT_EQ(old_bytes_.size(), kImageSize);
    new_bytes_ = old_bytes_;
    for (uint8_t c : {uint8_t{0}, uint8_t{kTracks - 1}}) std::memset(&new_bytes_[SectorOffset(c)], 0xA5, 512);
    ASSERT_TRUE(WriteFileBytes(image_, old_bytes_));
  }
  void TearDown() override {
    chmod(dir_.c_str(), 0755);
    for (const std::string& name : Listing(dir_)) unlink((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
  }
  std::string Beside(const char* suffix) const { return image_ + suffix; }
  // The image file's bytes: the new ones up to `cut`, the old ones after it.
  Bytes Torn(uint32_t cut) const {
    Bytes torn = old_bytes_;
    std::copy(new_bytes_.begin(), new_bytes_.begin() + std::min<uint32_t>(cut, kImageSize), torn.begin());
    return torn;
  }

  std::string dir_, image_;
  Bytes old_bytes_, new_bytes_;
};

// ---- the in-place rewrite fails, is cut short, or succeeds ------------------

enum class Rewrite { kFails, kKilled };

struct RewriteCase {
  const char* name;
  uint32_t pass;     // bytes of the rewrite that reach the file
  Rewrite rewrite;   // after them
  bool old_copies;   // NAME.saving and NAME.unsaved exist already
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class CopyFirstRewrite : public CopyFirst, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(CopyFirstRewrite, TheImageFileAndTheCopyKeepTheNewImageWhole) {
  const RewriteCase& c = GetParam();
  const Bytes stale = {'a', 'n', ' ', 'o', 'l', 'd', ' ', 'c', 'o', 'p', 'y'};
  if (c.old_copies) {
    ASSERT_TRUE(WriteFileBytes(Beside(".saving"), stale));
    ASSERT_TRUE(WriteFileBytes(Beside(".unsaved"), stale));
  }
  struct stat info;
  ASSERT_EQ(stat(image_.c_str(), &info), 0);
  fault = WriteFault{};
  fault.device = info.st_dev;
  fault.inode = info.st_ino;
  fault.pass = c.pass;
  int tell[2];
  ASSERT_EQ(pipe(tell), 0);
  fault.stop = c.rewrite == Rewrite::kKilled;
  fault.tell = tell[1];

  int outcome;
  if (c.rewrite == Rewrite::kFails) {
    outcome = InChild([&] { return WriteAndEject(image_, true); });
  } else {
    // The child stops inside the rewrite and tells the parent, who kills it there.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(tell[0]);
      _exit(WriteAndEject(image_, true));
    }
    pollfd wait_for{tell[0], POLLIN, 0};
    bool stopped = poll(&wait_for, 1, 30000) == 1 && (wait_for.revents & POLLIN);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(stopped) << "the child did not reach the rewrite (ended with " << Outcome(status) << ")";
    outcome = 0;
  }
  close(tell[0]);
  close(tell[1]);
  ASSERT_EQ(outcome, 0) << "the host's view after the eject (see WriteAndEject)";

  const char* saving = c.old_copies ? ".saving.1" : ".saving";
  const char* unsaved = c.old_copies ? ".unsaved.1" : ".unsaved";
  const char* copy = c.rewrite == Rewrite::kKilled ? saving : unsaved;
  Names expected = {"disk.dsk", std::string("disk.dsk") + copy};
  if (c.old_copies) expected.insert(expected.end(), {"disk.dsk.saving", "disk.dsk.unsaved"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(dir_), expected);
  EXPECT_EQ(ReadFileBytes(image_), Torn(c.pass)) << "the image file: new bytes up to the fault, old ones after it";
  EXPECT_EQ(ReadFileBytes(Beside(copy)), new_bytes_) << "the copy holds the whole new image";
  if (c.old_copies) {
    EXPECT_EQ(ReadFileBytes(Beside(".saving")), stale);
    EXPECT_EQ(ReadFileBytes(Beside(".unsaved")), stale);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFirstRewrite,
    ::testing::Values(RewriteCase{"FailsAtOnce", 0, Rewrite::kFails, false},
                      RewriteCase{"FailsAfterTheFirstSector", 4096, Rewrite::kFails, false},
                      RewriteCase{"FailsInsideTheLastSector", SectorOffset(kTracks - 1) + 100, Rewrite::kFails, false},
                      RewriteCase{"FailsBesideOldCopies", 4096, Rewrite::kFails, true},
                      RewriteCase{"KilledAtOnce", 0, Rewrite::kKilled, false},
                      RewriteCase{"KilledInsideTheLastSector", SectorOffset(kTracks - 1) + 100, Rewrite::kKilled,
                                  false},
                      RewriteCase{"KilledBesideOldCopies", 4096, Rewrite::kKilled, true}),
    [](const ::testing::TestParamInfo<RewriteCase>& info) { return std::string(info.param.name); });

TEST_F(CopyFirst, ASuccessfulWriteBackLeavesNoCopy) {
  const Bytes stale = {'o', 'l', 'd'};
  ASSERT_TRUE(WriteFileBytes(Beside(".saving"), stale));
  EXPECT_EQ(InChild([&] { return WriteAndEject(image_, false); }), 0);
  EXPECT_EQ(ReadFileBytes(image_), new_bytes_);
  EXPECT_EQ(Listing(dir_), (Names{"disk.dsk", "disk.dsk.saving"}));
  EXPECT_EQ(ReadFileBytes(Beside(".saving")), stale) << "an existing file is never replaced";
}

// A flush whose rewrite fails: a named failure, the new image whole in
// NAME.unsaved, the changes still to be written, the disk in the drive; the
// next flush writes them (NAME.unsaved stays, the host's or user's to remove).
int FlushThatFails(const std::string& image) {
  alarm(20);
  vorn_fdc* fdc = vorn_fdc_create();
  if (fdc == nullptr) return 10;
  vorn_fdc_insert_disk(fdc, image.c_str(), 0);
  vorn_fdc_set_motor_state(fdc, 0x08);
  // The sectors go in through the ports of the instance, as WriteFirstSector does through the exports.
  for (uint8_t cylinder : {uint8_t{0}, uint8_t{kTracks - 1}}) {
    for (uint8_t b : {kCmdSeek, uint8_t{0x00}, cylinder}) vorn_fdc_data_write(fdc, b);
    vorn_fdc_data_write(fdc, kCmdSenseInterrupt);
    vorn_fdc_data_read(fdc);
    vorn_fdc_data_read(fdc);
    for (uint8_t b : DataCommand(kCmdWriteData, 0x00, cylinder, 0, 1, 2, 1)) vorn_fdc_data_write(fdc, b);
    for (int i = 0; i < 512; ++i) vorn_fdc_data_write(fdc, 0xA5);
    uint8_t st0 = vorn_fdc_data_read(fdc);
    for (int i = 0; i < 6; ++i) vorn_fdc_data_read(fdc);
    if ((st0 & 0xC0) != 0) return 11;
  }
  fault.armed = true;
  uint32_t failed = vorn_fdc_flush_disk(fdc, 0);
  fault.armed = false;
  if (failed != VORN_FLUSH_WRITE_FAILED) return 12;
  if (vorn_fdc_disk_dirty(fdc, 0) != 1 || vorn_fdc_disk_inserted(fdc, 0) != 1) return 13;
  if (vorn_fdc_status_read(fdc) != kMsrCommand) return 14;
  if (vorn_fdc_flush_disk(fdc, 0) != VORN_FLUSH_DONE) return 15;
  if (vorn_fdc_disk_dirty(fdc, 0) != 0) return 16;
  vorn_fdc_destroy(fdc);  // nothing left to write
  return 0;
}

TEST_F(CopyFirst, AFlushThatFailsKeepsTheCopyAndTheNextOneWrites) {
  struct stat info;
  ASSERT_EQ(stat(image_.c_str(), &info), 0);
  fault = WriteFault{};
  fault.device = info.st_dev;
  fault.inode = info.st_ino;
  fault.pass = 4096;
  ASSERT_EQ(InChild([&] { return FlushThatFails(image_); }), 0) << "the host's view (see FlushThatFails)";
  EXPECT_EQ(ReadFileBytes(image_), new_bytes_);
  EXPECT_EQ(Listing(dir_), (Names{"disk.dsk", "disk.dsk.unsaved"}));
  EXPECT_EQ(ReadFileBytes(Beside(".unsaved")), new_bytes_) << "the copy holds the whole new image";
}

// ---- the copy cannot be made: the rewrite goes ahead in place -------------------

TEST_F(CopyFirst, AReadOnlyDirectoryGetsTheRewriteWithoutACopy) {
  chmod(image_.c_str(), 0666);
  chmod(dir_.c_str(), 0555);
  int outcome = InChild([&] {
    if (!DropRoot()) return kSkip;
    int probe = open((dir_ + "/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (probe >= 0) {  // the directory takes new files all the same
      close(probe);
      return kSkip;
    }
    return WriteAndEject(image_, false);
  });
  chmod(dir_.c_str(), 0755);
  if (outcome == kSkip) GTEST_SKIP() << "no read-only directory here: running as root, nobody's uid cannot be taken";
  ASSERT_EQ(outcome, 0) << "the host's view after the eject (see WriteAndEject)";
  EXPECT_EQ(ReadFileBytes(image_), new_bytes_);
  EXPECT_EQ(Listing(dir_), (Names{"disk.dsk"}));
}

// No place beside the image file could be opened at the insert (no
// descriptor left for its directory): the rewrite goes ahead in place, with
// no copy.
TEST_F(CopyFirst, NoPlaceBesideTheFileGetsTheRewriteWithoutACopy) {
  int outcome = InChild([&] {
    directory_fault = true;
    return WriteAndEject(image_, false);
  });
  ASSERT_EQ(outcome, 0) << "the host's view after the eject (see WriteAndEject)";
  EXPECT_EQ(ReadFileBytes(image_), new_bytes_);
  EXPECT_EQ(Listing(dir_), (Names{"disk.dsk"}));
}

// A small tmpfs over `dir`, in a mount namespace of the calling process alone,
// so that it goes away with the child. Needs root, or user namespaces.
bool PrivateTmpfs(const std::string& dir) {
  if (unshare(CLONE_NEWNS) != 0) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    auto put = [](const char* file, const std::string& text) {
      int fd = open(file, O_WRONLY | O_CLOEXEC);
      bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) close(fd);
      return ok;
    };
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("vorn-full", dir.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
}

// The child's session on a full file system with `room` bytes left: the copy
// does not fit. Codes from 20: the file system could not be filled as meant.
int FullSession(const std::string& dir, const Bytes& old_bytes, const Bytes& new_bytes, uint32_t room) {
  if (!PrivateTmpfs(dir)) return kSkip;
  std::string image = dir + "/disk.dsk", filler = dir + "/filler";
  if (!WriteFileBytes(image, old_bytes)) return 20;
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 21;
  static const char block[65536] = {};
  off_t filled = 0;
  ssize_t put;
  while ((put = write(fd, block, sizeof block)) > 0) filled += put;
  if (errno != ENOSPC || ftruncate(fd, filled > room ? filled - room : 0) != 0) return 22;
  close(fd);
  struct statvfs fs;
  if (statvfs(dir.c_str(), &fs) != 0 || fs.f_bavail * fs.f_frsize >= old_bytes.size()) return 23;

  int session = WriteAndEject(image, false);
  if (session != 0) return session;
  if (ReadFileBytes(image) != new_bytes) return 30;
  if (Listing(dir) != Names{"disk.dsk", "filler"}) return 31;
  return 0;
}

class CopyFirstFull : public CopyFirst, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CopyFirstFull, AFullFileSystemGetsTheRewriteWithoutACopy) {
  int outcome = InChild([&] { return FullSession(dir_, old_bytes_, new_bytes_, GetParam()); });
  if (outcome == kSkip)
    GTEST_SKIP() << "no tmpfs can be mounted here (needs root or user namespaces): the full file system is not tried";
  EXPECT_EQ(outcome, 0) << "10-14: the host's view (see WriteAndEject); 20-23: filling the file system; "
                           "30: the image file is not the new image; 31: a file was left beside it";
}

INSTANTIATE_TEST_SUITE_P(Room, CopyFirstFull, ::testing::Values(0u, 65536u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == 0 ? std::string("NoRoom") : std::string("RoomForPartOfTheCopy");
                         });

// ---- no write-back, no file ---------------------------------------------------

struct QuietCase {
  const char* name;
  bool extended;
  bool read_only;   // the file opens for reading only: a write-protected disk
  bool write;       // the session tries a WRITE DATA (refused on these disks)
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class CopyFirstQuiet : public CopyFirst, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(CopyFirstQuiet, ADiskThatIsNotWrittenBackMakesNoFile) {
  const QuietCase& c = GetParam();
  if (c.extended) {
    old_bytes_ = BuildImage(PlainDisk(kTracks, 1, 9, 2, true));
    ASSERT_TRUE(WriteFileBytes(image_, old_bytes_));
  }
  chmod(image_.c_str(), c.read_only ? 0444 : 0666);
  chmod(dir_.c_str(), 0777);  // a copy could be made here
  int outcome = InChild([&] {
    if (!DropRoot()) return kSkip;
    if (c.read_only && OpensForWriting(image_)) return kSkip;
    alarm(20);
    vorn_InsertDisk(image_.c_str(), 0);
    if (!vorn_DiskInserted(0)) return 10;
    vorn_SetMotorState(0x08);
    if (c.write) {
      Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 2, 1));
      if (ReceiveAll(7).size() != 7) return 11;  // refused at once: no data phase
    } else {
      Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1));
      if (ReceiveAll().size() != 512 + 7) return 12;
    }
    vorn_EjectDisk(0);
    return vorn_DiskInserted(0) ? 13 : 0;
  });
  chmod(dir_.c_str(), 0755);
  if (outcome == kSkip) GTEST_SKIP() << "no read-only file here: running as root, nobody's uid cannot be taken";
  ASSERT_EQ(outcome, 0);
  EXPECT_EQ(Listing(dir_), (Names{"disk.dsk"}));
  EXPECT_EQ(ReadFileBytes(image_), old_bytes_);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, CopyFirstQuiet,
    ::testing::Values(QuietCase{"Unmodified", false, false, false}, QuietCase{"WriteProtected", false, true, true},
                      QuietCase{"Extended", true, false, true}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn_test
