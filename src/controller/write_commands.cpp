// WRITE DATA and WRITE DELETED DATA. The scan walks the sector list from the
// first entry and takes one sector of host bytes straight into the TrackBuffer
// for every entry whose R lies between the command's R and EOT (only the first
// when N is 0); the whole track block goes back into the image after each.
#include <cstring>

#include "controller/controller_state.h"

namespace vorn {
namespace {

DriveRecord& Drive() { return *fdc.CurrentDrive; }
SectorInfo& Entry() { return SectorEntryAt(Drive(), fdc.CurrentSectorInfo); }

bool InRange(const SectorInfo& entry) {
  return entry.R >= fdc.CommandBlock[kR] && entry.R <= fdc.CommandBlock[kEot];
}

void NextWriteEntry() {
  fdc.CurrentSectorInfo += sizeof(SectorInfo);
  fdc.CurrentSectorData += fdc.StandardSize;
  ++fdc.WriteIndex;
}

// The sector's data field does not lie within the track block the image holds:
// nothing of it is taken, and the command ends with the data address mark
// missing (MA, MD), as for a sector whose data field cannot be found.
void DataFieldMissing(const SectorInfo& entry) {
  fdc.ST0 = kSt0Abnormal;
  fdc.ST1 = kSt1Ma;
  fdc.ST2 = kSt2Md;
  std::memcpy(&fdc.ResultBlock[3], &entry, 4);
  FinishWithResult();
}

// Takes the host's bytes for the entry under examination. The result reports
// the ID of the last sector written.
void TakeSector() {
  const SectorInfo& entry = Entry();
  uint32_t length = fdc.CommandBlock[kN] == 0 ? fdc.CommandBlock[kDtl] : fdc.StandardSize;
  if (fdc.CurrentSectorData + length > StoredTrackLength(Drive())) return DataFieldMissing(entry);
  std::memcpy(&fdc.ResultBlock[3], &entry, 4);
  fdc.NextHandler = AfterWriteSector;
  BeginInput(Drive().TrackBuffer, kTrackBufferSize, fdc.CurrentSectorData, length);
}

// Examines entries from the one under examination on; a block that lists no
// sectors has none in range.
void ScanForSector() {
  uint8_t count = SectorCount(Drive());
  for (; fdc.WriteIndex < count; NextWriteEntry())
    if (InRange(Entry())) return TakeSector();
  FinishWithResult();
}

}  // namespace

void ExecuteWrite() {
  fdc.ResultDoneHandler = ReturnToCommandPhase;
  fdc.ST0 = fdc.ST1 = fdc.ST2 = 0x00;
  fdc.ControlMark = 0;
  DriveRecord& drive = CheckDriveWritable();
  if (fdc.NotReady) {
    std::memcpy(&fdc.ResultBlock[3], &fdc.CommandBlock[kC], 4);
    return FinishWithResult();
  }
  fdc.MSR |= kExm | kCb;
  fdc.TrackValid = LoadTrack(drive);  // a block without "Track-Info" is scanned all the same
  // The sector bytes go straight into the TrackBuffer, and a write cut short
  // stores none of them: from here the buffer is the write's, and the next
  // command copies the block afresh.
  ForgetLoadedTrack(drive);
  fdc.StandardSize = StandardSectorSize(drive);
  fdc.CurrentSectorData = kTrackInfoSize;
  fdc.CurrentSectorInfo = SectorEntryOffset(0);
  fdc.WriteIndex = 0;
  std::memcpy(&fdc.ResultBlock[3], &fdc.CommandBlock[kC], 4);  // until a sector is written
  ScanForSector();
}

// The sector's bytes are in: its data mark is the one the command writes
// (deleted for WRITE DELETED DATA), and the track goes back into the image.
void AfterWriteSector() {
  SectorInfo& entry = Entry();
  bool deleted = (fdc.CommandByte & kCommandCode) == 0x09;
  entry.ST2 = static_cast<uint8_t>((entry.ST2 & ~kSt2Cm) | (deleted ? kSt2Cm : 0));
  StoreTrack(Drive());
  if (fdc.CommandBlock[kN] == 0) return FinishWithResult();
  NextWriteEntry();
  ScanForSector();
}

}  // namespace vorn
