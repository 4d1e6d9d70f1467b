// A host session that the Windows test host runs against vorn.dll under Wine
// and the Linux test suite takes up from the state the DLL saved: the same
// disks, the calls before the save, and the calls after it. Header-only and
// standard library only, so that both builds share it.
//
// The Windows host writes three files beside itself: the state saved in the
// middle of a read (kStateFile), what the calls after the save answered
// (kAnswersFile) and drive 0's image file after the eject at the end
// (kImageFile). The Linux test loads the state onto the same disks, makes the
// same calls and must get the same answers and the same file.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture/dsk_builder.h"

namespace vorn_state_session {

constexpr const char* kStateFile = "state.vorn-result";
constexpr const char* kAnswersFile = "answers.vorn-result";
constexpr const char* kImageFile = "image.vorn-result";

// Drive 0: standard and writable, three tracks of nine 512-byte sectors, a
// weak one on track 1. Drive 1: extended (writable under the real-disk
// model), a weak sector of three stored copies.
inline vorn_test::DiskSpec WritableDisk() {
  vorn_test::DiskSpec d = vorn_test::PlainDisk(3, 1, 9, 2);
  d.track_list[1].sectors[4].st1 = d.track_list[1].sectors[4].st2 = 0x20;
  return d;
}
inline vorn_test::DiskSpec ProtectedDisk() {
  vorn_test::DiskSpec d = vorn_test::PlainDisk(2, 1, 3, 2, true);
  d.track_list[0].sectors[1] = vorn_test::StoredWeakCopies(0, 0, 2, 1, 3);
  return d;
}

// The host calls, through whatever binding the host has. Answers of reads and
// status reads are appended to `answers`.
template <typename Exports>
struct Session {
  const Exports& vorn;
  std::vector<uint8_t>& answers;

  void Out(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) vorn.DataPortWrite(b);
  }
  void In(uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) answers.push_back(vorn.DataPortRead());
  }
  void Status(uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) answers.push_back(vorn.StatusPortRead());
  }
  void Feed(uint32_t n, uint8_t seed) {
    for (uint32_t k = 0; k < n; ++k) vorn.DataPortWrite(static_cast<uint8_t>(seed + k * 5));
  }

  // After the inserts: up to the save, in the middle of a read of the weak
  // sector, with a track of each disk written (drive 1's under the real-disk
  // model), the real-disk model latched and drive 1's seek not yet sensed
  // (its busy bit in the MSR).
  void BeforeSave() {
    vorn.SetMotorState(0x08);
    vorn.SetRandomMethod(1);
    Out({0x0F, 0x00, 1, 0x08});
    In(2);
    Out({0x45, 0x00, 1, 0x00, 2, 2, 3, 0x2A, 0xFF});  // WRITE DATA sectors 2 and 3
    Feed(1024, 0x11);
    In(7);
    vorn.SetDiskModel(1);
    Out({0x46, 0x01, 0, 0, 2, 1, 2, 0x2A, 0xFF});  // the first stored copy
    In(256 + 7);
    Out({0x45, 0x01, 0, 0, 3, 2, 3, 0x2A, 0xFF});  // WRITE DATA to the extended image
    Feed(512, 0x29);
    In(7);
    Out({0x0F, 0x01, 0});  // drive 1 busy until sensed
    Out({0x46, 0x00, 1, 0x00, 4, 2, 6, 0x2A, 0xFF});  // sectors 4 to 6: 5 is weak
    In(700);
    Status(3);
  }

  // After the save: the rest of the read, an overrun, the next stored copy,
  // a write, a spin-down; then the host ejects drive 0.
  void AfterSave() {
    In(400);
    Status(70);
    In(7);
    Out({0x46, 0x01, 0, 0, 2, 1, 2, 0x2A, 0xFF});
    In(256 + 7);
    Out({0x4A, 0x00});
    In(7);
    Out({0x45, 0x00, 1, 0x00, 8, 2, 8, 0x2A, 0xFF});
    Feed(512, 0x77);
    Status(1);
    In(7);
    vorn.SetMotorState(0x00);
    Out({0x04, 0x00});
    In(1);
    Out({0x46, 0x00, 1, 0x00, 9, 2, 9, 0x2A, 0xFF});
    Status(1);
    In(512 + 7);
  }
};

}  // namespace vorn_state_session
