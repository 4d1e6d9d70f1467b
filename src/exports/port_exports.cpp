// The exports of the controller's ports and reset, on the default controller
// and on a controller of the instance API. Only the low byte of a numeric
// argument counts.
//
// The per-byte exports (three of each API) each begin a 64-byte line and fit
// in it (their rare steps lie out of line, ports.cpp): a host that polls the
// MSR before every byte runs two of them per byte, and a function that
// straddles two lines costs it time. CI checks the placement from the symbol
// table. An instance call differs from its export only in reaching the
// record through its argument rather than at a fixed address.
#include "controller/controller_state.h"
#include "controller/port_paths.h"
#include "exports/fdc_record.h"
#include "vorn/vorn.h"

namespace {

constexpr int kPortLine = 64;  // a cache line

// The record of the default controller, at its fixed address.
struct DefaultAt {
  vorn::ControllerState& operator()() const { return vorn::DefaultFdc.Controller; }
};

vorn::RecordAt At(vorn_fdc* fdc) { return vorn::RecordAt{&fdc->Controller}; }

}  // namespace

extern "C" {

VORN_API void VORN_CALL vorn_Initialise(void) { vorn::Initialise(vorn::DefaultFdc.Controller); }

[[gnu::aligned(kPortLine)]] VORN_API void VORN_CALL vorn_DataPortWrite(uint32_t value) {
  vorn::DataPortWrite(DefaultAt{}, static_cast<uint8_t>(value));
}

[[gnu::aligned(kPortLine)]] VORN_API uint8_t VORN_CALL vorn_DataPortRead(void) {
  return vorn::DataPortRead(DefaultAt{});
}

[[gnu::aligned(kPortLine)]] VORN_API uint8_t VORN_CALL vorn_StatusPortRead(void) {
  return vorn::StatusPortRead(DefaultAt{});
}

VORN_API void VORN_CALL vorn_fdc_initialise(vorn_fdc* fdc) { vorn::Initialise(fdc->Controller); }

[[gnu::aligned(kPortLine)]] VORN_API void VORN_CALL vorn_fdc_data_write(vorn_fdc* fdc, uint32_t value) {
  vorn::DataPortWrite(At(fdc), static_cast<uint8_t>(value));
}

[[gnu::aligned(kPortLine)]] VORN_API uint8_t VORN_CALL vorn_fdc_data_read(vorn_fdc* fdc) {
  return vorn::DataPortRead(At(fdc));
}

[[gnu::aligned(kPortLine)]] VORN_API uint8_t VORN_CALL vorn_fdc_status_read(vorn_fdc* fdc) {
  return vorn::StatusPortRead(At(fdc));
}

}  // extern "C"
