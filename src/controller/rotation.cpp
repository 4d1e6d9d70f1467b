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

// The track as the drive laid it down. A write's TrackBuffer does not count
// as a loaded block (it takes the host's bytes): its stream is laid down for
// the one use and not kept.
const TrackStream& StreamOf(DriveRecord& drive) {
  const TrackStream& stream = LoadedTrackStream(drive);
  if (!drive.TrackLoaded) drive.Stream.Built = 0;
  return stream;
}

// Bytes from one index to the next (a stream holds at least one revolution).
uint32_t RevolutionOf(const TrackStream& stream) {
  return stream.Revolution != 0 ? stream.Revolution : kRevolutionBytes;
}

// The places of an entry's fields. An entry the stream does not hold (none
// laid down) lies at the index.
const StreamSector& Place(const TrackStream& stream, uint32_t entry) {
  static constexpr StreamSector kAtIndex{};
  return entry < stream.Sectors ? stream.Sector[entry] : kAtIndex;
}

// The stream's bytes from one place to a later one, across the index too.
uint32_t BytesBetween(const TrackStream& stream, uint32_t from, uint32_t to) {
  uint32_t revolution = RevolutionOf(stream);
  return (to % revolution + revolution - from % revolution) % revolution;
}

uint64_t Pass(ControllerState& fdc, const TrackStream& stream, uint32_t offset, uint64_t from) {
  uint64_t revolution = uint64_t{RevolutionOf(stream)} * kByteTime;
  uint64_t since = from > fdc.MotorOnAt ? from - fdc.MotorOnAt : 0;
  uint64_t at = since / revolution * revolution + uint64_t{offset % RevolutionOf(stream)} * kByteTime;
  if (at < since) at += revolution;
  return fdc.MotorOnAt + at;
}

uint8_t NextId(ControllerState& fdc, const TrackStream& stream, uint64_t from) {
  uint8_t best = 0;
  uint64_t best_time = UINT64_MAX;
  for (uint32_t k = 0; k < stream.Sectors; ++k) {
    uint64_t t = Pass(fdc, stream, stream.Sector[k].IdField, from);
    if (t < best_time) {
      best_time = t;
      best = static_cast<uint8_t>(k);
    }
  }
  return best;
}

uint64_t DataTime(ControllerState& fdc, const TrackStream& stream, uint32_t entry, uint64_t from) {
  const StreamSector& place = Place(stream, entry);
  return Pass(fdc, stream, place.IdField, from) + uint64_t{BytesBetween(stream, place.IdField, place.DataFirst)} * kByteTime;
}

}  // namespace

uint64_t IdPassedTime(ControllerState& fdc, DriveRecord& drive, uint32_t entry, uint64_t from) {
  const TrackStream& stream = StreamOf(drive);
  const StreamSector& place = Place(stream, entry);
  return Pass(fdc, stream, place.IdField, from) + uint64_t{BytesBetween(stream, place.IdField, place.IdEnd)} * kByteTime;
}

uint64_t DataFieldTime(ControllerState& fdc, DriveRecord& drive, uint32_t entry, uint64_t from) {
  return DataTime(fdc, StreamOf(drive), entry, from);
}

uint64_t IndexTime(ControllerState& fdc, DriveRecord& drive, uint64_t from) { return Pass(fdc, StreamOf(drive), 0, from); }

uint64_t SecondIndexTime(ControllerState& fdc, DriveRecord& drive, uint64_t from) {
  const TrackStream& stream = StreamOf(drive);
  return Pass(fdc, stream, 0, from) + uint64_t{RevolutionOf(stream)} * kByteTime;
}

void PlaceHeadInTime(ControllerState& fdc, DriveRecord& drive) {
  if (!fdc.CommandTimed) return;
  const TrackStream& stream = StreamOf(drive);
  if (stream.Sectors == 0) return;
  uint8_t next = NextId(fdc, stream, fdc.Cursor);
  drive.Position = static_cast<uint8_t>(next == 0 ? 0xFF : next - 1);
}

void ReachDataField(ControllerState& fdc, uint32_t entry_offset) {
  fdc.Cursor = DataFieldTime(fdc, *fdc.CurrentDrive, SectorEntryIndex(entry_offset), fdc.Cursor);
}

void PassOverDataField(ControllerState& fdc, uint32_t entry_offset) {
  if (!fdc.CommandTimed) return;
  const TrackStream& stream = StreamOf(*fdc.CurrentDrive);
  uint32_t entry = SectorEntryIndex(entry_offset);
  const StreamSector& place = Place(stream, entry);
  fdc.Cursor = DataTime(fdc, stream, entry, fdc.Cursor) + uint64_t{BytesBetween(stream, place.DataFirst, place.DataEnd)} * kByteTime;
}

void WaitTwoIndexPulses(ControllerState& fdc) {
  if (fdc.CommandTimed) fdc.Cursor = SecondIndexTime(fdc, *fdc.CurrentDrive, fdc.Cursor);
}

}  // namespace vorn
