// The baseline calls: the least work of each port's call shape, so that the
// benchmarks can tell the controller's own cost from the cost of a call into a
// shared library.
#include "baseline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {

uint8_t* block_start;
uint8_t* block_pointer;
uint16_t block_length;
uint16_t block_count;
uint8_t status_register;

void Advance() {
  ++block_pointer;
  if (--block_count == 0) {
    block_pointer = block_start;
    block_count = block_length;
  }
}

}  // namespace

extern "C" {

void vorn_baseline_Begin(uint8_t* bytes, uint32_t count, uint8_t status) {
  block_start = block_pointer = bytes;
  block_length = block_count = static_cast<uint16_t>(count);
  status_register = status;
}

uint8_t vorn_baseline_DataRead(void) {
  uint8_t value = *block_pointer;
  Advance();
  return value;
}

void vorn_baseline_DataWrite(uint32_t value) {
  *block_pointer = static_cast<uint8_t>(value);
  Advance();
}

uint8_t vorn_baseline_StatusRead(void) { return status_register; }

uint32_t vorn_baseline_LoadFile(const char* file_name) {
  int fd = open(file_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info;
  uint32_t done = 0;
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    uint32_t size = static_cast<uint32_t>(info.st_size);
    uint8_t* bytes = new (std::nothrow) uint8_t[size];
    while (bytes != nullptr && done < size) {
      ssize_t got = read(fd, bytes + done, size - done);
      if (got <= 0) break;
      done += static_cast<uint32_t>(got);
    }
    delete[] bytes;
  }
  close(fd);
  return done;
}

}  // extern "C"
