// READ ID: the ID field of the sector that passes under the head next. Each
// READ ID moves the drive's Position on by one entry; in the classic model,
// for nine READ IDs after a sensed seek the head first goes back to the first
// entry. The real-disk model has no such resets and leaves them pending. In a
// timed command the ID is the one that passes the head first from where the
// search begins, and the reply waits until that field has passed.
#include "controller/controller_state.h"

namespace vorn {
namespace {

// The track block lacks "Track-Info": missing address mark, and abnormal
// termination (IC 01) with HD and US in the reply, so that a guest that
// checks ST0 does not take the ID bytes for a sector's (the controller's
// historic answer was IC 00). ST0 itself keeps what the readiness check left.
// The ID bytes are reported as no sector, on the side just selected, rather
// than left from an earlier command.
void NoTrackInfoReply(ControllerState& fdc, const DriveRecord& drive) {
  fdc.ResultBlock[0] = static_cast<uint8_t>(kSt0Abnormal | (fdc.ST0 & kSt0Hd) | (fdc.CommandBlock[kUnit] & kSt0Us));
  fdc.ResultBlock[1] = kSt1Ma;
  fdc.ResultBlock[2] = 0x00;
  fdc.ResultBlock[3] = drive.Cylinder;
  fdc.ResultBlock[4] = drive.Head;
  fdc.ResultBlock[5] = 0x00;
  fdc.ResultBlock[6] = 0x00;
}

// The head moves on by one sector; returns the entry now under it.
uint32_t NextIdUnderHead(ControllerState& fdc, DriveRecord& drive) {
  if (Model(fdc).ReadIdResets && fdc.ReadIdResets > 0) {
    --fdc.ReadIdResets;
    drive.Position = 0;
  }
  uint8_t p = static_cast<uint8_t>(drive.Position + 1);
  if (p >= SectorCount(drive)) p = 0;
  drive.Position = p;
  return SectorEntryOffset(p);
}

// DE (bit 5) is masked out of the stored ST1 and ST2; the rest is reported.
void IdReply(ControllerState& fdc, const DriveRecord& drive, uint32_t entry_offset) {
  const SectorInfo& entry = SectorEntryAt(drive, entry_offset);
  fdc.ST0 = (fdc.ST0 & ~kSt0Us) | (fdc.CommandBlock[kUnit] & kSt0Us);
  fdc.ResultBlock[0] = fdc.ST0;
  fdc.ResultBlock[1] = entry.ST1 & 0xDF;
  fdc.ResultBlock[2] = entry.ST2 & 0xDF;
  fdc.ResultBlock[3] = entry.C;
  fdc.ResultBlock[4] = entry.H;
  fdc.ResultBlock[5] = entry.R;
  fdc.ResultBlock[6] = entry.N;
}

}  // namespace

// In a timed command the reply comes once the ID field under the head has
// passed, or after two index pulses on a track without one.
void ExecuteReadId(ControllerState& fdc) {
  fdc.MSR |= kCb;
  DriveRecord& drive = CheckDriveReady(fdc);
  if (fdc.NotReady) {
    // Not loaded: the first entry of whatever the buffer last held.
    IdReply(fdc, drive, SectorEntryOffset(0));
  } else {
    StartDiskWork(fdc);
    if (!(fdc.TrackValid = LoadTrack(drive))) {
      NoTrackInfoReply(fdc, drive);
      WaitTwoIndexPulses(fdc);
    } else {
      PlaceHeadInTime(fdc, drive);
      IdReply(fdc, drive, NextIdUnderHead(fdc, drive));
      if (fdc.CommandTimed) fdc.Cursor = IdPassedTime(fdc, drive, drive.Position, fdc.Cursor);
    }
    KeepHeadLoaded(fdc);
  }
  fdc.NextHandler = ReturnToCommandPhase;
  BeginOutput(fdc, fdc.ResultBlock, sizeof fdc.ResultBlock, 0, sizeof fdc.ResultBlock);
  if (!fdc.NotReady) BeginSearch(fdc);
}

}  // namespace vorn
