// The exports of the drives: insert, eject, shutdown and the inserted flag.
// Every insert and every eject, of an empty drive too, ends with the
// controller reset: a command in progress is dropped and the motor is off.
// A disk that goes in or comes out also takes with it the turns of its weak
// sectors' stored copies.
#include "controller/controller_state.h"
#include "disk/drive_record.h"
#include "vorn/vorn.h"

extern "C" {

VORN_API void VORN_CALL vorn_InsertDisk(const char* file_name, uint32_t drive) {
  vorn::InsertImage(vorn::SelectDrive(drive), file_name);
  vorn::ForgetStoredCopies(drive);
  vorn::Initialise();
}

VORN_API void VORN_CALL vorn_EjectDisk(uint32_t drive) {
  vorn::EjectImage(vorn::SelectDrive(drive));
  vorn::ForgetStoredCopies(drive);
  vorn::Initialise();
}

VORN_API void VORN_CALL vorn_Shutdown(void) {
  vorn::EjectImage(vorn::SelectDrive(0));
  vorn::EjectImage(vorn::SelectDrive(1));
  vorn::ForgetStoredCopies(0);
  vorn::ForgetStoredCopies(1);
  vorn::Initialise();
}

VORN_API uint32_t VORN_CALL vorn_DiskInserted(uint32_t drive) {
  return vorn::DiskInserted(vorn::SelectDrive(drive));
}

}  // extern "C"
