// Random host sessions that can run on the default controller (through the
// exports) or on a controller of the instance API: the same seed makes the
// same calls either way, and the session records every answer it got and the
// image files its disks left, so that runs can be compared byte for byte.
//
// A session holds two disks of its own, in temporary files: drive 0 a
// standard image, drive 1 a writable extended one with weak sectors, a
// deleted sector, a stored data error and sectors of several sizes. Its calls
// are commands with random parameters and the host's polling loop around
// them (now and then polling long enough to overrun), seeks, senses, motor,
// model and weak-byte choices, resets, save states loaded back later, and
// ejects with the same disk put back in. One seed in three gives time: from
// its first step of time on, the real-disk commands follow it, and the host
// gives the time of a byte (and now and then more) with each poll. No call depends on anything outside
// the session and its controller, so sessions can run side by side in threads.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture/dsk_builder.h"
#include "vorn/vorn.h"

namespace vorn_test {

// The host calls of one controller: the exports' default one when fdc is
// null, else the instance.
class Controller {
 public:
  explicit Controller(vorn_fdc* fdc) : fdc_(fdc) {}

  uint8_t Status() { return fdc_ ? vorn_fdc_status_read(fdc_) : vorn_StatusPortRead(); }
  uint8_t Read() { return fdc_ ? vorn_fdc_data_read(fdc_) : vorn_DataPortRead(); }
  void Write(uint8_t value) { fdc_ ? vorn_fdc_data_write(fdc_, value) : vorn_DataPortWrite(value); }
  void Initialise() { fdc_ ? vorn_fdc_initialise(fdc_) : vorn_Initialise(); }
  void Motor(uint32_t value) { fdc_ ? vorn_fdc_set_motor_state(fdc_, value) : vorn_SetMotorState(value); }
  void Model(uint32_t value) { fdc_ ? vorn_fdc_set_disk_model(fdc_, value) : vorn_SetDiskModel(value); }
  void Random(uint32_t value) { fdc_ ? vorn_fdc_set_random_method(fdc_, value) : vorn_SetRandomMethod(value); }
  void Insert(const char* path, uint32_t drive) {
    fdc_ ? vorn_fdc_insert_disk(fdc_, path, drive) : vorn_InsertDisk(path, drive);
  }
  void Eject(uint32_t drive) { fdc_ ? vorn_fdc_eject_disk(fdc_, drive) : vorn_EjectDisk(drive); }
  uint32_t Inserted(uint32_t drive) { return fdc_ ? vorn_fdc_disk_inserted(fdc_, drive) : vorn_DiskInserted(drive); }
  void Shutdown() { fdc_ ? vorn_fdc_shutdown(fdc_) : vorn_Shutdown(); }
  uint32_t Save(void* buffer, uint32_t size) {
    return fdc_ ? vorn_fdc_save_state(fdc_, buffer, size) : vorn_SaveState(buffer, size);
  }
  uint32_t Load(const void* buffer, uint32_t size) {
    return fdc_ ? vorn_fdc_load_state(fdc_, buffer, size) : vorn_LoadState(buffer, size);
  }
  void Advance(uint32_t microseconds) {
    fdc_ ? vorn_fdc_advance_time(fdc_, microseconds) : vorn_AdvanceTime(microseconds);
  }

 private:
  vorn_fdc* fdc_;
};

// A small generator of its own (xorshift), so that a seed gives the same
// session on every platform and in every thread.
class SessionRandom {
 public:
  explicit SessionRandom(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
  uint8_t Byte() { return static_cast<uint8_t>(Next() >> 8); }

 private:
  uint32_t state_;
};

// Drive 1's disk: a writable extended image with what protected disks hold.
inline DiskSpec SessionExtendedDisk() {
  DiskSpec disk = PlainDisk(6, 1, 9, 2, true);
  TrackSpec& mixed = disk.track_list[1];
  mixed.sectors[2].n = 1;
  mixed.sectors[3].n = 3;
  mixed.sectors[4].st2 = 0x40;  // deleted data
  mixed.sectors[5].st1 = 0x20;  // a stored data error
  mixed.sectors[5].st2 = 0x20;
  disk.track_list[2].sectors[1] = StoredWeakCopies(2, 0, 2, 2, 3);
  disk.track_list[3].sectors[0].h = 1;  // an ID of the other side: weak
  return disk;
}

// What a session saw: every byte the controller answered and the values its
// other calls returned, then the bytes of each image file once the session
// has shut the controller down.
struct SessionRecord {
  std::vector<uint8_t> answers;
  uint32_t activity = 0;  // calls of the activity routine
  std::vector<uint8_t> files[2];
};

class HostSession {
 public:
  // The session's image files, `tag` keeping them apart from other sessions'.
  HostSession(uint32_t seed, const std::string& tag) : random_(seed), timed_(seed % 3 == 0) {
    const std::vector<uint8_t> images[2] = {BuildImage(PlainDisk(8, 1, 9, 2)), BuildImage(SessionExtendedDisk())};
    for (uint32_t d = 0; d < 2; ++d) {
      paths_[d] = "/tmp/vorn-session-" + std::to_string(getpid()) + "-" + tag + "-" + std::to_string(d) + ".dsk";
      WriteFileBytes(paths_[d], images[d]);
    }
  }
  ~HostSession() {
    for (const std::string& path : paths_) unlink(path.c_str());
  }
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Runs `steps` random steps on the controller, from inserting both disks
  // to shutting down; the activity routine (already set by the caller)
  // counts into `activity`.
  SessionRecord Run(Controller c, uint32_t steps, const uint32_t& activity) {
    SessionRecord record;
    answers_ = &record.answers;
    for (uint32_t d = 0; d < 2; ++d) {
      c.Insert(paths_[d].c_str(), d);
      Note(static_cast<uint8_t>(c.Inserted(d)));
    }
    c.Motor(0x08);
    for (uint32_t step = 0; step < steps; ++step) Step(c);
    c.Shutdown();
    record.activity = activity;
    for (uint32_t d = 0; d < 2; ++d) record.files[d] = ReadFileBytes(paths_[d]);
    return record;
  }

 private:
  void Note(uint8_t value) { answers_->push_back(value); }
  void NoteWord(uint32_t value) {
    for (int k = 0; k < 4; ++k) Note(static_cast<uint8_t>(value >> (8 * k)));
  }

  // The host's polling loop: status reads until RQM (a few, or now and then
  // enough to overrun a byte), then a data read, or a data write while the
  // controller takes bytes; until the controller is back in the command
  // phase or `limit` bytes have passed.
  void Drain(Controller& c, uint32_t limit) {
    for (uint32_t n = 0; n < limit; ++n) {
      uint32_t polls = random_.Chance(2) ? 70 : 1 + random_.Below(3);
      uint8_t msr = 0;
      for (uint32_t k = 0; k < polls; ++k) {
        if (timed_) c.Advance(random_.Chance(1) ? 200000 : 16);
        msr = c.Status();
      }
      Note(msr);
      if ((msr & 0xC0) == 0xC0) {
        Note(c.Read());
      } else if ((msr & 0xF0) == 0xB0) {
        c.Write(random_.Byte());
      } else if ((msr & 0x80) == 0 && timed_ && n + 1 < limit) {
        continue;  // a timed command still searching or seeking: time goes on
      } else {
        return;
      }
    }
  }

  void Send(Controller& c, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) c.Write(b);
  }

  std::vector<uint8_t> DataCommand(uint8_t code) {
    uint8_t drive = static_cast<uint8_t>(random_.Below(2));
    uint8_t head = random_.Chance(10) ? 0x04 : 0x00;
    uint8_t c = static_cast<uint8_t>(random_.Below(7));
    uint8_t r = static_cast<uint8_t>(1 + random_.Below(10));
    uint8_t n = random_.Chance(80) ? 2 : static_cast<uint8_t>(random_.Below(4));
    uint8_t eot = static_cast<uint8_t>(r + random_.Below(3));
    uint8_t flags = static_cast<uint8_t>((random_.Chance(30) ? 0x20 : 0) | (random_.Chance(80) ? 0x40 : 0));
    return {static_cast<uint8_t>(code | flags), static_cast<uint8_t>(drive | head), c, 0, r, n, eot, 0x2A,
            static_cast<uint8_t>(random_.Chance(50) ? 0xFF : 0x40)};
  }

  void Step(Controller& c) {
    uint32_t kind = random_.Below(100);
    if (kind < 40) {
      static constexpr uint8_t kData[] = {0x06, 0x06, 0x06, 0x0C, 0x02, 0x05, 0x05, 0x09};
      Send(c, DataCommand(kData[random_.Below(sizeof kData)]));
      Drain(c, 20000);
    } else if (kind < 48) {
      Send(c, {0x0A, static_cast<uint8_t>(random_.Below(2))});  // READ ID
      Drain(c, 16);
    } else if (kind < 58) {
      uint8_t drive = static_cast<uint8_t>(random_.Below(2));
      if (random_.Chance(30)) {
        Send(c, {0x07, drive});  // RECALIBRATE
      } else {
        Send(c, {0x0F, drive, static_cast<uint8_t>(random_.Below(9))});  // SEEK
      }
      if (random_.Chance(80)) {
        c.Write(0x08);  // SENSE INTERRUPT STATUS
        Drain(c, 4);
      }
    } else if (kind < 62) {
      c.Write(0x08);
      Drain(c, 4);
    } else if (kind < 65) {
      Send(c, {0x04, static_cast<uint8_t>(random_.Below(8))});  // SENSE DRIVE STATUS
      Drain(c, 4);
    } else if (kind < 68) {
      // FORMAT TRACK of drive 1 (real-disk model only), then its IDs.
      uint8_t cylinder = static_cast<uint8_t>(random_.Below(6));
      Send(c, {0x4D, 0x01, 2, static_cast<uint8_t>(1 + random_.Below(9)), 0x52, 0xE5});
      for (uint8_t r = 1; r <= 9; ++r) Send(c, {cylinder, 0, r, 2});
      Drain(c, 16);
    } else if (kind < 72) {
      c.Motor(random_.Chance(70) ? 0x08 : 0x00);
    } else if (kind < 76) {
      c.Model(random_.Below(2));
    } else if (kind < 78) {
      c.Random(random_.Below(2));
    } else if (kind < 80) {
      c.Initialise();
      c.Motor(0x08);
    } else if (kind < 85) {
      uint32_t size = c.Save(nullptr, 0);
      NoteWord(size);
      state_.assign(size, 0);
      NoteWord(c.Save(state_.data(), size));
    } else if (kind < 89) {
      if (!state_.empty()) NoteWord(c.Load(state_.data(), static_cast<uint32_t>(state_.size())));
    } else if (kind < 91) {
      uint32_t drive = random_.Below(2);
      c.Eject(drive);
      c.Insert(paths_[drive].c_str(), drive);
      Note(static_cast<uint8_t>(c.Inserted(drive)));
      c.Motor(0x08);
    } else if (kind < 95) {
      c.Write(random_.Byte());  // a stray byte: a command byte, a parameter or a sector byte
      Drain(c, 20000);
    } else {
      Note(c.Read());  // a stray read
      Note(c.Status());
    }
  }

  SessionRandom random_;
  bool timed_;
  std::string paths_[2];
  std::vector<uint8_t>* answers_ = nullptr;
  std::vector<uint8_t> state_;
};

}  // namespace vorn_test
