// The exports through which the host makes its choices: the activity routine,
// the motor line, which byte of a weak sector changes and the disk model, on
// the default controller and on a controller of the instance API; and, for
// an instance only, whether an extended image's file is kept as NAME.orig
// at its first rewrite.
#include "controller/controller_state.h"
#include "exports/fdc_record.h"
#include "vorn/vorn.h"

namespace {

vorn::ControllerState& Default() { return vorn::DefaultFdc.Controller; }

// The default controller calls the routine of vorn_SetActiveCallback, which
// takes no argument, through the instance form's routine and its argument.
void CallExportRoutine(void* user) { static_cast<vorn_fdc*>(user)->ExportRoutine(); }

}  // namespace

extern "C" {

VORN_API void VORN_CALL vorn_SetActiveCallback(vorn_ActivityRoutine routine) {
  vorn::DefaultFdc.ExportRoutine = routine;
  vorn::SetActiveCallback(Default(), routine != nullptr ? CallExportRoutine : nullptr, &vorn::DefaultFdc);
}

VORN_API void VORN_CALL vorn_SetMotorState(uint32_t value) {
  vorn::SetMotorState(Default(), static_cast<uint8_t>(value));
}

VORN_API void VORN_CALL vorn_SetRandomMethod(uint32_t value) {
  vorn::SetRandomMethod(Default(), static_cast<uint8_t>(value));
}

VORN_API void VORN_CALL vorn_SetDiskModel(uint32_t model) {
  vorn::SetDiskModel(Default(), static_cast<uint8_t>(model));
}

VORN_API void VORN_CALL vorn_fdc_set_active_callback(vorn_fdc* fdc, void (*fn)(void* user), void* user) {
  vorn::SetActiveCallback(fdc->Controller, fn, user);
}

VORN_API void VORN_CALL vorn_fdc_set_motor_state(vorn_fdc* fdc, uint32_t value) {
  vorn::SetMotorState(fdc->Controller, static_cast<uint8_t>(value));
}

VORN_API void VORN_CALL vorn_fdc_set_random_method(vorn_fdc* fdc, uint32_t method) {
  vorn::SetRandomMethod(fdc->Controller, static_cast<uint8_t>(method));
}

VORN_API void VORN_CALL vorn_fdc_set_disk_model(vorn_fdc* fdc, uint32_t model) {
  vorn::SetDiskModel(fdc->Controller, static_cast<uint8_t>(model));
}

// A choice for both drives, kept across inserts: each drive's write-back
// reads it.
VORN_API void VORN_CALL vorn_fdc_set_keep_original(vorn_fdc* fdc, uint32_t keep) {
  for (vorn::DriveRecord& drive : fdc->Controller.Drives) drive.SkipOriginal = (keep & 1) ? 0 : 1;
}

}  // extern "C"
