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

// Places on the track stream, from the IBM System 34 double-density layout:
// gap 4a (80), sync (12), index mark (4), gap 1 (50); per sector sync (12),
// ID address mark (4), C H R N, CRC (2), gap 2 (22), sync (12), data
// address mark (4), the data, CRC (2), gap 3 (GPL); gap 4b to 6250 bytes.
constexpr uint32_t kRevolutionBytes = 6250;
constexpr uint32_t kTrackStart = 80 + 12 + 4 + 50;
constexpr uint32_t kIdFieldBytes = 4 + 4 + 2;  // the address mark to the CRC
constexpr uint32_t kIdToData = kIdFieldBytes + 22 + 12 + 4;

uint32_t StoredSize(const DriveRecord& drive, uint32_t entry) {
  const SectorInfo& info = SectorEntryAt(drive, SectorEntryOffset(entry));
  if (drive.PerSectorLengths) return info.DataLength();
  return StandardSectorSize(drive);
}

uint32_t Gap3(const DriveRecord& drive) { return drive.TrackBuffer[kTrackSizeCode + 2]; }

// The stream offset of entry's ID address mark (its first A1).
uint32_t IdFieldAt(const DriveRecord& drive, uint32_t entry) {
  uint32_t at = kTrackStart + 12;
  for (uint32_t k = 0; k < entry; ++k) at += 12 + kIdToData + StoredSize(drive, k) + 2 + Gap3(drive);
  return at;
}

uint32_t RevolutionBytes(const DriveRecord& drive) {
  uint32_t count = SectorCount(drive);
  uint32_t end = IdFieldAt(drive, count) - 12;
  return end > kRevolutionBytes ? end : kRevolutionBytes;
}

uint32_t DataFieldAt(const DriveRecord& drive, uint32_t entry) { return IdFieldAt(drive, entry) + kIdToData; }

uint64_t RevolutionTime(const DriveRecord& drive) { return uint64_t{RevolutionBytes(drive)} * kByteTime; }

uint32_t EntryOf(uint32_t entry_offset) { return (entry_offset - kTrackSectorList) / sizeof(SectorInfo); }

}  // namespace

uint64_t PassTime(const DriveRecord& drive, uint32_t offset, uint64_t from) {
  uint64_t revolution = RevolutionTime(drive);
  uint64_t since = from > fdc.MotorOnAt ? from - fdc.MotorOnAt : 0;
  uint64_t at = since / revolution * revolution + uint64_t{offset % RevolutionBytes(drive)} * kByteTime;
  if (at < since) at += revolution;
  return fdc.MotorOnAt + at;
}

uint8_t NextIdEntry(const DriveRecord& drive, uint64_t from) {
  uint32_t count = SectorCount(drive);
  uint8_t best = 0;
  uint64_t best_time = UINT64_MAX;
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t t = PassTime(drive, IdFieldAt(drive, k), from);
    if (t < best_time) {
      best_time = t;
      best = static_cast<uint8_t>(k);
    }
  }
  return best;
}

uint64_t IdPassedTime(const DriveRecord& drive, uint32_t entry, uint64_t from) {
  return PassTime(drive, IdFieldAt(drive, entry), from) + kIdFieldBytes * kByteTime;
}

uint64_t DataFieldTime(const DriveRecord& drive, uint32_t entry, uint64_t from) {
  uint32_t id = IdFieldAt(drive, entry);
  uint32_t revolution = RevolutionBytes(drive);
  uint32_t gap = (DataFieldAt(drive, entry) + revolution - id % revolution) % revolution;
  return PassTime(drive, id, from) + uint64_t{gap} * kByteTime;
}

uint64_t IndexTime(const DriveRecord& drive, uint64_t from) { return PassTime(drive, 0, from); }

uint64_t SecondIndexTime(const DriveRecord& drive, uint64_t from) {
  return IndexTime(drive, from) + RevolutionTime(drive);
}

void PlaceHeadInTime(DriveRecord& drive) {
  if (!fdc.CommandTimed || SectorCount(drive) == 0) return;
  uint8_t next = NextIdEntry(drive, fdc.Cursor);
  drive.Position = static_cast<uint8_t>(next == 0 ? 0xFF : next - 1);
}

void ReachDataField(uint32_t entry_offset) {
  fdc.Cursor = DataFieldTime(*fdc.CurrentDrive, EntryOf(entry_offset), fdc.Cursor);
}

void PassOverDataField(uint32_t entry_offset) {
  if (!fdc.CommandTimed) return;
  uint32_t entry = EntryOf(entry_offset);
  const DriveRecord& drive = *fdc.CurrentDrive;
  fdc.Cursor = DataFieldTime(drive, entry, fdc.Cursor) + uint64_t{StoredSize(drive, entry) + 2} * kByteTime;
}

void WaitTwoIndexPulses() {
  if (fdc.CommandTimed) fdc.Cursor = SecondIndexTime(*fdc.CurrentDrive, fdc.Cursor);
}

}  // namespace vorn
