// The rebuild of an extended image into the standard shape: every track block
// in a slot of one size (the largest block of the image), so that a track is
// found by arithmetic, and each sector's data packed with its own length.
//
// Every copy is bounded by the file (what lies past its end reads as zeros) and
// by the slot (data that would run past the slot's end are cut there). The new
// buffer is not cleared first: each slot is written from start to end, with
// zeros wherever nothing is copied.
//
// A disk whose file opened for writing can be written under the real-disk
// model, and its blocks can grow: its slots are SlotRoom bytes apart, at least
// the TrackBuffer's size, while what a slot is rebuilt from is still cut at
// the largest block, so that every track reads as on a read-only disk. The
// room past that is not written here: the track access reads a slot only as
// far as it was rebuilt or stored since (its block's end), so untouched room
// costs no time and, on most systems, no memory. The
// file's bytes are kept as read, for the write-back of the tracks no command
// changed, and the buffer holds room after the slots for the bytes the file
// holds after its last block: the eject's write-back lays the new file out in
// the same buffer (a flush, which keeps the disk, lays it out in a buffer of
// its own). A read-only disk from the host's memory keeps the bytes as well,
// so that they can be handed back.
#include <algorithm>
#include <cstring>
#include <new>

#include "disk/drive_record.h"

namespace vorn {
namespace {

// The size table holds one byte per track and side from 0x34 to the end of the
// disk information block; tracks past it (more than 204) count as absent.
constexpr uint32_t kSizeTableEntries = kDiskInfoSize - kDiskInfoSizeTable;

// Writes one slot in order, from its start to its end.
class SlotWriter {
 public:
  SlotWriter(const uint8_t* file, uint32_t file_size, uint8_t* slot, uint32_t slot_size)
      : file_(file), file_size_(file_size), slot_(slot), slot_size_(slot_size) {}

  // Puts `length` bytes from file offset `from` at slot offset `to` (not below
  // what was written before), zeros before them and for what the file lacks;
  // nothing past the slot's end.
  void Put(uint32_t to, uint32_t from, uint32_t length) {
    if (to >= slot_size_) return;
    length = std::min(length, slot_size_ - to);
    ZeroUpTo(to);
    uint32_t present = from < file_size_ ? std::min(length, file_size_ - from) : 0;
    if (present != 0) std::memcpy(slot_ + to, file_ + from, present);
    std::memset(slot_ + to + present, 0, length - present);
    written_ = to + length;
  }

  // Zeros the rest of the slot.
  void Finish() { ZeroUpTo(slot_size_); }

 private:
  void ZeroUpTo(uint32_t end) {
    if (end > written_) std::memset(slot_ + written_, 0, end - written_);
    written_ = std::max(written_, end);
  }

  const uint8_t* file_;
  uint32_t file_size_;
  uint8_t* slot_;
  uint32_t slot_size_;
  uint32_t written_ = 0;
};

uint16_t FileWord(const uint8_t* file, uint32_t file_size, uint32_t at) {
  return at + 1 < file_size ? static_cast<uint16_t>(file[at] | file[at + 1] << 8) : 0;
}

// Rebuilds the track block at file offset `source` into its slot. A block
// that lists no sectors, or lies past the file, leaves its slot empty.
void RebuildTrackBlock(const uint8_t* file, uint32_t file_size, uint32_t source, SlotWriter& slot) {
  uint32_t count = source + kTrackSectorCount < file_size ? file[source + kTrackSectorCount] : 0;
  if (count == 0) return;
  slot.Put(0, source, kTrackSectorList + 8 * count);
  uint32_t data_start = ExtendedDataStart(count);
  uint32_t from = source + data_start;
  uint32_t to = data_start;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t length = FileWord(file, file_size, source + kTrackSectorList + 8 * k + 6);
    slot.Put(to, from, length);
    from += length;
    to += length;
  }
}

// The disk's track count and, of those, the tracks the size table lists.
uint32_t ListedTracks(const uint8_t* file) {
  return std::min<uint32_t>(file[kDiskInfoTracks] * file[kDiskInfoSides], kSizeTableEntries);
}

uint32_t BlockSizeInFile(const uint8_t* file, uint32_t i) { return file[kDiskInfoSizeTable + i] * 256u; }

// Where the blocks the table lists end in the file.
uint32_t BlocksEnd(const uint8_t* file) {
  uint32_t end = kDiskInfoSize;
  for (uint32_t i = 0; i < ListedTracks(file); ++i) end += BlockSizeInFile(file, i);
  return end;
}

// The bytes the file holds after its last block.
uint32_t TrailingBytes(const uint8_t* file, uint32_t file_size) {
  uint32_t end = BlocksEnd(file);
  return file_size > end ? file_size - end : 0;
}

}  // namespace

bool NormaliseExtendedImage(DriveRecord& drive, bool keep_bytes) {
  drive.PerSectorLengths = 1;
  const uint8_t* file = drive.Image;
  uint32_t file_size = drive.ImageBytes;

  uint32_t listed = ListedTracks(file);
  uint32_t largest = 0;
  for (uint32_t i = 0; i < listed; ++i) largest = std::max<uint32_t>(largest, file[kDiskInfoSizeTable + i]);
  uint32_t slot_size = largest * 256;
  bool writable = !drive.WriteProtected;
  uint32_t room = writable ? std::max(slot_size, kTrackBufferSize) : slot_size;

  // Slots for the tracks past the table would stay zero; the track access reads
  // past the end of the image as zeros, so they need no room.
  uint32_t rebuilt_size = kDiskInfoSize + listed * room;
  uint32_t extra = writable ? TrailingBytes(file, file_size) : 0;
  uint8_t* rebuilt = new (std::nothrow) uint8_t[rebuilt_size + extra];
  if (rebuilt == nullptr) return false;

  std::memset(rebuilt, 0, kDiskInfoSize);
  std::memcpy(rebuilt + 0x22, file + 0x22, 14);  // the creator's name
  rebuilt[kDiskInfoTracks] = file[kDiskInfoTracks];
  rebuilt[kDiskInfoSides] = file[kDiskInfoSides];
  rebuilt[kDiskInfoTrackSize] = static_cast<uint8_t>(slot_size & 0xFF);
  rebuilt[kDiskInfoTrackSize + 1] = static_cast<uint8_t>(slot_size >> 8);

  uint32_t source = kDiskInfoSize;
  for (uint32_t i = 0; i < listed; ++i) {
    SlotWriter slot(file, file_size, rebuilt + kDiskInfoSize + i * room, slot_size);
    uint32_t block_size = BlockSizeInFile(file, i);
    if (block_size != 0) {  // else the file holds no block for this track
      RebuildTrackBlock(file, file_size, source, slot);
      source += block_size;
    }
    slot.Finish();
  }

  if (writable || keep_bytes) {
    drive.FileBytes = drive.Image;
  } else {
    delete[] drive.Image;
  }
  if (writable) drive.SlotRoom = room;
  drive.Image = rebuilt;
  drive.ImageBytes = rebuilt_size;
  return true;
}

namespace {

// A changed slot's block as the extended form stores it: its data to the
// end of its sectors' lengths, rounded up to whole 256-byte units.
const uint8_t* ChangedBlock(const DriveRecord& drive, uint32_t slot, uint32_t* end, uint32_t* size) {
  const uint8_t* block = drive.Image + kDiskInfoSize + slot * drive.SlotRoom;
  uint32_t room = std::min(drive.SlotRoom, kTrackBufferSize);
  *end = ExtendedBlockEnd(block, room);
  *size = std::min((*end + 0xFF) & ~0xFFu, room);
  return block;
}

}  // namespace

uint32_t ExtendedFileSize(const DriveRecord& drive) {
  const uint8_t* file = drive.FileBytes;
  uint32_t size = kDiskInfoSize;
  for (uint32_t i = 0; i < ListedTracks(file); ++i) {
    uint32_t end = 0, block = BlockSizeInFile(file, i);
    if (drive.TrackChanged[i]) ChangedBlock(drive, i, &end, &block);
    size += block;
  }
  return size + TrailingBytes(file, drive.ImageSize);
}

uint32_t LayOutExtendedFile(const DriveRecord& drive, uint8_t* out) {
  const uint8_t* file = drive.FileBytes;
  uint32_t file_size = drive.ImageSize;
  // The disk information block as the file has it (signature, creator, tracks,
  // sides), with the size of each changed track.
  std::memcpy(out, file, kDiskInfoSize);
  uint32_t at = kDiskInfoSize;
  uint32_t source = kDiskInfoSize;
  for (uint32_t i = 0; i < ListedTracks(file); ++i) {
    uint32_t original = BlockSizeInFile(file, i);
    uint32_t size = original;
    if (drive.TrackChanged[i]) {
      // Laid out in the drive's own Image, each block goes to or before its
      // slot, and ends before the next slot begins: no slot is overwritten
      // before it is laid out.
      uint32_t end = 0;
      const uint8_t* block = ChangedBlock(drive, i, &end, &size);
      std::memmove(out + at, block, end);
      std::memset(out + at + end, 0, size - end);  // the block's last 256-byte unit is filled with zeros
      out[kDiskInfoSizeTable + i] = static_cast<uint8_t>(size / 256);
    } else {
      // Byte for byte as the file held it; what the file lacks of it is zero.
      uint32_t present = source < file_size ? std::min(original, file_size - source) : 0;
      if (present != 0) std::memcpy(out + at, file + source, present);
      std::memset(out + at + present, 0, original - present);
    }
    at += size;
    source += original;
  }
  uint32_t trailing = TrailingBytes(file, file_size);
  if (trailing != 0) std::memcpy(out + at, file + file_size - trailing, trailing);
  return at + trailing;
}

}  // namespace vorn
