// The rebuild of an extended image into the standard shape: every track block
// in a slot of one size (the largest block of the image), so that a track is
// found by arithmetic, and each sector's data packed with its own length.
//
// Every copy is bounded by the file (what lies past its end stays zero) and by
// the slot (data that would run past the slot's end are cut there).
#include <algorithm>
#include <cstring>
#include <new>

#include "disk/drive_record.h"

namespace vorn {
namespace {

// The size table holds one byte per track and side from 0x34 to the end of the
// disk information block; tracks past it (more than 204) count as absent.
constexpr uint32_t kSizeTableEntries = kDiskInfoSize - kDiskInfoSizeTable;

// Copies `length` bytes from source offset `from` of the file to `to`, cut to
// what the file holds.
void CopyFromFile(const uint8_t* file, uint32_t file_size, uint32_t from, uint8_t* to, uint32_t length) {
  if (from >= file_size) return;
  std::memcpy(to, file + from, std::min(length, file_size - from));
}

// Rebuilds one track block from file offset `source` into a zeroed slot.
void RebuildTrackBlock(const uint8_t* file, uint32_t file_size, uint32_t source, uint8_t* slot,
                       uint32_t slot_size) {
  if (source + kTrackSectorCount >= file_size) return;
  uint32_t count = file[source + kTrackSectorCount];
  if (count == 0) return;  // a block that lists no sectors leaves its slot empty
  uint32_t list_end = kTrackSectorList + 8 * count;
  CopyFromFile(file, file_size, source, slot, std::min(list_end, slot_size));

  uint32_t data_start = ExtendedDataStart(count);
  uint32_t from = source + data_start;
  uint32_t to = data_start;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t length_at = source + kTrackSectorList + 8 * k + 6;
    uint32_t length = length_at + 1 < file_size ? (file[length_at] | file[length_at + 1] << 8) : 0;
    if (to < slot_size) CopyFromFile(file, file_size, from, slot + to, std::min(length, slot_size - to));
    from += length;
    to += length;
  }
}

}  // namespace

bool NormaliseExtendedImage(uint32_t drive_number) {
  DriveRecord& drive = SelectDrive(drive_number);
  drive.PerSectorLengths = 1;
  const uint8_t* file = drive.Image;
  uint32_t file_size = drive.ImageBytes;

  uint32_t tracks = file[kDiskInfoTracks] * file[kDiskInfoSides];
  uint32_t listed = std::min(tracks, kSizeTableEntries);
  uint32_t largest = 0;
  for (uint32_t i = 0; i < listed; ++i) largest = std::max<uint32_t>(largest, file[kDiskInfoSizeTable + i]);
  uint32_t slot_size = largest * 256;

  // Slots for the tracks past the table would stay zero; the track access reads
  // past the end of the image as zeros, so they need no room.
  uint32_t rebuilt_size = kDiskInfoSize + listed * slot_size;
  uint8_t* rebuilt = new (std::nothrow) uint8_t[rebuilt_size]();
  if (rebuilt == nullptr) return false;

  std::memcpy(rebuilt + 0x22, file + 0x22, 14);  // the creator's name
  rebuilt[kDiskInfoTracks] = file[kDiskInfoTracks];
  rebuilt[kDiskInfoSides] = file[kDiskInfoSides];
  rebuilt[kDiskInfoTrackSize] = static_cast<uint8_t>(slot_size & 0xFF);
  rebuilt[kDiskInfoTrackSize + 1] = static_cast<uint8_t>(slot_size >> 8);

  uint32_t source = kDiskInfoSize;
  for (uint32_t i = 0; i < listed; ++i) {
    uint32_t block_size = file[kDiskInfoSizeTable + i] * 256u;
    if (block_size == 0) continue;  // the file holds no block for this track
    RebuildTrackBlock(file, file_size, source, rebuilt + kDiskInfoSize + i * slot_size, slot_size);
    source += block_size;
  }

  delete[] drive.Image;
  drive.Image = rebuilt;
  drive.ImageBytes = rebuilt_size;
  drive.WriteProtected = 1;
  return true;
}

}  // namespace vorn
