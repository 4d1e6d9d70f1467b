// How a read sector's bytes reach the host: straight from the TrackBuffer, or
// altered on the way in the TransferBuffer. Weak sectors (DE and DD stored, or
// an ID whose H is not the one asked for) change one byte from read to read;
// an 8 KB sector (DE and DD with N 6) holds 6144 stored bytes and 2048
// generated ones. The real-disk model caps what an extended entry hands out at
// its size, hands out a weak sector's stored copies in turn, and an 8 KB
// sector's stored 8192 bytes; a sector that stores fewer bytes than the read
// wants is followed by the track as the drive laid it down (track_stream.cpp),
// and a data error stored in one copy is handed out as stored.
#include <algorithm>
#include <cstring>

#include "controller/controller_state.h"

namespace vorn {
namespace {

constexpr uint32_t kEightKStored = 6144;
constexpr uint32_t kEightK = 8192;

// The sector's size from the command's N. From N 9 up, 128 << N does not fit
// the controller's 16-bit count: the block is cut at the buffer's end, as
// every longer transfer is.
uint32_t SizeFromN(ControllerState& fdc) {
  uint8_t n = fdc.CommandBlock[kN];
  return n >= 9 ? kTrackBufferSize : 128u << n;
}

// The bytes the host receives for the entry: DTL for N 0, else the size from
// N, or an extended entry's own stored length (no more than its size, in the
// real-disk model).
uint32_t TransferLength(ControllerState& fdc, const DriveRecord& drive, const SectorInfo& entry) {
  if (fdc.CommandBlock[kN] == 0) return std::min<uint32_t>(fdc.CommandBlock[kDtl], 128);
  if (!drive.PerSectorLengths) return SizeFromN(fdc);
  if (Model(fdc).LengthCappedAtN) return std::min<uint32_t>(entry.DataLength(), SizeFromN(fdc));
  return entry.DataLength();
}

// Copies of the sector that an extended entry stores one after the other: its
// stored length over its size when that is a whole number from 2 up, else 1.
// The classic model knows of one copy only.
uint32_t StoredCopies(ControllerState& fdc, const DriveRecord& drive, const SectorInfo& entry) {
  if (!Model(fdc).StoredWeakCopies || !drive.PerSectorLengths) return 1;
  uint32_t size = fdc.CommandBlock[kN] == 0 ? 128 : SizeFromN(fdc);
  uint32_t stored = entry.DataLength();
  return HoldsCopies(stored, size) ? stored / size : 1;
}

// The 8 KB sector's 8192 bytes are all on the disk: handed out as stored.
bool StoresEightK(ControllerState& fdc, const DriveRecord& drive, const SectorInfo& entry) {
  return Model(fdc).StoredEightK && SectorDataSize(drive, entry, fdc.StandardSize) >= kEightK;
}

// The weak copy holds at most what the TransferBuffer and the TrackBuffer
// hold. A copy of no bytes offers nothing and leaves WeakValue alone.
void OfferWeakCopy(ControllerState& fdc, const DriveRecord& drive, uint32_t length) {
  length = std::min(TrackBufferBytes(fdc.CurrentSectorData, length), kTransferBufferSize);
  if (length != 0) {
    std::memcpy(fdc.TransferBuffer, drive.TrackBuffer + fdc.CurrentSectorData, length);
    fdc.WeakValue = static_cast<uint8_t>(fdc.WeakValue + 3);
    fdc.TransferBuffer[fdc.RandomMethod ? 0 : length - 1] = fdc.WeakValue;
  }
  BeginSectorOutput(fdc, fdc.TransferBuffer, kTransferBufferSize, 0, length);
}

// 6144 stored bytes (zeros for any that lie past the TrackBuffer), then
// WeakValue stepping by 3; 2048 steps of 3 bring it back where it was.
void OfferEightKSector(ControllerState& fdc, const DriveRecord& drive) {
  uint32_t stored = TrackBufferBytes(fdc.CurrentSectorData, kEightKStored);
  if (stored != 0) std::memcpy(fdc.TransferBuffer, drive.TrackBuffer + fdc.CurrentSectorData, stored);
  std::memset(fdc.TransferBuffer + stored, 0, kEightKStored - stored);
  for (uint32_t i = 0; i < kTransferBufferSize - kEightKStored; ++i)
    fdc.TransferBuffer[kEightKStored + i] = static_cast<uint8_t>(fdc.WeakValue + 3 * i);
  BeginSectorOutput(fdc, fdc.TransferBuffer, kTransferBufferSize, 0, kTransferBufferSize);
}

// The next of the weak sector's stored copies, straight from the TrackBuffer:
// the copies differ where the sector is weak, so no byte is changed.
void OfferStoredCopy(ControllerState& fdc, const DriveRecord& drive, uint32_t length, uint32_t copies) {
  uint32_t size = fdc.CommandBlock[kN] == 0 ? 128 : SizeFromN(fdc);
  uint32_t copy = NextStoredCopy(fdc, drive, fdc.CurrentSectorInfo, copies);
  BeginSectorOutput(fdc, drive.TrackBuffer, kTrackBufferSize, fdc.CurrentSectorData + copy * size, length);
}

// The bytes a read of the sector wants from the track: DTL for N 0, else the
// size from N, no more than the TransferBuffer holds (N 6 and up: 8192, more
// than a revolution).
uint32_t WantedFromTrack(ControllerState& fdc) {
  if (fdc.CommandBlock[kN] == 0) return std::min<uint32_t>(fdc.CommandBlock[kDtl], 128);
  return std::min(SizeFromN(fdc), kTransferBufferSize);
}

// Real-disk model: the stored bytes, and when they are fewer than the read
// wants, the stream that follows them on the track (the data field's CRC,
// gap 3, the next fields, past the index into the next revolution). A sector
// that stores at least what is wanted is handed out as the other models do,
// and so is one with no data address mark (MD stored): no data field begins
// there for the read to run on from.
void OfferAlongTrack(ControllerState& fdc, DriveRecord& drive, const SectorInfo& entry, uint32_t length) {
  uint32_t wanted = WantedFromTrack(fdc);
  uint32_t stored = TrackBufferBytes(fdc.CurrentSectorData, SectorDataSize(drive, entry, fdc.StandardSize));
  if (stored >= wanted || (entry.ST2 & kSt2Md))
    return BeginSectorOutput(fdc, drive.TrackBuffer, kTrackBufferSize, fdc.CurrentSectorData, length);
  if (stored != 0) std::memcpy(fdc.TransferBuffer, drive.TrackBuffer + fdc.CurrentSectorData, stored);
  const TrackStream& stream = LoadedTrackStream(drive);
  uint32_t index = SectorEntryIndex(fdc.CurrentSectorInfo);
  if (index < stream.Sectors) {
    // The track goes on after the field's data (which hold one copy of a weak
    // sector whose copies the read's N does not tell apart), at its CRC.
    const StreamSector& field = stream.Sector[index];
    uint32_t from = std::min(field.DataFirst + stored, field.DataEnd - std::min(field.DataEnd, kStreamCrcBytes));
    CopyTrackStream(stream, std::max(from, field.DataFirst), wanted - stored, fdc.TransferBuffer + stored);
  } else {
    std::memset(fdc.TransferBuffer + stored, 0, wanted - stored);
  }
  BeginSectorOutput(fdc, fdc.TransferBuffer, kTransferBufferSize, 0, wanted);
}

}  // namespace

void SetUpSectorTransfer(ControllerState& fdc) {
  DriveRecord& drive = *fdc.CurrentDrive;
  const SectorInfo& entry = SectorEntryAt(drive, fdc.CurrentSectorInfo);
  uint32_t length = TransferLength(fdc, drive, entry);
  fdc.NextHandler = SectorOutputDone;
  bool data_error = (entry.ST1 & kSt1De) && (entry.ST2 & kSt2Dd);
  // Stored copies are what the disk holds, whatever head its ID names (READ
  // TRACK reads such an ID); the classic model stores none.
  if (data_error)
    if (uint32_t copies = StoredCopies(fdc, drive, entry); copies > 1)
      return OfferStoredCopy(fdc, drive, length, copies);
  if (entry.H != fdc.CommandBlock[kH]) return OfferWeakCopy(fdc, drive, length);
  if (Model(fdc).ReadsOnAlongTrack) return OfferAlongTrack(fdc, drive, entry, length);
  if (data_error) {
    if (fdc.CommandBlock[kN] != 6) return OfferWeakCopy(fdc, drive, length);
    if (!StoresEightK(fdc, drive, entry)) return OfferEightKSector(fdc, drive);
  }
  BeginSectorOutput(fdc, drive.TrackBuffer, kTrackBufferSize, fdc.CurrentSectorData, length);
}

void SectorOutputDone(ControllerState& fdc) { fdc.SectorDoneHandler(fdc); }

void SetRandomMethod(ControllerState& fdc, uint8_t value) { fdc.RandomMethod = value & 1; }

}  // namespace vorn
