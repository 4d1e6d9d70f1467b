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

// A timed host: one that gives the controller time (vorn_AdvanceTime). The
// helpers below then wait in time where the controller holds a byte back (RQM
// clear): a byte's time (32 us) at each status read that shows the wait, up
// to two seconds, so that each byte is taken before the next arrives.
inline bool& TimedHost() {
  static bool timed = false;
  return timed;
}
inline void BeginTimedHost() {
  vorn_AdvanceTime(0);
  TimedHost() = true;
}

// One step of a timed host's wait; false when there is nothing to wait for
// (or the wait has gone on too long, or the host is untimed).
inline bool WaitInTime(uint8_t msr, uint64_t& waited) {
  if (!TimedHost() || (msr & 0x80) || waited > 2'000'000) return false;
  vorn_AdvanceTime(32);
  waited += 32;
  return true;
}

// A status read; a timed host reads until RQM shows (one read when untimed).
inline uint8_t AwaitStatus() {
  uint64_t waited = 0;
  uint8_t msr = vorn_StatusPortRead();
  while (WaitInTime(msr, waited)) msr = vorn_StatusPortRead();
  return msr;
}

// Reads n bytes from the data port (a timed host first waits for each).
inline std::vector<uint8_t> Receive(size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) {
    if (TimedHost()) AwaitStatus();
    out.push_back(vorn_DataPortRead());
  }
  return out;
}

// Reads bytes while the controller offers them (RQM and DIO set), at most
// `limit`; status reads of CB without RQM (a read's search under way) are
// waited through, as a polling host does (in time, for a timed host).
inline std::vector<uint8_t> ReceiveAll(size_t limit = 70000) {
  std::vector<uint8_t> out;
  for (int waits = 0; out.size() < limit;) {
    uint8_t msr = AwaitStatus();
    if ((msr & 0xC0) == 0xC0) {
      out.push_back(vorn_DataPortRead());
    } else if ((msr & 0x90) != 0x10 || ++waits > 100000) {
      break;
    }
  }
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
  explicit TempImage(const DiskSpec& layout) : TempImage(BuildImage(layout)) {}
  ~TempImage() { unlink(path_.c_str()); }
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;
  const char* path() const { return path_.c_str(); }
  std::vector<uint8_t> bytes() const { return ReadFileBytes(path_); }

 private:
  std::string path_;
};

// ---- data commands, as a host issues them ---------------------------------

constexpr uint8_t kCmdReadTrack = 0x02;
constexpr uint8_t kCmdWriteData = 0x05;
constexpr uint8_t kCmdReadData = 0x06;
constexpr uint8_t kCmdRecalibrate = 0x07;
constexpr uint8_t kCmdSenseInterrupt = 0x08;
constexpr uint8_t kCmdWriteDeleted = 0x09;
constexpr uint8_t kCmdReadId = 0x0A;
constexpr uint8_t kCmdReadDeleted = 0x0C;
constexpr uint8_t kCmdSeek = 0x0F;
constexpr uint8_t kSkipFlag = 0x20;  // SK bit of a read's command byte

// The nine bytes of a read or write command: command byte, HD/US, C, H, R, N,
// EOT, GPL, DTL.
inline std::vector<uint8_t> DataCommand(uint8_t code, uint8_t hd_us, uint8_t c, uint8_t h, uint8_t r,
                                        uint8_t n, uint8_t eot, uint8_t gpl = 0x2A, uint8_t dtl = 0xFF) {
  return {code, hd_us, c, h, r, n, eot, gpl, dtl};
}

// Inserts an image into a drive and switches the motor on (every insert
// leaves it off).
inline void InsertAndSpin(const char* path, uint32_t drive) {
  vorn_InsertDisk(path, drive);
  vorn_SetMotorState(0x08);
}

// SEEK, then SENSE INTERRUPT STATUS to take its report (which also arms the
// READ ID resets); returns the sense reply.
inline std::vector<uint8_t> SeekAndSense(uint8_t drive, uint8_t cylinder) {
  Send({kCmdSeek, drive, cylinder});
  vorn_DataPortWrite(kCmdSenseInterrupt);
  return ReceiveAll(2);
}

// SEEK without sensing it: only the drive's cylinder and rotational position change.
inline void SeekOnly(uint8_t drive, uint8_t cylinder) { Send({kCmdSeek, drive, cylinder}); }

// READ ID on the given HD/US byte; returns the seven result bytes.
inline std::vector<uint8_t> ReadId(uint8_t hd_us) {
  Send({kCmdReadId, hd_us});
  return Receive(7);
}

// Offset in a standard image of the block of track (c, h).
inline uint32_t TrackOffset(const std::vector<uint8_t>& image, uint8_t c, uint8_t h = 0) {
  uint32_t size = image[0x32] | (image[0x33] << 8);
  uint32_t index = image[0x31] == 2 ? 2u * c + h : c;
  return 0x100 + index * size;
}

// Changes one byte of a file behind the library's back: an image that is
// written back at eject puts its own byte there again, one that is not leaves it.
inline void PokeFile(const std::string& path, uint32_t offset, uint8_t value) {
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  if (offset < bytes.size()) bytes[offset] = value;
  WriteFileBytes(path, bytes);
}

}  // namespace vorn_test
