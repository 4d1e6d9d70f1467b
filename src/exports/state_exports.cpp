// The exports of save states: the controller and both drives into a buffer of
// the host's, and back, on the default controller and on a controller of the
// instance API.
#include "exports/fdc_record.h"
#include "state/save_state.h"
#include "vorn/vorn.h"

namespace {

uint32_t Save(vorn_fdc& fdc, void* buffer, uint32_t size) {
  return vorn::SaveState(fdc.Controller, static_cast<uint8_t*>(buffer), size);
}

uint32_t Load(vorn_fdc& fdc, const void* buffer, uint32_t size) {
  return vorn::LoadState(fdc.Controller, fdc.Staged, static_cast<const uint8_t*>(buffer), size);
}

}  // namespace

extern "C" {

VORN_API uint32_t VORN_CALL vorn_SaveState(void* buffer, uint32_t size) { return Save(vorn::DefaultFdc, buffer, size); }

VORN_API uint32_t VORN_CALL vorn_LoadState(const void* buffer, uint32_t size) {
  return Load(vorn::DefaultFdc, buffer, size);
}

VORN_API uint32_t VORN_CALL vorn_fdc_save_state(vorn_fdc* fdc, void* buffer, uint32_t size) {
  return Save(*fdc, buffer, size);
}

VORN_API uint32_t VORN_CALL vorn_fdc_load_state(vorn_fdc* fdc, const void* buffer, uint32_t size) {
  return Load(*fdc, buffer, size);
}

}  // extern "C"
