// SEEK and RECALIBRATE move no mechanism: the cylinder is set at once and the
// completed seek waits for SENSE INTERRUPT STATUS. Neither needs a disk or the
// motor. Under the real-disk model the drive shows busy in the MSR until then,
// as a drive does while it seeks and until its seek end is sensed; other
// commands are taken meanwhile.
#include "controller/controller_state.h"

namespace vorn {
namespace {

// The seek of the drive is done and waits to be sensed.
void SeekEnded(ControllerState& fdc, DriveRecord& drive) {
  drive.SeekDone = 1;
  drive.SeekStatus = fdc.SeekStatus;
  if (Model(fdc).SeekShowsDriveBusy) ShowDriveBusy(fdc, fdc.DriveBusy | DriveBusyBit(fdc, drive));
  ReturnToCommandPhase(fdc);
}

}  // namespace

bool SeekEndWaiting(const DriveRecord& drive) { return drive.SeekDone != 0; }

// At RECALIBRATE's command byte: SE is cleared until the recalibration ends.
void StartRecalibrate(ControllerState& fdc) { fdc.ST0 &= ~kSt0Se; }

void Recalibrate(ControllerState& fdc) {
  DriveRecord& drive = SelectUnit(fdc);
  fdc.LastSeekDrive = &drive;
  drive.Cylinder = 0;
  fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Se;
  fdc.SeekStatus = kSt0Se;
  SeekEnded(fdc, drive);
}

// A SEEK beyond the disk's last track stops there and is reported with IC 01.
// The track count is that of whatever disk information the drive holds: of the
// last disk in it, or 0 before the first (so the head goes to 255).
void Seek(ControllerState& fdc) {
  fdc.SeekStatus = kSt0Se;
  DriveRecord& drive = SelectUnit(fdc);
  fdc.LastSeekDrive = &drive;
  uint8_t ncn = fdc.CommandBlock[kC];
  uint8_t tracks = drive.DiskInfo[kDiskInfoTracks];
  if (ncn >= tracks) {
    fdc.SeekStatus = kSt0Se | kSt0Abnormal;
    ncn = static_cast<uint8_t>(tracks - 1);
  }
  drive.Cylinder = ncn;
  drive.Position = 0;  // the head's rotational position starts again, same cylinder or not
  fdc.ST0 = (fdc.ST0 & 0x1B) | kSt0Se | static_cast<uint8_t>(drive.Head << 2);
  SeekEnded(fdc, drive);
}

}  // namespace vorn
