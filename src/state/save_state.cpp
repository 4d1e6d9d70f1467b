// Writing a save state: the header, then every field of state_fields.h in its
// order. The first pass counts the bytes; the second, when the host's buffer
// is large enough, writes them. Nothing is allocated.
#include <cstring>

#include "state/save_state.h"
#include "state/state_fields.h"
#include "vorn/vorn.h"

namespace vorn {
namespace {

// Writes fields at fixed widths, little-endian; with no output it only counts.
class StateWriter {
 public:
  explicit StateWriter(uint8_t* out) : out_(out) {}

  uint32_t length() const { return at_; }

  void Byte(uint8_t value) { Put(value, 1); }
  void Word(uint16_t value) { Put(value, 2); }
  void Long(uint32_t value) { Put(value, 4); }
  void Bytes(const uint8_t* bytes, uint32_t count) {
    if (out_ != nullptr && count != 0) std::memcpy(out_ + at_, bytes, count);
    at_ += count;
  }
  template <typename InUse>
  void Buffer(const uint8_t* bytes, uint32_t, InUse in_use) {
    uint32_t count = in_use();
    Long(count);
    Bytes(bytes, count);
  }
  // The slot to compare with: the one under the head, or the one last
  // loaded when the head has moved since (the longer match).
  void TrackBuffer(const DriveRecord& drive, uint32_t) {
    uint32_t slot = TrackSlot(drive);
    uint32_t same = SameAsSlot(drive, slot);
    if (uint32_t loaded = drive.LoadedSlot; loaded != slot && loaded < kMaxTrackSlots) {
      uint32_t same_loaded = SameAsSlot(drive, loaded);
      if (same_loaded > same) slot = loaded, same = same_loaded;
    }
    uint32_t end = kTrackBufferSize;
    while (end > same && drive.TrackBuffer[end - 1] == 0) --end;
    Word(static_cast<uint16_t>(slot));
    Long(same);
    Long(end - same);
    Bytes(drive.TrackBuffer + same, end - same);
  }
  void Routine(PhaseRoutine routine) { Byte(PhaseRoutineNumber(routine)); }
  void Drive(const DriveRecord* drive) { Byte(DriveNumberOf(drive)); }
  void Pointer(const uint8_t* pointer) {
    BufferPlace place = PlaceOf(pointer);
    Byte(place.Buffer);
    Long(place.Offset);
  }

  // The disk's identity (the file's size and hash as inserted, or zeros for
  // an empty drive), one bit per track slot changed since insert, and the
  // bytes of each changed slot as the image now holds them.
  void Disk(const DriveRecord& drive, uint32_t) {
    bool held = drive.Inserted == 1;
    static constexpr uint8_t kNoHash[kImageHashSize] = {};
    Long(held ? drive.ImageSize : 0);
    Bytes(held ? drive.ImageHash : kNoHash, kImageHashSize);
    uint8_t flags[kMaxTrackSlots / 8] = {};
    for (uint32_t slot = 0; held && slot < kMaxTrackSlots; ++slot)
      if (drive.TrackChanged[slot]) flags[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
    Bytes(flags, sizeof flags);
    for (uint32_t slot = 0; held && slot < kMaxTrackSlots; ++slot) {
      if (!drive.TrackChanged[slot]) continue;
      uint32_t count = SlotBytes(drive, slot);
      Long(count);
      Bytes(drive.Image + SlotOffset(drive, slot), count);
    }
  }

 private:
  static uint32_t SameAsSlot(const DriveRecord& drive, uint32_t slot) {
    uint32_t stored = SlotBytes(drive, slot);
    const uint8_t* block = drive.Image + SlotOffset(drive, slot);
    uint32_t same = 0;
    while (same < stored && drive.TrackBuffer[same] == block[same]) ++same;
    return same;
  }

  void Put(uint32_t value, uint32_t width) {
    if (out_ != nullptr)
      for (uint32_t k = 0; k < width; ++k) out_[at_ + k] = static_cast<uint8_t>(value >> (8 * k));
    at_ += width;
  }

  uint8_t* out_;
  uint32_t at_ = 0;
};

void WriteState(StateWriter& f, uint32_t length) {
  f.Bytes(kStateMagic, sizeof kStateMagic);
  f.Long(kStateVersion);
  f.Long(length);
  StateFields(f, fdc, SelectDrive(0), SelectDrive(1));
}

}  // namespace

uint32_t SaveState(uint8_t* buffer, uint32_t size) {
  StateWriter counter(nullptr);
  WriteState(counter, 0);
  uint32_t length = counter.length();
  if (buffer == nullptr || size < length) return length;
  StateWriter writer(buffer);
  WriteState(writer, length);
  return length;
}

}  // namespace vorn
