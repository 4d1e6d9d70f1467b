// Image files: insert, eject and write-back as the host sees them through the
// exports and the files on disk. Missing and read-only files, one file in two
// drives, the write-back of a modified standard image (whole, from offset 0,
// only when modified), drive numbers 2 and 3, the controller reset at every
// insert and eject, and the disk-change report.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "process_probe.h"
#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSector = 512;
constexpr const char* kMissing = "/nonexistent-vorn-dir/missing.dsk";

// A standard disk whose sectors are numbered from `first_r`, so READ ID tells
// the disks apart.
DiskSpec NumberedDisk(uint8_t tracks, uint8_t first_r) {
  DiskSpec d;
  d.tracks = tracks;
  for (int c = 0; c < tracks; ++c) d.track_list.push_back(PlainTrack(static_cast<uint8_t>(c), 0, 9, 2, first_r));
  return d;
}

// Where the data of sector r (numbered from 1) of cylinder c lie in a file of
// nine 512-byte sectors per track.
uint32_t SectorOffset(const Bytes& image, uint8_t c, uint8_t r) {
  return TrackOffset(image, c) + 0x100 + (r - 1u) * kSector;
}

Bytes Filled(uint8_t value, size_t n = kSector) { return Bytes(n, value); }

// WRITE DATA of one sector on drive `us`, cylinder c (after a SEEK there).
WriteOutcome WriteSector(uint8_t us, uint8_t c, uint8_t r, const Bytes& data) {
  SeekOnly(us, c);
  return WriteToEnd(DataCommand(kCmdWriteData, us, c, 0, r, 2, r), data);
}

// The R of the sector READ ID reports on drive `us` (0 when not ready).
uint8_t NextR(uint8_t us) {
  Bytes id = ReadId(us);
  return (id[0] & 0x08) ? 0 : id[5];
}

class ImageFiles : public ::testing::Test {
 protected:
  TempImage a_{NumberedDisk(40, 1)};     // R 1 to 9
  TempImage b_{NumberedDisk(10, 0x41)};  // R 0x41 to 0x49
  Bytes a_bytes_ = a_.bytes();
  Bytes b_bytes_ = b_.bytes();
};

TEST_F(ImageFiles, AMissingFileLeavesTheDriveEmptyAfterWritingBackTheDiskThatWasThere) {
  vorn_InsertDisk(kMissing, 1);
  EXPECT_EQ(vorn_DiskInserted(1), 0u);

  InsertAndSpin(a_.path(), 0);
  ASSERT_EQ(WriteSector(0, 2, 3, Filled(0xA5)).result[0], 0x00);
  vorn_InsertDisk(kMissing, 0);
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  vorn_SetMotorState(0x08);
  EXPECT_EQ(ReadId(0x00)[0], 0x48);
  Bytes expected = a_bytes_;
  std::memset(&expected[SectorOffset(expected, 2, 3)], 0xA5, kSector);
  EXPECT_EQ(a_.bytes(), expected);
  // The file was released.
  vorn_InsertDisk(a_.path(), 1);
  EXPECT_EQ(vorn_DiskInserted(1), 1u);
}

TEST_F(ImageFiles, OneFileGoesIntoOneDriveOnly) {
  InsertAndSpin(a_.path(), 0);
  vorn_InsertDisk(b_.path(), 1);
  vorn_SetMotorState(0x08);
  ASSERT_EQ(WriteSector(1, 0, 0x41, Filled(0x3C)).result[0], 0x01);
  // Drive 1's modified disk goes out (written back), and the file held by
  // drive 0 cannot come in.
  vorn_InsertDisk(a_.path(), 1);
  EXPECT_EQ(vorn_DiskInserted(1), 0u);
  EXPECT_EQ(vorn_DiskInserted(0), 1u);
  Bytes b_expected = b_bytes_;
  std::memset(&b_expected[SectorOffset(b_expected, 0, 1)], 0x3C, kSector);
  EXPECT_EQ(b_.bytes(), b_expected);
  vorn_SetMotorState(0x08);
  SeekOnly(0x00, 0);
  EXPECT_EQ(NextR(0x00), 2);  // drive 0 still reads its disk
  // The same drive can take it again: the eject releases it first.
  vorn_InsertDisk(a_.path(), 0);
  EXPECT_EQ(vorn_DiskInserted(0), 1u);
  vorn_EjectDisk(0);
  vorn_InsertDisk(a_.path(), 1);
  EXPECT_EQ(vorn_DiskInserted(1), 1u);
}

// While a disk is in a drive its file is held without sharing: another
// program that asks for an exclusive lock on it is refused, and a file that
// another program holds locked does not go in.
TEST_F(ImageFiles, AFileIsHeldWithoutSharingWhileItsDiskIsIn) {
  auto try_lock = [](const char* path) {
    int fd = open(path, O_RDWR | O_CLOEXEC);
    bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return locked;
  };
  vorn_InsertDisk(a_.path(), 0);
  EXPECT_FALSE(try_lock(a_.path()));
  vorn_EjectDisk(0);
  EXPECT_TRUE(try_lock(a_.path()));

  int fd = open(b_.path(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  vorn_InsertDisk(b_.path(), 1);
  EXPECT_EQ(vorn_DiskInserted(1), 0u);
  close(fd);
  vorn_InsertDisk(b_.path(), 1);
  EXPECT_EQ(vorn_DiskInserted(1), 1u);
}

TEST_F(ImageFiles, InsertOverAModifiedDiskWritesTheOldOneBackFirst) {
  InsertAndSpin(a_.path(), 0);
  ASSERT_EQ(WriteSector(0, 39, 9, Filled(0x11)).result[0], 0x00);
  vorn_InsertDisk(b_.path(), 0);
  Bytes expected = a_bytes_;
  std::memset(&expected[SectorOffset(expected, 39, 9)], 0x11, kSector);
  EXPECT_EQ(a_.bytes(), expected);
  vorn_SetMotorState(0x08);
  SeekOnly(0x00, 0);
  EXPECT_EQ(NextR(0x00), 0x42);  // the new disk is in
  // Its own write-back comes at its eject.
  ASSERT_EQ(WriteSector(0, 9, 0x49, Filled(0x22)).result[0], 0x00);
  EXPECT_EQ(b_.bytes(), b_bytes_);
  vorn_EjectDisk(0);
  Bytes b_expected = b_bytes_;
  std::memset(&b_expected[SectorOffset(b_expected, 9, 9)], 0x22, kSector);
  EXPECT_EQ(b_.bytes(), b_expected);
}

TEST_F(ImageFiles, EjectRewritesTheWholeFileFromOffset0AndKeepsItsLength) {
  InsertAndSpin(a_.path(), 0);
  ASSERT_EQ(WriteSector(0, 5, 1, Filled(0x77)).result[0], 0x00);
  // Only the image in memory has changed so far.
  EXPECT_EQ(a_.bytes(), a_bytes_);
  // Bytes changed behind the library's back, and bytes appended after the image.
  PokeFile(a_.path(), 0, 0x00);
  PokeFile(a_.path(), SectorOffset(a_bytes_, 20, 4) + 17, 0xFF);
  PokeFile(a_.path(), static_cast<uint32_t>(a_bytes_.size() - 1), 0x99);
  Bytes appended(300, 0xCD);
  {
    Bytes now = a_.bytes();
    now.insert(now.end(), appended.begin(), appended.end());
    WriteFileBytes(a_.path(), now);
  }
  vorn_EjectDisk(0);
  Bytes expected = a_bytes_;
  std::memset(&expected[SectorOffset(expected, 5, 1)], 0x77, kSector);
  expected.insert(expected.end(), appended.begin(), appended.end());
  EXPECT_EQ(a_.bytes(), expected);
}

TEST_F(ImageFiles, TrailingBytesOfAStandardImageSurviveTheWriteBack) {
  DiskSpec layout = NumberedDisk(3, 1);
  layout.trailing = {'c', 'r', 'e', 'a', 't', 'o', 'r', 0x00, 0xFF};
  TempImage disk(layout);
  Bytes original = disk.bytes();
  InsertAndSpin(disk.path(), 0);
  ASSERT_EQ(WriteSector(0, 2, 9, Filled(0x5E)).result[0], 0x00);
  vorn_EjectDisk(0);
  Bytes expected = original;
  std::memset(&expected[SectorOffset(expected, 2, 9)], 0x5E, kSector);
  EXPECT_EQ(disk.bytes(), expected);
}

// What leaves the disk modified: a byte changed behind the library's back is
// put back by a write-back and stays when there is none.
struct Session {
  const char* name;
  std::function<void()> run;  // on drive 0, holding the disk, motor on
  bool written_back;
};

void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

class WriteBackWhen : public ImageFiles, public ::testing::WithParamInterface<Session> {};

TEST_P(WriteBackWhen, TheDiskWasModified) {
  InsertAndSpin(a_.path(), 0);
  GetParam().run();
  PokeFile(a_.path(), 0x10, 0xEE);
  vorn_EjectDisk(0);
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  Bytes now = a_.bytes();
  ASSERT_EQ(now.size(), a_bytes_.size());
  EXPECT_EQ(now[0x10], GetParam().written_back ? a_bytes_[0x10] : 0xEE);
  // A second eject of the now empty drive writes nothing.
  PokeFile(a_.path(), 0x10, 0xEF);
  vorn_EjectDisk(0);
  EXPECT_EQ(a_.bytes()[0x10], 0xEF);
}

SectorSpec SpecOf(uint8_t c, uint8_t r) {
  SectorSpec s;
  s.c = c;
  s.r = r;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, WriteBackWhen,
    ::testing::Values(
        Session{"Nothing", [] {}, false},
        Session{"ReadsSeeksAndReadIds",
                [] {
                  SeekAndSense(0, 4);
                  ReadOneSector(0x00, 4, 0, 2, 2);
                  ReadToEnd(DataCommand(kCmdReadTrack, 0x00, 4, 0, 1, 2, 9));
                  ReadId(0x00);
                },
                false},
        Session{"WriteOfTheSameBytes", [] { WriteSector(0, 1, 1, SectorBytes(SpecOf(1, 1), kSector)); }, true},
        Session{"WriteDeletedData",
                [] { SeekOnly(0, 1); WriteToEnd(DataCommand(kCmdWriteDeleted, 0x00, 1, 0, 1, 2, 1), {}); }, true},
        Session{"WriteOfNoBytes",  // N 0 and DTL 0: the first sector in range, stored with no bytes
                [] { WriteToEnd(DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 0, 1, 0x2A, 0), {}); }, true},
        Session{"WriteWithTheMotorOff",  // a reset stops the motor without a spin-down
                [] { vorn_Initialise(); EXPECT_EQ(WriteSector(0, 1, 1, Filled(1)).result[0], 0x48); }, false},
        Session{"WriteWithNoSectorInRange", [] { WriteToEnd(DataCommand(kCmdWriteData, 0x00, 0, 0, 20, 2, 25), {}); },
                false},
        Session{"ResetInTheMiddleOfTheFirstSector",
                [] {
                  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 2, 1));
                  for (int i = 0; i < 100; ++i) vorn_DataPortWrite(0x42);
                  vorn_Initialise();
                },
                false}),
    [](const ::testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

TEST_F(ImageFiles, ShutdownWritesBackBothDrivesAndEmptiesThem) {
  InsertAndSpin(a_.path(), 0);
  vorn_InsertDisk(b_.path(), 1);
  vorn_SetMotorState(0x08);
  ASSERT_EQ(WriteSector(0, 7, 2, Filled(0x01)).result[0], 0x00);
  ASSERT_EQ(WriteSector(1, 3, 0x45, Filled(0x02)).result[0], 0x01);
  vorn_Shutdown();
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  EXPECT_EQ(vorn_DiskInserted(1), 0u);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  Bytes a_expected = a_bytes_, b_expected = b_bytes_;
  std::memset(&a_expected[SectorOffset(a_expected, 7, 2)], 0x01, kSector);
  std::memset(&b_expected[SectorOffset(b_expected, 3, 5)], 0x02, kSector);
  EXPECT_EQ(a_.bytes(), a_expected);
  EXPECT_EQ(b_.bytes(), b_expected);
}

TEST_F(ImageFiles, AReinsertedDiskReadsWhatWasWrittenBack) {
  InsertAndSpin(a_.path(), 0);
  ASSERT_EQ(WriteSector(0, 8, 6, Filled(0xB4)).result[0], 0x00);
  vorn_EjectDisk(0);
  InsertAndSpin(a_.path(), 0);
  SeekOnly(0, 8);
  EXPECT_EQ(ReadOneSector(0x00, 8, 0, 6, 2).data, Filled(0xB4));
}

TEST_F(ImageFiles, DriveNumbersChooseByBit0) {
  vorn_InsertDisk(a_.path(), 3);
  EXPECT_EQ(vorn_DiskInserted(1), 1u);
  EXPECT_EQ(vorn_DiskInserted(3), 1u);
  EXPECT_EQ(vorn_DiskInserted(255), 1u);
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  EXPECT_EQ(vorn_DiskInserted(2), 0u);
  vorn_InsertDisk(b_.path(), 2);
  EXPECT_EQ(vorn_DiskInserted(0), 1u);
  vorn_SetMotorState(0x08);
  ASSERT_EQ(WriteSector(1, 0, 1, Filled(0x90)).result[0], 0x01);
  vorn_EjectDisk(2);
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  EXPECT_EQ(vorn_DiskInserted(1), 1u);
  EXPECT_EQ(b_.bytes(), b_bytes_);
  vorn_EjectDisk(0x103);  // only the low byte counts
  EXPECT_EQ(vorn_DiskInserted(1), 0u);
  Bytes expected = a_bytes_;
  std::memset(&expected[SectorOffset(expected, 0, 1)], 0x90, kSector);
  EXPECT_EQ(a_.bytes(), expected);
}

TEST_F(ImageFiles, TheFileNameGoesToTheSystemUnchanged) {
  std::string name = std::string("/tmp/vorn disk \xC3\xA9\xE9 #1 ") + std::to_string(getpid()) + ".dsk";
  ASSERT_TRUE(WriteFileBytes(name, a_bytes_));
  vorn_InsertDisk(name.c_str(), 0);
  EXPECT_EQ(vorn_DiskInserted(0), 1u);
  vorn_Shutdown();
  unlink(name.c_str());
}

// ---- the reset that ends every insert and eject -------------------------------

struct DiskCall {
  const char* name;
  std::function<void(ImageFiles&)> call;
};

void PrintTo(const DiskCall& c, std::ostream* os) { *os << c.name; }

class ResetAfter : public ImageFiles, public ::testing::WithParamInterface<DiskCall> {
 public:
  TempImage c_{NumberedDisk(40, 0x81)};
  const char* a() const { return a_.path(); }

  // Motor on, a seek of drive 1 waiting to be reported, a reply offered.
  static void Prime() {
    vorn_SetMotorState(0x08);
    SeekOnly(0x01, 5);
    vorn_DataPortWrite(kCmdVersion);
    ASSERT_EQ(vorn_StatusPortRead(), kMsrReply);
  }
};

TEST_P(ResetAfter, EveryInsertAndEject) {
  vorn_InsertDisk(a_.path(), 0);
  vorn_InsertDisk(b_.path(), 1);
  SenseInterruptReply();
  Prime();
  GetParam().call(*this);
  EXPECT_EQ(vorn_StatusPortRead(), kMsrCommand);
  EXPECT_EQ(vorn_DataPortRead(), 0x80);  // the reply was dropped
  // The seek is no longer waiting, and both drives are back on cylinder 0.
  EXPECT_EQ(SenseInterruptReply().size(), 1u);
  EXPECT_EQ(SenseDriveStatusByte(0x01) & 0x10, 0x10);
  // The motor is off: no drive is ready until the host switches it on.
  EXPECT_EQ(ReadId(0x00)[0], 0x48);
  EXPECT_EQ(ReadId(0x01)[0], 0x49);
  vorn_SetMotorState(0x08);
  for (uint8_t us : {0, 1}) {
    Bytes id = ReadId(us);
    EXPECT_EQ(id[0], vorn_DiskInserted(us) ? us : 0x48 | us) << "drive " << int(us);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ResetAfter,
    ::testing::Values(
        DiskCall{"InsertIntoDrive0", [](ImageFiles& f) { vorn_InsertDisk(static_cast<ResetAfter&>(f).c_.path(), 0); }},
        DiskCall{"InsertMissingFile", [](ImageFiles&) { vorn_InsertDisk(kMissing, 0); }},
        DiskCall{"InsertTheOtherDrivesFile",
                 [](ImageFiles& f) { vorn_InsertDisk(static_cast<ResetAfter&>(f).a(), 1); }},
        DiskCall{"InsertWithDrive3", [](ImageFiles& f) { vorn_InsertDisk(static_cast<ResetAfter&>(f).c_.path(), 3); }},
        DiskCall{"EjectDrive0", [](ImageFiles&) { vorn_EjectDisk(0); }},
        DiskCall{"EjectDrive1", [](ImageFiles&) { vorn_EjectDisk(1); }},
        DiskCall{"EjectAnEmptyDrive",
                 [](ImageFiles&) {
                   vorn_EjectDisk(1);
                   ResetAfter::Prime();
                   vorn_EjectDisk(1);
                 }},
        DiskCall{"Shutdown", [](ImageFiles&) { vorn_Shutdown(); }}),
    [](const ::testing::TestParamInfo<DiskCall>& info) { return std::string(info.param.name); });

// ---- disk-change report -------------------------------------------------------

TEST_F(ImageFiles, OnlyASuccessfulInsertSetsTheDiskChangeReport) {
  TempImage empty(Bytes{});
  vorn_InsertDisk(kMissing, 0);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));
  vorn_InsertDisk(empty.path(), 0);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));
  // An unreported change survives an eject and a failed insert.
  vorn_InsertDisk(a_.path(), 0);
  vorn_EjectDisk(0);
  vorn_InsertDisk(kMissing, 0);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0xC0}));
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));
  // Two inserts before the report: one report.
  vorn_InsertDisk(a_.path(), 0);
  vorn_InsertDisk(b_.path(), 0);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0xC0}));
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));
  // The file held by drive 0 does not go into drive 1, and sets no report there.
  SeekAndSense(0x01, 0);
  vorn_InsertDisk(b_.path(), 1);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x81}));
}

// ---- read-only files ----------------------------------------------------------

// The host's session with a file it may only read, under both disk models
// (an extended image too is write-protected then). 0 when every check
// passed, else the number of the check that failed.
int ReadOnlySession(const char* path) {
  for (uint32_t model : {0u, 1u}) {
    vorn_SetDiskModel(model);
    size_t descriptors = OpenDescriptors().size();
    vorn_InsertDisk(path, 0);
    if (vorn_DiskInserted(0) != 1) return 1;
    // The disk holds its file and nothing more: a disk never written back
    // needs no place beside its file for a copy.
    if (OpenDescriptors().size() != descriptors + 1) return 7;
    vorn_SetMotorState(0x08);
    if (SenseDriveStatusByte(0x00) != 0x70) return 2;  // WP, RY, T0
    // A data-port read in the command phase: real-disk, ST3 as just reported.
    if (vorn_DataPortRead() != (model == 1 ? 0x70 : 0x80)) return 7;
    SeekAndSense(0, 3);
    Send(DataCommand(kCmdWriteData, 0x00, 3, 0, 4, 2, 4));
    if (vorn_StatusPortRead() != kMsrRefused) return 3;
    if (Receive(7) != Bytes{0x40, 0x02, 0x00, 3, 0, 4, 2}) return 4;
    ReadOutcome read = ReadOneSector(0x00, 3, 0, 4, 2);
    if (read.data != SectorBytes(SpecOf(3, 4), kSector)) return 5;
    vorn_EjectDisk(0);
    if (vorn_DiskInserted(0) != 0) return 6;
  }
  vorn_SetDiskModel(0);
  return 0;
}

class ReadOnlyFile : public ::testing::TestWithParam<bool> {};

// A standard and an extended image in a file that opens only for reading.
TEST_P(ReadOnlyFile, GivesAWriteProtectedDiskUnderBothModels) {
  DiskSpec layout = NumberedDisk(40, 1);
  layout.extended = GetParam();
  TempImage a(layout);
  const Bytes a_bytes = a.bytes();
  chmod(a.path(), 0444);
  int outcome = -1;
  if (geteuid() != 0) {
    outcome = ReadOnlySession(a.path());
  } else if (SetImmutable(a.path(), true) && !OpensForWriting(a.path())) {
    outcome = ReadOnlySession(a.path());
    SetImmutable(a.path(), false);
  } else {
    // No immutable attribute here: the session runs as an unprivileged user.
    SetImmutable(a.path(), false);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0 || OpensForWriting(a.path())) _exit(100);
      _exit(ReadOnlySession(a.path()));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
      GTEST_SKIP() << "neither an immutable file nor an unprivileged user can make a read-only file here";
    outcome = WEXITSTATUS(status);
  }
  chmod(a.path(), 0644);
  EXPECT_EQ(outcome, 0) << "check " << outcome << " of ReadOnlySession failed";
  EXPECT_EQ(a.bytes(), a_bytes);
}

INSTANTIATE_TEST_SUITE_P(Forms, ReadOnlyFile, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Extended" : "Standard");
                         });

}  // namespace
}  // namespace vorn_test
