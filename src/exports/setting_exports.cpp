// The exports through which the host makes its choices: the activity routine,
// the motor line, which byte of a weak sector changes and the disk model.
#include "controller/controller_state.h"
#include "vorn/vorn.h"

extern "C" {

VORN_API void VORN_CALL vorn_SetActiveCallback(vorn_ActivityRoutine routine) {
  vorn::SetActiveCallback(routine);
}

VORN_API void VORN_CALL vorn_SetMotorState(uint32_t value) {
  vorn::SetMotorState(static_cast<uint8_t>(value));
}

VORN_API void VORN_CALL vorn_SetRandomMethod(uint32_t value) {
  vorn::SetRandomMethod(static_cast<uint8_t>(value));
}

VORN_API void VORN_CALL vorn_SetDiskModel(uint32_t model) {
  vorn::SetDiskModel(static_cast<uint8_t>(model));
}

}  // extern "C"
