// The default controller of the fourteen exports, and the exports that make
// and free the controllers of the instance API. A new controller is all zero,
// as the default one is when the library is loaded.
#include <new>

#include "controller/controller_state.h"
#include "disk/drive_record.h"
#include "exports/fdc_record.h"
#include "vorn/vorn.h"

namespace vorn {
vorn_fdc DefaultFdc;
}  // namespace vorn

extern "C" {

VORN_API vorn_fdc* VORN_CALL vorn_fdc_create(void) { return new (std::nothrow) vorn_fdc{}; }

VORN_API void VORN_CALL vorn_fdc_destroy(vorn_fdc* fdc) {
  if (fdc == nullptr) return;
  vorn_fdc_shutdown(fdc);
  delete fdc;
}

}  // extern "C"
