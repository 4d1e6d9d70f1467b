// The exports of the controller's ports and reset. Only the low byte of a
// numeric argument counts.
//
// The three per-byte exports each begin a 64-byte line and fit in it (their
// rare steps lie out of line, ports.cpp): a host that polls the MSR before
// every byte runs two of them per byte, and a function that straddles two
// lines costs it time. CI checks the placement from the symbol table.
#include "controller/controller_state.h"
#include "vorn/vorn.h"

namespace {
constexpr int kPortLine = 64;  // a cache line
}  // namespace

extern "C" {

VORN_API void VORN_CALL vorn_Initialise(void) { vorn::Initialise(); }

[[gnu::aligned(kPortLine)]] VORN_API void VORN_CALL vorn_DataPortWrite(uint32_t value) {
  vorn::DataPortWrite(static_cast<uint8_t>(value));
}

[[gnu::aligned(kPortLine)]] VORN_API uint8_t VORN_CALL vorn_DataPortRead(void) { return vorn::DataPortRead(); }

[[gnu::aligned(kPortLine)]] VORN_API uint8_t VORN_CALL vorn_StatusPortRead(void) { return vorn::StatusPortRead(); }

}  // extern "C"
