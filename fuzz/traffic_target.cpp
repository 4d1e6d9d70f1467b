// Fuzz target: the input is a sequence of host calls (traffic_ops.h) on a
// fixed set of small valid and odd images: data-port writes and reads, status
// reads in runs, the motor, the random method, the disk model, inserts and
// ejects into drives 0 to 3, resets, an activity routine that may itself
// call into the library, and save points: a state saved, calls made, the
// state loaded and the same calls made again, which must answer the same.
//
// Besides the checks of every call (harness.h), each eject is checked against
// the image file: a disk that was not modified, or is write protected, leaves
// its file byte for byte as it was; a modified standard one leaves exactly the
// image as it stood in memory, at the file's own length, a modified extended
// one (written under the real-disk model) the extended layout of its tracks as
// held, and neither leaves a copy beside it; an extended one leaves NAME.orig,
// the file as it was. Inserts may take the image's bytes from memory (a disk
// without a file), and an eject may be a flush instead: the image handed back
// must be what the write-back writes, and a file disk's file holds it after.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixed_images.h"
#include "harness.h"
#include "traffic_ops.h"

namespace {

using namespace vorn_fuzz;

constexpr size_t kReadBudget = 1 << 21;    // data-port reads per input
constexpr size_t kStatusBudget = 1 << 20;  // status reads per input

struct Fixture {
  std::string path;
  std::vector<uint8_t> pristine;  // the bytes each input starts from
  std::vector<uint8_t> expected;  // what the file must hold now
  bool exists = true;
  bool touched = false;  // inserted writable during this input
};

std::array<Fixture, kFixedImages> fixtures;
Host host;
int drive_image[2] = {-1, -1};  // which fixture each drive holds, -1 for none

CallbackMode callback_mode = kCallbackNone;
int callback_depth = 0;
unsigned long callback_calls = 0;

void RemoveFiles() {
  for (const Fixture& f : fixtures) {
    unlink(f.path.c_str());
    unlink((f.path + ".orig").c_str());
  }
}

void MakeFixtures() {
  for (uint8_t k = 0; k < kFixedImages; ++k) {
    Fixture& f = fixtures[k];
    f.path = ScratchPath("traffic-" + std::to_string(k) + ".dsk");
    f.pristine = FixedImageBytes(k);
    f.exists = k != kImageMissing;
    unlink(f.path.c_str());
    if (f.exists && !vorn_test::WriteFileBytes(f.path, f.pristine)) Fail("cannot write a fixed image", k);
    f.expected = f.pristine;
  }
  std::atexit(RemoveFiles);
}

// A disk's state before a call that may eject it.
struct Before {
  int image = -1;
  bool dirty = false;
  std::vector<uint8_t> memory;  // the image in memory when it is to be written back
};

std::array<Before, 2> Snapshot() {
  std::array<Before, 2> out;
  for (int d = 0; d < 2; ++d) {
    const vorn::DriveRecord& r = vorn::SelectDrive(vorn_fuzz::Fdc(), d);
    out[d].image = r.Inserted ? drive_image[d] : -1;
    out[d].dirty = r.Dirty && !r.WriteProtected;
    if (!out[d].dirty || out[d].image < 0) continue;
    // From the bytes as inserted, which a flush since does not change.
    out[d].memory = ExpectedWriteBack(r);
  }
  return out;
}

// After a call that may have ejected a disk: each disk that has left its
// drive must have left its file as the write-back rules say.
void CheckFile(const Before& before) {
  Fixture& f = fixtures[before.image];
  CheckNoCopyBeside(f.path);
  std::vector<uint8_t> now = vorn_test::ReadFileBytes(f.path);
  // A standard image keeps its length; an extended one takes that of its new layout.
  bool extended = !f.pristine.empty() && f.pristine[0] == vorn::kExtendedFormMark;
  if (!extended && now.size() != f.pristine.size())
    Fail("write-back changed the file's length", before.image, static_cast<unsigned>(now.size()));
  if (before.dirty) {
    if (now != before.memory) Fail("write-back did not write the image as held", before.image);
  } else if (now != f.expected) {
    Fail("an unmodified or write-protected disk changed its file", before.image);
  }
  // Each input starts with the fixture as it was and no NAME.orig: once an
  // extended one has been rewritten, NAME.orig is that.
  if (extended && now != f.pristine) CheckOriginalBeside(f.path, true, f.pristine);
  f.expected = now;
}

// A flush (or, for a disk from memory, the image handed back): the image
// handed back is what a write-back writes, and a file disk's file holds it
// afterwards; the disk stays in the drive.
void Flush(uint32_t drive) {
  int d = static_cast<int>(drive & 1);
  const vorn::DriveRecord& r = vorn::SelectDrive(vorn_fuzz::Fdc(), d);
  bool inserted = r.Inserted == 1;
  std::vector<uint8_t> expected = inserted ? ExpectedWriteBack(r) : std::vector<uint8_t>{};
  bool writable = inserted && !r.WriteProtected;
  std::vector<uint8_t> handed = host.HandedBack(drive);
  if (writable && handed != expected) Fail("the image handed back is not what the write-back writes", d);
  uint32_t result = host.Flush(drive);
  if (!host.Inserted(drive) && inserted) Fail("a flush took the disk out", d);
  if (inserted && drive_image[d] < 0) {
    if (result != VORN_FLUSH_NO_FILE) Fail("a flush of a disk from memory", result);
    return;
  }
  if (result != VORN_FLUSH_DONE) Fail("a flush of a scratch file failed", result);
  if (!inserted || !writable) return;
  Fixture& f = fixtures[drive_image[d]];
  CheckNoCopyBeside(f.path);
  std::vector<uint8_t> now = vorn_test::ReadFileBytes(f.path);
  if (r.Dirty ? now != handed : now != f.expected) Fail("the flush did not leave the file as the drive holds it", d);
  if (vorn_fdc_disk_dirty(vorn_fuzz::Target(), drive) != 0) Fail("dirty after a flush", d);
  bool extended = f.pristine[0] == vorn::kExtendedFormMark;
  if (extended && now != f.pristine) CheckOriginalBeside(f.path, true, f.pristine);
  f.expected = now;
}

// Runs a call that may eject a disk: those of `leaving` (a mask of drives) for
// certain, any other if its drive is empty afterwards.
template <typename Call>
void MayEject(unsigned leaving, Call call) {
  std::array<Before, 2> before = Snapshot();
  call();
  for (int d = 0; d < 2; ++d) {
    if (before[d].image < 0) continue;
    if (!((leaving >> d) & 1) && vorn::SelectDrive(vorn_fuzz::Fdc(), d).Inserted) continue;
    CheckFile(before[d]);
    drive_image[d] = -1;
  }
}

void VORN_CALL Activity() {
  ++callback_calls;
  if (callback_depth > 0) return;
  ++callback_depth;
  // Inside the routine the command byte has been taken and its parameter
  // phase is not yet set up; the host's calls act on the controller as it
  // stands. The checks of the wrappers do not apply in this gap.
  switch (callback_mode) {
    case kCallbackStatus: vorn_fuzz::call::Status(); break;
    case kCallbackRead: vorn_fuzz::call::Read(); break;
    case kCallbackWrite:
      host.Relax();
      vorn_fuzz::call::Write(0x08);
      break;
    case kCallbackInitialise: vorn_fuzz::call::Initialise(); break;
    case kCallbackEject: vorn_fuzz::call::Eject(0); break;
    default: break;
  }
  --callback_depth;
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  size_t position() const { return at_; }
  void seek(size_t at) { at_ = at; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Bit 3 of the argument: the image's bytes from memory (none for a missing
// file), a disk without a file.
void Insert(uint8_t x) {
  uint8_t k = x % kFixedImages;
  uint32_t drive = (x >> 4) & 3;
  int d = static_cast<int>(drive & 1);
  bool from_memory = (x & kInsertFromMemoryBit) != 0;
  std::vector<uint8_t> bytes = fixtures[k].exists ? fixtures[k].expected : std::vector<uint8_t>{};
  MayEject(1u << d, [&] {
    if (from_memory)
      host.InsertImage(bytes, drive);
    else
      host.Insert(fixtures[k].path, drive);
  });
  if (host.Inserted(drive)) {
    if (!fixtures[k].exists || k == kImageShort) Fail("a missing or short image was taken", k);
    if (from_memory) return;  // drive_image stays -1: no file to check
    drive_image[d] = k;
    fixtures[k].touched = true;
  }
}

size_t reads = 0, statuses = 0;  // of the input so far, against the budgets
std::vector<uint8_t>* transcript = nullptr;  // what the calls of a save point's window answered

uint8_t Noted(uint8_t answer) {
  if (transcript != nullptr) transcript->push_back(answer);
  return answer;
}
uint8_t Read() { return Noted(host.Read()); }
uint8_t Status() { return Noted(host.Status()); }

void DataWrite(uint8_t v) {
  if (callback_mode == kCallbackEject)
    MayEject(0, [&] { host.Write(v); });
  else
    host.Write(v);
}

void SavePoint(Input& in, unsigned length);

// Runs the next operation of the input. Inside a save point's window an
// operation that inserts, ejects, shuts down or starts another save point is
// not run (false): a state is restored only onto the disks it was saved with.
bool Step(Input& in, bool window) {
  uint8_t op_byte = in.next();
  uint8_t op = op_byte & 0x0F;
  if (window && (op == kOpInsert || op == kOpEject || op == kOpShutdown || op == kOpInserted)) return false;
  switch (op) {
    case kOpWrite: DataWrite(in.next()); break;
    case kOpRead:
      for (unsigned n = in.next() + 1u; n > 0 && reads < kReadBudget; --n, ++reads) Read();
      break;
    case kOpStatus:
      for (unsigned n = in.next() + 1u; n > 0 && statuses < kStatusBudget; --n, ++statuses) Status();
      break;
    case kOpMotor: {
      uint8_t v = in.next();
      if (op_byte & kOpTimeBit) {
        host.Time(TimeStep(v));
        break;
      }
      vorn_fuzz::call::Motor(v);
      host.CheckState();
      if (vorn_fuzz::Fdc().MotorOn != ((v & 0x08) ? 1 : 0)) Fail("motor state", v);
      break;
    }
    case kOpRandom:
      if (op_byte & kOpModelBit)
        host.DiskModel(in.next());
      else
        host.RandomMethod(in.next());
      break;
    case kOpInsert: Insert(in.next()); break;
    case kOpEject: {
      uint8_t x = in.next();
      uint8_t drive = x & 3;
      if (x & kEjectFlushBit) {
        Flush(drive);
        break;
      }
      MayEject(1u << (drive & 1), [&] { host.Eject(drive); });
      if (host.Inserted(drive)) Fail("a drive holds a disk after its eject", drive);
      break;
    }
    case kOpInitialise: host.Initialise(); break;
    case kOpCallback: {
      auto mode = static_cast<CallbackMode>(in.next() % kCallbackModes);
      if (window && mode == kCallbackEject) return false;
      callback_mode = mode;
      host.Callback(callback_mode == kCallbackNone ? nullptr : &Activity);
      break;
    }
    case kOpCommand: {
      uint8_t command = in.next();
      DataWrite(command);
      for (unsigned n = kParameterCount[command & 0x1F]; n > 0; --n) DataWrite(in.next());
      break;
    }
    case kOpDrain: {
      size_t limit = (in.next() + 1u) * 256u;
      for (size_t n = 0; n < limit && reads < kReadBudget && (Status() & 0xC0) == 0xC0; ++n, ++reads) Read();
      break;
    }
    case kOpFeed: {
      uint8_t seed = in.next();
      size_t limit = (in.next() + 1u) * 256u;
      for (size_t n = 0; n < limit && Status() == 0xB0; ++n) DataWrite(static_cast<uint8_t>(seed + n));
      break;
    }
    case kOpInserted:
      // With kOpSavePointBit: a save point over the next (argument % 32) + 1 operations.
      if (op_byte & kOpSavePointBit)
        SavePoint(in, in.next() % 32 + 1u);
      else
        host.Inserted(in.next());
      break;
    case kOpShutdown: MayEject(3, [&] { host.Shutdown(); }); break;
    case kOpWriteRun: {
      uint8_t v = in.next();
      for (unsigned n = in.next() + 1u; n > 0; --n) DataWrite(v);
      break;
    }
    case kOpStatusLong:
      for (unsigned n = (in.next() + 1u) * 64u; n > 0 && statuses < kStatusBudget; --n, ++statuses) Status();
      break;
  }
  return true;
}

// A save point: the state is saved, the window's operations run, the
// controller is disturbed (a reset, the other disk model and random method,
// a command), the state loaded and the same operations run again. They must
// answer the same bytes and reach the same state, and the state read back
// must be the one saved. An activity routine that ejects a disk has no
// window: the eject would take the disk the state needs.
uint8_t saved_state[1 << 21];
uint8_t reached_state[1 << 21];
uint8_t again_state[1 << 21];

void SavePoint(Input& in, unsigned length) {
  if (callback_mode == kCallbackEject) return;
  uint32_t saved = vorn_fuzz::call::Save(saved_state, sizeof saved_state);
  if (saved > sizeof saved_state) return;
  // What the host keeps of its own goes back as well: the flags of the
  // checks and the activity routine's mode.
  Host::Flags flags = host.flags();
  CallbackMode mode = callback_mode;
  size_t start = in.position(), budget_reads = reads, budget_statuses = statuses;
  std::vector<uint8_t> first, again;
  transcript = &first;
  unsigned ran = 0;
  for (size_t at = in.position(); ran < length && in.more(); ++ran, at = in.position()) {
    if (!Step(in, true)) {
      in.seek(at);
      break;
    }
  }
  size_t end = in.position();
  uint32_t reached = vorn_fuzz::call::Save(reached_state, sizeof reached_state);
  transcript = nullptr;

  host.Initialise();
  host.DiskModel(vorn_fuzz::Fdc().ChosenModel ^ 1u);
  host.RandomMethod(vorn_fuzz::Fdc().RandomMethod ^ 1u);
  host.Motor(true);
  host.Command({0x4A, 0x00});
  host.Drain();
  if (uint32_t code = vorn_fuzz::call::Load(saved_state, saved); code != VORN_STATE_LOADED)
    Fail("a state just saved was refused", saved, code);
  host.set_flags(flags);
  callback_mode = mode;
  host.Callback(mode == kCallbackNone ? nullptr : &Activity);
  if (vorn_fuzz::call::Save(again_state, sizeof again_state) != saved || std::memcmp(again_state, saved_state, saved) != 0)
    Fail("the state read back is not the state saved");

  in.seek(start);
  reads = budget_reads;
  statuses = budget_statuses;
  transcript = &again;
  for (unsigned k = 0; k < ran; ++k) Step(in, true);
  transcript = nullptr;
  if (in.position() != end) Fail("the window ran other operations again");
  if (again != first) Fail("the continuation after a load answered differently", ran);
  if (vorn_fuzz::call::Save(again_state, sizeof again_state) != reached || std::memcmp(again_state, reached_state, reached) != 0)
    Fail("the continuation after a load reached another state", ran);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The files the last input may have written go back to their first bytes.
  host.Fresh(size & 2);
  for (Fixture& f : fixtures) {
    if (f.touched && !vorn_test::WriteFileBytes(f.path, f.pristine)) Fail("cannot restore a fixed image");
    if (f.touched) unlink((f.path + ".orig").c_str());
    f.touched = false;
    f.expected = f.pristine;
  }
  drive_image[0] = drive_image[1] = -1;
  callback_mode = kCallbackNone;
  callback_calls = 0;

  Input in(data, size);
  reads = statuses = 0;

  while (in.more()) Step(in, false);
  callback_mode = kCallbackNone;
  host.Callback(nullptr);
  MayEject(3, [&] { host.Shutdown(); });
  for (uint8_t k = 0; k < kFixedImages; ++k) {
    const Fixture& f = fixtures[k];
    // Standard images keep their length; extended ones, written under the
    // real-disk model, hold what their last write-back left.
    if (f.exists && vorn_fuzz::FileLength(f.path) != static_cast<off_t>(f.expected.size())) Fail("file length changed", k);
    if (k == kImageShort && !vorn_fuzz::SameFile(f.path, f.pristine)) Fail("a never-written image changed", k);
    if ((k == kImageExtended || k == kImageExtendedTiny) && !vorn_fuzz::SameFile(f.path, f.expected))
      Fail("an extended image holds other bytes than its last write-back", k);
  }
  return 0;
}
