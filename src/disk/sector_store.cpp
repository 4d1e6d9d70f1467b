// A written sector of an extended image takes the written length: the data of
// the entries after it move up or down in the TrackBuffer so that the track's
// data stay packed in list order, each sector with its own length, as the
// extended form and the track access lay them out.
#include <cstring>

#include "disk/drive_record.h"

namespace vorn {

bool ResizeSectorData(DriveRecord& drive, uint32_t index, uint32_t data_offset, uint32_t length) {
  uint8_t* block = drive.TrackBuffer;
  SectorInfo& entry = SectorEntryAt(drive, SectorEntryOffset(index));
  uint32_t old_length = entry.DataLength();
  uint32_t end = ExtendedBlockEnd(block, UINT32_MAX);
  // The data after the sector must all be in the buffer to be moved, and the
  // track must keep within its slot.
  if (end > StoredTrackLength(drive) || data_offset + old_length > end) return false;
  uint32_t new_end = end - old_length + length;
  if (new_end > TrackRoom(drive)) return false;
  uint32_t tail = data_offset + old_length;
  std::memmove(block + data_offset + length, block + tail, end - tail);
  // What the track no longer takes reads as zeros again, as a rebuilt slot.
  if (new_end < end) std::memset(block + new_end, 0, end - new_end);
  NoteTrackBufferFilled(drive, new_end);
  entry.DataLengthLow = static_cast<uint8_t>(length & 0xFF);
  entry.DataLengthHigh = static_cast<uint8_t>(length >> 8);
  return true;
}

}  // namespace vorn
