// Save states: the controller and both drives written as a versioned
// sequence of little-endian fixed-width fields, and read back. What a state
// holds is listed once, in state_fields.h; the routines of each file are
// below under its name.
#pragma once

#include <cstdint>

#include "controller/controller_state.h"

namespace vorn {

// "VORNSTAT", then the version and the state's length in bytes.
constexpr uint8_t kStateMagic[8] = {'V', 'O', 'R', 'N', 'S', 'T', 'A', 'T'};
constexpr uint32_t kStateHeaderSize = 16;

// ---- phase_routines.cpp: phase routines by number ---------------------------

// The number of a routine in the table of every routine that can be installed
// (0 for none); kNoRoutineNumber when it is not in the table.
constexpr uint8_t kNoRoutineNumber = 0xFF;
uint8_t PhaseRoutineNumber(PhaseRoutine routine);
// The routine of a number; false when the number names none.
bool PhaseRoutineOfNumber(uint8_t number, PhaseRoutine* routine);

// ---- state_places.cpp: pointers as buffer numbers and offsets ---------------

// A place inside one of the controller's buffers: a buffer number (0 none,
// else the kBuffer... below) and the offset in it.
enum StateBuffer : uint8_t {
  kBufferNone = 0,
  kBufferCommandBlock = 1,
  kBufferResultBlock = 2,
  kBufferTransferBuffer = 3,
  kBufferTrack0 = 4,  // drive 0's TrackBuffer
  kBufferTrack1 = 5,  // drive 1's TrackBuffer
  kBufferUnknown = 0xFF,
};
struct BufferPlace {
  uint8_t Buffer;
  uint32_t Offset;
};
// Where a pointer lies in the controller's buffers (one past a buffer's end
// counts as in it).
BufferPlace PlaceOf(const ControllerState& fdc, const uint8_t* pointer);
// The pointer of a place in the controller's buffers, false when the place
// lies in no buffer.
bool PointerOf(ControllerState& fdc, BufferPlace place, uint8_t** pointer);
// The size of a buffer; 0 for none and unknown numbers.
uint32_t BufferSize(uint8_t buffer);
// A reference to one of the controller's drives as a number: 0 none, 1
// drive 0, 2 drive 1.
uint8_t DriveNumberOf(const ControllerState& fdc, const DriveRecord* drive);
bool DriveOfNumber(ControllerState& fdc, uint8_t number, DriveRecord** drive);

// ---- save_state.cpp ---------------------------------------------------------

// Writes the state when `size` is at least its length; returns the length.
uint32_t SaveState(ControllerState& fdc, uint8_t* buffer, uint32_t size);

// ---- load_state.cpp ---------------------------------------------------------

// Restores a state into the controller; 0, or a VORN_STATE_ code and nothing
// changed. The state is read into `staged` (a record of the controller's own,
// so that nothing is allocated and controllers share nothing) and checked
// there first.
uint32_t LoadState(ControllerState& fdc, ControllerState& staged, const uint8_t* buffer, uint32_t size);

// Everything derived from the fields of a state, rebuilt after a load.
void RebuildAfterLoad(ControllerState& fdc);

}  // namespace vorn
