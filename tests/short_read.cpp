// A file that gives fewer bytes than its size says (it shrank while being
// read, or the device failed): the insert is refused, and the file is closed
// and unlocked before the insert returns. This program replaces pread, which
// the library's own calls resolve to as well, so that the read of an image
// can be cut short on purpose.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "host.h"
#include "process_probe.h"

namespace {

enum class Cut { kNone, kEndEarly, kFail };
Cut cut = Cut::kNone;

}  // namespace

// Reads as the system does, unless a cut is asked for: then at most half the
// bytes asked for at offset 0 and an end of file after them, or an I/O error.
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (cut == Cut::kFail) {
    errno = EIO;
    return -1;
  }
  if (cut == Cut::kEndEarly) {
    if (offset != 0) return 0;
    count /= 2;
  }
  return syscall(SYS_pread64, fd, buffer, count, offset);
}

namespace vorn_test {
namespace {

class ShortRead : public ::testing::TestWithParam<Cut> {};

TEST_P(ShortRead, RefusesTheFileAndLetsGoOfItAtOnce) {
  TempImage image(PlainDisk(40));
  std::map<int, std::string> before = OpenDescriptors();
  cut = GetParam();
  vorn_InsertDisk(image.path(), 0);
  cut = Cut::kNone;
  EXPECT_EQ(vorn_DiskInserted(0), 0u);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(Lockable(image.path()));
  // Read whole, the same file goes in.
  vorn_InsertDisk(image.path(), 0);
  EXPECT_EQ(vorn_DiskInserted(0), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ShortRead, ::testing::Values(Cut::kEndEarly, Cut::kFail),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                           return std::string(info.param == Cut::kFail ? "Error" : "EndOfFileEarly");
                         });

}  // namespace
}  // namespace vorn_test
