// SENSE INTERRUPT STATUS and SENSE DRIVE STATUS.
#include "controller/controller_state.h"

namespace vorn {
namespace {

// The drive's ended seek is reported: ST0 with its status, HD and the drive
// bit, and the cylinder; reporting it ends the drive's busy bit in the MSR.
// `status` is the seek's SE and IC bits.
void ReportSeekEnd(ControllerState& fdc, DriveRecord& drive, uint8_t status) {
  fdc.ReadIdResets = 9;
  drive.SeekDone = 0;
  ShowDriveBusy(fdc, fdc.DriveBusy & ~DriveBusyBit(fdc, drive));  // whichever model set it
  uint8_t st0 = status | static_cast<uint8_t>(drive.Head << 2);
  if (DriveBusyBit(fdc, drive) == 0x02) st0 |= 0x01;
  fdc.ST0 = st0;
  fdc.ResultBlock[0] = st0;
  fdc.ResultBlock[1] = drive.Cylinder;
  OfferReply(fdc, 2);
}

// The one-byte replies: a new disk in the drive of the last SEEK or
// RECALIBRATE (drive 0 before the first), else nothing to report.
void ReportNoSeek(ControllerState& fdc, DriveRecord& drive, uint8_t nothing) {
  uint8_t st0 = nothing;
  if (drive.DiskChanged) {
    drive.DiskChanged = 0;
    st0 = kSt0ReadyChanged;
  }
  if (st0 != nothing && DriveBusyBit(fdc, drive) == 0x02) st0 |= 0x01;
  fdc.ST0 = st0;
  fdc.ResultBlock[0] = st0;
  fdc.ResultBlock[1] = drive.Cylinder;
  OfferReply(fdc, 1);
}

}  // namespace

// The classic model looks at one drive only: the one of the last SEEK or
// RECALIBRATE, drive 0 before the first; a completed seek is reported before
// a new disk, and nothing to report carries that drive's bit (0x81 for drive
// 1). Under the real-disk model each drive's ended seek is reported on its
// own, drive 0's first, then the new disk as before, then 0x80 alone.
void SenseInterruptStatus(ControllerState& fdc) {
  fdc.MSR |= kCb;
  DriveRecord& drive = fdc.LastSeekDrive ? *fdc.LastSeekDrive : SelectDrive(fdc, 0);
  if (Model(fdc).SensesSeeksOneByOne) {
    for (uint32_t number = 0; number < 2; ++number)
      if (DriveRecord& polled = SelectDrive(fdc, number); SeekEndWaiting(fdc, polled))
        return ReportSeekEnd(fdc, polled, polled.SeekStatus);
    return ReportNoSeek(fdc, drive, kSt0Invalid);
  }
  if (drive.SeekDone) return ReportSeekEnd(fdc, drive, fdc.SeekStatus);
  ReportNoSeek(fdc, drive, static_cast<uint8_t>(kSt0Invalid | (DriveBusyBit(fdc, drive) == 0x02 ? 0x01 : 0x00)));
}

// ST3 from the drive record; RY needs a disk and the motor on (a spin-down
// does not count), and WP reads set whenever the drive is not ready.
uint8_t DriveStatus(ControllerState& fdc, uint8_t unit) {
  const DriveRecord& drive = SelectDrive(fdc, unit);
  uint8_t st3 = kSt3Wp | (unit & 0x03) | static_cast<uint8_t>(drive.Head << 2);
  if (drive.Cylinder == 0) st3 |= kSt3T0;
  if (drive.Inserted && fdc.MotorOn) {
    st3 |= kSt3Ry;
    if (!DiskWriteProtected(fdc, drive)) st3 &= ~kSt3Wp;
  }
  return st3;
}

void SenseDriveStatus(ControllerState& fdc) {
  fdc.MSR |= kCb;
  SelectUnit(fdc);
  fdc.ST3 = DriveStatus(fdc, fdc.CommandBlock[kUnit]);
  fdc.ResultBlock[0] = fdc.ST3;
  OfferReply(fdc, 1);
}

}  // namespace vorn
