// How a read sector's bytes reach the host: straight from the TrackBuffer, or
// altered on the way in the TransferBuffer. Weak sectors (DE and DD stored, or
// an ID whose H is not the one asked for) change one byte from read to read;
// an 8 KB sector (DE and DD with N 6) holds 6144 stored bytes and 2048
// generated ones.
#include <algorithm>
#include <cstring>

#include "controller/controller_state.h"

namespace vorn {
namespace {

constexpr uint32_t kEightKStored = 6144;

// The bytes the host receives for the entry. From N 9 up, 128 << N does not
// fit the controller's 16-bit count: the block is cut at the buffer's end,
// as every longer transfer is.
uint32_t TransferLength(const DriveRecord& drive, const SectorInfo& entry) {
  uint8_t n = fdc.CommandBlock[kN];
  if (n == 0) return std::min<uint32_t>(fdc.CommandBlock[kDtl], 128);
  if (drive.PerSectorLengths) return entry.DataLength();
  return n >= 9 ? kTrackBufferSize : 128u << n;
}

// The weak copy holds at most what the TransferBuffer and the TrackBuffer
// hold. A copy of no bytes offers nothing and leaves WeakValue alone.
void OfferWeakCopy(const DriveRecord& drive, uint32_t length) {
  length = std::min(TrackBufferBytes(fdc.CurrentSectorData, length), kTransferBufferSize);
  if (length != 0) {
    std::memcpy(fdc.TransferBuffer, drive.TrackBuffer + fdc.CurrentSectorData, length);
    fdc.WeakValue = static_cast<uint8_t>(fdc.WeakValue + 3);
    fdc.TransferBuffer[fdc.RandomMethod ? 0 : length - 1] = fdc.WeakValue;
  }
  BeginOutput(fdc.TransferBuffer, kTransferBufferSize, 0, length);
}

// 6144 stored bytes (zeros for any that lie past the TrackBuffer), then
// WeakValue stepping by 3; 2048 steps of 3 bring it back where it was.
void OfferEightKSector(const DriveRecord& drive) {
  uint32_t stored = TrackBufferBytes(fdc.CurrentSectorData, kEightKStored);
  if (stored != 0) std::memcpy(fdc.TransferBuffer, drive.TrackBuffer + fdc.CurrentSectorData, stored);
  std::memset(fdc.TransferBuffer + stored, 0, kEightKStored - stored);
  for (uint32_t i = 0; i < kTransferBufferSize - kEightKStored; ++i)
    fdc.TransferBuffer[kEightKStored + i] = static_cast<uint8_t>(fdc.WeakValue + 3 * i);
  BeginOutput(fdc.TransferBuffer, kTransferBufferSize, 0, kTransferBufferSize);
}

}  // namespace

void SetUpSectorTransfer() {
  const DriveRecord& drive = *fdc.CurrentDrive;
  const SectorInfo& entry = SectorEntryAt(drive, fdc.CurrentSectorInfo);
  uint32_t length = TransferLength(drive, entry);
  fdc.NextHandler = SectorOutputDone;
  if (entry.H != fdc.CommandBlock[kH]) return OfferWeakCopy(drive, length);
  if ((entry.ST1 & kSt1De) && (entry.ST2 & kSt2Dd)) {
    if (fdc.CommandBlock[kN] == 6) return OfferEightKSector(drive);
    return OfferWeakCopy(drive, length);
  }
  BeginOutput(drive.TrackBuffer, kTrackBufferSize, fdc.CurrentSectorData, length);
}

void SectorOutputDone() { fdc.SectorDoneHandler(); }

void SetRandomMethod(uint8_t value) { fdc.RandomMethod = value & 1; }

}  // namespace vorn
