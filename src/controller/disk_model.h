// The two disk models a host chooses between. The classic model is the
// controller as this library has always answered; the real-disk model is
// closer to what a real drive shows, for loaders that check it. A model is a
// small record of rules; the routines ask it at the few points where the
// models differ, and everything else has one code path.
#pragma once

#include <cstdint>

namespace vorn {

struct DiskModel {
  // Placeholder: the rules are filled in as the routines come to consult them.
  uint8_t Real;  // 1 in the real-disk model

  uint8_t FormatsTracks;  // FORMAT TRACK is carried out (else dropped at its command byte)
};

// The rules of the command in progress: the host's choice as it stood at the
// command byte.
const DiskModel& Model();

// Bit 0 of the host's value: clear the classic model, set the real-disk one.
// The choice takes effect at the next command byte.
void SetDiskModel(uint8_t value);

// Runs at every command byte: the command works under the model chosen now.
void LatchDiskModel();

}  // namespace vorn
