// SEEK and RECALIBRATE move no mechanism: the cylinder is set at once and the
// completed seek waits for SENSE INTERRUPT STATUS; in a timed command it has
// ended only after SPECIFY's step time for every cylinder stepped. Neither needs a disk or the
// motor. Under the real-disk model the drive shows busy in the MSR until then,
// as a drive does while it seeks and until its seek end is sensed; other
// commands are taken meanwhile.
#include "controller/controller_state.h"

namespace vorn {
namespace {

// In a timed command the head steps from `from` to the cylinder now in the
// record at SPECIFY's step rate; the seek ends after the last step.
void StepInTime(ControllerState& fdc, const DriveRecord& drive, uint8_t from) {
  if (!fdc.CommandTimed) return;
  uint32_t steps = from > drive.Cylinder ? from - drive.Cylinder : drive.Cylinder - from;
  fdc.SeekEndsAt[DriveNumber(fdc, drive)] = fdc.Now + steps * StepTime(fdc);
}

// The seek of the drive is done and waits to be sensed.
void SeekEnded(ControllerState& fdc, DriveRecord& drive) {
  drive.SeekDone = 1;
  drive.SeekStatus = fdc.SeekStatus;
  if (Model(fdc).SeekShowsDriveBusy) ShowDriveBusy(fdc, fdc.DriveBusy | DriveBusyBit(fdc, drive));
  ReturnToCommandPhase(fdc);
}

}  // namespace

// In a timed command a seek has ended once its last step is done.
bool SeekEndWaiting(ControllerState& fdc, const DriveRecord& drive) {
  if (!fdc.CommandTimed) return drive.SeekDone != 0;
  return drive.SeekDone != 0 && fdc.Now >= fdc.SeekEndsAt[DriveNumber(fdc, drive)];
}

// SPECIFY's bytes are kept for the times of timed commands.
void Specify(ControllerState& fdc) {
  fdc.SpecifyBytes[0] = fdc.CommandBlock[0];
  fdc.SpecifyBytes[1] = fdc.CommandBlock[1];
  ReturnToCommandPhase(fdc);
}

// At RECALIBRATE's command byte: SE is cleared until the recalibration ends.
void StartRecalibrate(ControllerState& fdc) { fdc.ST0 &= ~kSt0Se; }

void Recalibrate(ControllerState& fdc) {
  DriveRecord& drive = SelectUnit(fdc);
  fdc.LastSeekDrive = &drive;
  uint8_t from = drive.Cylinder;
  drive.Cylinder = 0;
  StepInTime(fdc, drive, from);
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
  uint8_t from = drive.Cylinder;
  drive.Cylinder = ncn;
  StepInTime(fdc, drive, from);
  drive.Position = 0;  // the head's rotational position starts again, same cylinder or not
  fdc.ST0 = (fdc.ST0 & 0x1B) | kSt0Se | static_cast<uint8_t>(drive.Head << 2);
  SeekEnded(fdc, drive);
}

}  // namespace vorn
