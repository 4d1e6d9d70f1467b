// The ports and the byte-transfer engine on which every phase runs. A block
// is offered or filled in place through a position and a count; the
// continuation in NextHandler runs inside the access that passes its last byte.
#include <algorithm>

#include "controller/controller_state.h"
#include "controller/port_paths.h"

namespace vorn {

// Every change of PortHandler goes through here, with the phase word that
// tells the port functions in one compare whether a block is being taken or
// offered byte by byte. A timed command keeps the word at kPortOther: its
// accesses go out of line, where time is looked at.
void InstallPortHandler(ControllerState& fdc, PhaseRoutine routine, PortPhaseValue phase) {
  fdc.PortHandler = routine;
  fdc.PortPhase = fdc.CommandTimed ? kPortOther : phase;
}

void RunNextHandler(ControllerState& fdc) {
  InstallPortHandler(fdc, fdc.NextHandler, kPortOther);
  fdc.NextHandler(fdc);
}

// The host polled the MSR too long without taking an offered byte (or, in a
// timed command, left it until the next one came): the rest of the block is
// dropped and its continuation runs as after its last byte; only then are IC
// and OR set, so a result built meanwhile does not show them. Under the
// real-disk model an overrun in a read's sector bytes ends the read instead:
// the result, with IC and OR, follows at once.
void Overrun(ControllerState& fdc) {
  fdc.PollArmed = 0;
  if (fdc.NextHandler == SectorOutputDone && Model(fdc).OverrunEndsRead) fdc.NextHandler = EndReadAtOverrun;
  RunNextHandler(fdc);
  fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Abnormal;
  fdc.ST1 |= kSt1Or;
  fdc.MSR &= ~kExm;
}

namespace {

// The search is over: the block it held back is offered, and the countdown
// starts with it (at 64, as when a block is offered).
void EndSearch(ControllerState& fdc) {
  fdc.Search = kNoSearch;
  SettlePortPhase(fdc);
  fdc.PollCountdown = kPollReads;
}

// A status read during the search: CB alone (and the drive-busy bits) while
// it goes on; once it is over, the status read of the block offered. The
// countdown stays at 0, so that every status read of the search comes here.
uint8_t SearchStatus(ControllerState& fdc) {
  if (SearchOver(fdc)) {
    EndSearch(fdc);
    return StatusPortRead(RecordAt{&fdc});
  }
  fdc.Search = kSearchSeen;
  fdc.PollCountdown = 0;
  return kCb | fdc.DriveBusy;
}

// OutputByte in full: a byte that leaves bytes in its block arms the
// countdown, and from then on the phase word says so.
uint8_t ArmAndGiveByte(ControllerState& fdc) {
  if (fdc.OutCount > 1) {
    fdc.PollArmed = 1;
    fdc.PortPhase = kPortOutput;
  }
  return GiveByte(RecordAt{&fdc});
}

uint32_t BlockLength(uint32_t size, uint32_t offset, uint32_t count) {
  uint32_t room = offset < size ? size - offset : 0;
  return std::min({count, room, uint32_t{0xFFFF}});
}

// BeginOutput's work; `arm` starts the countdown as the first byte is offered
// (or, in a timed command, paces the bytes: one every kByteTime).
void OfferBlock(ControllerState& fdc, const uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count, bool arm) {
  uint32_t length = BlockLength(size, offset, count);
  if (length == 0) return RunNextHandler(fdc);
  fdc.OutCount = static_cast<uint16_t>(length);
  fdc.OutPointer = buffer + offset;
  if (fdc.CommandTimed) {
    GateBlock(fdc, arm);
    arm = false;
  }
  if (arm) {
    fdc.PollArmed = 1;
    fdc.PollCountdown = kPollReads;
  }
  // A countdown still running from the block before goes on; a stopped one is
  // armed by the first byte that leaves bytes behind it.
  InstallPortHandler(fdc, OutputByte, fdc.PollArmed ? kPortOutput : kPortOutputUnarmed);
  fdc.MSR |= kRqm | kDio;
}

}  // namespace

// The rare steps of the per-byte paths (port_paths.h).
void LastByteTaken(ControllerState& fdc) { RunNextHandler(fdc); }

uint8_t LastByteGiven(ControllerState& fdc) {
  RunNextHandler(fdc);
  return fdc.DataRegister;  // no continuation writes it
}

// A status read found the countdown at 0 (and took it below). Unarmed, the
// countdown runs down all the same, so that the status read needs one test,
// not two; it starts over here, and arming sets it afresh anyway. A search
// under way holds the countdown at 0: its status reads come here too.
uint8_t CountdownRanOut(ControllerState& fdc) {
  if (fdc.CommandTimed) return TimedStatusRead(fdc);
  if (fdc.Search != kNoSearch) return SearchStatus(fdc);
  if (!fdc.PollArmed) {
    fdc.PollCountdown = kPollReads;
    return fdc.MSR;
  }
  fdc.PollCountdown = 0;
  Overrun(fdc);
  return fdc.MSR;
}

// Data-port accesses outside the short paths: a command byte or a
// continuation on a write, the first byte of an output block before the
// countdown is armed, and the accesses that do not fit the phase.
// In a timed command every access comes here: a byte not yet ready is not
// taken (a write is dropped, a read gives what the bus holds then).
void WriteOutsideBlock(ControllerState& fdc) {
  if (fdc.CommandTimed) {
    if (!SettleTime(fdc)) return;
    if (fdc.PortHandler == InputByte) return TakeTimedByte(fdc);
  }
  if ((fdc.MSR & (kRqm | kDio)) == kRqm) fdc.PortHandler(fdc);
}

// In the command phase the data register holds no byte for the host; under
// the real-disk model (of the last command byte) the read answers ST3 of the
// drive last selected, live, as guests that check their disk this way read it.
uint8_t ReadOutsideBlock(ControllerState& fdc) {
  if (fdc.CommandTimed) {
    if (!SettleTime(fdc)) return ShownStatus(fdc) & (kRqm | kDio);
    if (fdc.PortHandler == OutputByte) return GiveTimedByte(fdc);
  }
  if (fdc.PortPhase == kPortOutputUnarmed) return ArmAndGiveByte(fdc);
  if (fdc.PortPhase == kPortSearch) {
    // A host that reads without polling takes the first byte at once.
    EndSearch(fdc);
    return DataPortRead(RecordAt{&fdc});
  }
  if (fdc.PortHandler == DispatchCommand && Model(fdc).CommandPhaseReadGivesSt3)
    return DriveStatus(fdc, fdc.SelectedUnit);
  if ((fdc.MSR & (kRqm | kDio)) != (kRqm | kDio)) return fdc.MSR & (kRqm | kDio);
  fdc.PortHandler(fdc);
  return fdc.DataRegister;
}

// Runs ResultDoneHandler after the seventh byte of a read or write result.
void ResultOffered(ControllerState& fdc) { fdc.ResultDoneHandler(fdc); }

void SettlePortPhase(ControllerState& fdc) {
  PortPhaseValue phase = kPortOther;
  if (fdc.CommandTimed) return InstallPortHandler(fdc, fdc.PortHandler, phase);
  if (fdc.PortHandler == InputByte) phase = kPortInput;
  if (fdc.PortHandler == OutputByte) phase = fdc.PollArmed ? kPortOutput : kPortOutputUnarmed;
  if (fdc.Search != kNoSearch) phase = kPortSearch;
  fdc.PortPhase = phase;
}

// A timed command has the search in time (timed_transfer.cpp): its first
// block waits behind the gate, CB alone, until it is ready.
void BeginSearch(ControllerState& fdc) {
  if (fdc.CommandTimed) return;
  if (!Model(fdc).ReadBeginsWithSearch || fdc.PortHandler != OutputByte) return;
  fdc.Search = kSearching;
  fdc.PortPhase = kPortSearch;
  fdc.PollCountdown = 0;
}

bool SearchOver(ControllerState& fdc) { return fdc.Search == kSearchSeen; }

void Initialise(ControllerState& fdc) {
  fdc.MotorOn = 0;
  InstallPortHandler(fdc, DispatchCommand, kPortOther);
  fdc.PollArmed = 0;
  fdc.Gate = kGateNone;
  fdc.Paced = 0;
  fdc.Search = kNoSearch;
  fdc.DriveBusy = 0;  // the seeks waiting to be sensed are forgotten
  fdc.MSR = kRqm;
  for (uint32_t drive = 0; drive < 2; ++drive) {
    DriveRecord& record = SelectDrive(fdc, drive);
    record.SeekDone = 0;
    record.Cylinder = 0;
    record.Head = 0;
    ForgetLoadedTrack(record);  // a write cut short leaves its bytes in the buffer
  }
  fdc.WeakValue = 0;
}

namespace {

void TakeBlock(ControllerState& fdc, uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count, bool paced) {
  uint32_t length = BlockLength(size, offset, count);
  if (length == 0) return RunNextHandler(fdc);
  fdc.InCount = static_cast<uint16_t>(length);
  fdc.InPointer = buffer + offset;
  if (fdc.CommandTimed) GateBlock(fdc, paced);
  InstallPortHandler(fdc, InputByte, kPortInput);
  fdc.MSR = (fdc.MSR & ~(kRqm | kDio)) | kRqm;
}

}  // namespace

void BeginInput(ControllerState& fdc, uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count) {
  TakeBlock(fdc, buffer, size, offset, count, false);
}

void BeginSectorInput(ControllerState& fdc, uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count) {
  if (fdc.CommandTimed) ReachDataField(fdc, fdc.CurrentSectorInfo);
  TakeBlock(fdc, buffer, size, offset, count, true);
}

void InputByte(ControllerState& fdc) { TakeByte(RecordAt{&fdc}); }

void BeginOutput(ControllerState& fdc, const uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count) {
  OfferBlock(fdc, buffer, size, offset, count, false);
}

// On a real chip each byte of a sector overruns if the host does not take it
// in time, the first one too.
void BeginSectorOutput(ControllerState& fdc, const uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count) {
  if (fdc.CommandTimed) ReachDataField(fdc, fdc.CurrentSectorInfo);
  OfferBlock(fdc, buffer, size, offset, count, Model(fdc).CountdownFromFirstByte);
}

void OutputByte(ControllerState& fdc) { ArmAndGiveByte(fdc); }

void ReturnToCommandPhase(ControllerState& fdc) {
  InstallPortHandler(fdc, DispatchCommand, kPortOther);
  fdc.PollArmed = 0;
  fdc.MSR = kRqm | fdc.DriveBusy;
}

void ShowDriveBusy(ControllerState& fdc, uint8_t bits) {
  fdc.DriveBusy = bits & kDriveBusy;
  fdc.MSR = (fdc.MSR & ~kDriveBusy) | fdc.DriveBusy;
}

void FinishWithResult(ControllerState& fdc) {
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
  KeepHeadLoaded(fdc);
  fdc.NextHandler = ResultOffered;
  BeginOutput(fdc, fdc.ResultBlock, sizeof fdc.ResultBlock, 0, sizeof fdc.ResultBlock);
}

}  // namespace vorn
