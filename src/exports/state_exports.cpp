// The exports of save states: the controller and both drives into a buffer of
// the host's, and back.
#include "state/save_state.h"
#include "vorn/vorn.h"

extern "C" {

VORN_API uint32_t VORN_CALL vorn_SaveState(void* buffer, uint32_t size) {
  return vorn::SaveState(static_cast<uint8_t*>(buffer), size);
}

VORN_API uint32_t VORN_CALL vorn_LoadState(const void* buffer, uint32_t size) {
  return vorn::LoadState(static_cast<const uint8_t*>(buffer), size);
}

}  // extern "C"
