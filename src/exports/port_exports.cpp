// The exports of the controller's ports and reset. Only the low byte of a
// numeric argument counts.
#include "controller/controller_state.h"
#include "vorn/vorn.h"

extern "C" {

VORN_API void VORN_CALL vorn_Initialise(void) { vorn::Initialise(); }

VORN_API void VORN_CALL vorn_DataPortWrite(uint32_t value) {
  vorn::DataPortWrite(static_cast<uint8_t>(value));
}

VORN_API uint8_t VORN_CALL vorn_DataPortRead(void) { return vorn::DataPortRead(); }

VORN_API uint8_t VORN_CALL vorn_StatusPortRead(void) { return vorn::StatusPortRead(); }

}  // extern "C"
