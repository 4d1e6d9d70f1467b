// Fuzz target: vorn_LoadState on states that are valid but for the changes
// the input makes. A few valid states are taken once, in several phases
// (idle, a read's and a write's sector bytes, a weak copy offered, FORMAT
// TRACK's IDs, a result; under the real-disk model writes and a format of the
// extended image, and the drive-busy bits), with a standard disk in drive 0
// and a writable extended one in drive 1. Each input names one of them (its first byte) and changes it:
// the rest of the input is (offset low, offset high, XOR) triples, and a
// final lone byte cuts the state short by that many bytes.
//
// A refused load must change nothing: the state saved after it equals the
// one saved before. A state that loads must leave a controller that every
// later call keeps inside its buffers: a bounded session of every kind of
// access follows, with the checks of every call (harness.h).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixed_images.h"
#include "harness.h"

namespace {

using namespace vorn_fuzz;

Host host;
std::string standard_path, extended_path;
std::vector<uint8_t> standard_bytes, extended_bytes;
std::vector<std::vector<uint8_t>> bases;

// The scratch images are written afresh for every input and removed after
// it, and once more when the process ends (after the last base state or an
// input that stopped early): a campaign leaves none behind.
void RemoveImages() {
  unlink(standard_path.c_str());
  unlink(extended_path.c_str());
}

void InsertDisks() {
  if (!vorn_test::WriteFileBytes(standard_path, standard_bytes)) Fail("cannot write the standard image");
  if (!vorn_test::WriteFileBytes(extended_path, extended_bytes)) Fail("cannot write the extended image");
  // The extended image's write-back keeps no NAME.orig here: every input
  // writes the file anew, and states are what this target is about.
  vorn_fdc_set_keep_original(vorn_fuzz::Target(), 0);
  host.Insert(standard_path, 0);
  host.Insert(extended_path, 1);
  if (!host.Inserted(0) || !host.Inserted(1)) Fail("the fixed images were not taken");
  host.Motor(true);
}

std::vector<uint8_t> Save() {
  std::vector<uint8_t> state(vorn_fuzz::call::Save(nullptr, 0));
  vorn_fuzz::call::Save(state.data(), static_cast<uint32_t>(state.size()));
  return state;
}

void Cmd(const std::vector<uint8_t>& bytes) { host.Command(bytes); }
void Reads(unsigned n) {
  for (unsigned k = 0; k < n; ++k) host.Read();
}
void Writes(unsigned n, uint8_t seed) {
  for (unsigned k = 0; k < n; ++k) host.Write(static_cast<uint8_t>(seed + k));
}

// The valid states: each session starts from freshly inserted disks.
void TakeBases() {
  const std::vector<void (*)()> sessions = {
      [] {  // idle after reads on both drives
        Cmd({0x46, 0, 0, 0, 1, 2, 2, 0x2A, 0xFF});
        host.Drain();
        Cmd({0x46, 1, 0, 0, 1, 2, 1, 0x2A, 0xFF});
        host.Drain();
      },
      [] {  // sector bytes of a multi-sector read
        Cmd({0x0F, 0, 1});
        Cmd({0x46, 0, 1, 0, 2, 2, 4, 0x2A, 0xFF});
        Reads(700);
      },
      [] {  // sector bytes of a write, after one sector stored
        Cmd({0x45, 0, 0, 0, 3, 2, 4, 0x2A, 0xFF});
        Writes(612, 0x17);
      },
      [] {  // a weak copy and an 8 KB sector offered through the TransferBuffer
        Cmd({0x46, 1, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF});
        Reads(300);
      },
      [] {
        Cmd({0x46, 1, 0, 0, 0x43, 6, 0x43, 0x2A, 0xFF});
        Reads(7000);
      },
      [] {  // the real-disk model: stored copies in turn, FORMAT TRACK's IDs
        host.DiskModel(1);
        Cmd({0x46, 1, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF});
        host.Drain();
        Cmd({0x0F, 0, 2});
        Cmd({0x4D, 0, 2, 9, 0x4E, 0xE5});
        Writes(9, 2);
      },
      [] {  // the real-disk model: a write to the extended image's 6144-byte 8 KB
            // sector, its block growing past the track size, mid-sector
        host.DiskModel(1);
        Cmd({0x45, 1, 0, 0, 0x43, 6, 0x43, 0x2A, 0xFF});
        Writes(5000, 0x21);
      },
      [] {  // the real-disk model: the weak sector written (its copies gone),
            // then a format of the absent track under way
        host.DiskModel(1);
        Cmd({0x45, 1, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF});
        Writes(512, 0x33);
        host.Drain();
        Cmd({0x0F, 1, 1});
        Cmd({0x4D, 1, 2, 9, 0x4E, 0xE5});
        Writes(14, 1);
      },
      [] {  // the real-disk model: both drives busy, a read under way meanwhile
        host.DiskModel(1);
        Cmd({0x07, 0});
        Cmd({0x0F, 1, 3});
        Cmd({0x46, 0, 0, 0, 1, 2, 2, 0x2A, 0xFF});
        Reads(100);
      },
      [] {  // timed: a read's bytes taken in time, then a write waiting for its sector
        host.DiskModel(1);
        host.Time(0);
        Cmd({0x03, 0xDF, 0x03});
        Cmd({0x46, 0, 0, 0, 2, 2, 3, 0x2A, 0xFF});
        for (int k = 0; k < 300; ++k) {
          host.AwaitReady();
          host.Read();
        }
        host.Drain();
        Cmd({0x45, 0, 0, 0, 4, 2, 4, 0x2A, 0xFF});
        host.Time(1000);
      },
      [] {  // a result offered, an overrun's marks
        Cmd({0x46, 0, 0, 0, 5, 2, 6, 0x2A, 0xFF});
        Reads(10);
        for (int k = 0; k < 70; ++k) host.Status();
        Reads(3);
      },
  };
  for (auto session : sessions) {
    host.Fresh();
    InsertDisks();
    session();
    bases.push_back(Save());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  standard_path = ScratchPath("state-standard.dsk");
  extended_path = ScratchPath("state-extended.dsk");
  standard_bytes = FixedImageBytes(kImagePlain);
  extended_bytes = FixedImageBytes(kImageExtended);
  std::atexit(RemoveImages);
  TakeBases();
  host.Shutdown();
  RemoveImages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  host.Fresh(size & 2);
  InsertDisks();
  const std::vector<uint8_t>& base = bases[data[0] % bases.size()];
  if (vorn_fuzz::call::Load(base.data(), static_cast<uint32_t>(base.size())) != VORN_STATE_LOADED) Fail("a valid state refused");
  std::vector<uint8_t> state = base;
  size_t at = 1;
  for (; at + 3 <= size; at += 3) {
    size_t offset = (data[at] | data[at + 1] << 8) % state.size();
    state[offset] ^= data[at + 2];
  }
  if (at < size) state.resize(state.size() - std::min<size_t>(state.size(), data[at]));

  std::vector<uint8_t> before = Save();
  uint32_t code = vorn_fuzz::call::Load(state.data(), static_cast<uint32_t>(state.size()));
  if (code > VORN_STATE_DRIVE1_OTHER_DISK) Fail("a load code that is not in the header", code);
  if (code != VORN_STATE_LOADED) {
    if (Save() != before) Fail("a refused load changed the controller or a disk", code);
  } else {
    // What the state holds need not be a phase the checks know: only the
    // bounds are promised. Its drive-busy bits may come from a real-disk
    // seek made before any model switch the state holds.
    host.set_flags({vorn_fuzz::Fdc().MSR != 0, true, false, true, vorn_fuzz::Fdc().Timed == 1});
    for (int round = 0; round < 3; ++round) {
      if (size & (2u << round)) host.Time(TimeStep(data[size - 1 - round % size]));
      host.Drain(1 << 15);
      for (int k = 0; k < 70; ++k) host.Status();
      host.Feed(static_cast<uint8_t>(round), 1 << 15);
      host.Command({0x08});
      host.Drain();
      host.Command({0x4A, static_cast<uint8_t>(round)});
      host.Drain();
      host.Command({0x46, static_cast<uint8_t>(round), 0, 0, 1, 2, 2, 0x2A, 0xFF});
      host.Drain(1 << 15);
      host.Command({0x45, static_cast<uint8_t>(round & 1), 0, 0, 2, 2, 2, 0x2A, 0xFF});
      host.Feed(9, 1 << 12);
      host.Drain();
    }
    // A state that loads saves again and loads again.
    std::vector<uint8_t> now = Save();
    if (vorn_fuzz::call::Load(now.data(), static_cast<uint32_t>(now.size())) != VORN_STATE_LOADED)
      Fail("a state saved from a loaded one was refused");
  }
  host.Shutdown();
  if (FileLength(standard_path) != static_cast<off_t>(standard_bytes.size())) Fail("file length changed");
  // The extended image may have been written under the real-disk model: what
  // went back to its file is an image the library takes again.
  host.Fresh(size & 2);
  host.Insert(extended_path, 1);
  if (!host.Inserted(1)) Fail("the extended image written back is no image");
  host.Shutdown();
  RemoveImages();
  return 0;
}
