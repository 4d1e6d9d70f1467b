// A host session for the tests: port accesses through the exports, the way an
// emulator drives the controller, plus temporary image files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture/dsk_builder.h"
#include "vorn/vorn.h"

namespace vorn_test {

constexpr uint8_t kMsrCommand = 0x80;  // RQM
constexpr uint8_t kMsrReply = 0xD0;    // RQM DIO CB
constexpr uint8_t kMsrRefused = 0xC0;  // RQM DIO
constexpr uint8_t kMsrReadData = 0xF0; // RQM DIO EXM CB
constexpr uint8_t kMsrWriteData = 0xB0;// RQM EXM CB

// Writes the bytes of a command (command byte and parameters).
inline void Send(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) vorn_DataPortWrite(b);
}

// Reads n bytes from the data port.
inline std::vector<uint8_t> Receive(size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(vorn_DataPortRead());
  return out;
}

// Reads bytes while the controller offers them (RQM and DIO set), at most `limit`.
inline std::vector<uint8_t> ReceiveAll(size_t limit = 70000) {
  std::vector<uint8_t> out;
  while (out.size() < limit && (vorn_StatusPortRead() & 0xC0) == 0xC0) out.push_back(vorn_DataPortRead());
  return out;
}

// A temporary file that is removed again when the test ends.
class TempImage {
 public:
  explicit TempImage(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/vorn-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    WriteFileBytes(path_, bytes);
  }
  explicit TempImage(const DiskSpec& spec) : TempImage(BuildImage(spec)) {}
  ~TempImage() { unlink(path_.c_str()); }
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;
  const char* path() const { return path_.c_str(); }
  std::vector<uint8_t> bytes() const { return ReadFileBytes(path_); }

 private:
  std::string path_;
};

}  // namespace vorn_test
