// The disk as inserted, kept beside the image so that a save state can bring
// back any track slot it does not hold itself.
//
// The copy holds each slot's bytes that a load of an unchanged slot takes
// (the track size, cut at the image's end and the TrackBuffer), TrackSize
// bytes apart. A standard or read-only extended image is copied whole, its
// slots lying so already; a writable extended image's slots, SlotRoom apart
// and mostly room no command has filled, are copied only as far as the
// rebuild wrote them, so the copy costs what a read-only disk does and no
// byte of the room is read.
#include <algorithm>
#include <cstring>
#include <new>

#include "disk/drive_record.h"

namespace vorn {
namespace {

// Slots of a writable extended image that lie in the image.
uint32_t RoomSlots(const DriveRecord& drive) { return (drive.ImageBytes - kDiskInfoSize) / drive.SlotRoom; }

uint32_t PristineOffset(const DriveRecord& drive, uint32_t slot) { return kDiskInfoSize + TrackSize(drive) * slot; }

}  // namespace

bool KeepPristineCopy(DriveRecord& drive) {
  uint32_t size = drive.SlotRoom == 0 ? drive.ImageBytes : kDiskInfoSize + RoomSlots(drive) * TrackSize(drive);
  drive.Pristine = new (std::nothrow) uint8_t[size];
  if (drive.Pristine == nullptr) return false;
  if (drive.SlotRoom == 0) {
    std::memcpy(drive.Pristine, drive.Image, size);
    return true;
  }
  std::memcpy(drive.Pristine, drive.Image, kDiskInfoSize);
  for (uint32_t slot = 0; slot < RoomSlots(drive); ++slot)
    std::memcpy(drive.Pristine + PristineOffset(drive, slot), drive.Image + SlotOffset(drive, slot), TrackSize(drive));
  return true;
}

void RestorePristineSlot(DriveRecord& drive, uint32_t slot) {
  uint32_t length = SlotLengthOf(drive, slot, false, nullptr, 0);
  if (length != 0) std::memcpy(drive.Image + SlotOffset(drive, slot), drive.Pristine + PristineOffset(drive, slot), length);
}

}  // namespace vorn
