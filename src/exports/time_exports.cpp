// The exports through which the host gives a controller time: the default
// controller's and one of the instance API's.
#include "controller/controller_state.h"
#include "exports/fdc_record.h"
#include "vorn/vorn.h"

extern "C" {

VORN_API void VORN_CALL vorn_AdvanceTime(uint32_t microseconds) {
  vorn::AdvanceTime(vorn::DefaultFdc.Controller, microseconds);
}

VORN_API void VORN_CALL vorn_fdc_advance_time(vorn_fdc* fdc, uint32_t microseconds) {
  vorn::AdvanceTime(fdc->Controller, microseconds);
}

}  // extern "C"
