// Laying down a freshly formatted track: the block under the head is rebuilt
// in the standard form, with the sector IDs a FORMAT TRACK was given and every
// data byte the filler. A layout is laid down whole or not at all.
#include <cstring>

#include "disk/drive_record.h"

namespace vorn {
namespace {

constexpr uint32_t kTrackNumber = 0x10;  // the block's cylinder and side, for tools that read them
constexpr uint32_t kTrackSide = 0x11;
constexpr uint32_t kTrackGap = 0x16;
constexpr uint32_t kTrackFiller = 0x17;

// A sector larger than this never fits a track block, whose size field is 16-bit.
constexpr uint8_t kLargestSizeCode = 8;

// Bytes the layout takes in a standard track block: the track information
// block, then 128 << N per sector. N sizes only the sectors, so a layout of
// none takes the track information block alone, whatever N.
uint32_t LayoutBytes(const TrackLayout& layout) {
  if (layout.SectorCount == 0) return kTrackInfoSize;
  return kTrackInfoSize + layout.SectorCount * (128u << layout.N);
}

}  // namespace

bool TrackLayoutFits(const DriveRecord& drive, const TrackLayout& layout) {
  if (drive.Image == nullptr || drive.PerSectorLengths) return false;
  if (layout.SectorCount > kMaxTrackSectors) return false;
  if (layout.SectorCount != 0 && layout.N > kLargestSizeCode) return false;
  uint32_t size = TrackSize(drive);
  if (size > kTrackBufferSize || LayoutBytes(layout) > size) return false;
  // The whole block must lie inside the image: StoreTrack then stores all of it.
  uint32_t offset = LocateTrack(drive);
  return offset < drive.ImageBytes && size <= drive.ImageBytes - offset;
}

void FormatTrack(DriveRecord& drive, const TrackLayout& layout) {
  uint8_t* block = drive.TrackBuffer;
  uint32_t list_end = kTrackSectorList + layout.SectorCount * sizeof(SectorInfo);
  uint32_t data_end = LayoutBytes(layout);
  // Each entry keeps its ID; a new sector has no stored error and, in the
  // standard form, no length of its own.
  for (uint32_t k = 0; k < layout.SectorCount; ++k) {
    SectorInfo& entry = SectorEntryAt(drive, SectorEntryOffset(k));
    entry.ST1 = entry.ST2 = 0;
    entry.DataLengthLow = entry.DataLengthHigh = 0;
  }
  std::memset(block, 0, kTrackSectorList);
  std::memset(block + list_end, 0, kTrackInfoSize - list_end);
  std::memcpy(block, kTrackHeader, sizeof kTrackHeader);
  block[kTrackNumber] = drive.Cylinder;
  block[kTrackSide] = drive.Head;
  block[kTrackSizeCode] = layout.N;
  block[kTrackSectorCount] = layout.SectorCount;
  block[kTrackGap] = layout.Gap;
  block[kTrackFiller] = layout.Filler;
  std::memset(block + kTrackInfoSize, layout.Filler, data_end - kTrackInfoSize);
  // What follows the last sector belongs to none: zeros, as in a new image.
  std::memset(block + data_end, 0, TrackSize(drive) - data_end);
  StoreTrack(drive);
}

}  // namespace vorn
