// SENSE INTERRUPT STATUS and SENSE DRIVE STATUS.
#include "controller/controller_state.h"

namespace vorn {

// Looks at one drive only: the one of the last SEEK or RECALIBRATE, drive 0
// before the first. A completed seek is reported before a new disk; reporting
// it ends the drive's busy bit in the MSR.
void SenseInterruptStatus(ControllerState& fdc) {
  fdc.MSR |= kCb;
  DriveRecord& drive = fdc.LastSeekDrive ? *fdc.LastSeekDrive : SelectDrive(fdc, 0);
  uint8_t st0;
  uint8_t length = 1;
  if (drive.SeekDone) {
    fdc.ReadIdResets = 9;
    drive.SeekDone = 0;
    ShowDriveBusy(fdc, fdc.DriveBusy & ~DriveBusyBit(fdc, drive));  // whichever model set it
    st0 = fdc.SeekStatus | static_cast<uint8_t>(drive.Head << 2);
    length = 2;
  } else if (drive.DiskChanged) {
    drive.DiskChanged = 0;
    st0 = kSt0ReadyChanged;
  } else {
    st0 = kSt0Invalid;
  }
  if (DriveBusyBit(fdc, drive) == 0x02) st0 |= 0x01;
  fdc.ST0 = st0;
  fdc.ResultBlock[0] = st0;
  fdc.ResultBlock[1] = drive.Cylinder;
  OfferReply(fdc, length);
}

// ST3 from the drive record; RY needs a disk and the motor on (a spin-down
// does not count), and WP reads set whenever the drive is not ready.
void SenseDriveStatus(ControllerState& fdc) {
  fdc.MSR |= kCb;
  fdc.ST3 = kSt3Wp;
  const DriveRecord& drive = SelectDrive(fdc, fdc.CommandBlock[kUnit]);
  fdc.ST3 |= fdc.CommandBlock[kUnit] & 0x03;
  fdc.ST3 |= static_cast<uint8_t>(drive.Head << 2);
  if (drive.Cylinder == 0) fdc.ST3 |= kSt3T0;
  if (drive.Inserted && fdc.MotorOn) {
    fdc.ST3 |= kSt3Ry;
    if (!DiskWriteProtected(fdc, drive)) fdc.ST3 &= ~kSt3Wp;
  }
  fdc.ResultBlock[0] = fdc.ST3;
  OfferReply(fdc, 1);
}

}  // namespace vorn
