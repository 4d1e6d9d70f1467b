// The ports and the byte-transfer engine on which every phase runs. A block
// is offered or filled in place through a position and a count; the
// continuation in NextHandler runs inside the access that passes its last byte.
#include <algorithm>

#include "controller/controller_state.h"

namespace vorn {

ControllerState fdc;

namespace {

// Runs the continuation of the block just completed or cut short.
void RunNextHandler() {
  fdc.PortHandler = fdc.NextHandler;
  fdc.NextHandler();
}

// The host polled the MSR too long without taking an offered byte: the rest of
// the block is dropped and its continuation runs as after its last byte; only
// then are IC and OR set, so a result built meanwhile does not show them.
void Overrun() {
  fdc.PollArmed = 0;
  RunNextHandler();
  fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Abnormal;
  fdc.ST1 |= kSt1Or;
  fdc.MSR &= ~kExm;
}

// Runs ResultDoneHandler after the seventh byte of a read or write result.
void ResultOffered() { fdc.ResultDoneHandler(); }

// The rare steps of the per-byte paths are kept out of line, reached by tail
// calls, so that the paths themselves need no stack frame.
[[gnu::noinline]] void LastByteTaken() { RunNextHandler(); }
[[gnu::noinline]] uint8_t LastByteGiven(uint8_t value) {
  RunNextHandler();
  return value;
}
[[gnu::noinline]] uint8_t RunReadHandler() {
  fdc.PortHandler();
  return fdc.DataRegister;
}

// InputByte's work: the byte written goes to the block, and the last one runs
// the continuation.
inline void TakeByte() {
  *fdc.InPointer++ = fdc.DataRegister;
  if (--fdc.InCount == 0) [[unlikely]]
    return LastByteTaken();
}

// OutputByte's work: the next byte of the block, and the countdown armed while
// bytes remain. The last byte leaves the countdown running into what follows.
inline uint8_t GiveByte() {
  uint8_t value = *fdc.OutPointer++;
  fdc.DataRegister = value;
  if (--fdc.OutCount == 0) [[unlikely]]
    return LastByteGiven(value);
  fdc.PollArmed = 1;
  fdc.PollCountdown = kPollReads;
  return value;
}

uint32_t BlockLength(uint32_t size, uint32_t offset, uint32_t count) {
  uint32_t room = offset < size ? size - offset : 0;
  return std::min({count, room, uint32_t{0xFFFF}});
}

}  // namespace

void Initialise() {
  fdc.MotorOn = 0;
  fdc.PortHandler = DispatchCommand;
  fdc.PollArmed = 0;
  fdc.MSR = kRqm;
  for (uint32_t drive = 0; drive < 2; ++drive) {
    DriveRecord& record = SelectDrive(drive);
    record.SeekDone = 0;
    record.Cylinder = 0;
    record.Head = 0;
  }
  fdc.WeakValue = 0;
}

// In the input phase the port handler is InputByte; the write takes the byte
// itself, so that the per-byte path of a sector is one call deep.
void DataPortWrite(uint8_t value) {
  fdc.DataRegister = value;
  if ((fdc.MSR & (kRqm | kDio)) != kRqm) return;
  if (fdc.PortHandler == InputByte) [[likely]]
    return TakeByte();
  fdc.PortHandler();
}

// In the output phase the port handler is OutputByte; the read gives the byte
// itself, so that the per-byte path of a sector is one call deep.
uint8_t DataPortRead() {
  if ((fdc.MSR & (kRqm | kDio)) != (kRqm | kDio)) return fdc.MSR & (kRqm | kDio);
  if (fdc.PortHandler != OutputByte) [[unlikely]]
    return RunReadHandler();
  return GiveByte();
}

uint8_t StatusPortRead() {
  if (fdc.PollArmed) {
    if (fdc.PollCountdown != 0)
      --fdc.PollCountdown;
    else
      Overrun();
  }
  return fdc.MSR;
}

void BeginInput(uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count) {
  uint32_t length = BlockLength(size, offset, count);
  if (length == 0) return RunNextHandler();
  fdc.InCount = static_cast<uint16_t>(length);
  fdc.InPointer = buffer + offset;
  fdc.PortHandler = InputByte;
  fdc.MSR = (fdc.MSR & ~(kRqm | kDio)) | kRqm;
}

void InputByte() { TakeByte(); }

void BeginOutput(const uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count) {
  uint32_t length = BlockLength(size, offset, count);
  if (length == 0) return RunNextHandler();
  fdc.OutCount = static_cast<uint16_t>(length);
  fdc.OutPointer = buffer + offset;
  fdc.PortHandler = OutputByte;
  fdc.MSR |= kRqm | kDio;
}

void OutputByte() { GiveByte(); }

void ReturnToCommandPhase() {
  fdc.PortHandler = DispatchCommand;
  fdc.PollArmed = 0;
  fdc.MSR = kRqm;
}

void FinishWithResult() {
  // HD is the side the drive record holds; US carries both bits of the
  // command's drive number, although only bit 0 chose the drive.
  const DriveRecord& drive = *fdc.CurrentDrive;  // set by the readiness check of every data command
  fdc.ST0 = (fdc.ST0 & ~kSt0Hd) | static_cast<uint8_t>(drive.Head << 2);
  fdc.ST0 = (fdc.ST0 & ~kSt0Us) | (fdc.CommandBlock[kUnit] & kSt0Us);
  fdc.ResultBlock[0] = fdc.ST0;
  fdc.ResultBlock[1] = fdc.ST1;
  fdc.ST2 = (fdc.ST2 & ~kSt2Cm) | fdc.ControlMark;
  fdc.ResultBlock[2] = fdc.ST2;
  fdc.MSR &= ~kExm;
  fdc.NextHandler = ResultOffered;
  BeginOutput(fdc.ResultBlock, sizeof fdc.ResultBlock, 0, sizeof fdc.ResultBlock);
}

}  // namespace vorn
