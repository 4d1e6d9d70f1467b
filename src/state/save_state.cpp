// Writing a save state: the header, then every field of state_fields.h in its
// order. The first pass counts the bytes; the second, when the host's buffer
// is large enough, writes them. Nothing is allocated.
#include <cstring>

#include "state/save_state.h"
#include "state/state_fields.h"
#include "vorn/vorn.h"

namespace vorn {
namespace {

// How a drive's TrackBuffer goes into the state: worked out once per save.
struct TrackPlan {
  uint32_t Slot;  // the slot compared with
  uint32_t Same;  // the first bytes that equal its block
  uint32_t End;   // one past the last non-zero byte (at least Same)
};

// The first `length` bytes of `a` and `b` that are equal, eight at a time.
uint32_t SamePrefix(const uint8_t* a, const uint8_t* b, uint32_t length) {
  uint32_t at = 0;
  for (uint64_t x, y; at + 8 <= length; at += 8) {
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) break;
  }
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

// Compared only as far as a load takes the slot: the bytes past that (the
// room of a writable extended image) may never have been written.
uint32_t SameAsSlot(const DriveRecord& drive, uint32_t slot) {
  uint32_t stored = SlotLength(drive, slot);
  return stored == 0 ? 0 : SamePrefix(drive.TrackBuffer, drive.Image + SlotOffset(drive, slot), stored);
}

// The slot under the head, or the one last loaded when the head has moved
// since (the longer match).
TrackPlan PlanTrackBuffer(const DriveRecord& drive) {
  TrackPlan plan{TrackSlot(drive), 0, 0};
  plan.Same = SameAsSlot(drive, plan.Slot);
  if (uint32_t loaded = LoadedTrackSlot(drive); loaded != plan.Slot && loaded < kMaxTrackSlots) {
    uint32_t same = SameAsSlot(drive, loaded);
    if (same > plan.Same) plan = {loaded, same, 0};
  }
  uint32_t end = kTrackBufferSize;
  for (uint64_t word; end >= plan.Same + 8; end -= 8) {
    std::memcpy(&word, drive.TrackBuffer + end - 8, 8);
    if (word != 0) break;
  }
  while (end > plan.Same && drive.TrackBuffer[end - 1] == 0) --end;
  plan.End = end;
  return plan;
}

// Writes fields at fixed widths, little-endian; with no output it only counts.
class StateWriter {
 public:
  StateWriter(const ControllerState& fdc, uint8_t* out, const TrackPlan (&plans)[2])
      : fdc_(fdc), out_(out), plans_(plans) {}

  uint32_t length() const { return at_; }
  uint32_t Version() const { return kStateVersion; }

  void Byte(uint8_t value) { Put(value, 1); }
  void Word(uint16_t value) { Put(value, 2); }
  void Long(uint32_t value) { Put(value, 4); }
  void Quad(uint64_t value) {
    Put(static_cast<uint32_t>(value), 4);
    Put(static_cast<uint32_t>(value >> 32), 4);
  }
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
  // The slot the buffer is compared with, how many of its first bytes equal
  // that slot's block, and the rest up to its last non-zero byte.
  void TrackBuffer(const DriveRecord& drive, uint32_t number) {
    const TrackPlan& plan = plans_[number];
    Word(static_cast<uint16_t>(plan.Slot));
    Long(plan.Same);
    Long(plan.End - plan.Same);
    Bytes(drive.TrackBuffer + plan.Same, plan.End - plan.Same);
  }
  void Routine(PhaseRoutine routine) { Byte(PhaseRoutineNumber(routine)); }
  uint8_t NumberOf(const DriveRecord* drive) const { return DriveNumberOf(fdc_, drive); }
  void Drive(const DriveRecord* drive) { Byte(NumberOf(drive)); }
  void Pointer(const uint8_t* pointer) {
    BufferPlace place = PlaceOf(fdc_, pointer);
    Byte(place.Buffer);
    Long(place.Offset);
  }

  // The disk's identity (the file's size and hash as inserted, or zeros for
  // an empty drive), one bit per track slot changed since insert, and the
  // bytes of each changed slot as the image now holds them, as far as a load
  // takes them (past that a slot's room may never have been written).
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
      uint32_t count = SlotLength(drive, slot);
      Long(count);
      Bytes(drive.Image + SlotOffset(drive, slot), count);
    }
  }

 private:
  void Put(uint32_t value, uint32_t width) {
    if (out_ != nullptr)
      for (uint32_t k = 0; k < width; ++k) out_[at_ + k] = static_cast<uint8_t>(value >> (8 * k));
    at_ += width;
  }

  const ControllerState& fdc_;
  uint8_t* out_;
  const TrackPlan (&plans_)[2];
  uint32_t at_ = 0;
};

void WriteState(StateWriter& f, ControllerState& fdc, uint32_t length) {
  f.Bytes(kStateMagic, sizeof kStateMagic);
  f.Long(kStateVersion);
  f.Long(length);
  StateFields(f, fdc);
}

}  // namespace

uint32_t SaveState(ControllerState& fdc, uint8_t* buffer, uint32_t size) {
  const TrackPlan plans[2] = {PlanTrackBuffer(fdc.Drives[0]), PlanTrackBuffer(fdc.Drives[1])};
  StateWriter counter(fdc, nullptr, plans);
  WriteState(counter, fdc, 0);
  uint32_t length = counter.length();
  if (buffer == nullptr || size < length) return length;
  StateWriter writer(fdc, buffer, plans);
  WriteState(writer, fdc, length);
  return length;
}

}  // namespace vorn
