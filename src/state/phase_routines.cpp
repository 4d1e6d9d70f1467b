// Every phase routine that PortHandler, NextHandler, ResultDoneHandler and
// SectorDoneHandler can hold, so that a save state names a routine by its
// place here, never by its address. The numbers are part of the state format:
// a new routine goes at the end, and the order never changes.
#include "state/save_state.h"

namespace vorn {
namespace {

constexpr PhaseRoutine kPhaseRoutines[] = {
    nullptr,               // 0: none, as when the library is loaded
    DispatchCommand,       // the command phase
    InputByte,             // a block taken from the host
    OutputByte,            // a block offered to the host
    ReturnToCommandPhase,  // after a reply, SPECIFY, and every result
    ResultOffered,         // after a read or write result
    ExecuteRead,           // after the parameters of the data commands
    ExecuteWrite,
    ExecuteReadId,
    ExecuteFormat,
    Recalibrate,           // after the parameters of the housekeeping commands
    Seek,
    SenseDriveStatus,
    SectorOutputDone,      // after a read sector's bytes
    AfterReadSector,       // SectorDoneHandler
    EndAfterSector,
    AfterWriteSector,      // after a written sector's bytes
    AfterSectorId,         // after FORMAT TRACK's ID bytes of one sector
    EndAfterDataError,     // SectorDoneHandler after a sector with a stored data error (real disk)
    EndReadAtOverrun,      // NextHandler, then PortHandler, at an overrun of a read sector (real disk)
    Specify,               // after SPECIFY's parameters
};
constexpr uint32_t kPhaseRoutineCount = sizeof kPhaseRoutines / sizeof kPhaseRoutines[0];
static_assert(kPhaseRoutineCount < kNoRoutineNumber);

}  // namespace

uint8_t PhaseRoutineNumber(PhaseRoutine routine) {
  for (uint32_t k = 0; k < kPhaseRoutineCount; ++k)
    if (kPhaseRoutines[k] == routine) return static_cast<uint8_t>(k);
  return kNoRoutineNumber;
}

bool PhaseRoutineOfNumber(uint8_t number, PhaseRoutine* routine) {
  if (number >= kPhaseRoutineCount) return false;
  *routine = kPhaseRoutines[number];
  return true;
}

}  // namespace vorn
