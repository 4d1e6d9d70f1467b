// The pointers of the controller record as a save state holds them: the
// buffer a pointer lies in and its offset there, and a drive reference as the
// drive's number. Pointer sizes and addresses never reach a state.
#include "state/save_state.h"

namespace vorn {
namespace {

uint8_t* BufferStart(ControllerState& fdc, uint8_t buffer) {
  switch (buffer) {
    case kBufferCommandBlock: return fdc.CommandBlock;
    case kBufferResultBlock: return fdc.ResultBlock;
    case kBufferTransferBuffer: return fdc.TransferBuffer;
    case kBufferTrack0: return fdc.Drives[0].TrackBuffer;
    case kBufferTrack1: return fdc.Drives[1].TrackBuffer;
    default: return nullptr;
  }
}

}  // namespace

uint32_t BufferSize(uint8_t buffer) {
  switch (buffer) {
    case kBufferCommandBlock: return sizeof ControllerState::CommandBlock;
    case kBufferResultBlock: return sizeof ControllerState::ResultBlock;
    case kBufferTransferBuffer: return kTransferBufferSize;
    case kBufferTrack0:
    case kBufferTrack1: return kTrackBufferSize;
    default: return 0;
  }
}

BufferPlace PlaceOf(const ControllerState& fdc, const uint8_t* pointer) {
  if (pointer == nullptr) return {kBufferNone, 0};
  // A pointer inside a buffer first: one past the end of a buffer can be
  // the start of the next one in the record.
  auto at = reinterpret_cast<uintptr_t>(pointer);
  for (uint32_t past_end = 0; past_end < 2; ++past_end)
    for (uint8_t buffer = kBufferCommandBlock; buffer <= kBufferTrack1; ++buffer) {
      auto start = reinterpret_cast<uintptr_t>(BufferStart(const_cast<ControllerState&>(fdc), buffer));
      if (at >= start && at - start < BufferSize(buffer) + past_end) return {buffer, static_cast<uint32_t>(at - start)};
    }
  return {kBufferUnknown, 0};
}

bool PointerOf(ControllerState& fdc, BufferPlace place, uint8_t** pointer) {
  if (place.Buffer == kBufferNone) {
    *pointer = nullptr;
    return place.Offset == 0;
  }
  uint8_t* start = BufferStart(fdc, place.Buffer);
  if (start == nullptr || place.Offset > BufferSize(place.Buffer)) return false;
  *pointer = start + place.Offset;
  return true;
}

uint8_t DriveNumberOf(const ControllerState& fdc, const DriveRecord* drive) {
  if (drive == nullptr) return 0;
  return static_cast<uint8_t>(DriveNumber(fdc, *drive) + 1);
}

bool DriveOfNumber(ControllerState& fdc, uint8_t number, DriveRecord** drive) {
  if (number > 2) return false;
  *drive = number == 0 ? nullptr : &SelectDrive(fdc, number - 1u);
  return true;
}

}  // namespace vorn
