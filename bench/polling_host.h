// The polling host: the loop a guest's disk loader runs, reading the main
// status register before every byte it writes or reads, then the data
// register. It calls the port functions through pointers that dlsym gave for
// a shared library, as a host that loads the controller at run time does, so
// that the controller and the baseline library are called the same way: the
// exports of the default controller, or the calls of the instance API on a
// controller the host made.
//
// A track is read with SEEK, SENSE INTERRUPT STATUS and READ DATA of its nine
// 512-byte sectors, either as one multi-sector command (R 1, EOT 9) or as
// nine single-sector commands. Before each command or result byte the host
// waits for RQM; before each sector byte it also stops when EXM has gone,
// which is how a loader sees the end of the execution phase.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "vorn/vorn.h"

namespace vorn_bench {

// The three port calls of one library, with no argument.
struct PlainCalls {
  uint8_t (*status)(void) = nullptr;
  uint8_t (*read)(void) = nullptr;
  void (*write)(uint32_t) = nullptr;

  uint8_t Status() const { return status(); }
  uint8_t Read() const { return read(); }
  void Write(uint32_t value) const { write(value); }
};

// The three port calls of the instance API, on one controller.
struct InstanceCalls {
  uint8_t (*status)(vorn_fdc*) = nullptr;
  uint8_t (*read)(vorn_fdc*) = nullptr;
  void (*write)(vorn_fdc*, uint32_t) = nullptr;
  vorn_fdc* fdc = nullptr;

  uint8_t Status() const { return status(fdc); }
  uint8_t Read() const { return read(fdc); }
  void Write(uint32_t value) const { write(fdc, value); }
};

// Opens `library` (already loaded libraries are shared, not loaded twice) and
// looks the three functions up by name; false, with a message, if any fails.
template <typename Calls>
inline bool LoadCalls(const char* library, const char* status, const char* read, const char* write,
                          Calls& calls) {
  void* handle = dlopen(library, RTLD_NOW);
  if (handle == nullptr) {
    std::fprintf(stderr, "dlopen %s: %s\n", library, dlerror());
    return false;
  }
  calls.status = reinterpret_cast<decltype(calls.status)>(dlsym(handle, status));
  calls.read = reinterpret_cast<decltype(calls.read)>(dlsym(handle, read));
  calls.write = reinterpret_cast<decltype(calls.write)>(dlsym(handle, write));
  if (calls.status == nullptr || calls.read == nullptr || calls.write == nullptr) {
    std::fprintf(stderr, "dlsym in %s: %s\n", library, dlerror());
    return false;
  }
  return true;
}

inline bool LoadControllerCalls(const char* library, PlainCalls& calls) {
  return LoadCalls(library, "vorn_StatusPortRead", "vorn_DataPortRead", "vorn_DataPortWrite", calls);
}

// The instance API's calls, on the controller `fdc`.
inline bool LoadInstanceCalls(const char* library, vorn_fdc* fdc, InstanceCalls& calls) {
  calls.fdc = fdc;
  return LoadCalls(library, "vorn_fdc_status_read", "vorn_fdc_data_read", "vorn_fdc_data_write", calls);
}

inline bool LoadBaselineCalls(const char* library, PlainCalls& calls) {
  return LoadCalls(library, "vorn_baseline_StatusRead", "vorn_baseline_DataRead", "vorn_baseline_DataWrite", calls);
}

constexpr uint8_t kPollRqm = 0x80;
constexpr uint8_t kPollExm = 0x20;
constexpr uint32_t kPollTracks = 40;
constexpr uint32_t kPollSectors = 9;
constexpr uint32_t kPollSectorBytes = 512;
constexpr uint32_t kPollTrackBytes = kPollSectors * kPollSectorBytes;

// What a pass over the tracks saw: the sector bytes taken (the loop stops a
// command's bytes early if EXM goes), and a sum of every byte read.
struct PollTally {
  uint32_t data_bytes = 0;
  uint32_t sum = 0;
};

template <typename Calls>
class PollingHost {
 public:
  explicit PollingHost(const Calls& calls) : p_(calls) {}

  // Reads tracks 0 to tracks - 1 of drive 0, each with one READ DATA of its
  // nine sectors (`per_sector` false) or nine READ DATAs of one sector.
  [[gnu::noinline]] PollTally ReadTracks(uint32_t tracks, bool per_sector) {
    PollTally tally;
    for (uint32_t c = 0; c < tracks; ++c) {
      uint8_t track = static_cast<uint8_t>(c);
      Put(0x0F), Put(0x00), Put(track);  // SEEK drive 0 to the track
      Put(0x08), Get(tally), Get(tally);  // SENSE INTERRUPT STATUS: ST0, PCN
      if (per_sector) {
        for (uint8_t r = 1; r <= kPollSectors; ++r) ReadSectors(track, r, r, kPollSectorBytes, tally);
      } else {
        ReadSectors(track, 1, kPollSectors, kPollTrackBytes, tally);
      }
    }
    return tally;
  }

 private:
  // READ DATA (MFM) of sectors r to eot, N 2: the command, up to `bytes`
  // sector bytes while EXM shows, and the seven result bytes.
  void ReadSectors(uint8_t c, uint8_t r, uint8_t eot, uint32_t bytes, PollTally& tally) {
    const uint8_t command[9] = {0x46, 0x00, c, 0x00, r, 0x02, eot, 0x2A, 0xFF};
    for (uint8_t b : command) Put(b);
    uint32_t n = 0;
    for (; n < bytes; ++n) {
      uint8_t msr = WaitRqm();
      if ((msr & kPollExm) == 0) break;
      tally.sum += p_.Read();
    }
    tally.data_bytes += n;
    for (int i = 0; i < 7; ++i) Get(tally);
  }

  uint8_t WaitRqm() {
    uint8_t msr;
    do msr = p_.Status();
    while ((msr & kPollRqm) == 0);
    return msr;
  }
  void Put(uint8_t value) {
    WaitRqm();
    p_.Write(value);
  }
  void Get(PollTally& tally) {
    WaitRqm();
    tally.sum += p_.Read();
  }

  Calls p_;
};

}  // namespace vorn_bench
