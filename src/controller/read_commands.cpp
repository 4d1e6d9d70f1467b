// READ DATA, READ DELETED DATA and READ TRACK. The search models the turning
// disk: it starts at the entry after the one that passed under the head last
// (the drive's Position), walks the list, and gives up (No Data) once it has
// passed the end of the list twice. READ TRACK takes the list in order.
// Where the disk models differ (disk_model.h): where No Data leaves the head
// and what it reports, what SK does with a sector that carries the other data
// mark, how a stored data error and an overrun end the read.
#include <cstring>

#include "controller/controller_state.h"

namespace vorn {
namespace {

DriveRecord& Drive(ControllerState& fdc) { return *fdc.CurrentDrive; }
const SectorInfo& Entry(ControllerState& fdc) { return SectorEntryAt(Drive(fdc), fdc.CurrentSectorInfo); }

// The loaded block lacks "Track-Info": missing address mark, and the wrong or
// bad cylinder when the head is not where the command expects it.
void NoTrackInfo(ControllerState& fdc) {
  const DriveRecord& drive = Drive(fdc);
  fdc.ST0 = kSt0Abnormal;
  fdc.ST1 = kSt1Ma;
  if (drive.Cylinder != fdc.CommandBlock[kC]) fdc.ST2 |= drive.Cylinder == 255 ? kSt2Bc : kSt2Wc;
  fdc.ResultBlock[3] = drive.Cylinder;
  std::memcpy(&fdc.ResultBlock[4], &fdc.CommandBlock[kH], 3);
  WaitTwoIndexPulses(fdc);
  FinishWithResult(fdc);
}

void AcceptSector(ControllerState& fdc) {
  ++fdc.TrackSectorsRead;
  fdc.SectorDoneHandler = AfterReadSector;
  SetUpSectorTransfer(fdc);
}

// The entry's bytes are handed out, then the command ends.
void ReadAndEnd(ControllerState& fdc) {
  fdc.SectorDoneHandler = EndAfterSector;
  SetUpSectorTransfer(fdc);
}

// The result of a read that ran its course: CM as well when SK passed over a
// sector with the other data mark on the way (real-disk model).
void FinishRead(ControllerState& fdc) {
  fdc.ControlMark |= fdc.PassedMark;
  FinishWithResult(fdc);
}

// No entry served in two passes. The classic head stops at entry 0, and ST2,
// the rest of ST1 and C, H, N are those the last examined entry left, with R
// 1. On a real disk the search has just come round to the index, and the
// chip reports the ID it looked for, with WC or BC when that sector's R
// passed under the head on another cylinder.
void NoData(ControllerState& fdc) {
  Drive(fdc).Position = Model(fdc).PositionAfterNoData;
  WaitTwoIndexPulses(fdc);
  fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Abnormal;
  if (Model(fdc).NoDataReportsCommandId) {
    fdc.ST1 = kSt1Nd;
    fdc.ST2 = fdc.WrongCylinder;
    std::memcpy(&fdc.ResultBlock[3], &fdc.CommandBlock[kC], 4);
    return FinishRead(fdc);
  }
  fdc.ST1 |= kSt1Nd;
  fdc.ResultBlock[5] = 1;
  FinishRead(fdc);
}

// The data field's CRC does not match (DE and DD stored): on a real chip the
// read stops after that sector, whether or not more were asked for.
bool EndsAtDataError(ControllerState& fdc, const SectorInfo& entry) {
  return Model(fdc).DataErrorEndsRead && (entry.ST1 & kSt1De) && (entry.ST2 & kSt2Dd);
}

// The sector's bytes are handed out, then the read ends with its stored error
// bits (as ExamineSectorEntry took them) and CM when its data mark is the
// other one.
void ReadToDataError(ControllerState& fdc, bool other_mark) {
  fdc.ControlMark = other_mark ? kSt2Cm : 0;
  fdc.SectorDoneHandler = EndAfterDataError;
  SetUpSectorTransfer(fdc);
}

// True when what the sector stores differs from the data length the read's N
// gives (128 for N 0), as READ TRACK's CRC check finds it; a weak sector's
// stored copies count as one.
bool StoredLengthDiffers(ControllerState& fdc, const DriveRecord& drive, const SectorInfo& entry) {
  uint8_t n = fdc.CommandBlock[kN];
  uint32_t size = n >= 8 ? 0x10000u : 128u << n;
  uint32_t stored = SectorDataSize(drive, entry, fdc.StandardSize);
  bool copies = (entry.ST1 & kSt1De) && (entry.ST2 & kSt2Dd) && HoldsCopies(stored, size);
  return stored != size && !copies;
}

// READ TRACK as the chip runs it (real-disk model). An ID field with no data
// address mark after it ends the read, with no data: IC 01, MA with ND, MD,
// and the command's C, H, R, N. An ID other than the command's sets ND; the
// bits gathered so far stay in ST1 and ST2 to the result.
void ExamineTrackEntry(ControllerState& fdc, const SectorInfo& entry) {
  if (!fdc.TrackValid) {
    std::memcpy(&fdc.ResultBlock[3], &entry, 4);
    return NoTrackInfo(fdc);
  }
  if (entry.ST2 & kSt2Md) {
    fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Abnormal;
    fdc.ST1 |= kSt1Ma | kSt1Nd;
    fdc.ST2 |= kSt2Md;
    std::memcpy(&fdc.ResultBlock[3], &fdc.CommandBlock[kC], 4);
    return FinishRead(fdc);
  }
  std::memcpy(&fdc.ResultBlock[3], &entry, 4);
  if (std::memcmp(&entry, &fdc.CommandBlock[kC], 4) != 0) fdc.ST1 |= kSt1Nd;
  AcceptSector(fdc);
}

// After a sector of READ TRACK (real-disk model): its data field failed the
// CRC check when it stores a data error or another length than N gives.
void NoteTrackSectorCrc(ControllerState& fdc, const DriveRecord& drive, const SectorInfo& entry) {
  if (((entry.ST1 & kSt1De) && (entry.ST2 & kSt2Dd)) || StoredLengthDiffers(fdc, drive, entry)) {
    fdc.ST1 |= kSt1De;
    fdc.ST2 |= kSt2Dd;
  }
}

// SK and the other data mark, as the datasheet has it: the sector is passed
// over as if read, so the read goes on with R + 1 or ends at EOT, and the
// result carries CM. No byte of it was read: its stored errors do not show.
void PassOverSector(ControllerState& fdc) {
  fdc.PassedMark = kSt2Cm;
  fdc.ST1 = 0x00;
  fdc.ST2 = 0x00;
  PassOverDataField(fdc, fdc.CurrentSectorInfo);
  AfterReadSector(fdc);
}

}  // namespace

// An ID with the wanted R but another cylinder: BC when its C is 0xFF, the
// bad-cylinder mark, WC otherwise. Writes search the same way.
void NoteWrongCylinder(ControllerState& fdc, const SectorInfo& entry) {
  if (entry.R == fdc.CommandBlock[kR] && entry.C != fdc.CommandBlock[kC])
    fdc.WrongCylinder |= entry.C == 0xFF ? kSt2Bc : kSt2Wc;
}

void ExecuteRead(ControllerState& fdc) {
  fdc.ResultDoneHandler = ReturnToCommandPhase;
  fdc.ST0 = fdc.ST1 = fdc.ST2 = 0x00;
  fdc.TrackSectorsRead = 0;
  fdc.PassedMark = 0;
  fdc.WrongCylinder = 0;
  fdc.MultiSector = fdc.CommandBlock[kR] != fdc.CommandBlock[kEot];
  DriveRecord& drive = CheckDriveReady(fdc);
  if (fdc.NotReady) {
    // Nothing was read: the result carries no data mark from an earlier read.
    fdc.ControlMark = 0;
    std::memcpy(&fdc.ResultBlock[3], &fdc.CommandBlock[kC], 4);
    return FinishWithResult(fdc);
  }
  fdc.MSR |= kExm | kCb;
  fdc.Revolutions = 0;
  StartDiskWork(fdc);
  fdc.TrackValid = LoadTrack(drive);
  if (fdc.ReadVariant == kReadTrack) {
    drive.Position = 0xFF;
    if (fdc.CommandTimed) fdc.Cursor = IndexTime(fdc, drive, fdc.Cursor);  // READ TRACK starts at the index
  } else {
    PlaceHeadInTime(fdc, drive);
  }
  FindNextSector(fdc);
  BeginSearch(fdc);
}

// The head moves on to the next entry, wrapping at the end of the list, and
// the search goes on from there until an entry serves or the search ends.
void FindNextSector(ControllerState& fdc) {
  DriveRecord& drive = Drive(fdc);
  uint8_t p = static_cast<uint8_t>(drive.Position + 1);
  if (p >= SectorCount(drive)) p = 0;
  drive.Position = p;
  fdc.StandardSize = StandardSectorSize(drive);
  fdc.CurrentSectorInfo = SectorEntryOffset(p);
  fdc.CurrentSectorData = SectorDataOffset(drive, p, fdc.StandardSize);
  fdc.ControlMark = 0;
  while (!ExamineSectorEntry(fdc) && NextSectorEntry(fdc)) {
  }
}

// True when the entry under the head ended the search: its bytes are offered,
// or the result is. False when the head must move on.
bool ExamineSectorEntry(ControllerState& fdc) {
  const SectorInfo& entry = Entry(fdc);
  if (fdc.ReadVariant == kReadTrack && Model(fdc).ReadTrackAsChip) return ExamineTrackEntry(fdc, entry), true;
  std::memcpy(&fdc.ResultBlock[3], &entry, 4);
  fdc.ST1 = entry.ST1 & kSt1StoredErrors;
  fdc.ST2 = entry.ST2 & kSt2StoredErrors;
  if (!fdc.TrackValid) return NoTrackInfo(fdc), true;
  if (fdc.ReadVariant == kReadTrack) return AcceptSector(fdc), true;
  NoteWrongCylinder(fdc, entry);
  if (std::memcmp(&entry, &fdc.CommandBlock[kC], 4) != 0) return false;
  bool other_mark = (entry.ST2 & kSt2Cm) != fdc.DeletedWanted;
  bool skip = other_mark && (fdc.CommandByte & kSk);
  // The chip skips by the data mark before it reads a byte: whatever error
  // the data field holds, and whether or not R is EOT.
  if (skip && Model(fdc).SkipPassesSector) return PassOverSector(fdc), true;
  if (EndsAtDataError(fdc, entry)) return ReadToDataError(fdc, other_mark), true;
  if (fdc.MultiSector) {
    // A multi-sector read drops the stored error bits and reads on.
    fdc.ST1 = 0x00;
    fdc.ST2 = kSt2Cm;
  } else {
    fdc.ControlMark = 0;
    if ((fdc.ST1 | fdc.ST2) & 0x3F) return ReadAndEnd(fdc), true;
  }
  if (!other_mark) return AcceptSector(fdc), true;
  if (skip) return false;  // classic: as if its ID did not match
  fdc.ControlMark = kSt2Cm;
  fdc.ST0 |= kSt0Abnormal;
  return ReadAndEnd(fdc), true;
}

// True when the head is over the next entry of the list and the search goes
// on there; false when the search has ended (a new pass began, or No Data).
bool NextSectorEntry(ControllerState& fdc) {
  DriveRecord& drive = Drive(fdc);
  fdc.CurrentSectorData += SectorDataSize(drive, Entry(fdc), fdc.StandardSize);
  fdc.CurrentSectorInfo += sizeof(SectorInfo);
  ++drive.Position;
  if (drive.Position < SectorCount(drive)) return true;
  drive.Position = 0xFF;
  if (++fdc.Revolutions < 2) return FindNextSector(fdc), false;
  return NoData(fdc), false;
}

void AfterReadSector(ControllerState& fdc) {
  DriveRecord& drive = Drive(fdc);
  const SectorInfo& entry = Entry(fdc);
  bool as_chip = fdc.ReadVariant == kReadTrack && Model(fdc).ReadTrackAsChip;
  bool end;
  if (as_chip) {
    NoteTrackSectorCrc(fdc, drive, entry);
    end = fdc.TrackSectorsRead == fdc.CommandBlock[kEot] || fdc.TrackSectorsRead >= SectorCount(drive);
  } else if (fdc.ReadVariant == kReadTrack) {
    // READ TRACK reads on over stored errors but ends with IC 01 and EN.
    if ((fdc.ST1 & kSt1StoredErrors) || (fdc.ST2 & kSt2StoredErrors)) {
      fdc.ST0 = kSt0Abnormal;
      fdc.ST1 |= kSt1En;
    }
    end = fdc.TrackSectorsRead == fdc.CommandBlock[kEot] || fdc.TrackSectorsRead >= SectorCount(drive);
  } else {
    end = entry.R == fdc.CommandBlock[kEot];
  }
  if (end) {
    // The end of the cylinder: reported as such even when every sector was
    // good. READ TRACK as the chip runs it shows the bits gathered on the way
    // with EN (DE always with DD).
    fdc.ST0 = kSt0Abnormal;
    fdc.ST1 = kSt1En | (as_chip ? fdc.ST1 & (kSt1De | kSt1Nd) : 0);
    if (as_chip) fdc.ST2 &= kSt2Dd;
    fdc.ResultBlock[3] = drive.Cylinder;
    std::memcpy(&fdc.ResultBlock[4], &entry.H, 3);
    return FinishRead(fdc);
  }
  ++fdc.CommandBlock[kR];
  fdc.Revolutions = 0;
  fdc.WrongCylinder = 0;
  if (fdc.ReadVariant != kReadTrack) PlaceHeadInTime(fdc, drive);
  FindNextSector(fdc);
}

void EndAfterSector(ControllerState& fdc) {
  fdc.ST1 |= kSt1En;
  FinishWithResult(fdc);
}

// The chip stops at the data error: IC 01 with DE and DD, and no EN, since
// the read did not run to the end of the cylinder.
void EndAfterDataError(ControllerState& fdc) {
  fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Abnormal;
  FinishRead(fdc);
}

// The host let a byte of the sector go by: the read ends there, with IC 01
// and OR alone, and the ID of the sector being transferred. Its CRC was never
// checked, so no DE; CM stays when its data mark was the other one. READ
// TRACK as the chip runs it keeps, with OR, the bits of the sectors before.
void EndReadAtOverrun(ControllerState& fdc) {
  fdc.ST0 = (fdc.ST0 & ~kSt0IcMask) | kSt0Abnormal;
  bool gathered = fdc.ReadVariant == kReadTrack && Model(fdc).ReadTrackAsChip;
  fdc.ST1 = kSt1Or | (gathered ? fdc.ST1 & (kSt1De | kSt1Nd) : 0);
  fdc.ST2 = gathered ? fdc.ST2 & kSt2Dd : 0x00;
  std::memcpy(&fdc.ResultBlock[3], &Entry(fdc), 4);
  FinishRead(fdc);
}

}  // namespace vorn
