// Drive readiness and the motor. One motor line serves both drives; once it is
// switched off the disk spins down for 255 readiness checks before the drives
// count as not ready. Time is not measured otherwise.
#include "controller/controller_state.h"

namespace vorn {
namespace {

constexpr uint8_t kMotorLine = 0x08;
constexpr uint8_t kSpinDownChecks = 255;

// A disk turns when the motor runs, or while it spins down (one check used up).
bool DiskTurns(ControllerState& fdc, const DriveRecord& drive) {
  if (!drive.Inserted) return false;
  if (fdc.MotorOn) return true;
  if (fdc.SpinDownCount == 0) return false;
  --fdc.SpinDownCount;
  return true;
}

// HD 1 asks for side 1, which only a double-sided disk has.
void SelectSide(ControllerState& fdc, DriveRecord& drive) {
  drive.Head = (fdc.CommandBlock[kUnit] >> 2) & 1;
  if (drive.Head == 0) return;
  fdc.ST0 |= kSt0Hd;
  if (drive.DiskInfo[kDiskInfoSides] == 2) return;
  fdc.ST0 &= ~kSt0Hd;
  drive.Head = 0;
  fdc.NotReady = 1;
  fdc.ST0 |= kSt0Nr;
}

}  // namespace

void SetMotorState(ControllerState& fdc, uint8_t value) {
  uint8_t on = (value & kMotorLine) ? 1 : 0;
  if (fdc.MotorOn == 1 && on == 0) fdc.SpinDownCount = kSpinDownChecks;
  if (fdc.MotorOn == 0 && on == 1) fdc.MotorOnAt = fdc.Now;  // the turning starts at the index
  fdc.MotorOn = on;
}

DriveRecord& SelectUnit(ControllerState& fdc) {
  fdc.SelectedUnit = fdc.CommandBlock[kUnit] & kSt0Us;
  return SelectDrive(fdc, fdc.SelectedUnit);
}

// Selects the drive of the first parameter byte and decides whether it is
// ready. ST0 keeps no US bits: the result builders add them.
DriveRecord& CheckDriveReady(ControllerState& fdc) {
  fdc.NotReady = 0;
  DriveRecord& drive = SelectUnit(fdc);
  fdc.CurrentDrive = &drive;
  fdc.ST0 = 0x00;
  fdc.ST1 = 0x00;
  if (DiskTurns(fdc, drive)) {
    SelectSide(fdc, drive);
  } else {
    fdc.NotReady = 1;  // the drive's Head keeps the side an earlier command chose
    fdc.ST0 |= kSt0Nr;
  }
  if (fdc.NotReady) fdc.ST0 |= kSt0Abnormal;
  return drive;
}

bool DiskWriteProtected(const DriveRecord& drive, const DiskModel& model) {
  return drive.WriteProtected == 1 || (drive.PerSectorLengths == 1 && !model.WritesExtendedImages);
}

bool DiskWriteProtected(const ControllerState& fdc, const DriveRecord& drive) {
  return DiskWriteProtected(drive, Model(fdc));
}

// The check of the commands that write: a write-protected disk counts as not
// ready, with NW, whether or not it turns.
DriveRecord& CheckDriveWritable(ControllerState& fdc) {
  DriveRecord& drive = CheckDriveReady(fdc);
  if (DiskWriteProtected(fdc, drive)) {
    fdc.NotReady = 1;
    fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Abnormal;
    fdc.ST1 |= kSt1Nw;
  }
  return drive;
}

}  // namespace vorn
