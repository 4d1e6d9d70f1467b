// Where a track block lies in an image, and the copies between the image and
// a drive's TrackBuffer. Every bound of a track access is made here: a block
// is cut to what the image holds and what the TrackBuffer can take.
//
// A writable extended image keeps each block in a slot with room to grow
// (SlotRoom). A block no command changed is loaded as before, over the track
// size of the disk information block; a changed one over that or its own end
// by its sector list, whichever is more. A store copies what the load took
// and what the block now takes, so that no byte the TrackBuffer did not load
// or write reaches the image, and no byte of a slot past both is ever read.
#include <algorithm>
#include <cstring>

#include "disk/drive_record.h"

namespace vorn {
namespace {

bool HasTrackHeader(const DriveRecord& drive) {
  return std::memcmp(drive.TrackBuffer, kTrackHeader, kTrackSignatureLength) == 0;
}

// Zeros the TrackBuffer from `from` to the end of what may be non-zero; only
// a shorter block after a longer one (or after a write past it) costs a clear.
void ClearTrackBufferFrom(DriveRecord& drive, uint32_t from) {
  if (drive.TrackBufferFilled > from) std::memset(drive.TrackBuffer + from, 0, drive.TrackBufferFilled - from);
  drive.TrackBufferFilled = from;
}

}  // namespace

uint32_t TrackSize(const DriveRecord& drive) {
  return drive.DiskInfo[kDiskInfoTrackSize] | drive.DiskInfo[kDiskInfoTrackSize + 1] << 8;
}

namespace {

// The slot of a cylinder and side: sides follow each other on a double-sided
// disk; a single-sided one has one slot a cylinder, whatever the side.
uint32_t SlotOf(const DriveRecord& drive, uint8_t cylinder, uint8_t head) {
  if (drive.DiskInfo[kDiskInfoSides] != 2) return cylinder;
  return cylinder * 2u + (head == 1 ? 1 : 0);
}

}  // namespace

uint32_t TrackSlot(const DriveRecord& drive) { return SlotOf(drive, drive.Cylinder, drive.Head); }

uint32_t LoadedTrackSlot(const DriveRecord& drive) { return SlotOf(drive, drive.LoadedCylinder, drive.LoadedHead); }

uint32_t TrackSlotCount(const DriveRecord& drive) {
  return drive.DiskInfo[kDiskInfoSides] == 2 ? kMaxTrackSlots : kMaxTrackSlots / 2;
}

uint32_t SlotOffset(const DriveRecord& drive, uint32_t slot) {
  uint32_t size = drive.SlotRoom != 0 ? drive.SlotRoom : TrackSize(drive);
  return kDiskInfoSize + size * slot;
}

uint32_t LocateTrack(const DriveRecord& drive) { return SlotOffset(drive, TrackSlot(drive)); }

uint32_t ExtendedBlockEnd(const uint8_t* block, uint32_t limit) {
  uint32_t count = block[kTrackSectorCount];
  uint32_t end = ExtendedDataStart(count);
  for (uint32_t k = 0; k < count && end < limit; ++k)
    end += reinterpret_cast<const SectorInfo*>(block + SectorEntryOffset(k))->DataLength();
  return std::min(end, limit);
}

namespace {

// Bytes of a slot that lie in the image and the TrackBuffer can take.
uint32_t SlotCapacity(const DriveRecord& drive, uint32_t slot) {
  uint32_t offset = SlotOffset(drive, slot);
  if (drive.Image == nullptr || offset >= drive.ImageBytes) return 0;
  return std::min(kTrackBufferSize, drive.ImageBytes - offset);
}

// The room of a writable extended image's slot, within its capacity.
uint32_t ExtendedRoom(const DriveRecord& drive, uint32_t capacity) { return std::min(drive.SlotRoom, capacity); }

// The bytes of a slot's block that a load takes, before the image's end and
// the TrackBuffer cut them: the track size, or for a changed slot of a
// writable extended image that or the block's own end within `room`,
// whichever is more. The block's end is worked out from its first `known`
// bytes only (its list lies before its data, so the entries that decide an
// end up to known + 1 lie inside them).
uint32_t BlockSize(const DriveRecord& drive, bool changed, const uint8_t* block, uint32_t room, uint32_t known) {
  uint32_t size = TrackSize(drive);
  if (drive.SlotRoom == 0 || !changed || room == 0) return size;
  uint32_t limit = known < room ? known + 1 : room;
  // Every block's data begin at kTrackInfoSize or later.
  uint32_t end = known < kTrackInfoSize ? limit : ExtendedBlockEnd(block, limit);
  return std::max(size, end);
}

// BlockSize of a slot as the image holds it.
uint32_t SlotBlockSize(const DriveRecord& drive, uint32_t slot) {
  uint32_t room = ExtendedRoom(drive, SlotCapacity(drive, slot));
  if (room == 0) return TrackSize(drive);
  return BlockSize(drive, drive.TrackChanged[slot], drive.Image + SlotOffset(drive, slot), room, room);
}

}  // namespace

uint32_t SlotLengthOf(const DriveRecord& drive, uint32_t slot, bool changed, const uint8_t* block, uint32_t known) {
  uint32_t capacity = SlotCapacity(drive, slot);
  if (capacity == 0) return 0;
  return std::min(BlockSize(drive, changed, block, ExtendedRoom(drive, capacity), known), capacity);
}

uint32_t SlotLength(const DriveRecord& drive, uint32_t slot) {
  return std::min(SlotBlockSize(drive, slot), SlotCapacity(drive, slot));
}

uint32_t StoredTrackLength(const DriveRecord& drive) { return SlotLength(drive, TrackSlot(drive)); }

uint32_t TrackRoom(const DriveRecord& drive) {
  if (drive.SlotRoom == 0) return StoredTrackLength(drive);
  return ExtendedRoom(drive, SlotCapacity(drive, TrackSlot(drive)));
}

// A command on the cylinder and side of the last copy finds in the buffer the
// bytes a new copy would give, as long as nothing has changed the buffer or
// the image since: whatever can calls ForgetLoadedTrack.
bool LoadTrack(DriveRecord& drive) {
  if (drive.TrackLoaded && drive.LoadedCylinder == drive.Cylinder && drive.LoadedHead == drive.Head)
    return HasTrackHeader(drive);
  drive.TrackLoaded = 1;
  drive.Stream.Built = 0;
  drive.LoadedCylinder = drive.Cylinder;
  drive.LoadedHead = drive.Head;
  uint32_t size = SlotBlockSize(drive, TrackSlot(drive));
  // A block too short for its track information block cannot hold a track:
  // the track reads as unformatted rather than as older bytes of the buffer.
  if (size < kTrackInfoSize) {
    std::memset(drive.TrackBuffer, 0, kTrackInfoSize);
    ClearTrackBufferFrom(drive, kTrackInfoSize);
    return false;
  }
  // What the image lacks of the block (past its end) reads as zeros, so a
  // block beyond the image is one without a signature.
  uint32_t block = std::min(size, kTrackBufferSize);
  uint32_t stored = StoredTrackLength(drive);
  if (stored != 0) std::memcpy(drive.TrackBuffer, drive.Image + LocateTrack(drive), stored);
  std::memset(drive.TrackBuffer + stored, 0, block - stored);
  // A sector list can point past the block: those bytes read as in a freshly
  // loaded library (zeros), whatever an earlier, longer block left there.
  ClearTrackBufferFrom(drive, block);
  return HasTrackHeader(drive);
}

void NoteTrackBufferFilled(DriveRecord& drive, uint32_t end) {
  drive.TrackBufferFilled = std::max(drive.TrackBufferFilled, std::min(end, kTrackBufferSize));
}

void ForgetLoadedTrack(DriveRecord& drive) {
  drive.TrackLoaded = 0;
  drive.Stream.Built = 0;
}

// The image changes under the block: the next command copies it afresh.
void StoreTrack(DriveRecord& drive) {
  ForgetLoadedTrack(drive);
  drive.Dirty = 1;
  drive.Saved = 0;
  uint32_t stored = StoredTrackLength(drive);
  if (drive.SlotRoom != 0) stored = std::max(stored, ExtendedBlockEnd(drive.TrackBuffer, TrackRoom(drive)));
  if (stored == 0) return;
  std::memcpy(drive.Image + LocateTrack(drive), drive.TrackBuffer, stored);
  drive.TrackChanged[TrackSlot(drive)] = 1;
}

uint32_t StandardSectorSize(const DriveRecord& drive) {
  uint8_t n = drive.TrackBuffer[kTrackSizeCode];
  return n >= 6 ? 6144u : 128u << n;
}

uint8_t SectorCount(const DriveRecord& drive) { return drive.TrackBuffer[kTrackSectorCount]; }

uint32_t SectorEntryOffset(uint32_t index) { return kTrackSectorList + 8 * (index & 0xFF); }

const SectorInfo& SectorEntryAt(const DriveRecord& drive, uint32_t entry_offset) {
  return *reinterpret_cast<const SectorInfo*>(drive.TrackBuffer + entry_offset);
}

SectorInfo& SectorEntryAt(DriveRecord& drive, uint32_t entry_offset) {
  return *reinterpret_cast<SectorInfo*>(drive.TrackBuffer + entry_offset);
}

uint32_t ExtendedDataStart(uint32_t count) {
  uint32_t list_end = kTrackSectorList + 8 * count;
  return list_end <= kTrackInfoSize ? kTrackInfoSize : (list_end + 0xFF) & ~0xFFu;
}

uint32_t SectorDataOffset(const DriveRecord& drive, uint32_t index, uint32_t standard_size) {
  if (!drive.PerSectorLengths) return kTrackInfoSize + index * standard_size;
  uint32_t offset = ExtendedDataStart(SectorCount(drive));
  for (uint32_t k = 0; k < index; ++k) offset += SectorEntryAt(drive, SectorEntryOffset(k)).DataLength();
  return offset;
}

uint32_t SectorDataSize(const DriveRecord& drive, const SectorInfo& entry, uint32_t standard_size) {
  return drive.PerSectorLengths ? entry.DataLength() : standard_size;
}

uint32_t TrackBufferBytes(uint32_t offset, uint32_t length) {
  return offset >= kTrackBufferSize ? 0 : std::min(length, kTrackBufferSize - offset);
}

}  // namespace vorn
