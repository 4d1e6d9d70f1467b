// Reading a save state back. The state is read field by field into a staged
// copy of the controller record (which the controller's owner keeps beside it,
// so nothing is allocated),
// every field and every relation between fields is checked there, and only
// then is the staged copy put in place, the disks brought back to their
// content at the save, and what is derived rebuilt. A state that fails any
// check changes nothing.
#include <cstddef>
#include <cstring>

#include "state/save_state.h"
#include "state/state_fields.h"
#include "vorn/vorn.h"

namespace vorn {
namespace {

// A drive record without its TrackBuffer, which the state fills at the commit.
void CopyAllButTrackBuffer(DriveRecord& to, const DriveRecord& from) {
  constexpr size_t kBefore = offsetof(DriveRecord, TrackBuffer);
  constexpr size_t kAfter = offsetof(DriveRecord, TrackBuffer) + sizeof from.TrackBuffer;
  std::memcpy(static_cast<void*>(&to), &from, kBefore);
  std::memcpy(reinterpret_cast<uint8_t*>(&to) + kAfter, reinterpret_cast<const uint8_t*>(&from) + kAfter,
              sizeof(DriveRecord) - kAfter);
}

// The controller record without its drives, but for the host's activity
// routine, which stays the one `to` has.
void CopyControllerKeepingRoutine(ControllerState& to, const ControllerState& from) {
  void (*routine)(void*) = to.ActivityCallback;
  void* user = to.ActivityUser;
  std::memcpy(static_cast<void*>(&to), &from, offsetof(ControllerState, Drives));
  to.ActivityCallback = routine;
  to.ActivityUser = user;
}

// The controller record with its drives, all but the drives' TrackBuffers
// (which a state fills at the commit).
void CopyAllButTrackBuffers(ControllerState& to, const ControllerState& from) {
  CopyControllerKeepingRoutine(to, from);
  CopyAllButTrackBuffer(to.Drives[0], from.Drives[0]);
  CopyAllButTrackBuffer(to.Drives[1], from.Drives[1]);
}

// Where a TrackBuffer's bytes come from: the first Same bytes of a slot of
// the image, then Count bytes of the state, then zeros.
struct TrackFill {
  uint32_t Slot, Same, Count;
  const uint8_t* Bytes;
};

void FillTrackBuffer(DriveRecord& drive, const TrackFill& fill) {
  if (fill.Same != 0) std::memcpy(drive.TrackBuffer, drive.Image + SlotOffset(drive, fill.Slot), fill.Same);
  if (fill.Count != 0) std::memcpy(drive.TrackBuffer + fill.Same, fill.Bytes, fill.Count);
  std::memset(drive.TrackBuffer + fill.Same + fill.Count, 0, kTrackBufferSize - fill.Same - fill.Count);
  drive.TrackBufferFilled = fill.Same + fill.Count;
}

uint32_t OtherDiskCode(uint32_t number) {
  return number == 0 ? VORN_STATE_DRIVE0_OTHER_DISK : VORN_STATE_DRIVE1_OTHER_DISK;
}

// Reads fields at fixed widths, little-endian, within the state's length; the
// first problem met is kept as the load's code and the rest is read no more.
class StateReader {
 public:
  // Pointers and drive references are resolved against `live`, the
  // controller the state is loaded into.
  StateReader(ControllerState& live, const uint8_t* in, uint32_t length, uint32_t at,
              uint32_t version = kStateVersion)
      : live_(live), in_(in), length_(length), at_(at), version_(version) {}

  uint32_t code() const { return code_; }
  uint32_t Version() const { return version_; }
  uint32_t at() const { return at_; }
  uint32_t slots_at(uint32_t number) const { return slots_at_[number]; }
  void Refuse(uint32_t code) {
    if (code_ == VORN_STATE_LOADED) code_ = code;
  }

  void Byte(uint8_t& value) { value = static_cast<uint8_t>(Get(1)); }
  void Word(uint16_t& value) { value = static_cast<uint16_t>(Get(2)); }
  void Long(uint32_t& value) { value = Get(4); }
  void Quad(uint64_t& value) {
    uint64_t low = Get(4);
    value = low | uint64_t{Get(4)} << 32;
  }
  void Bytes(uint8_t* bytes, uint32_t count) {
    if (const uint8_t* from = Take(count); from != nullptr && count != 0) std::memcpy(bytes, from, count);
  }
  template <typename InUse>
  void Buffer(uint8_t* bytes, uint32_t capacity, InUse) {
    uint32_t count = Get(4);
    if (count > capacity) return Refuse(VORN_STATE_INCONSISTENT);
    const uint8_t* from = Take(count);
    if (from == nullptr) return;
    if (count != 0) std::memcpy(bytes, from, count);
    std::memset(bytes + count, 0, capacity - count);
  }
  // Checked and noted here; the buffer is filled at the commit, its first
  // bytes from the disk as restored (no check looks at it). Those must lie
  // within what a load takes of that slot once restored: checked with the
  // disk (Disk below).
  void TrackBuffer(DriveRecord&, uint32_t number) {
    TrackFill& fill = track_fill_[number];
    fill.Slot = Get(2);
    fill.Same = Get(4);
    fill.Count = Get(4);
    if (code_ != VORN_STATE_LOADED) return;
    if (fill.Slot >= kMaxTrackSlots || fill.Same > kTrackBufferSize || fill.Count > kTrackBufferSize - fill.Same)
      return Refuse(VORN_STATE_INCONSISTENT);
    fill.Bytes = Take(fill.Count);
  }
  const TrackFill& track_fill(uint32_t number) const { return track_fill_[number]; }
  void Routine(PhaseRoutine& routine) {
    if (!PhaseRoutineOfNumber(static_cast<uint8_t>(Get(1)), &routine)) Refuse(VORN_STATE_INCONSISTENT);
  }
  // A drive reference read already, as its number in the state.
  uint8_t NumberOf(const DriveRecord* drive) const { return DriveNumberOf(live_, drive); }
  void Drive(DriveRecord*& drive) {
    if (!DriveOfNumber(live_, static_cast<uint8_t>(Get(1)), &drive)) Refuse(VORN_STATE_INCONSISTENT);
  }
  // Pointers are resolved against the live buffers: the staged record is put
  // in their place.
  void Pointer(uint8_t*& pointer) {
    BufferPlace place;
    place.Buffer = static_cast<uint8_t>(Get(1));
    place.Offset = Get(4);
    if (!PointerOf(live_, place, &pointer)) Refuse(VORN_STATE_INCONSISTENT);
  }
  void Pointer(const uint8_t*& pointer) {
    uint8_t* resolved = nullptr;
    Pointer(resolved);
    pointer = resolved;
  }

  // The disk must be the one the drive holds now (or none for none); the
  // changed slots are checked against it and left in the state for the commit.
  // The same file and write protection give the same FileBytes and SlotRoom,
  // which the staged record keeps from the live one. A changed slot holds
  // exactly what a load would take of it with those bytes in place, so that
  // nothing past them is ever read.
  void Disk(DriveRecord& staged, uint32_t number) {
    const DriveRecord& live = SelectDrive(live_, number);
    uint32_t image_size = Get(4);
    uint8_t hash[kImageHashSize] = {};
    uint8_t flags[kMaxTrackSlots / 8] = {};
    Bytes(hash, kImageHashSize);
    Bytes(flags, sizeof flags);
    if (code_ != VORN_STATE_LOADED) return;
    if (staged.Inserted != live.Inserted) return Refuse(OtherDiskCode(number));
    if (live.Inserted == 1) {
      if (image_size != live.ImageSize || std::memcmp(hash, live.ImageHash, kImageHashSize) != 0 ||
          staged.WriteProtected != live.WriteProtected || staged.PerSectorLengths != live.PerSectorLengths)
        return Refuse(OtherDiskCode(number));
      // The same file gives the same disk information: another means a damaged state.
      if (std::memcmp(staged.DiskInfo, live.DiskInfo, kDiskInfoSize) != 0) return Refuse(VORN_STATE_INCONSISTENT);
    }
    slots_at_[number] = at_;
    uint32_t slots = live.Inserted == 1 ? TrackSlotCount(live) : 0;
    const TrackFill& fill = track_fill_[number];
    uint32_t fill_length = SlotLengthOf(live, fill.Slot, false, nullptr, 0);
    for (uint32_t slot = 0; slot < kMaxTrackSlots; ++slot) {
      uint8_t changed = (flags[slot / 8] >> (slot % 8)) & 1;
      staged.TrackChanged[slot] = changed;
      if (!changed) continue;
      if (slot >= slots) return Refuse(VORN_STATE_INCONSISTENT);
      uint32_t count = Get(4);
      const uint8_t* bytes = Take(count);
      if (bytes == nullptr) return;
      if (count != SlotLengthOf(live, slot, true, bytes, count)) return Refuse(VORN_STATE_INCONSISTENT);
      if (slot == fill.Slot) fill_length = count;
    }
    if (fill.Same > fill_length) return Refuse(VORN_STATE_INCONSISTENT);
  }

  const uint8_t* Take(uint32_t count) {
    if (code_ != VORN_STATE_LOADED) return nullptr;
    if (count > length_ - at_) {
      Refuse(VORN_STATE_TRUNCATED);
      return nullptr;
    }
    const uint8_t* from = in_ + at_;
    at_ += count;
    return from;
  }

 private:
  uint32_t Get(uint32_t width) {
    const uint8_t* from = Take(width);
    uint32_t value = 0;
    for (uint32_t k = 0; from != nullptr && k < width; ++k) value |= uint32_t{from[k]} << (8 * k);
    return value;
  }

  ControllerState& live_;
  const uint8_t* in_;
  uint32_t length_;
  uint32_t at_;
  uint32_t version_;
  uint32_t code_ = VORN_STATE_LOADED;
  uint32_t slots_at_[2] = {};
  TrackFill track_fill_[2] = {};
};

bool Flag(uint8_t value) { return value <= 1; }
bool Mark(uint8_t value) { return value == 0 || value == kSt2Cm; }

// A loaded state is checked on the staged record `c` of the controller `live`
// it goes into: its pointers and drive references point into `live`.
struct Staging {
  const ControllerState& live;
  const ControllerState& c;
};

// The staged record of a drive that a staged reference points to.
const DriveRecord& Staged(const Staging& s, const DriveRecord* live) {
  return s.c.Drives[DriveNumber(s.live, *live)];
}

bool BlockInside(const Staging& s, const uint8_t* pointer, uint32_t count, bool input) {
  BufferPlace place = PlaceOf(s.live, pointer);
  bool allowed = input ? place.Buffer == kBufferCommandBlock || place.Buffer == kBufferTrack0 ||
                             place.Buffer == kBufferTrack1
                       : place.Buffer == kBufferResultBlock || place.Buffer == kBufferTransferBuffer ||
                             place.Buffer == kBufferTrack0 || place.Buffer == kBufferTrack1;
  return allowed && count != 0 && count <= BufferSize(place.Buffer) - place.Offset;
}

// What SectorDoneHandler may hold: the ends of a read sector.
bool IsSectorDoneHandler(PhaseRoutine routine) {
  return routine == AfterReadSector || routine == EndAfterSector || routine == EndAfterDataError;
}

// A continuation: what NextHandler may hold.
bool IsContinuation(PhaseRoutine routine) {
  return routine != nullptr && routine != InputByte && routine != OutputByte && routine != DispatchCommand;
}

// The routine could run on the staged controller without reaching outside a
// buffer or calling a routine that is not there: what it relies on was set up
// by the steps that installed it.
bool CanRun(const Staging& s, PhaseRoutine routine) {
  const ControllerState& c = s.c;
  if (routine == InputByte)
    return (c.MSR & kDio) == 0 && BlockInside(s, c.InPointer, c.InCount, true) && IsContinuation(c.NextHandler) &&
           CanRun(s, c.NextHandler);
  if (routine == OutputByte)
    return (c.MSR & kDio) != 0 && BlockInside(s, c.OutPointer, c.OutCount, false) && IsContinuation(c.NextHandler) &&
           CanRun(s, c.NextHandler);
  // An overrun of a read sector runs EndReadAtOverrun in its place under
  // the real-disk model: a read under way, as for SectorDoneHandler.
  if (routine == SectorOutputDone) return IsSectorDoneHandler(c.SectorDoneHandler) && CanRun(s, c.SectorDoneHandler);
  if (routine == ResultOffered) return c.ResultDoneHandler == ReturnToCommandPhase;
  // A read, write or format under way ends in FinishWithResult, which needs
  // the drive and hands the last result byte to ResultDoneHandler.
  bool command_under_way = c.CurrentDrive != nullptr && c.ResultDoneHandler == ReturnToCommandPhase;
  if (IsSectorDoneHandler(routine) || routine == EndReadAtOverrun) return command_under_way;
  // A write or format took its bytes only once the drive was found writable
  // under the command's model, and it stores into that drive's image.
  bool writing = command_under_way && Staged(s, c.CurrentDrive).Inserted == 1 &&
                 !DiskWriteProtected(Staged(s, c.CurrentDrive), ModelOf(c.CommandModel));
  if (routine == AfterWriteSector) return writing;
  if (routine == AfterSectorId) {
    if (!writing) return false;
    // The layout was found to fit when the format began: it must still.
    TrackLayout layout = {c.CommandBlock[1], c.CommandBlock[2], c.CommandBlock[3], c.CommandBlock[4]};
    return c.FormatIndex < layout.SectorCount && TrackLayoutFits(Staged(s, c.CurrentDrive), layout);
  }
  return routine != nullptr;  // the others set up what they use
}

bool ValidStandardSize(uint32_t size) {
  if (size == 0 || size == 6144) return true;
  for (uint32_t n = 0; n < 6; ++n)
    if (size == 128u << n) return true;
  return false;
}

// The furthest a sector's data can begin: after the longest list, 255 sectors
// of the largest stored length.
constexpr uint32_t kLastSectorData = 0x900 + 255 * 0xFFFF;

// Drives 0 and 1 are the only ones with busy bits.
constexpr uint8_t kBusyDrives = 0x03;

// The used turns first, from place 0 on, each for another sector; the free
// places after them empty, as RemoveTurn leaves them.
bool CopyTurnsInOrder(const ControllerState& c) {
  uint32_t used = 0;
  while (used < kCopyTurns && c.CopyTurns[used].Used) ++used;
  for (uint32_t k = 0; k < kCopyTurns; ++k) {
    const CopyTurn& turn = c.CopyTurns[k];
    if (k >= used) {
      if (turn.Used || turn.Drive || turn.Cylinder || turn.Head || turn.Entry || turn.NextCopy) return false;
      continue;
    }
    if (turn.Used != 1 || !Flag(turn.Drive) || !Flag(turn.Head)) return false;
    for (uint32_t j = 0; j < k; ++j) {
      const CopyTurn& other = c.CopyTurns[j];
      if (other.Drive == turn.Drive && other.Cylinder == turn.Cylinder && other.Head == turn.Head &&
          other.Entry == turn.Entry)
        return false;
    }
  }
  return true;
}

uint32_t CheckController(const Staging& s) {
  const ControllerState& c = s.c;
  bool ok = Flag(c.PollArmed) && c.PollCountdown <= kPollReads && Flag(c.NotReady) && Flag(c.MotorOn) &&
            Flag(c.RandomMethod) && Flag(c.MultiSector) && Flag(c.TrackValid) && Flag(c.ChosenModel) &&
            Flag(c.CommandModel) && Mark(c.ControlMark) && Mark(c.PassedMark) && Mark(c.DeletedWanted) &&
            c.ReadVariant <= kReadTrack && c.Revolutions <= 2 &&
            (c.WrongCylinder & ~(kSt2Wc | kSt2Bc)) == 0 && (c.DriveBusy & ~kBusyDrives) == 0 &&
            (c.SeekStatus == 0 || c.SeekStatus == kSt0Se || c.SeekStatus == (kSt0Se | kSt0Abnormal)) &&
            c.Search <= kSearchSeen && c.SelectedUnit <= 3 &&
            ValidStandardSize(c.StandardSize) && c.CurrentSectorInfo <= SectorEntryOffset(255) + sizeof(SectorInfo) &&
            c.CurrentSectorData <= kLastSectorData;
  ok = ok && CopyTurnsInOrder(c);
  // Each handler holds a routine of its kind, or none.
  ok = ok && (c.NextHandler == nullptr || IsContinuation(c.NextHandler)) &&
       (c.ResultDoneHandler == nullptr || c.ResultDoneHandler == ReturnToCommandPhase) &&
       (c.SectorDoneHandler == nullptr || IsSectorDoneHandler(c.SectorDoneHandler));
  // Inert until the first reset, or a phase with RQM and a routine for it.
  // The MSR's drive-busy bits are those of DriveBusy, each the bit of a
  // drive whose seek waits to be sensed.
  bool inert = c.MSR == 0 && c.PortHandler == nullptr && c.DriveBusy == 0;
  ok = ok && (inert || ((c.MSR & kRqm) && (c.MSR & kDriveBusy) == c.DriveBusy && CanRun(s, c.PortHandler)));
  // A search looks for what a read offers first: a block is offered, and the
  // first status read goes to the search (the countdown stands at 0).
  ok = ok && (c.Search == kNoSearch || (c.PortHandler == OutputByte && c.PollCountdown == 0));
  for (uint32_t number = 0; number < 2; ++number)
    ok = ok && (!(c.DriveBusy & (1u << number)) || c.Drives[number].SeekDone == 1);
  // Time from the host: a timed command is one of the real-disk model, with
  // the countdown held at 0; a block paced into the controller is a write's.
  // No time set down lies further ahead than a controller can wait (the
  // longest seek, 255 steps of 32 ms; two revolutions of the longest track
  // after the longest head load), nor the motor's start after the time.
  constexpr uint64_t kLongestWait = 60'000'000;
  auto near = [&](uint64_t t) { return t <= c.Now || t - c.Now <= kLongestWait; };
  ok = ok && c.MotorOnAt <= c.Now && near(c.Cursor) && near(c.ReadyAt) && near(c.HeadUnloadAt) &&
       near(c.SeekEndsAt[0]) && near(c.SeekEndsAt[1]);
  ok = ok && Flag(c.Timed) && Flag(c.CommandTimed) && Flag(c.Paced) && c.Gate <= kGateByte &&
       (!c.CommandTimed || (c.Timed && c.CommandModel == 1 && c.PollCountdown == 0 && c.Search == kNoSearch)) &&
       (!(c.Paced && c.PortHandler == InputByte) || c.NextHandler == AfterWriteSector);
  return ok ? VORN_STATE_LOADED : VORN_STATE_INCONSISTENT;
}

uint32_t CheckDrive(const DriveRecord& d) {
  bool ok = Flag(d.Inserted) && Flag(d.Dirty) && Flag(d.WriteProtected) && Flag(d.PerSectorLengths) &&
            Flag(d.DiskChanged) && Flag(d.SeekDone) && Flag(d.Head) && Flag(d.LoadedHead) &&
            (d.SeekStatus == 0 || d.SeekStatus == kSt0Se || d.SeekStatus == (kSt0Se | kSt0Abnormal));
  // Dirty exactly when the guest stored into the disk: then the next eject
  // writes back what the disk holds; a disk with no change is left alone.
  bool changed = false;
  for (uint8_t flag : d.TrackChanged) changed = changed || flag != 0;
  ok = ok && (!d.Dirty || (d.Inserted && !d.WriteProtected)) && (d.Dirty || !changed);
  return ok ? VORN_STATE_LOADED : VORN_STATE_INCONSISTENT;
}

// Every slot of the disk as it stood at the save: a changed slot from the
// state, a slot changed since then from the disk as inserted. The others
// already hold the bytes of both.
void RestoreDisk(DriveRecord& live, const DriveRecord& staged, const uint8_t* state, uint32_t at) {
  if (live.Inserted != 1) return;
  for (uint32_t slot = 0; slot < kMaxTrackSlots; ++slot) {
    if (staged.TrackChanged[slot]) {
      uint32_t count = state[at] | state[at + 1] << 8 | state[at + 2] << 16 | uint32_t{state[at + 3]} << 24;
      at += 4;
      if (count != 0) std::memcpy(live.Image + SlotOffset(live, slot), state + at, count);
      at += count;
    } else if (live.TrackChanged[slot]) {
      RestorePristineSlot(live, slot);
    }
  }
}

}  // namespace

// What the controller derives from the fields of a state and keeps beside
// them: the port phase word, and the loaded-track cache, which is dropped.
// A command under way goes on with the TrackBuffer the state restored; the
// next LoadTrack copies its block afresh, which gives the bytes the cache
// would have kept (it only ever skips a copy that changes nothing).
//
// The file (or the host's copy) of a disk was last given the image at a
// flush; the disk as the state restores it need not be that: it counts as
// not saved, and a disk whose file was rewritten since the insert as changed,
// so that the next write-back brings the file to what the drive holds.
//
// A write or format under way goes on taking bytes into its drive's
// TrackBuffer past what the state filled in: the next load clears all of it.
void RebuildAfterLoad(ControllerState& fdc) {
  SettlePortPhase(fdc);
  BufferPlace input = PlaceOf(fdc, fdc.InPointer);
  for (uint32_t number = 0; number < 2; ++number) {
    DriveRecord& drive = fdc.Drives[number];
    ForgetLoadedTrack(drive);
    drive.Saved = 0;
    if (drive.Rewritten && drive.Inserted && !drive.WriteProtected) drive.Dirty = 1;
    if (fdc.PortHandler == InputByte && input.Buffer == (number == 0 ? kBufferTrack0 : kBufferTrack1))
      NoteTrackBufferFilled(drive, kTrackBufferSize);
  }
}

uint32_t LoadState(ControllerState& fdc, ControllerState& staged, const uint8_t* buffer, uint32_t size) {
  if (buffer == nullptr) size = 0;
  uint32_t magic = size < sizeof kStateMagic ? size : static_cast<uint32_t>(sizeof kStateMagic);
  if (magic != 0 && std::memcmp(buffer, kStateMagic, magic) != 0) return VORN_STATE_BAD_FORMAT;
  if (size < kStateHeaderSize) return magic == 0 ? VORN_STATE_BAD_FORMAT : VORN_STATE_TRUNCATED;
  StateReader header(fdc, buffer, kStateHeaderSize, sizeof kStateMagic);
  uint32_t version = 0, length = 0;
  header.Long(version);
  header.Long(length);
  if (version < kOldestStateVersion || version > kStateVersion) return VORN_STATE_BAD_VERSION;
  if (length > size) return VORN_STATE_TRUNCATED;
  if (length < kStateHeaderSize) return VORN_STATE_INCONSISTENT;

  CopyAllButTrackBuffers(staged, fdc);
  StateReader f(fdc, buffer, length, kStateHeaderSize, version);
  StateFields(f, staged);
  if (f.code() != VORN_STATE_LOADED) return f.code();
  if (f.at() != length) return VORN_STATE_INCONSISTENT;
  if (uint32_t code = CheckController(Staging{fdc, staged}); code != VORN_STATE_LOADED) return code;
  for (const DriveRecord& drive : staged.Drives)
    if (uint32_t code = CheckDrive(drive); code != VORN_STATE_LOADED) return code;

  for (uint32_t number = 0; number < 2; ++number) {
    DriveRecord& drive = fdc.Drives[number];
    RestoreDisk(drive, staged.Drives[number], buffer, f.slots_at(number));
    CopyAllButTrackBuffer(drive, staged.Drives[number]);
    FillTrackBuffer(drive, f.track_fill(number));
  }
  CopyControllerKeepingRoutine(fdc, staged);  // the host's routine is kept
  RebuildAfterLoad(fdc);
  return VORN_STATE_LOADED;
}

}  // namespace vorn
