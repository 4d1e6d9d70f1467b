// Disks from the host's memory (vorn_fdc_insert_image): the same checks and
// refusals as a file, the same answers as the same bytes from a file under
// both models, the image handed back (vorn_fdc_disk_image) byte for byte what
// the write-back writes into the file, and the dirty flag a host polls.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "memory_host.h"
#include "process_probe.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- the disks -------------------------------------------------------------

// Three cylinders on two sides of nine 512-byte sectors.
Bytes StandardDisk() { return BuildImage(PlainDisk(3, 2, 9, 2)); }

// What protected originals hold: on cylinder 0 a weak sector storing three
// copies, a deleted one, one stored with gap bytes, an 8 KB sector; cylinder 1
// plain; cylinder 2 absent; bytes after the last block.
DiskSpec ProtectedLayout() {
  DiskSpec d = PlainDisk(3, 1, 9, 2, /*extended=*/true);
  TrackSpec& odd = d.track_list[0];
  odd.sectors[1] = StoredWeakCopies(0, 0, 2, 2, 3);
  odd.sectors[3].st2 = 0x40;
  odd.sectors[4].data_length = 558;
  odd.sectors[8] = MakeSector(0, 0, 9, 6, 0x20, 0x20);
  odd.sectors[8].data_length = 6144;
  d.track_list[2].absent = true;
  d.trailing = {'t', 'a', 'i', 'l'};
  return d;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

struct Disk {
  const char* name;
  std::function<Bytes()> bytes;
};
void PrintTo(const Disk& d, std::ostream* os) { *os << d.name; }

const Disk kDisks[] = {
    {"Standard", StandardDisk},
    {"Extended", [] { return BuildImage(ProtectedLayout()); }},
    // Blocks, lists and sectors that run past the end of the bytes.
    {"StandardCutShort", [] { return Cut(StandardDisk(), 0x100 + 4864 + 1000); }},
    {"ExtendedCutShort", [] { return Cut(BuildImage(ProtectedLayout()), 0x100 + 0x300 + 5000); }},
    // A track size larger than every block: each track runs into the next.
    {"StandardOversizedTracks",
     [] {
       DiskSpec d = PlainDisk(3, 1, 9, 2);
       d.track_size = 0x2000;
       return BuildImage(d);
     }},
    {"DiskInformationOnly", [] { return Cut(StandardDisk(), 0x100); }},
};

// ---- read-only files -------------------------------------------------------

// A file this process can only read, for as long as it lives: mode 0444, and
// for root the immutable attribute where the file system has it.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const Bytes& bytes) : image_(bytes) {
    chmod(image_.path(), 0444);
    if (OpensForWriting(image_.path())) immutable_ = SetImmutable(image_.path(), true);
  }
  ~ReadOnlyFile() {
    if (immutable_) SetImmutable(image_.path(), false);
    chmod(image_.path(), 0644);
  }
  bool read_only() const { return !OpensForWriting(image_.path()); }
  const char* path() const { return image_.path(); }

 private:
  TempImage image_;
  bool immutable_ = false;
};

// ---- the same answers ------------------------------------------------------

struct Session {
  Bytes answers, image, state;
};

// The whole-disk session on a controller whose drive 0 holds the disk, then
// the image it hands back and its save state.
Session RunSession(vorn_fdc* fdc, uint32_t model) {
  Session s;
  s.answers = WholeDiskSession(fdc, model, 3);
  s.image = HandedBack(fdc, 0);
  s.state.resize(vorn_fdc_save_state(fdc, nullptr, 0));
  vorn_fdc_save_state(fdc, s.state.data(), static_cast<uint32_t>(s.state.size()));
  return s;
}

class FromMemory : public ::testing::TestWithParam<std::tuple<Disk, uint32_t>> {};

// The same bytes from a file and from memory, each in a controller of its
// own: every answer, the image handed back and the save state are the same;
// the file the eject writes back is the image handed back, from either.
TEST_P(FromMemory, AnswersAsTheSameBytesFromAFileAndHandsBackWhatTheWriteBackWrites) {
  const auto& [disk, model] = GetParam();
  const Bytes bytes = disk.bytes();
  TempImage file(bytes);
  OwnedFdc from_file = NewFdc(), from_memory = NewFdc();
  vorn_fdc_insert_disk(from_file.get(), file.path(), 0);
  ASSERT_EQ(vorn_fdc_disk_inserted(from_file.get(), 0), 1u);
  {
    // The host's buffer is gone after the insert: the controller keeps a copy.
    Bytes host = bytes;
    ASSERT_EQ(InsertBytes(from_memory.get(), 0, host), 1u);
    std::fill(host.begin(), host.end(), 0xFF);
  }
  EXPECT_EQ(vorn_fdc_disk_dirty(from_memory.get(), 0), 0u);
  EXPECT_EQ(HandedBack(from_memory.get(), 0), bytes) << "an unchanged disk hands back the bytes as inserted";

  const Session a = RunSession(from_file.get(), model), b = RunSession(from_memory.get(), model);
  EXPECT_TRUE(a.answers == b.answers) << "the controllers answered differently";
  EXPECT_TRUE(a.image == b.image) << "the images handed back differ";
  EXPECT_TRUE(a.state == b.state) << "the save states differ";
  EXPECT_EQ(vorn_fdc_disk_dirty(from_memory.get(), 0), 0u) << "handing the image back is a memory disk's write-back";

  vorn_fdc_eject_disk(from_file.get(), 0);
  EXPECT_TRUE(file.bytes() == a.image) << "the file differs from the image handed back before the eject";
  vorn_fdc_eject_disk(from_memory.get(), 0);
  EXPECT_EQ(vorn_fdc_disk_image(from_memory.get(), 0, nullptr, 0), 0u);
}

// The read-only flag gives the disk a file that opens only for reading gives.
TEST_P(FromMemory, ReadOnlyAnswersAsAFileThatOpensOnlyForReading) {
  const auto& [disk, model] = GetParam();
  const Bytes bytes = disk.bytes();
  ReadOnlyFile file(bytes);
  if (!file.read_only()) GTEST_SKIP() << "no file here can be made read-only for this process";
  OwnedFdc from_file = NewFdc(), from_memory = NewFdc();
  vorn_fdc_insert_disk(from_file.get(), file.path(), 0);
  ASSERT_EQ(vorn_fdc_disk_inserted(from_file.get(), 0), 1u);
  ASSERT_EQ(InsertBytes(from_memory.get(), 0, bytes, VORN_IMAGE_READ_ONLY), 1u);
  const Session a = RunSession(from_file.get(), model), b = RunSession(from_memory.get(), model);
  EXPECT_TRUE(a.answers == b.answers) << "the controllers answered differently";
  EXPECT_TRUE(a.state == b.state) << "the save states differ";
  EXPECT_EQ(b.image, bytes) << "a read-only disk hands back the bytes as inserted";
  EXPECT_EQ(a.image, bytes);
  EXPECT_EQ(vorn_fdc_disk_dirty(from_memory.get(), 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Disks, FromMemory, ::testing::Combine(::testing::ValuesIn(kDisks), ::testing::Values(0u, 1u)),
                         [](const ::testing::TestParamInfo<std::tuple<Disk, uint32_t>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Real" : "Classic");
                         });

// ---- refusals --------------------------------------------------------------

struct Refusal {
  const char* name;
  bool null_bytes;
  size_t size;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedImage : public ::testing::TestWithParam<Refusal> {};

// As an insert of a file that is missing or too short: the disk that was in
// the drive is ejected (written back), and the drive stays empty.
TEST_P(RefusedImage, LeavesTheDriveEmptyAfterEjectingWhatWasIn) {
  const Refusal& r = GetParam();
  TempImage earlier(StandardDisk());
  const Bytes bytes = StandardDisk();
  OwnedFdc fdc = NewFdc();
  vorn_fdc_insert_disk(fdc.get(), earlier.path(), 0);
  vorn_fdc_set_motor_state(fdc.get(), 0x08);
  WriteResult(fdc.get(), DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 2, 1), 0x11);
  ASSERT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), 1u);
  const Bytes written = HandedBack(fdc.get(), 0);
  EXPECT_EQ(vorn_fdc_insert_image(fdc.get(), 0, r.null_bytes ? nullptr : bytes.data(), r.size, 0), 0u);
  EXPECT_EQ(vorn_fdc_disk_inserted(fdc.get(), 0), 0u);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), 0u);
  EXPECT_EQ(vorn_fdc_disk_image(fdc.get(), 0, nullptr, 0), 0u);
  EXPECT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_DONE);
  EXPECT_EQ(earlier.bytes(), written) << "the disk that was in was not written back";
  EXPECT_EQ(vorn_fdc_status_read(fdc.get()), kMsrCommand) << "an insert resets the controller";
  // Over a disk from memory too.
  ASSERT_EQ(InsertBytes(fdc.get(), 1, bytes), 1u);
  EXPECT_EQ(vorn_fdc_insert_image(fdc.get(), 1, r.null_bytes ? nullptr : bytes.data(), r.size, 0), 0u);
  EXPECT_EQ(vorn_fdc_disk_inserted(fdc.get(), 1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bytes, RefusedImage,
                         ::testing::Values(Refusal{"NoBuffer", true, 4096}, Refusal{"NoBytes", false, 0},
                                           Refusal{"ShorterThanTheDiskInformationBlock", false, 255}),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// No memory for the copy of the bytes, or for a writable extended image's
// room to grow: refused as a file is, the drive empty (a child process with
// little address space left; the host's buffer is allocated before).
TEST(RefusedImage, ForWantOfMemoryAsAFileIs) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with AddressSanitizer's shadow memory";
#else
  DiskSpec huge = PlainDisk(40, 1);
  huge.trailing.resize(16u << 20, 0xE5);
  const Bytes large = BuildImage(huge);
  const Bytes many_tracks = BuildImage(PlainDisk(102, 2, 9, 2, /*extended=*/true));  // 204 slots of 33024 bytes to grow into
  int outcome = WithLittleMemory(6u << 20, [&] {
    OwnedFdc fdc = NewFdc();
    if (!fdc) return 1;
    if (InsertBytes(fdc.get(), 0, large) != 0 || vorn_fdc_disk_inserted(fdc.get(), 0) != 0) return 2;
    if (InsertBytes(fdc.get(), 0, many_tracks) != 0 || vorn_fdc_disk_inserted(fdc.get(), 0) != 0) return 3;
    if (vorn_fdc_status_read(fdc.get()) != kMsrCommand) return 4;
    // Read-only it needs no room to grow, and goes in.
    if (InsertBytes(fdc.get(), 0, many_tracks, VORN_IMAGE_READ_ONLY) != 1) return 5;
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "check " << outcome << " failed";
#endif
}

// ---- what the host sees of a disk from memory ------------------------------

// A buffer too small is left alone, one large enough takes exactly the image.
TEST(HandedBackImage, IsWrittenOnlyIntoABufferLargeEnough) {
  const Bytes bytes = StandardDisk();
  OwnedFdc fdc = NewFdc();
  ASSERT_EQ(InsertBytes(fdc.get(), 0, bytes), 1u);
  Bytes small(bytes.size() - 1, 0x5A);
  EXPECT_EQ(vorn_fdc_disk_image(fdc.get(), 0, small.data(), small.size()), bytes.size());
  EXPECT_EQ(small, Bytes(bytes.size() - 1, 0x5A));
  Bytes large(bytes.size() + 16, 0x5A);
  EXPECT_EQ(vorn_fdc_disk_image(fdc.get(), 0, large.data(), large.size()), bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), large.begin()));
  EXPECT_EQ(Bytes(large.begin() + static_cast<std::ptrdiff_t>(bytes.size()), large.end()), Bytes(16, 0x5A));
}

struct Writability {
  const char* name;
  bool extended;
  uint32_t flags, model;
  bool writable;
};
void PrintTo(const Writability& w, std::ostream* os) { *os << w.name; }

class MemoryDisk : public ::testing::TestWithParam<Writability> {};

// Writable as a file that opens for writing (an extended image under the
// real-disk model only), unless read-only; dirty from the first write until
// the host takes the image back; a flush has no file to write.
TEST_P(MemoryDisk, TakesWritesAsAFileWouldAndIsDirtyUntilHandedBack) {
  const Writability& w = GetParam();
  DiskSpec layout = PlainDisk(2, 1, 9, 2, w.extended);
  const Bytes bytes = BuildImage(layout);
  OwnedFdc fdc = NewFdc();
  ASSERT_EQ(InsertBytes(fdc.get(), 0, bytes, w.flags), 1u);
  vorn_fdc_set_disk_model(fdc.get(), w.model);
  vorn_fdc_set_motor_state(fdc.get(), 0x08);
  Recorder sense(fdc.get());
  sense.Out({0x04, 0x00});
  EXPECT_EQ(vorn_fdc_data_read(fdc.get()), w.writable ? 0x30 : 0x70) << "ST3: RY, T0, WP when protected";
  const Bytes result = WriteResult(fdc.get(), DataCommand(kCmdWriteData, 0x00, 0, 0, 5, 2, 5), 0x21);
  // Written: IC 00, or under the real-disk model IC 01 with EN (the write reached EOT).
  const Bytes taken = {static_cast<uint8_t>(w.model ? 0x40 : 0x00), static_cast<uint8_t>(w.model ? 0x80 : 0x00), 0x00,
                       0, 0, 5, 2};
  const Bytes refused = {0x40, 0x02, 0x00, 0, 0, 5, 2};
  EXPECT_EQ(result, w.writable ? taken : refused);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), w.writable ? 1u : 0u);
  EXPECT_EQ(vorn_fdc_flush_disk(fdc.get(), 0), VORN_FLUSH_NO_FILE);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), w.writable ? 1u : 0u) << "a flush does not take a memory disk's changes";
  const Bytes back = HandedBack(fdc.get(), 0);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), 0u);
  EXPECT_EQ(back == bytes, !w.writable);
  EXPECT_EQ(HandedBack(fdc.get(), 0), back) << "the image handed back again is the same";
  // The image handed back, inserted again, reads the sector as written.
  OwnedFdc again = NewFdc();
  ASSERT_EQ(InsertBytes(again.get(), 0, back), 1u);
  vorn_fdc_set_disk_model(again.get(), w.model);
  vorn_fdc_set_motor_state(again.get(), 0x08);
  Recorder read(again.get());
  read.Command(DataCommand(kCmdReadData, 0x00, 0, 0, 5, 2, 5));
  Recorder reread(fdc.get());
  reread.Command(DataCommand(kCmdReadData, 0x00, 0, 0, 5, 2, 5));
  EXPECT_EQ(read.answers(), reread.answers());
  // A write after the hand-back makes it dirty again.
  WriteResult(fdc.get(), DataCommand(kCmdWriteData, 0x00, 0, 0, 6, 2, 6), 0x31);
  EXPECT_EQ(vorn_fdc_disk_dirty(fdc.get(), 0), w.writable ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MemoryDisk,
    ::testing::Values(Writability{"Standard", false, 0, 0, true}, Writability{"StandardReal", false, 0, 1, true},
                      Writability{"StandardReadOnly", false, VORN_IMAGE_READ_ONLY, 1, false},
                      Writability{"ExtendedClassic", true, 0, 0, false}, Writability{"ExtendedReal", true, 0, 1, true},
                      Writability{"ExtendedReadOnly", true, VORN_IMAGE_READ_ONLY, 1, false}),
    [](const ::testing::TestParamInfo<Writability>& info) { return info.param.name; });

}  // namespace
}  // namespace vorn_test
