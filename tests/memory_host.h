// A host of one controller instance for the tests of disks from memory and
// of flushes: the port accesses through the instance calls, a session that
// records every byte the controller answers (status reads included), and the
// image a drive hands back.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host.h"

namespace vorn_test {

struct FdcDeleter {
  void operator()(vorn_fdc* fdc) const { vorn_fdc_destroy(fdc); }
};
using OwnedFdc = std::unique_ptr<vorn_fdc, FdcDeleter>;

inline OwnedFdc NewFdc() { return OwnedFdc(vorn_fdc_create()); }

// The image the drive hands back, asked for as a host does: its size first.
inline std::vector<uint8_t> HandedBack(vorn_fdc* fdc, uint32_t drive) {
  size_t size = vorn_fdc_disk_image(fdc, drive, nullptr, 0);
  std::vector<uint8_t> out(size);
  if (size != 0 && vorn_fdc_disk_image(fdc, drive, out.data(), size) != size) out.clear();
  return out;
}

inline uint32_t InsertBytes(vorn_fdc* fdc, uint32_t drive, const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
  return vorn_fdc_insert_image(fdc, drive, bytes.data(), bytes.size(), flags);
}

// A write command on the controller, given bytes while it asks for them; its
// result bytes (seven, or fewer when it stopped offering them).
inline std::vector<uint8_t> WriteResult(vorn_fdc* fdc, const std::vector<uint8_t>& command, uint8_t seed) {
  for (uint8_t b : command) vorn_fdc_data_write(fdc, b);
  for (size_t n = 0; n < 70000 && vorn_fdc_status_read(fdc) == kMsrWriteData; ++n)
    vorn_fdc_data_write(fdc, static_cast<uint8_t>(seed + n * 13 + (n >> 7)));
  std::vector<uint8_t> result;
  for (int waits = 0; result.size() < 7;) {
    uint8_t msr = vorn_fdc_status_read(fdc);
    if ((msr & 0xC0) == 0xC0) {
      result.push_back(vorn_fdc_data_read(fdc));
    } else if ((msr & 0x90) != 0x10 || ++waits > 100000) {
      break;
    }
  }
  return result;
}

// Drives one controller and keeps everything it answers, in order.
class Recorder {
 public:
  explicit Recorder(vorn_fdc* fdc) : fdc_(fdc) {}

  const std::vector<uint8_t>& answers() const { return answers_; }

  // Writes the bytes, reading the MSR after each.
  void Out(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      vorn_fdc_data_write(fdc_, b);
      answers_.push_back(vorn_fdc_status_read(fdc_));
    }
  }
  // Takes bytes while the controller offers them (RQM and DIO), at most
  // `limit`, polling on while a real-disk read searches (CB alone).
  void InAll(size_t limit = 70000) {
    for (size_t n = 0, waits = 0; n < limit; ++n) {
      uint8_t msr = vorn_fdc_status_read(fdc_);
      answers_.push_back(msr);
      if ((msr & 0xC0) == 0xC0) {
        answers_.push_back(vorn_fdc_data_read(fdc_));
      } else if ((msr & 0x90) != 0x10 || ++waits > 100000) {
        return;
      }
    }
  }
  // Gives bytes while the controller asks for them (MSR 0xB0), at most `limit`.
  void GiveAll(uint8_t seed, size_t limit = 70000) {
    for (size_t n = 0; n < limit; ++n) {
      uint8_t msr = vorn_fdc_status_read(fdc_);
      answers_.push_back(msr);
      if (msr != kMsrWriteData) return;
      vorn_fdc_data_write(fdc_, static_cast<uint8_t>(seed + n * 13 + (n >> 7)));
    }
  }
  void Command(const std::vector<uint8_t>& bytes) {
    Out(bytes);
    InAll();
  }
  void Write(const std::vector<uint8_t>& command, uint8_t seed) {
    Out(command);
    GiveAll(seed);
    InAll();
  }

 private:
  vorn_fdc* fdc_;
  std::vector<uint8_t> answers_;
};

// A session over the whole disk in drive 0 under `model`: on each cylinder to
// one past `cylinders`, each side, SEEK and SENSE INTERRUPT STATUS, SENSE DRIVE
// STATUS, READ IDs, READ TRACK, a multi-sector READ DATA and READ DELETED DATA
// from R 1 and from R 0xC1, two reads of R 2 (weak sectors), a WRITE DATA of
// R 3 and a WRITE DELETED DATA of R 4, then the same reads again; a FORMAT
// TRACK of cylinder 1 (carried out under the real-disk model only) and reads
// of it. Every command is sent whatever the disk holds: a disk that refuses
// or lacks it answers so.
inline std::vector<uint8_t> WholeDiskSession(vorn_fdc* fdc, uint32_t model, uint8_t cylinders) {
  Recorder r(fdc);
  vorn_fdc_set_disk_model(fdc, model);
  vorn_fdc_set_motor_state(fdc, 0x08);
  auto reads = [&](uint8_t hd, uint8_t c, uint8_t h) {
    r.Command({kCmdReadTrack, hd, c, h, 1, 2, 9, 0x2A, 0xFF});
    r.Command(DataCommand(kCmdReadData, hd, c, h, 1, 2, 9));
    r.Command(DataCommand(kCmdReadDeleted, hd, c, h, 1, 2, 9));
    r.Command(DataCommand(kCmdReadData, hd, c, h, 0xC1, 2, 0xC9));
    r.Command(DataCommand(kCmdReadData, hd, c, h, 2, 2, 2));
    r.Command(DataCommand(kCmdReadData, hd, c, h, 2, 2, 2));
  };
  for (uint8_t c = 0; c <= cylinders; ++c) {
    for (uint8_t h = 0; h < 2; ++h) {
      uint8_t hd = static_cast<uint8_t>(h << 2);
      r.Command({kCmdSeek, hd, c});
      r.Command({kCmdSenseInterrupt});
      r.Command({0x04, hd});
      for (int k = 0; k < 10; ++k) r.Command({kCmdReadId, hd});
      reads(hd, c, h);
      r.Write(DataCommand(kCmdWriteData, hd, c, h, 3, 2, 3), static_cast<uint8_t>(c * 2 + h));
      r.Write(DataCommand(kCmdWriteDeleted, hd, c, h, 4, 2, 4), static_cast<uint8_t>(0x80 + c));
      reads(hd, c, h);
    }
  }
  r.Command({kCmdSeek, 0x00, 1});
  r.Command({kCmdSenseInterrupt});
  r.Out({0x4D, 0x00, 2, 9, 0x2A, 0xE5});
  for (uint8_t k = 0; k < 9; ++k) r.Out({1, 0, static_cast<uint8_t>(0x41 + k), 2});
  r.InAll();
  for (int k = 0; k < 10; ++k) r.Command({kCmdReadId, 0x00});
  r.Command(DataCommand(kCmdReadData, 0x00, 1, 0, 0x41, 2, 0x49));
  return r.answers();
}

}  // namespace vorn_test
