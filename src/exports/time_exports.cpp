// The export through which the host gives the controller time.
#include "controller/controller_state.h"
#include "vorn/vorn.h"

extern "C" {

VORN_API void VORN_CALL vorn_AdvanceTime(uint32_t microseconds) { vorn::AdvanceTime(microseconds); }

}  // extern "C"
