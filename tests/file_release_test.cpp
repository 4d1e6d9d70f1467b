// The files the library lets go of: an eject of an empty drive and an insert
// of no file leave every descriptor of the host alone, and a file the library
// refuses is closed and unlocked before the insert returns.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "host.h"
#include "process_probe.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

// An eject of a drive that is already empty, and inserts of no file, close
// nothing: the descriptors the host opened after the first eject (which take
// the numbers that eject freed) stay open and name the same files.
TEST(FileRelease, EmptyDrivesLeaveTheHostsDescriptorsAlone) {
  TempImage a(PlainDisk(40));
  TempImage b(PlainDisk(40));
  vorn_InsertDisk(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  ASSERT_EQ(vorn_DiskInserted(0) + vorn_DiskInserted(1), 2u);
  vorn_EjectDisk(0);
  vorn_EjectDisk(1);
  int host_a = open(a.path(), O_RDONLY | O_CLOEXEC);
  int host_b = open(b.path(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(host_a, 0);
  ASSERT_GE(host_b, 0);
  std::map<int, std::string> before = OpenDescriptors();
  vorn_EjectDisk(0);
  vorn_EjectDisk(1);
  vorn_InsertDisk(nullptr, 0);
  vorn_InsertDisk(nullptr, 1);
  vorn_Shutdown();
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(vorn_DiskInserted(0) + vorn_DiskInserted(1), 0u);
  close(host_a);
  close(host_b);
}

// A file that drive 0 holds does not go into drive 1, and the attempt leaves
// no descriptor open.
TEST(FileRelease, AFileHeldByTheOtherDriveIsRefusedWithoutADescriptorLeft) {
  TempImage a(PlainDisk(40));
  vorn_InsertDisk(a.path(), 0);
  std::map<int, std::string> before = OpenDescriptors();
  vorn_InsertDisk(a.path(), 1);
  EXPECT_EQ(vorn_DiskInserted(1), 0u);
  EXPECT_EQ(OpenDescriptors(), before);
  vorn_EjectDisk(0);
  EXPECT_TRUE(Lockable(a.path()));
}

// A file too short for a disk information block is refused, closed and
// unlocked at once.
TEST(FileRelease, AShortFileIsClosedAndUnlockedAtOnce) {
  TempImage shorter(Bytes(255, 0x4D));
  std::map<int, std::string> before = OpenDescriptors();
  vorn_InsertDisk(shorter.path(), 0);
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(Lockable(shorter.path()));
}

// A file of 4 GiB or more does not fit the library's 32-bit sizes: it is
// refused, also when its size modulo 2^32 would be a good image.
TEST(FileRelease, AFileOf4GibOrMoreIsRefused) {
  Bytes disk = BuildImage(PlainDisk(40));
  TempImage huge(disk);
  int fd = open(huge.path(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  bool grown = ftruncate(fd, static_cast<off_t>((1ull << 32) + disk.size())) == 0;
  close(fd);
  if (!grown) GTEST_SKIP() << "no room for a sparse file of 4 GiB here";
  std::map<int, std::string> before = OpenDescriptors();
  vorn_InsertDisk(huge.path(), 0);
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(Lockable(huge.path()));
}

// An extended image whose rebuild finds no memory is refused, closed and
// unlocked at once. Its table asks for 204 slots of 65280 bytes (some 13 MB);
// the file holds one block.
TEST(FileRelease, AnExtendedImageThatCannotBeRebuiltIsClosedAndUnlockedAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot be combined with AddressSanitizer's shadow memory";
#else
  Bytes image = BuildImage(PlainDisk(1, 1, 9, 2, true));
  image[0x30] = 102;
  image[0x31] = 2;
  for (uint32_t i = 0x34; i < 0x100; ++i) image[i] = 0xFF;
  image.resize(0x100 + 0xFF00, 0x00);
  TempImage large(image);
  int outcome = WithLittleMemory(6u << 20, [&] {
    std::map<int, std::string> before = OpenDescriptors();
    vorn_InsertDisk(large.path(), 0);
    if (vorn_DiskInserted(0) != 0) return 1;
    if (OpenDescriptors() != before) return 2;
    if (!Lockable(large.path())) return 3;
    return 0;
  });
  EXPECT_EQ(outcome, 0) << "check " << outcome << " failed";
#endif
}

}  // namespace
}  // namespace vorn_test
