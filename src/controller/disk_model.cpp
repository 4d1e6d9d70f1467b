// The rules of each disk model, and the one place where the host's choice
// becomes the model a command works under.
#include "controller/disk_model.h"

#include "controller/controller_state.h"

namespace vorn {
namespace {

constexpr DiskModel kModels[2] = {
    {.Real = 0, .FormatsTracks = 0},  // classic
    {.Real = 1, .FormatsTracks = 1},  // real disk
};

}  // namespace

const DiskModel& Model() { return kModels[fdc.CommandModel]; }

void SetDiskModel(uint8_t value) { fdc.ChosenModel = value & 1; }

void LatchDiskModel() { fdc.CommandModel = fdc.ChosenModel; }

}  // namespace vorn
