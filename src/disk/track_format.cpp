// Laying down a freshly formatted track: the block under the head is rebuilt
// in the image's form, with the sector IDs a FORMAT TRACK was given and every
// data byte the filler. A layout is laid down whole or not at all.
//
// An extended image's block takes whatever the TrackBuffer holds (the form
// allows 65280 bytes, the buffer 33024: larger layouts are refused), each
// sector with its length, the data after a list of more than 29 entries at
// the next multiple of 256. A standard image's block keeps the disk's track
// size.
#include <cstring>

#include "disk/drive_record.h"

namespace vorn {
namespace {

constexpr uint32_t kTrackNumber = 0x10;  // the block's cylinder and side, for tools that read them
constexpr uint32_t kTrackSide = 0x11;
constexpr uint32_t kTrackFiller = 0x17;

// A sector larger than this never fits a track block, whose size field is 16-bit.
constexpr uint8_t kLargestSizeCode = 8;

// Where the layout's data begin: after the track information block, or in
// the extended form after a longer list.
uint32_t DataStart(const DriveRecord& drive, const TrackLayout& layout) {
  return drive.PerSectorLengths ? ExtendedDataStart(layout.SectorCount) : kTrackInfoSize;
}

// Bytes the layout takes in its track block: the track information block (and
// the rest of a long list), then 128 << N per sector. N sizes only the
// sectors, so a layout of none takes the track information block alone,
// whatever N.
uint32_t LayoutBytes(const DriveRecord& drive, const TrackLayout& layout) {
  if (layout.SectorCount == 0) return kTrackInfoSize;
  return DataStart(drive, layout) + layout.SectorCount * (128u << layout.N);
}

}  // namespace

bool TrackLayoutFits(const DriveRecord& drive, const TrackLayout& layout) {
  if (drive.Image == nullptr) return false;
  if (layout.SectorCount != 0 && layout.N > kLargestSizeCode) return false;
  if (drive.PerSectorLengths) {
    // The slot must lie inside the image: tracks past the table have none.
    uint32_t offset = LocateTrack(drive);
    if (drive.SlotRoom == 0 || offset >= drive.ImageBytes || drive.ImageBytes - offset < drive.SlotRoom) return false;
    return LayoutBytes(drive, layout) <= TrackRoom(drive);
  }
  if (layout.SectorCount > kMaxTrackSectors) return false;
  uint32_t size = TrackSize(drive);
  if (size > kTrackBufferSize || LayoutBytes(drive, layout) > size) return false;
  // The whole block must lie inside the image: StoreTrack then stores all of it.
  uint32_t offset = LocateTrack(drive);
  return offset < drive.ImageBytes && size <= drive.ImageBytes - offset;
}

void FormatTrack(DriveRecord& drive, const TrackLayout& layout) {
  uint8_t* block = drive.TrackBuffer;
  uint32_t list_end = kTrackSectorList + layout.SectorCount * sizeof(SectorInfo);
  uint32_t data_start = DataStart(drive, layout);
  uint32_t data_end = LayoutBytes(drive, layout);
  // Each entry keeps its ID; a new sector has no stored error and, in the
  // standard form, no length of its own.
  uint32_t length = drive.PerSectorLengths && layout.SectorCount != 0 ? 128u << layout.N : 0;
  for (uint32_t k = 0; k < layout.SectorCount; ++k) {
    SectorInfo& entry = SectorEntryAt(drive, SectorEntryOffset(k));
    entry.ST1 = entry.ST2 = 0;
    entry.DataLengthLow = static_cast<uint8_t>(length & 0xFF);
    entry.DataLengthHigh = static_cast<uint8_t>(length >> 8);
  }
  std::memset(block, 0, kTrackSectorList);
  std::memset(block + list_end, 0, data_start - list_end);
  std::memcpy(block, kTrackHeader, sizeof kTrackHeader);
  block[kTrackNumber] = drive.Cylinder;
  block[kTrackSide] = drive.Head;
  block[kTrackSizeCode] = layout.N;
  block[kTrackSectorCount] = layout.SectorCount;
  block[kTrackGapLength] = layout.Gap;
  block[kTrackFiller] = layout.Filler;
  std::memset(block + data_start, layout.Filler, data_end - data_start);
  // What follows the last sector belongs to none: zeros, as in a new image.
  uint32_t block_end = drive.PerSectorLengths ? TrackRoom(drive) : TrackSize(drive);
  std::memset(block + data_end, 0, block_end - data_end);
  NoteTrackBufferFilled(drive, data_end);
  StoreTrack(drive);
}

}  // namespace vorn
