// Host sessions for the tests of the controller spine and the disk images:
// the housekeeping commands, whole read and write commands, and the bytes a
// file holds after the library has let go of it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace vorn_test {

constexpr uint8_t kCmdSpecify = 0x03;
constexpr uint8_t kCmdSenseDriveStatus = 0x04;
constexpr uint8_t kCmdVersion = 0x10;
constexpr uint8_t kCmdFormatTrack = 0x0D;

// SENSE INTERRUPT STATUS: its one or two reply bytes.
inline std::vector<uint8_t> SenseInterruptReply() {
  vorn_DataPortWrite(kCmdSenseInterrupt);
  return ReceiveAll(2);
}

// SENSE DRIVE STATUS for the given HD/US byte: ST3.
inline uint8_t SenseDriveStatusByte(uint8_t hd_us) {
  Send({kCmdSenseDriveStatus, hd_us});
  return vorn_DataPortRead();
}

// The one-byte reply of an invalid command: 0x80 over the low six bits of ST0.
inline uint8_t InvalidCommandReply(uint8_t code = 0x00) {
  vorn_DataPortWrite(code);
  return vorn_DataPortRead();
}

struct ReadOutcome {
  std::vector<uint8_t> data;    // the bytes offered before the result
  std::vector<uint8_t> result;  // the seven result bytes (fewer if the controller stopped offering)
};

// A read command from its command byte to its last result byte (at most
// `limit` bytes are taken).
inline ReadOutcome ReadToEnd(const std::vector<uint8_t>& command, size_t limit = 70000) {
  Send(command);
  std::vector<uint8_t> all = ReceiveAll(limit);
  ReadOutcome out;
  size_t split = all.size() >= 7 ? all.size() - 7 : 0;
  out.data.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(split));
  out.result.assign(all.begin() + static_cast<std::ptrdiff_t>(split), all.end());
  return out;
}

// READ DATA of the one sector (c, h, r, n) on drive/side `hd_us`.
inline ReadOutcome ReadOneSector(uint8_t hd_us, uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
  return ReadToEnd(DataCommand(kCmdReadData, hd_us, c, h, r, n, r));
}

struct WriteOutcome {
  size_t taken = 0;             // data bytes the controller took
  std::vector<uint8_t> result;  // the seven result bytes
};

// A write command from its command byte to its last result byte: the
// controller is given the bytes of `data` while it asks for them (zeros once
// they run out), at most `limit` bytes.
inline WriteOutcome WriteToEnd(const std::vector<uint8_t>& command, const std::vector<uint8_t>& data,
                               size_t limit = 70000) {
  Send(command);
  WriteOutcome out;
  while (out.taken < limit && AwaitStatus() == kMsrWriteData) {
    vorn_DataPortWrite(out.taken < data.size() ? data[out.taken] : 0x00);
    ++out.taken;
  }
  out.result = ReceiveAll(7);
  return out;
}

// WRITE DATA of the one sector (c, 0, r, n) on drive 0 side 0.
inline WriteOutcome WriteOneSector(uint8_t c, uint8_t r, uint8_t n, const std::vector<uint8_t>& data) {
  return WriteToEnd(DataCommand(kCmdWriteData, 0x00, c, 0x00, r, n, r), data);
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// What a sector of an extended image becomes once written under the
// real-disk model: the bytes written, as long as they are, no stored data
// error, the data mark of the command.
inline void Written(SectorSpec& s, const std::vector<uint8_t>& data, bool deleted) {
  s.data = data;
  s.data_length = static_cast<uint16_t>(data.size());
  s.st1 = static_cast<uint8_t>(s.st1 & ~0x20);
  s.st2 = static_cast<uint8_t>((s.st2 & ~0x60) | (deleted ? 0x40 : 0x00));
}

}  // namespace vorn_test
