// The exports of the drives: insert, eject, shutdown and the inserted flag,
// on the default controller and on a controller of the instance API.
// Every insert and every eject, of an empty drive too, ends with the
// controller reset: a command in progress is dropped and the motor is off.
// A disk that goes in or comes out also takes with it the turns of its weak
// sectors' stored copies.
#include "controller/controller_state.h"
#include "disk/drive_record.h"
#include "exports/fdc_record.h"
#include "vorn/vorn.h"

namespace {

using vorn::ControllerState;

void InsertDisk(ControllerState& fdc, const char* file_name, uint32_t drive) {
  vorn::InsertImage(vorn::SelectDrive(fdc, drive), file_name);
  vorn::ForgetStoredCopies(fdc, drive);
  vorn::Initialise(fdc);
}

void EjectDisk(ControllerState& fdc, uint32_t drive) {
  vorn::EjectImage(vorn::SelectDrive(fdc, drive));
  vorn::ForgetStoredCopies(fdc, drive);
  vorn::Initialise(fdc);
}

void Shutdown(ControllerState& fdc) {
  vorn::EjectImage(fdc.Drives[0]);
  vorn::EjectImage(fdc.Drives[1]);
  vorn::ForgetStoredCopies(fdc, 0);
  vorn::ForgetStoredCopies(fdc, 1);
  vorn::Initialise(fdc);
}

ControllerState& Default() { return vorn::DefaultFdc.Controller; }

}  // namespace

extern "C" {

VORN_API void VORN_CALL vorn_InsertDisk(const char* file_name, uint32_t drive) {
  InsertDisk(Default(), file_name, drive);
}

VORN_API void VORN_CALL vorn_EjectDisk(uint32_t drive) { EjectDisk(Default(), drive); }

VORN_API void VORN_CALL vorn_Shutdown(void) { Shutdown(Default()); }

VORN_API uint32_t VORN_CALL vorn_DiskInserted(uint32_t drive) {
  return vorn::DiskInserted(vorn::SelectDrive(Default(), drive));
}

VORN_API void VORN_CALL vorn_fdc_insert_disk(vorn_fdc* fdc, const char* file_name, uint32_t drive) {
  InsertDisk(fdc->Controller, file_name, drive);
}

VORN_API void VORN_CALL vorn_fdc_eject_disk(vorn_fdc* fdc, uint32_t drive) { EjectDisk(fdc->Controller, drive); }

VORN_API void VORN_CALL vorn_fdc_shutdown(vorn_fdc* fdc) { Shutdown(fdc->Controller); }

VORN_API uint32_t VORN_CALL vorn_fdc_disk_inserted(vorn_fdc* fdc, uint32_t drive) {
  return vorn::DiskInserted(vorn::SelectDrive(fdc->Controller, drive));
}

VORN_API uint32_t VORN_CALL vorn_fdc_disk_dirty(vorn_fdc* fdc, uint32_t drive) {
  return vorn::SelectDrive(fdc->Controller, drive).Dirty;
}

// Disks from memory and changes on request: not carried out yet. An image
// from memory is refused (the drive is left as it was), no image is handed
// back and a flush has nothing to write.
VORN_API uint32_t VORN_CALL vorn_fdc_insert_image(vorn_fdc*, uint32_t, const void*, size_t, uint32_t) { return 0; }

VORN_API size_t VORN_CALL vorn_fdc_disk_image(vorn_fdc*, uint32_t, void*, size_t) { return 0; }

VORN_API uint32_t VORN_CALL vorn_fdc_flush_disk(vorn_fdc*, uint32_t) { return VORN_FLUSH_DONE; }

}  // extern "C"
