// FORMAT TRACK, carried out in the real-disk model (the classic model drops
// its command byte). Five parameter bytes: HD/US, N, SC, GPL and D the filler.
// The execution phase takes four ID bytes (C, H, R, N) from the host for each
// of the SC sectors, straight into the sector list of the TrackBuffer; after
// the last of them the track block under the head is laid down anew and the
// seven result bytes follow.
//
// Readiness and write protection are decided as for WRITE DATA. A layout that
// the block cannot hold is refused before any ID byte is taken, with IC 01
// and MA, and the image keeps every byte.
//
// C, H, R and N of the result: the datasheet gives them no meaning after a
// FORMAT TRACK. They report what the controller holds when it stops: the ID
// of the last sector laid down, or, when no sector was laid down (a refusal,
// or SC 0), the cylinder under the head, the drive's side, R 0 and the
// command's N.
#include <cstring>

#include "controller/controller_state.h"

namespace vorn {
namespace {

// FORMAT TRACK's parameter bytes in CommandBlock.
enum FormatByteIndex : uint8_t { kFormatN = 1, kFormatSc = 2, kFormatGpl = 3, kFormatFiller = 4 };

constexpr uint32_t kIdBytes = 4;  // C, H, R, N of one sector

DriveRecord& Drive(ControllerState& fdc) { return *fdc.CurrentDrive; }

TrackLayout Layout(ControllerState& fdc) {
  return {fdc.CommandBlock[kFormatN], fdc.CommandBlock[kFormatSc], fdc.CommandBlock[kFormatGpl],
          fdc.CommandBlock[kFormatFiller]};
}

void ReportNoSectorLaid(ControllerState& fdc, const DriveRecord& drive) {
  fdc.ResultBlock[3] = drive.Cylinder;
  fdc.ResultBlock[4] = drive.Head;
  fdc.ResultBlock[5] = 0;
  fdc.ResultBlock[6] = fdc.CommandBlock[kFormatN];
}

// The next sector's ID goes into its entry of the sector list; once all SC
// are in, the track is laid down.
void TakeSectorId(ControllerState& fdc) {
  if (fdc.FormatIndex == fdc.CommandBlock[kFormatSc]) {
    FormatTrack(Drive(fdc), Layout(fdc));
    if (fdc.FormatIndex != 0)
      std::memcpy(&fdc.ResultBlock[3], &SectorEntryAt(Drive(fdc), SectorEntryOffset(fdc.FormatIndex - 1u)), kIdBytes);
    return FinishWithResult(fdc);
  }
  fdc.NextHandler = AfterSectorId;
  BeginInput(fdc, Drive(fdc).TrackBuffer, kTrackBufferSize, SectorEntryOffset(fdc.FormatIndex), kIdBytes);
}

}  // namespace

void ExecuteFormat(ControllerState& fdc) {
  fdc.ResultDoneHandler = ReturnToCommandPhase;
  fdc.ST0 = fdc.ST1 = fdc.ST2 = 0x00;
  fdc.ControlMark = 0;
  DriveRecord& drive = CheckDriveWritable(fdc);
  // The IDs go straight into the TrackBuffer: the next command copies the
  // block afresh, whether or not the format runs to its end.
  ForgetLoadedTrack(drive);
  ReportNoSectorLaid(fdc, drive);
  if (fdc.NotReady) return FinishWithResult(fdc);
  fdc.MSR |= kExm | kCb;
  // The format runs from the index to the index: the head ends past it.
  drive.Position = 0;
  if (!TrackLayoutFits(drive, Layout(fdc))) {
    fdc.ST0 = kSt0Abnormal;
    fdc.ST1 = kSt1Ma;
    return FinishWithResult(fdc);
  }
  // The IDs may reach past the block loaded last: the next load clears them.
  NoteTrackBufferFilled(drive, SectorEntryOffset(fdc.CommandBlock[kFormatSc]));
  fdc.FormatIndex = 0;
  TakeSectorId(fdc);
}

void AfterSectorId(ControllerState& fdc) {
  ++fdc.FormatIndex;
  TakeSectorId(fdc);
}

}  // namespace vorn
