// The real-disk model's weak sectors with stored copies: k successive reads of
// the same sector hand out all k copies in turn, even with other sectors read
// between them, so each such sector keeps the copy it gives next.
//
// The turns live in a fixed table of kCopyTurns places in ControllerState,
// each keyed by where the sector lies (drive, cylinder, side, index in the
// list); nothing is allocated. A sector met for the first time starts with its
// first copy and takes a free place, or else the next place in round-robin
// order (the one taken longest ago). So up to kCopyTurns different weak
// sectors can be read in any order and each walks through all its copies; one
// more pushes out the oldest, which then starts again from its first copy.
// Loaders check one or two such sectors at a time. A drive's turns are
// forgotten when a disk goes into it or comes out.
#include "controller/controller_state.h"

namespace vorn {
namespace {

uint8_t DriveNumber(const DriveRecord& drive) { return &drive == &SelectDrive(1) ? 1 : 0; }

CopyTurn& TurnOf(const DriveRecord& drive, uint8_t entry) {
  uint8_t number = DriveNumber(drive);
  for (CopyTurn& turn : fdc.CopyTurns)
    if (turn.Used && turn.Drive == number && turn.Cylinder == drive.Cylinder && turn.Head == drive.Head &&
        turn.Entry == entry)
      return turn;
  CopyTurn* place = nullptr;
  for (CopyTurn& turn : fdc.CopyTurns)
    if (!turn.Used) {
      place = &turn;
      break;
    }
  if (place == nullptr) {
    place = &fdc.CopyTurns[fdc.OldestCopyTurn];
    fdc.OldestCopyTurn = static_cast<uint8_t>((fdc.OldestCopyTurn + 1) % kCopyTurns);
  }
  *place = CopyTurn{1, number, drive.Cylinder, drive.Head, entry, 0};
  return *place;
}

}  // namespace

uint32_t NextStoredCopy(const DriveRecord& drive, uint32_t entry_offset, uint32_t copies) {
  CopyTurn& turn = TurnOf(drive, static_cast<uint8_t>((entry_offset - kTrackSectorList) / sizeof(SectorInfo)));
  uint32_t copy = turn.NextCopy < copies ? turn.NextCopy : 0;
  turn.NextCopy = static_cast<uint16_t>((copy + 1) % copies);
  return copy;
}

void ForgetStoredCopies(uint32_t drive) {
  for (CopyTurn& turn : fdc.CopyTurns)
    if (turn.Drive == (drive & 1)) turn.Used = 0;
}

}  // namespace vorn
