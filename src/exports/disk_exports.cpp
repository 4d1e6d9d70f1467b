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
  return vorn::DiskUnsaved(vorn::SelectDrive(fdc->Controller, drive)) ? 1 : 0;
}

// An insert from memory ends as an insert from a file does: the controller
// reset, the turns of the drive's weak sectors forgotten.
VORN_API uint32_t VORN_CALL vorn_fdc_insert_image(vorn_fdc* fdc, uint32_t drive, const void* bytes, size_t size,
                                                  uint32_t flags) {
  ControllerState& controller = fdc->Controller;
  bool inserted = vorn::InsertImageBytes(vorn::SelectDrive(controller, drive), static_cast<const uint8_t*>(bytes),
                                         size, (flags & VORN_IMAGE_READ_ONLY) != 0);
  vorn::ForgetStoredCopies(controller, drive);
  vorn::Initialise(controller);
  return inserted ? 1 : 0;
}

VORN_API size_t VORN_CALL vorn_fdc_disk_image(vorn_fdc* fdc, uint32_t drive, void* buffer, size_t size) {
  return vorn::HostImage(vorn::SelectDrive(fdc->Controller, drive), static_cast<uint8_t*>(buffer), size);
}

// The controller is not touched: only the drive's file is.
VORN_API uint32_t VORN_CALL vorn_fdc_flush_disk(vorn_fdc* fdc, uint32_t drive) {
  switch (vorn::FlushImage(vorn::SelectDrive(fdc->Controller, drive))) {
    case vorn::WriteBackResult::kWritten: return VORN_FLUSH_DONE;
    case vorn::WriteBackResult::kNoFile: return VORN_FLUSH_NO_FILE;
    case vorn::WriteBackResult::kKeptBeside:
    case vorn::WriteBackResult::kFailed: return VORN_FLUSH_WRITE_FAILED;
    case vorn::WriteBackResult::kNoMemory: return VORN_FLUSH_NO_MEMORY;
  }
  return VORN_FLUSH_WRITE_FAILED;
}

}  // extern "C"
