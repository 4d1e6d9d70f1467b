// WRITE DATA and WRITE DELETED DATA. The classic scan walks the sector list
// from the first entry and takes one sector of host bytes straight into the
// TrackBuffer for every entry whose R lies between the command's R and EOT
// (only the first when N is 0); the whole track block goes back into the
// image after each. Under the real-disk model the write looks for each
// sector as a read does, by its whole ID (C, H, R, N), from the first entry
// (the index) on: R, then R + 1 up to EOT, ending with No Data when a
// sector is not on the track and with IC 01 and EN after the sector EOT, as
// a chip without TC ends a read.
//
// On an extended image (writable under the real-disk model) a sector is
// written as a disk takes it: 128 << N bytes of the command's N (DTL for N 0),
// which become its whole stored data (its weak copies, gap bytes or missing
// tail are gone), with no data error stored. A write that stores no sector
// ends with IC 01 and No Data (missing address mark on a track without
// "Track-Info"); the controller's historic answer reported success there.
#include <cstring>

#include "controller/controller_state.h"

namespace vorn {
namespace {

DriveRecord& Drive(ControllerState& fdc) { return *fdc.CurrentDrive; }
SectorInfo& Entry(ControllerState& fdc) { return SectorEntryAt(Drive(fdc), fdc.CurrentSectorInfo); }

bool InRange(ControllerState& fdc, const SectorInfo& entry) {
  return entry.R >= fdc.CommandBlock[kR] && entry.R <= fdc.CommandBlock[kEot];
}

void NextWriteEntry(ControllerState& fdc) {
  fdc.CurrentSectorData += SectorDataSize(Drive(fdc), Entry(fdc), fdc.StandardSize);
  fdc.CurrentSectorInfo += sizeof(SectorInfo);
  ++fdc.WriteIndex;
}

// The bytes the host writes into the entry: DTL for N 0; else the track's
// standard size, or on an extended image the size of the command's N (a size
// code above 8 never fits a track).
uint32_t WriteLength(ControllerState& fdc) {
  uint8_t n = fdc.CommandBlock[kN];
  if (n == 0) return fdc.CommandBlock[kDtl];
  if (!Drive(fdc).PerSectorLengths) return fdc.StandardSize;
  return n > 8 ? kTrackBufferSize + 1 : 128u << n;
}

// The sector's data field does not lie within the track block the image holds:
// nothing of it is taken, and the command ends with the data address mark
// missing (MA, MD), as for a sector whose data field cannot be found.
void DataFieldMissing(ControllerState& fdc, const SectorInfo& entry) {
  fdc.ST0 = kSt0Abnormal;
  fdc.ST1 = kSt1Ma;
  fdc.ST2 = kSt2Md;
  std::memcpy(&fdc.ResultBlock[3], &entry, 4);
  FinishWithResult(fdc);
}

// Takes the host's bytes for the entry under examination. The result reports
// the ID of the last sector written.
void TakeSector(ControllerState& fdc) {
  const SectorInfo& entry = Entry(fdc);
  uint32_t length = WriteLength(fdc);
  if (Drive(fdc).PerSectorLengths) {
    if (!ResizeSectorData(Drive(fdc), fdc.WriteIndex, fdc.CurrentSectorData, length)) return DataFieldMissing(fdc, entry);
  } else if (fdc.CurrentSectorData + length > StoredTrackLength(Drive(fdc))) {
    return DataFieldMissing(fdc, entry);
  }
  std::memcpy(&fdc.ResultBlock[3], &entry, 4);
  fdc.NextHandler = AfterWriteSector;
  BeginSectorInput(fdc, Drive(fdc).TrackBuffer, kTrackBufferSize, fdc.CurrentSectorData, length);
}

// Nothing was stored: no sector in range (a block that lists none has none),
// or no track at all. The result keeps the command's C, H, R, N.
void NothingWritten(ControllerState& fdc) {
  fdc.ST0 = kSt0Abnormal;
  fdc.ST1 = fdc.TrackValid ? kSt1Nd : kSt1Ma;
  WaitTwoIndexPulses(fdc);
  FinishWithResult(fdc);
}

// The sector of R was not found (real-disk model): No Data as a read
// reports it, with the C, H, R, N sought and WC or BC when an ID with that R
// but another C passed; MA instead on a track without "Track-Info".
void WriteNoData(ControllerState& fdc) {
  fdc.ST0 = kSt0Abnormal;
  fdc.ST1 = fdc.TrackValid ? kSt1Nd : kSt1Ma;
  fdc.ST2 = fdc.TrackValid ? fdc.WrongCylinder : 0;
  std::memcpy(&fdc.ResultBlock[3], &fdc.CommandBlock[kC], 4);
  FinishWithResult(fdc);
}

// Real-disk model: the first entry from the index whose ID is the command's
// C, H, R, N.
void FindWholeId(ControllerState& fdc) {
  DriveRecord& drive = Drive(fdc);
  fdc.CurrentSectorData = SectorDataOffset(drive, 0, fdc.StandardSize);
  fdc.CurrentSectorInfo = SectorEntryOffset(0);
  fdc.WriteIndex = 0;
  fdc.WrongCylinder = 0;
  uint8_t count = SectorCount(drive);
  for (; fdc.WriteIndex < count; NextWriteEntry(fdc)) {
    const SectorInfo& entry = Entry(fdc);
    if (std::memcmp(&entry, &fdc.CommandBlock[kC], 4) == 0) return TakeSector(fdc);
    NoteWrongCylinder(fdc, entry);
  }
  WriteNoData(fdc);
}

// Examines entries from the one under examination on; `written` tells whether
// the command has stored a sector already.
void ScanForSector(ControllerState& fdc, bool written) {
  if (Model(fdc).WriteFindsWholeId) return FindWholeId(fdc);
  uint8_t count = SectorCount(Drive(fdc));
  for (; fdc.WriteIndex < count; NextWriteEntry(fdc))
    if (InRange(fdc, Entry(fdc))) return TakeSector(fdc);
  if (!written) return NothingWritten(fdc);
  FinishWithResult(fdc);
}

// Real-disk model: after the sector EOT the write ends as a read does
// without TC, IC 01 and EN, with the drive's cylinder and the sector's H, R,
// N; before it, the write goes on with the sector R + 1.
void AfterWholeIdSector(ControllerState& fdc) {
  const SectorInfo& entry = Entry(fdc);
  if (entry.R == fdc.CommandBlock[kEot]) {
    fdc.ST0 = kSt0Abnormal;
    fdc.ST1 = kSt1En;
    fdc.ResultBlock[3] = Drive(fdc).Cylinder;
    std::memcpy(&fdc.ResultBlock[4], &entry.H, 3);
    return FinishWithResult(fdc);
  }
  if (fdc.CommandBlock[kN] == 0) return FinishWithResult(fdc);
  ++fdc.CommandBlock[kR];
  FindWholeId(fdc);
}

}  // namespace

void ExecuteWrite(ControllerState& fdc) {
  fdc.ResultDoneHandler = ReturnToCommandPhase;
  fdc.ST0 = fdc.ST1 = fdc.ST2 = 0x00;
  fdc.ControlMark = 0;
  DriveRecord& drive = CheckDriveWritable(fdc);
  if (fdc.NotReady) {
    std::memcpy(&fdc.ResultBlock[3], &fdc.CommandBlock[kC], 4);
    return FinishWithResult(fdc);
  }
  fdc.MSR |= kExm | kCb;
  StartDiskWork(fdc);
  fdc.TrackValid = LoadTrack(drive);  // a block without "Track-Info" is scanned all the same
  // The sector bytes go straight into the TrackBuffer, and a write cut short
  // stores none of them: from here the buffer is the write's, and the next
  // command copies the block afresh.
  ForgetLoadedTrack(drive);
  fdc.StandardSize = StandardSectorSize(drive);
  fdc.CurrentSectorData = SectorDataOffset(drive, 0, fdc.StandardSize);
  fdc.CurrentSectorInfo = SectorEntryOffset(0);
  fdc.WriteIndex = 0;
  std::memcpy(&fdc.ResultBlock[3], &fdc.CommandBlock[kC], 4);  // until a sector is written
  ScanForSector(fdc, false);
}

// The sector's bytes are in: its data mark is the one the command writes
// (deleted for WRITE DELETED DATA), an extended sector's stored data error is
// gone, and the track goes back into the image.
void AfterWriteSector(ControllerState& fdc) {
  SectorInfo& entry = Entry(fdc);
  bool deleted = (fdc.CommandByte & kCommandCode) == 0x09;
  entry.ST2 = static_cast<uint8_t>((entry.ST2 & ~kSt2Cm) | (deleted ? kSt2Cm : 0));
  if (Drive(fdc).PerSectorLengths) {
    entry.ST1 &= static_cast<uint8_t>(~kSt1De);
    entry.ST2 &= static_cast<uint8_t>(~kSt2Dd);
  }
  StoreTrack(Drive(fdc));
  if (Model(fdc).WriteFindsWholeId) return AfterWholeIdSector(fdc);
  if (fdc.CommandBlock[kN] == 0) return FinishWithResult(fdc);
  NextWriteEntry(fdc);
  ScanForSector(fdc, true);
}

}  // namespace vorn
