// The rules of each disk model, and the one place where the host's choice
// becomes the model a command works under.
//
// A command works wholly under the model latched at its command byte. State
// that one command leaves for a later one is kept the same way in both models
// and judged by the later command's model: SENSE INTERRUPT STATUS arms the READ
// ID resets under either, and only a READ ID under the classic model obeys
// (and uses up) them; a real-disk READ ID leaves them pending. The turn of a
// weak sector's stored copies is kept only by real-disk reads
// (stored_copies.cpp). A drive-busy bit that a real-disk SEEK or RECALIBRATE
// sets stays until the SENSE INTERRUPT STATUS that reports the seek, under
// either model, or a reset.
// Whether an extended image is writable is decided by each command's model:
// a disk written under the real-disk model goes back to its file at eject
// whatever the model is then.
#include "controller/disk_model.h"

#include "controller/controller_state.h"

namespace vorn {
namespace {

constexpr DiskModel kModels[2] = {
    // classic: the controller as this library has always answered it
    {.LengthCappedAtN = 0,
     .StoredWeakCopies = 0,
     .StoredEightK = 0,
     .ReadsOnAlongTrack = 0,
     .ReadIdResets = 1,
     .PositionAfterNoData = 0x00,
     .SkipPassesSector = 0,
     .ReadTrackAsChip = 0,
     .FormatsTracks = 0,
     .OverrunEndsRead = 0,
     .CountdownFromFirstByte = 0,
     .SeekShowsDriveBusy = 0,
     .SensesSeeksOneByOne = 0,
     .DataErrorEndsRead = 0,
     .NoDataReportsCommandId = 0,
     .WriteFindsWholeId = 0,
     .CommandPhaseReadGivesSt3 = 0,
     .ReadBeginsWithSearch = 0,
     .WritesExtendedImages = 0},
    // real disk: what a drive shows, for protected software
    {.LengthCappedAtN = 1,
     .StoredWeakCopies = 1,
     .StoredEightK = 1,
     .ReadsOnAlongTrack = 1,
     .ReadIdResets = 0,
     .PositionAfterNoData = 0xFF,
     .SkipPassesSector = 1,
     .ReadTrackAsChip = 1,
     .FormatsTracks = 1,
     .OverrunEndsRead = 1,
     .CountdownFromFirstByte = 1,
     .SeekShowsDriveBusy = 1,
     .SensesSeeksOneByOne = 1,
     .DataErrorEndsRead = 1,
     .NoDataReportsCommandId = 1,
     .WriteFindsWholeId = 1,
     .CommandPhaseReadGivesSt3 = 1,
     .ReadBeginsWithSearch = 1,
     .WritesExtendedImages = 1},
};

}  // namespace

const DiskModel& Model(const ControllerState& fdc) { return kModels[fdc.CommandModel]; }

const DiskModel& ModelOf(uint8_t model) { return kModels[model & 1]; }

void SetDiskModel(ControllerState& fdc, uint8_t value) { fdc.ChosenModel = value & 1; }

void LatchDiskModel(ControllerState& fdc) { fdc.CommandModel = fdc.ChosenModel; }

}  // namespace vorn
