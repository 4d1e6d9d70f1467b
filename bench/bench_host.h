// The host side shared by the benchmark and the instruction-count driver:
// image files built by the fixture builder, inserted the way a host does.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>

#include "fixture/dsk_builder.h"
#include "vorn/vorn.h"

namespace vorn_bench {

// An image file that lives as long as the benchmark that uses it.
class ImageFile {
 public:
  explicit ImageFile(const vorn_test::DiskSpec& layout) {
    char name[] = "/tmp/vorn-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    vorn_test::WriteFileBytes(path_, vorn_test::BuildImage(layout));
  }
  ~ImageFile() { unlink(path_.c_str()); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Inserts the image into drive 0 and switches the motor on (every insert
// switches it off).
inline bool InsertReady(const ImageFile& image) {
  vorn_InsertDisk(image.path(), 0);
  vorn_SetMotorState(0x08);
  return vorn_DiskInserted(0) == 1;
}

// One extended track of `count` sectors of `length` bytes each, R = 1 up, N 2;
// weak sectors store DE and DD.
inline vorn_test::DiskSpec ExtendedTrack(int count, uint16_t length, bool weak = false) {
  vorn_test::DiskSpec disk;
  disk.extended = true;
  disk.tracks = 1;
  vorn_test::TrackSpec track;
  for (int k = 0; k < count; ++k) {
    vorn_test::SectorSpec s;
    s.r = static_cast<uint8_t>(k + 1);
    s.n = 2;
    s.data_length = length;
    if (weak) s.st1 = s.st2 = 0x20;
    track.sectors.push_back(s);
  }
  disk.track_list.push_back(track);
  return disk;
}

}  // namespace vorn_bench
