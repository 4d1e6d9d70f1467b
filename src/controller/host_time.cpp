// Time from the host. The host adds the emulated time that has passed to the
// controller's clock (Now); nothing happens then. What the time brought (a
// byte reaching the head, a byte overrun, a seek ended) is worked out at the
// next access that can see it, from the times the command set down, so any
// size of step gives the same answers (timed_transfer.cpp).
//
// Until the first call the controller is untimed: every command completes
// inside its call. From then on a command follows time when it works under
// the real-disk model; the classic model never does.
//
// SPECIFY's times are those of a chip clocked at 4 MHz, as for double density
// at 250 kbit/s: twice the figures of the 8 MHz datasheet tables.
#include "controller/controller_state.h"

namespace vorn {
namespace {

constexpr uint8_t kRealDiskModel = 1;
constexpr uint64_t kMillisecond = 1000;

// HLT, bits 7-1 of SPECIFY's second byte: 4 ms units, 0 counting as 128.
uint64_t HeadLoadTime(ControllerState& fdc) {
  uint32_t hlt = fdc.SpecifyBytes[1] >> 1;
  return (hlt == 0 ? 128 : hlt) * 4 * kMillisecond;
}

// HUT, bits 3-0 of SPECIFY's first byte: 32 ms units, 0 counting as 16.
uint64_t HeadUnloadTime(ControllerState& fdc) {
  uint32_t hut = fdc.SpecifyBytes[0] & 0x0F;
  return (hut == 0 ? 16 : hut) * 32 * kMillisecond;
}

}  // namespace

void AdvanceTime(ControllerState& fdc, uint32_t microseconds) {
  fdc.Timed = 1;
  fdc.Now += microseconds;
}

// The countdown is held at 0 through a timed command, so that every status
// read reaches the path out of line (ports.cpp); no byte waits yet.
void LatchTime(ControllerState& fdc) {
  fdc.CommandTimed = fdc.Timed && fdc.CommandModel == kRealDiskModel;
  if (!fdc.CommandTimed) return;
  fdc.PollCountdown = 0;
  fdc.Gate = kGateNone;
  fdc.Paced = 0;
  fdc.Cursor = fdc.Now;
}

void StartDiskWork(ControllerState& fdc) {
  if (!fdc.CommandTimed) return;
  fdc.Cursor = fdc.Now;
  if (fdc.Now >= fdc.HeadUnloadAt) fdc.Cursor += HeadLoadTime(fdc);
  fdc.Gate = kGateSearch;
}

void KeepHeadLoaded(ControllerState& fdc) {
  if (fdc.CommandTimed) fdc.HeadUnloadAt = fdc.Cursor + HeadUnloadTime(fdc);
}

// SRT, bits 7-4 of SPECIFY's first byte: (16 - SRT) x 2 ms per step.
uint64_t StepTime(ControllerState& fdc) { return (16u - (fdc.SpecifyBytes[0] >> 4)) * 2 * kMillisecond; }

}  // namespace vorn
