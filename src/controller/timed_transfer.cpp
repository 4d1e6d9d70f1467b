// The port accesses of a timed command. The command's work runs ahead of the
// host, as in an untimed one, and sets down when each thing it offers or
// wants is ready (ReadyAt); the gate holds it back until the host's time
// reaches that. A paced block (a sector's bytes) has one byte ready every
// kByteTime from its data field's first byte: a byte the host has not taken
// (or written) when the next one reaches the head is an overrun, which
// happened at that time whenever the host next looks. Since only the times
// set down and the host's time at each access decide, the host may advance
// time in steps of any size.
#include "controller/controller_state.h"

namespace vorn {
namespace {

constexpr uint64_t kCrcTime = 2 * kByteTime;  // the two CRC bytes after a data field

// A write sector's byte was not written in time: the command ends with IC 01
// and OR, the sector's ID in the result, and nothing of the sector stored
// (the TrackBuffer holds the write's bytes and is copied afresh next time).
void WriteOverrun(ControllerState& fdc) {
  fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Abnormal;
  fdc.ST1 = kSt1Or;
  fdc.ST2 = 0x00;
  FinishWithResult(fdc);
}

// The byte behind the gate was left until the next one came, at that time.
void OverrunInTime(ControllerState& fdc) {
  fdc.Cursor = fdc.ReadyAt + kByteTime;
  fdc.Gate = kGateNone;
  fdc.Paced = 0;
  if (fdc.PortHandler == InputByte) return WriteOverrun(fdc);
  Overrun(fdc);
}

// The block's last byte has passed: the continuation runs from the end of
// the data field's CRC on (or at once after a block of the command phase).
void BlockDone(ControllerState& fdc) {
  fdc.Gate = kGateNone;
  if (fdc.Paced) fdc.Cursor = fdc.ReadyAt + kCrcTime;
  fdc.Paced = 0;
  RunNextHandler(fdc);
}

// After a byte of a paced block, the next reaches the head kByteTime after it.
void NextByteInTime(ControllerState& fdc) {
  if (!fdc.Paced) return;
  fdc.ReadyAt += kByteTime;
  fdc.Gate = kGateByte;
}

}  // namespace

bool SettleTime(ControllerState& fdc) {
  for (;;) {
    if (fdc.Gate == kGateNone) return true;
    if (fdc.Now < fdc.ReadyAt) return false;
    if (!fdc.Paced) {
      fdc.Gate = kGateNone;
      return true;
    }
    if (fdc.Now < fdc.ReadyAt + kByteTime) return true;
    OverrunInTime(fdc);
  }
}

uint8_t ShownStatus(ControllerState& fdc) {
  if (fdc.Gate == kGateNone || fdc.Now >= fdc.ReadyAt) return fdc.MSR;
  if (fdc.Gate == kGateSearch) return kCb | fdc.DriveBusy;
  return fdc.MSR & ~kRqm;
}

uint8_t TimedStatusRead(ControllerState& fdc) {
  fdc.PollCountdown = 0;
  SettleTime(fdc);
  return ShownStatus(fdc);
}

uint8_t GiveTimedByte(ControllerState& fdc) {
  uint8_t value = *fdc.OutPointer++;
  fdc.DataRegister = value;
  NextByteInTime(fdc);
  if (--fdc.OutCount == 0) BlockDone(fdc);
  return value;
}

void TakeTimedByte(ControllerState& fdc) {
  *fdc.InPointer++ = fdc.DataRegister;
  if (!fdc.Paced) fdc.Cursor = fdc.Now;
  NextByteInTime(fdc);
  if (--fdc.InCount == 0) BlockDone(fdc);
}

// The gate of the search stays until the first byte is ready; a block that
// is not paced (a result, a reply, parameters) is ready at the Cursor whole.
void GateBlock(ControllerState& fdc, bool paced) {
  fdc.Paced = paced ? 1 : 0;
  fdc.ReadyAt = fdc.Cursor;
  if (fdc.Gate != kGateSearch) fdc.Gate = kGateByte;
}

}  // namespace vorn
