// The head's place on the turning track. The disk turns at its full speed
// from the moment the motor line comes on, the index passing the head at
// that moment (MotorOnAt); one byte of the track's stream passes the head
// every kByteTime, and a revolution takes as long as the stream's bytes.
// Switching the motor off does not stop the turning (the disk spins down
// meanwhile, and the readiness rule counts that as before); switching it on
// again starts a new revolution at the index.
//
// Every time here is the controller's (the Cursor of a timed command), and
// every routine that moves the command's work along the track is a no-op in
// an untimed command.
#include "controller/controller_state.h"

namespace vorn {
namespace {

// The places of the loaded track's fields, as the drive laid them down.
// An entry the stream does not hold (none laid down) lies at the index.
const StreamSector& Place(DriveRecord& drive, uint32_t entry) {
  static constexpr StreamSector kAtIndex{};
  const TrackStream& stream = LoadedTrackStream(drive);
  return entry < stream.Sectors ? stream.Sector[entry] : kAtIndex;
}

uint32_t RevolutionBytes(DriveRecord& drive) {
  return LoadedTrackStream(drive).Revolution;
}

// The stream's bytes from one place to a later one, across the index too.
uint32_t BytesBetween(DriveRecord& drive, uint32_t from, uint32_t to) {
  uint32_t revolution = RevolutionBytes(drive);
  return (to % revolution + revolution - from % revolution) % revolution;
}

uint64_t RevolutionTime(DriveRecord& drive) { return uint64_t{RevolutionBytes(drive)} * kByteTime; }

uint32_t EntryOf(uint32_t entry_offset) { return (entry_offset - kTrackSectorList) / sizeof(SectorInfo); }

}  // namespace

uint64_t PassTime(DriveRecord& drive, uint32_t offset, uint64_t from) {
  uint64_t revolution = RevolutionTime(drive);
  uint64_t since = from > fdc.MotorOnAt ? from - fdc.MotorOnAt : 0;
  uint64_t at = since / revolution * revolution + uint64_t{offset % RevolutionBytes(drive)} * kByteTime;
  if (at < since) at += revolution;
  return fdc.MotorOnAt + at;
}

uint8_t NextIdEntry(DriveRecord& drive, uint64_t from) {
  uint32_t count = LoadedTrackStream(drive).Sectors;
  uint8_t best = 0;
  uint64_t best_time = UINT64_MAX;
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t t = PassTime(drive, Place(drive, k).IdField, from);
    if (t < best_time) {
      best_time = t;
      best = static_cast<uint8_t>(k);
    }
  }
  return best;
}

uint64_t IdPassedTime(DriveRecord& drive, uint32_t entry, uint64_t from) {
  const StreamSector& place = Place(drive, entry);
  return PassTime(drive, place.IdField, from) + uint64_t{BytesBetween(drive, place.IdField, place.IdEnd)} * kByteTime;
}

uint64_t DataFieldTime(DriveRecord& drive, uint32_t entry, uint64_t from) {
  const StreamSector& place = Place(drive, entry);
  uint32_t gap = BytesBetween(drive, place.IdField, place.DataFirst);
  return PassTime(drive, place.IdField, from) + uint64_t{gap} * kByteTime;
}

uint64_t IndexTime(DriveRecord& drive, uint64_t from) { return PassTime(drive, 0, from); }

uint64_t SecondIndexTime(DriveRecord& drive, uint64_t from) {
  return IndexTime(drive, from) + RevolutionTime(drive);
}

void PlaceHeadInTime(DriveRecord& drive) {
  if (!fdc.CommandTimed || LoadedTrackStream(drive).Sectors == 0) return;
  uint8_t next = NextIdEntry(drive, fdc.Cursor);
  drive.Position = static_cast<uint8_t>(next == 0 ? 0xFF : next - 1);
}

void ReachDataField(uint32_t entry_offset) {
  fdc.Cursor = DataFieldTime(*fdc.CurrentDrive, EntryOf(entry_offset), fdc.Cursor);
}

void PassOverDataField(uint32_t entry_offset) {
  if (!fdc.CommandTimed) return;
  uint32_t entry = EntryOf(entry_offset);
  DriveRecord& drive = *fdc.CurrentDrive;
  const StreamSector& place = Place(drive, entry);
  uint32_t field = BytesBetween(drive, place.DataFirst, place.DataEnd);
  fdc.Cursor = DataFieldTime(drive, entry, fdc.Cursor) + uint64_t{field} * kByteTime;
}

void WaitTwoIndexPulses() {
  if (fdc.CommandTimed) fdc.Cursor = SecondIndexTime(*fdc.CurrentDrive, fdc.Cursor);
}

}  // namespace vorn
