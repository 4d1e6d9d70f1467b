// The real-disk model's weak sectors with stored copies: k successive reads of
// the same sector hand out all k copies in turn, even with other sectors read
// between them, so each such sector keeps the copy it gives next.
//
// The turns live in a fixed table of kCopyTurns places in ControllerState,
// each keyed by where the sector lies (drive, cylinder, side, index in the
// list); nothing is allocated. The used places come first, in the order their
// sectors were first met, the oldest at place 0. A sector met for the first
// time starts with its first copy and takes the first free place, or, when
// all are used, pushes out the oldest: the others move up by one and it goes
// last. So up to kCopyTurns different weak sectors can be read in any order
// and each walks through all its copies; one more pushes out the oldest,
// which then starts again from its first copy. Loaders check one or two such
// sectors at a time. A drive's turns are forgotten when a disk goes into it
// or comes out; the places after them move up, so the order of age holds.
#include "controller/controller_state.h"

namespace vorn {
namespace {

// Removes the turn at `place`: the ones after it move up by one, and the last
// place becomes free.
void RemoveTurn(ControllerState& fdc, uint32_t place) {
  for (uint32_t k = place; k + 1 < kCopyTurns; ++k) fdc.CopyTurns[k] = fdc.CopyTurns[k + 1];
  fdc.CopyTurns[kCopyTurns - 1] = CopyTurn{};
}

CopyTurn& TurnOf(ControllerState& fdc, const DriveRecord& drive, uint8_t entry) {
  uint8_t number = DriveNumber(fdc, drive);
  uint32_t used = 0;
  for (CopyTurn& turn : fdc.CopyTurns) {
    if (!turn.Used) break;
    if (turn.Drive == number && turn.Cylinder == drive.Cylinder && turn.Head == drive.Head && turn.Entry == entry)
      return turn;
    ++used;
  }
  if (used == kCopyTurns) {
    RemoveTurn(fdc, 0);  // the oldest goes
    --used;
  }
  CopyTurn& place = fdc.CopyTurns[used];
  place = CopyTurn{1, number, drive.Cylinder, drive.Head, entry, 0};
  return place;
}

}  // namespace

uint32_t NextStoredCopy(ControllerState& fdc, const DriveRecord& drive, uint32_t entry_offset, uint32_t copies) {
  CopyTurn& turn = TurnOf(fdc, drive, static_cast<uint8_t>(SectorEntryIndex(entry_offset)));
  uint32_t copy = turn.NextCopy < copies ? turn.NextCopy : 0;
  turn.NextCopy = static_cast<uint16_t>((copy + 1) % copies);
  return copy;
}

void ForgetStoredCopies(ControllerState& fdc, uint32_t drive) {
  for (uint32_t place = kCopyTurns; place-- > 0;)
    if (fdc.CopyTurns[place].Used && fdc.CopyTurns[place].Drive == (drive & 1)) RemoveTurn(fdc, place);
}

}  // namespace vorn
