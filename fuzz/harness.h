// What the fuzz targets share: the host calls, each wrapped so that the
// controller's invariants are checked after it, a return to the state in which
// the library is loaded before every input, and image files in a scratch folder.
// An input whose length has bit 1 clear drives the exports' default
// controller; one whose length has it set, a controller of the instance API
// made for that input.
//
// The checks look at what the host sees (the MSR, the bytes of the exports'
// results) and, since the targets are built from the library's sources, at the
// controller record itself: a block being offered or taken must lie inside the
// buffer it was begun on, which AddressSanitizer alone cannot see when the
// buffer is a field among others of a record.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controller/controller_state.h"
#include "disk/drive_record.h"
#include "exports/fdc_record.h"
#include "fixture/dsk_builder.h"
#include "vorn/vorn.h"

namespace vorn_fuzz {

[[noreturn]] inline void Fail(const char* what, unsigned a = 0, unsigned b = 0) {
  std::fprintf(stderr, "\n*** vorn invariant broken: %s (0x%X 0x%X)\n", what, a, b);
  std::fflush(stderr);
  std::abort();
}

// The MSR values of the phase table, once the controller has been reset: the
// command and parameter phases, a refused data command's result, every other
// result, the sector bytes of a read and of a write. Under the classic model
// these are all; the real-disk model adds the drive-busy bits of drives 0 and
// 1 (0x01, 0x02) to any of them, from a SEEK or RECALIBRATE until the SENSE
// INTERRUPT STATUS that reports it.
inline bool PhaseTableMsr(uint8_t msr) {
  return msr == 0x80 || msr == 0xC0 || msr == 0xD0 || msr == 0xF0 || msr == 0xB0;
}
// The real-disk model's search at the start of a read: a status read answers
// CB alone (drive-busy bits aside); the MSR field keeps the phase's value.
constexpr uint8_t kSearchMsr = 0x10;
constexpr uint8_t kDriveBusyBits = 0x0F;  // the MSR's drive-busy bits; only 0x03 can show

// A folder for the targets' image files: memory-backed where there is one.
inline std::string ScratchPath(const std::string& name) {
  struct stat info;
  std::string dir = (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ? "/dev/shm" : "/tmp";
  return dir + "/vorn-fuzz-" + std::to_string(getpid()) + "-" + name;
}

// The controller an input drives: the exports' default one, or a controller
// of the instance API, created afresh for the input.
inline vorn_fdc*& Instance() {
  static vorn_fdc* instance = nullptr;
  return instance;
}

// The record of the controller driven.
inline vorn::ControllerState& Fdc() { return Instance() ? Instance()->Controller : vorn::DefaultFdc.Controller; }

// The controller as the instance calls take it: the instance, or the
// exports' default one (whose record is a vorn_fdc too), for the calls that
// only an instance has.
inline vorn_fdc* Target() { return Instance() ? Instance() : &vorn::DefaultFdc; }

// The host calls on the controller driven, through the instance API or the
// exports.
namespace call {
inline uint8_t Status() { return Instance() ? vorn_fdc_status_read(Instance()) : vorn_StatusPortRead(); }
inline uint8_t Read() { return Instance() ? vorn_fdc_data_read(Instance()) : vorn_DataPortRead(); }
inline void Write(uint32_t v) { Instance() ? vorn_fdc_data_write(Instance(), v) : vorn_DataPortWrite(v); }
inline void Initialise() { Instance() ? vorn_fdc_initialise(Instance()) : vorn_Initialise(); }
inline void Motor(uint32_t v) { Instance() ? vorn_fdc_set_motor_state(Instance(), v) : vorn_SetMotorState(v); }
inline void Random(uint32_t v) { Instance() ? vorn_fdc_set_random_method(Instance(), v) : vorn_SetRandomMethod(v); }
inline void Model(uint32_t v) { Instance() ? vorn_fdc_set_disk_model(Instance(), v) : vorn_SetDiskModel(v); }
inline void Insert(const char* path, uint32_t drive) {
  Instance() ? vorn_fdc_insert_disk(Instance(), path, drive) : vorn_InsertDisk(path, drive);
}
inline void Eject(uint32_t drive) { Instance() ? vorn_fdc_eject_disk(Instance(), drive) : vorn_EjectDisk(drive); }
inline void Shutdown() { Instance() ? vorn_fdc_shutdown(Instance()) : vorn_Shutdown(); }
inline uint32_t Inserted(uint32_t drive) {
  return Instance() ? vorn_fdc_disk_inserted(Instance(), drive) : vorn_DiskInserted(drive);
}
inline void Advance(uint32_t us) { Instance() ? vorn_fdc_advance_time(Instance(), us) : vorn_AdvanceTime(us); }
inline uint32_t Save(void* buffer, uint32_t size) {
  return Instance() ? vorn_fdc_save_state(Instance(), buffer, size) : vorn_SaveState(buffer, size);
}
inline uint32_t Load(const void* buffer, uint32_t size) {
  return Instance() ? vorn_fdc_load_state(Instance(), buffer, size) : vorn_LoadState(buffer, size);
}
// The exports' activity routine takes no argument; an instance's is called
// with one, here the exports' kind of routine to call.
inline void CallRoutine(void* user) { reinterpret_cast<vorn_ActivityRoutine>(user)(); }
inline void Callback(vorn_ActivityRoutine routine) {
  if (!Instance()) return vorn_SetActiveCallback(routine);
  vorn_fdc_set_active_callback(Instance(), routine ? CallRoutine : nullptr, reinterpret_cast<void*>(routine));
}
}  // namespace call

// The controller's own fields, before its drives: what a call that must
// change nothing is compared over.
constexpr size_t kControllerBytes = offsetof(vorn::ControllerState, Drives);

class Host {
 public:
  // Ejects both drives (their files close) and puts the controller and both
  // drive records back to all zero, as when the library has just been loaded,
  // so that every input starts from the same state. An input drives a new
  // controller of the instance API when `instance` is set (the one before
  // is destroyed), else the exports' default one.
  void Fresh(bool instance = false) {
    vorn_Shutdown();
    vorn::DefaultFdc.Controller = vorn::ControllerState{};
    vorn::DefaultFdc.ExportRoutine = nullptr;
    vorn_fdc_destroy(Instance());
    Instance() = nullptr;
    if (instance && (Instance() = vorn_fdc_create()) == nullptr) Fail("no memory for a controller");
    reset_ = false;
    relaxed_ = false;
    between_commands_ = false;
    overrun_ = false;
    real_chosen_ = false;
    timed_ = false;
    CheckState();
    // Inert until the first reset: the MSR reads 0x00, a data read 0x00,
    // and a data write starts nothing.
    if (call::Status() != 0x00) Fail("MSR before the first reset");
    if (call::Read() != 0x00) Fail("data read before the first reset");
    call::Write(0x10);  // VERSION, if the port were live
    if (call::Status() != 0x00) Fail("a data write before the first reset had an effect");
  }

  uint8_t Status() {
    // The status read that finds the countdown at 0 is an overrun, unless a
    // search holds it there: that read answers CB alone (untimed, the first
    // of the search) or ends the search.
    bool searching = Fdc().Search != vorn::kNoSearch;
    if (searching && Fdc().PortHandler != &vorn::OutputByte) Fail("a search with no block to offer");
    if (!searching && Fdc().PollArmed && Fdc().PollCountdown == 0) overrun_ = true;
    bool first_of_search = Fdc().Search == vorn::kSearching;
    uint8_t msr = call::Status();
    if (answers_ != nullptr) answers_->push_back(msr);
    if (!reset_) {
      if (msr != 0x00) Fail("MSR before the first reset", msr);
    } else if (first_of_search) {
      if (msr != (kSearchMsr | Fdc().DriveBusy) || !real_chosen_) Fail("MSR of a search", msr);
    } else if (!AllowedMsr(msr)) {
      Fail("MSR outside the phase table", msr);
    }
    CheckState();
    return msr;
  }

  uint8_t Read() {
    uint8_t before = Fdc().MSR;
    bool offered = (before & 0xC0) == 0xC0;
    if (!offered) std::memcpy(&saved_, &Fdc(), kControllerBytes);
    // In the command phase a real-disk command's model answers ST3 of the
    // drive last selected; else the read returns MSR & 0xC0. Neither changes
    // anything.
    uint8_t expected = before & 0xC0;
    if (Fdc().PortHandler == &vorn::DispatchCommand && Fdc().CommandModel == 1) expected = LiveSt3();
    uint8_t value = call::Read();
    if (answers_ != nullptr) answers_->push_back(value);
    // Untimed it changes nothing (a timed access may find an overrun).
    if (!offered && !timed_) {
      if (value != expected) Fail("data read outside an output phase", value, before);
      if (std::memcmp(&saved_, &Fdc(), kControllerBytes) != 0) Fail("data read outside an output phase changed state");
    }
    CheckState();
    return value;
  }

  void Write(uint8_t value) {
    // A write while the controller offers bytes, or before the first reset,
    // only lands in the data register.
    bool ignored = (Fdc().MSR & 0xC0) != 0x80 && !timed_;
    if (ignored) {
      std::memcpy(&saved_, &Fdc(), kControllerBytes);
      saved_.DataRegister = value;
    }
    call::Write(value);
    if (ignored && std::memcmp(&saved_, &Fdc(), kControllerBytes) != 0) Fail("an ignored data write changed state", value);
    CheckState();
  }

  void Initialise() {
    call::Initialise();
    AfterReset("vorn_Initialise");
  }
  // Time from the host: from the first step on, real-disk commands show the
  // MSR of their waits too (CB alone while a search is under way, RQM clear
  // until a byte or result is ready), and an access may find that an
  // overrun happened meanwhile.
  void Time(uint32_t microseconds) {
    call::Advance(microseconds);
    timed_ = true;
    if (Fdc().Timed != 1) Fail("vorn_AdvanceTime left the controller untimed");
    CheckState();
  }
  void Motor(bool on) {
    call::Motor(on ? 0x08 : 0x00);
    CheckState();
  }
  void RandomMethod(uint32_t value) {
    call::Random(value);
    CheckState();
  }
  // The choice takes effect at the next command byte, not in the command under way.
  void DiskModel(uint32_t value) {
    uint8_t command_model = Fdc().CommandModel;
    call::Model(value);
    if (Fdc().ChosenModel != (value & 1)) Fail("disk model not taken from bit 0", value);
    if (Fdc().CommandModel != command_model) Fail("disk model changed inside a command", value);
    if (value & 1) real_chosen_ = true;
    CheckState();
  }
  void Callback(vorn_ActivityRoutine routine) {
    call::Callback(routine);
    CheckState();
  }
  void Insert(const std::string& path, uint32_t drive) {
    call::Insert(path.c_str(), drive);
    if (Tracing()) std::fprintf(stderr, "insert %s into %u: %u\n", path.c_str(), drive, call::Inserted(drive));
    AfterReset("vorn_InsertDisk");
  }
  // The same disk from the host's memory, into the default controller
  // through its instance call: taken exactly when a file of these bytes is.
  void InsertImage(const std::vector<uint8_t>& bytes, uint32_t drive, uint32_t flags = 0) {
    uint32_t taken = vorn_fdc_insert_image(Target(), drive, bytes.data(), bytes.size(), flags);
    if (Tracing()) std::fprintf(stderr, "insert %zu bytes into %u: %u\n", bytes.size(), drive, taken);
    if (taken > 1 || taken != call::Inserted(drive)) Fail("vorn_fdc_insert_image's answer", taken);
    if (taken == 1 && bytes.size() < 256) Fail("an image shorter than 256 bytes was taken", static_cast<unsigned>(bytes.size()));
    AfterReset("vorn_fdc_insert_image");
  }
  // The image the drive hands back; a smaller buffer must be left alone.
  std::vector<uint8_t> HandedBack(uint32_t drive) {
    size_t need = vorn_fdc_disk_image(Target(), drive, nullptr, 0);
    if ((need == 0) != !Inserted(drive)) Fail("an image handed back from an empty drive, or none from a disk");
    std::vector<uint8_t> out(need + 1, 0xA5);
    if (need != 0 && vorn_fdc_disk_image(Target(), drive, out.data(), need - 1) != need)
      Fail("the image's size changed");
    if (out != std::vector<uint8_t>(need + 1, 0xA5)) Fail("an image written into a buffer too small");
    if (vorn_fdc_disk_image(Target(), drive, out.data(), need) != need) Fail("the image's size changed");
    if (out[need] != 0xA5) Fail("an image written past its size");
    out.pop_back();
    CheckState();
    return out;
  }
  // A flush: the controller's own fields do not change.
  uint32_t Flush(uint32_t drive) {
    std::memcpy(&saved_, &Fdc(), kControllerBytes);
    uint32_t result = vorn_fdc_flush_disk(Target(), drive);
    if (Tracing()) std::fprintf(stderr, "flush %u: %u\n", drive, result);
    if (std::memcmp(&saved_, &Fdc(), kControllerBytes) != 0) Fail("a flush changed the controller", drive);
    CheckState();
    return result;
  }
  void Eject(uint32_t drive) {
    call::Eject(drive);
    AfterReset("vorn_EjectDisk");
  }
  void Shutdown() {
    call::Shutdown();
    AfterReset("vorn_Shutdown");
    if (Inserted(0) || Inserted(1)) Fail("a drive holds a disk after vorn_Shutdown");
  }
  bool Inserted(uint32_t drive) {
    uint32_t v = call::Inserted(drive);
    if (v > 1) Fail("vorn_DiskInserted outside 0 and 1", v);
    return v == 1;
  }

  // A command's bytes; stops early if the controller stops taking them.
  void Command(const std::vector<uint8_t>& bytes) {
    if (Tracing()) {
      std::fprintf(stderr, "command");
      for (uint8_t b : bytes) std::fprintf(stderr, " %02X", b);
      std::fprintf(stderr, "\n");
    }
    for (uint8_t b : bytes) {
      if ((Status() & 0xC0) != 0x80) return;
      Write(b);
    }
  }
  // Once time is given: when the controller holds a byte or result back
  // until a later time, gives it exactly the time up to then, so that the
  // host below takes every byte in time. False when nothing waits.
  bool AwaitReady() {
    const vorn::ControllerState& s = Fdc();
    if (!timed_ || !s.CommandTimed || s.Gate == vorn::kGateNone || s.Now >= s.ReadyAt) return false;
    uint64_t wait = s.ReadyAt - s.Now;
    if (wait > 60'000'000) Fail("a byte held back for more than a minute", static_cast<unsigned>(wait >> 20));
    Time(wait > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(wait));
    return true;
  }
  // Once time is given: waits until both drives' seeks have ended.
  void AwaitSeeks() {
    const vorn::ControllerState& s = Fdc();
    if (!timed_) return;
    uint64_t end = std::max(s.SeekEndsAt[0], s.SeekEndsAt[1]);
    if (end > s.Now) Time(end - s.Now > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end - s.Now));
  }
  // Reads every byte offered, at most `limit`, polling through a search
  // (waiting for each byte in time once time is given).
  std::vector<uint8_t> Drain(size_t limit = 1 << 17) {
    std::vector<uint8_t> out;
    for (int waits = 0; out.size() < limit;) {
      uint8_t msr = Status();
      if ((msr & 0xC0) == 0xC0) {
        out.push_back(Read());
      } else if (AwaitReady()) {
        continue;
      } else if ((msr & 0x90) != kSearchMsr || ++waits > 4) {
        break;
      }
    }
    if (Tracing()) {
      std::fprintf(stderr, "  %zu bytes:", out.size());
      for (size_t i = out.size() > 7 ? out.size() - 7 : 0; i < out.size(); ++i) std::fprintf(stderr, " %02X", out[i]);
      std::fprintf(stderr, "\n");
    }
    return out;
  }
  // Gives sector bytes while a write takes them (MSR 0xB0), at most `limit`.
  size_t Feed(uint8_t seed, size_t limit = 1 << 17) {
    size_t n = 0;
    while (n < limit) {
      if (Status() == 0xB0) {
        Write(static_cast<uint8_t>(seed + n++ * 13));
      } else if (!AwaitReady()) {
        break;
      }
    }
    return n;
  }

  bool reset() const { return reset_; }

  // Every status and data read from now on is appended to `answers` (none: not kept).
  void Record(std::vector<uint8_t>* answers) { answers_ = answers; }

  // What the checks know of the session, to be put back with a save state.
  struct Flags {
    bool reset, relaxed, overrun, real_chosen, timed = false;
  };
  Flags flags() const { return {reset_, relaxed_, overrun_, real_chosen_, timed_}; }
  void set_flags(Flags f) {
    timed_ = f.timed;
    reset_ = f.reset;
    relaxed_ = f.relaxed;
    overrun_ = f.overrun;
    real_chosen_ = f.real_chosen;
    CheckState();
  }

  // VORN_FUZZ_TRACE=1 prints the commands and the last bytes of each reply.
  static bool Tracing() {
    static const bool on = std::getenv("VORN_FUZZ_TRACE") != nullptr;
    return on;
  }

  // After a data-port write from inside the activity routine the controller
  // is only promised to stay inside its buffers: from then on the MSR need
  // only keep RQM set and the drive-busy bits those of the seeks not sensed.
  void Relax() { relaxed_ = true; }

  // The record-level invariants, checked after every call.
  void CheckState() {
    const vorn::ControllerState& s = Fdc();
    if (reset_ ? !AllowedMsr(s.MSR) : s.MSR != 0x00) Fail("MSR field outside the phase table", s.MSR);
    if (s.PollArmed > 1 || s.PollCountdown > vorn::kPollReads) Fail("status-read countdown", s.PollArmed, s.PollCountdown);
    // A timed command keeps off the per-byte paths: every access goes out of
    // line, where time is looked at.
    if (s.CommandTimed && (s.PortPhase != vorn::kPortOther || s.PollCountdown != 0))
      Fail("a timed command on the per-byte paths", s.PortPhase, s.PollCountdown);
    if (s.CommandTimed && (!s.Timed || s.CommandModel != 1)) Fail("a timed command without time or the real-disk model");
    if (s.MotorOn > 1 || s.NotReady > 1 || s.TrackValid > 1) Fail("controller flag not 0 or 1");
    if (s.ControlMark != 0 && s.ControlMark != 0x40) Fail("ControlMark", s.ControlMark);
    if (s.ChosenModel > 1 || s.CommandModel > 1) Fail("disk model", s.ChosenModel, s.CommandModel);
    if (s.PassedMark != 0 && s.PassedMark != 0x40) Fail("PassedMark", s.PassedMark);
    // The turns of stored copies: the used places first, none after a free one.
    bool free_seen = false;
    for (const vorn::CopyTurn& turn : s.CopyTurns) {
      if (turn.Used > 1 || turn.Drive > 1 || turn.Head > 1) Fail("copy turn", turn.Used, turn.Drive);
      if (turn.Used && free_seen) Fail("a used copy turn after a free one");
      free_seen = free_seen || !turn.Used;
    }
    if (s.WrongCylinder & ~(vorn::kSt2Wc | vorn::kSt2Bc)) Fail("WrongCylinder", s.WrongCylinder);
    // The drive-busy bits: only under the real-disk model, only drives 0 and
    // 1, each while that drive's seek waits to be sensed, and the MSR shows
    // exactly the record's.
    if (s.DriveBusy & ~0x03) Fail("drive-busy bits beyond drives 0 and 1", s.DriveBusy);
    if (s.DriveBusy && !real_chosen_) Fail("drive-busy bits without the real-disk model", s.DriveBusy);
    for (uint32_t d = 0; d < 2; ++d)
      if ((s.DriveBusy >> d & 1) && !vorn::SelectDrive(Fdc(), d).SeekDone) Fail("a drive busy without a seek to sense", d);
    if (reset_ && (s.MSR & kDriveBusyBits) != s.DriveBusy) Fail("MSR drive-busy bits", s.MSR, s.DriveBusy);
    // Each phase shows its own MSR values, drive-busy bits aside: results 0xD0
    // (0xC0 for a refused data command), sector bytes offered 0xF0 (0xD0
    // after an overrun), parameters 0x80, sector bytes taken 0xB0, the command
    // phase 0x80.
    uint8_t phase = s.MSR & ~kDriveBusyBits;
    if (s.PortHandler == &vorn::OutputByte) {
      if ((s.MSR & 0xC0) != 0xC0) Fail("output phase without RQM and DIO", s.MSR);
      if (s.OutCount == 0) Fail("output block of no bytes");
      if (!InsideOutputBuffer(s.OutPointer, s.OutCount)) Fail("output block outside its buffer", s.OutCount);
      bool result = Within(s.OutPointer, s.OutCount, s.ResultBlock, sizeof s.ResultBlock);
      if (!relaxed_ && !timed_ && (result ? (phase != 0xD0 && phase != 0xC0) : phase != (overrun_ ? 0xD0 : 0xF0)))
        Fail(result ? "MSR while result bytes are offered" : "MSR while sector bytes are offered", s.MSR, overrun_);
    } else if (s.PortHandler == &vorn::InputByte) {
      if ((s.MSR & 0xC0) != 0x80) Fail("input phase with DIO", s.MSR);
      if (s.InCount == 0) Fail("input block of no bytes");
      if (!InsideInputBuffer(s.InPointer, s.InCount)) Fail("input block outside its buffer", s.InCount);
      bool parameters = Within(s.InPointer, s.InCount, s.CommandBlock, sizeof s.CommandBlock);
      if (!relaxed_ && !timed_ && phase != (parameters ? 0x80 : 0xB0))
        Fail(parameters ? "MSR while parameters are taken" : "MSR while sector bytes are taken", s.MSR);
    } else if (reset_ && !relaxed_ && !timed_ && phase != 0x80) {
      Fail("MSR in the command phase", s.MSR);
    }
    if (s.PortHandler != &vorn::OutputByte && s.PortHandler != &vorn::InputByte) overrun_ = false;
    // The TrackBuffers are compared with the images once each time the
    // controller comes back to the command phase.
    bool check_tracks = s.PortHandler == &vorn::DispatchCommand && !between_commands_;
    between_commands_ = s.PortHandler == &vorn::DispatchCommand;
    for (uint32_t d = 0; d < 2; ++d) {
      const vorn::DriveRecord& r = vorn::SelectDrive(Fdc(), d);
      if (r.Inserted > 1 || r.Dirty > 1 || r.WriteProtected > 1 || r.PerSectorLengths > 1 || r.DiskChanged > 1 ||
          r.SeekDone > 1 || r.Head > 1)
        Fail("drive flag not 0 or 1", d);
      // A disk from memory has an image and no file.
      if (r.Inserted && r.Image == nullptr) Fail("inserted without an image", d);
      if (!r.Inserted && (r.FileHandle != vorn::kNoFile || r.Image != nullptr)) Fail("a file or image without a disk", d);
      if (r.Dirty && r.WriteProtected) Fail("dirty write-protected drive", d);
      if (r.TrackLoaded > 1) Fail("TrackLoaded not 0 or 1", d);
      // Between commands, a TrackBuffer that counts as loaded for the track
      // under the head (the next command uses it as it is) holds what a new
      // copy of the block would give.
      if (check_tracks && r.TrackLoaded && r.LoadedCylinder == r.Cylinder &&
          r.LoadedHead == r.Head && !HoldsTrackUnderHead(r))
        Fail("a TrackBuffer kept for the next command differs from the image", d, r.Cylinder);
      // A track's stream is that of the TrackBuffer (a read restored from a
      // state may build it before the block counts as loaded again): its
      // fields in order within the bytes laid down, and, between commands,
      // the same as one laid down afresh.
      if (r.Stream.Built) {
        CheckStream(r.Stream, d);
        if (check_tracks && !SameStreamAsLaidNow(r)) Fail("a track stream differs from its block's", d);
      }
    }
  }

 private:
  static bool Within(const void* p, size_t n, const void* base, size_t size) {
    auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
    return a >= b && a + n <= b + size;
  }
  static void CheckStream(const vorn::TrackStream& t, uint32_t d) {
    if (t.Revolution == 0 || t.Revolution > t.Length || t.Length > vorn::kTrackStreamSize || t.ClockPhase > 1)
      Fail("track stream bounds", t.Revolution, t.Length);
    if (t.Length > vorn::kRevolutionBytes && t.Revolution < vorn::kRevolutionBytes - 512)
      Fail("track stream revolution shorter than a drive's", d, t.Revolution);
    if (t.Sectors > vorn::kMaxStreamSectors) Fail("track stream sectors", d, t.Sectors);
    uint32_t at = 0;
    for (uint32_t k = 0; k < t.Sectors; ++k) {
      const vorn::StreamSector& f = t.Sector[k];
      if (f.IdField < at || f.IdEnd < f.IdField || f.DataField < f.IdEnd || f.DataFirst < f.DataField ||
          f.DataEnd < f.DataFirst || f.DataEnd > t.Length || f.HasDataMark > 1)
        Fail("track stream fields out of order", d, k);
      at = f.DataEnd;
    }
  }
  static bool SameStreamAsLaidNow(const vorn::DriveRecord& r) {
    static vorn::TrackStream fresh;
    vorn::BuildTrackStream(r.TrackBuffer, vorn::kTrackBufferSize, r.PerSectorLengths, fresh);
    const vorn::TrackStream& t = r.Stream;
    if (fresh.Revolution != t.Revolution || fresh.Length != t.Length || fresh.ClockPhase != t.ClockPhase ||
        fresh.Sectors != t.Sectors || std::memcmp(fresh.Bytes, t.Bytes, t.Length) != 0)
      return false;
    for (uint32_t k = 0; k < t.Sectors; ++k) {
      const vorn::StreamSector &a = fresh.Sector[k], &b = t.Sector[k];
      if (a.IdField != b.IdField || a.IdEnd != b.IdEnd || a.DataField != b.DataField || a.DataFirst != b.DataFirst ||
          a.DataEnd != b.DataEnd || a.HasDataMark != b.HasDataMark)
        return false;
    }
    return true;
  }
  // What LoadTrack copies: the bytes of the block the image holds, zeros for
  // the rest of it; only zeros for a block too short for its information block.
  static bool HoldsTrackUnderHead(const vorn::DriveRecord& r) {
    uint32_t size = vorn::TrackSize(r);
    uint32_t stored = size < vorn::kTrackInfoSize ? 0 : vorn::StoredTrackLength(r);
    uint32_t block = size < vorn::kTrackInfoSize ? vorn::kTrackInfoSize : std::min(size, vorn::kTrackBufferSize);
    if (stored != 0 && std::memcmp(r.TrackBuffer, r.Image + vorn::LocateTrack(r), stored) != 0) return false;
    for (uint32_t i = stored; i < block; ++i)
      if (r.TrackBuffer[i] != 0) return false;
    return true;
  }
  static bool InsideTrackBuffer(const void* p, size_t n) {
    return Within(p, n, vorn::SelectDrive(Fdc(), 0).TrackBuffer, vorn::kTrackBufferSize) ||
           Within(p, n, vorn::SelectDrive(Fdc(), 1).TrackBuffer, vorn::kTrackBufferSize);
  }
  static bool InsideOutputBuffer(const void* p, size_t n) {
    const vorn::ControllerState& s = Fdc();
    return Within(p, n, s.ResultBlock, sizeof s.ResultBlock) || Within(p, n, s.TransferBuffer, sizeof s.TransferBuffer) ||
           InsideTrackBuffer(p, n);
  }
  static bool InsideInputBuffer(const void* p, size_t n) {
    return Within(p, n, Fdc().CommandBlock, sizeof Fdc().CommandBlock) || InsideTrackBuffer(p, n);
  }
  // Classic: exactly the phase table. Once the real-disk model was chosen:
  // a value of the table with the drive-busy bits the record holds.
  // ST3 as SENSE DRIVE STATUS reports it under the real-disk model: WP unless
  // the drive is ready and its file writable, RY with a disk and the motor
  // on, T0 at cylinder 0, HD from the drive's side, US as last selected.
  static uint8_t LiveSt3() {
    uint8_t unit = Fdc().SelectedUnit;
    const vorn::DriveRecord& d = vorn::SelectDrive(Fdc(), unit);
    uint8_t st3 = static_cast<uint8_t>(0x40 | (unit & 3) | (d.Head << 2) | (d.Cylinder == 0 ? 0x10 : 0));
    if (d.Inserted && Fdc().MotorOn) {
      st3 |= 0x20;
      if (!d.WriteProtected) st3 &= ~0x40;
    }
    return st3;
  }
  bool AllowedMsr(uint8_t msr) const {
    uint8_t busy = msr & kDriveBusyBits;
    if (busy != Fdc().DriveBusy || (busy != 0 && !real_chosen_)) return false;
    uint8_t phase = msr & ~kDriveBusyBits;
    if (timed_ && (phase == 0x10 || PhaseTableMsr(phase | 0x80))) return true;
    return relaxed_ ? (msr & 0x80) == 0x80 : PhaseTableMsr(phase);
  }
  void AfterReset(const char* call) {
    reset_ = true;
    uint8_t msr = call::Status();
    if (msr != 0x80) Fail(call, msr);
    if (Fdc().MotorOn != 0) Fail("motor on after a reset");
    CheckState();
  }

  bool reset_ = false;
  bool relaxed_ = false;
  bool overrun_ = false;  // an overrun cut a block short in the command in progress
  bool real_chosen_ = false;  // the real-disk model has been chosen since Fresh()
  bool timed_ = false;        // the host has given time since Fresh()
  bool between_commands_ = false;  // the last check found the command phase
  std::vector<uint8_t>* answers_ = nullptr;  // where the reads' answers are kept, if anywhere
  vorn::ControllerState saved_{};
};

inline bool SameFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return vorn_test::ReadFileBytes(path) == bytes;
}

// After an eject the copy that guards a write-back is gone again: a
// write-back to these scratch files never fails.
inline void CheckNoCopyBeside(const std::string& path) {
  for (const char* suffix : {".saving", ".unsaved"}) {
    struct stat info;
    if (stat((path + suffix).c_str(), &info) == 0) Fail("a copy was left beside an image file");
  }
}

// The file a dirty writable extended image must leave at eject, worked out
// here from `file` (the image file as it was inserted) and the drive's slots:
// the disk information block with each changed track's new size, each
// unchanged track block as the file held it (zeros for what it lacked), each
// changed one from its slot as long as its sector list says (zeros up to the
// next multiple of 256, no more than the slot or the TrackBuffer), then the bytes the file
// held after its last block.
inline std::vector<uint8_t> ExpectedExtendedFile(const std::vector<uint8_t>& file, const vorn::DriveRecord& r) {
  std::vector<uint8_t> out(file.begin(), file.begin() + 256);
  size_t listed = std::min<size_t>(static_cast<size_t>(file[0x30]) * file[0x31], 256 - 0x34);
  size_t source = 256;
  for (size_t i = 0; i < listed; ++i) {
    size_t original = file[0x34 + i] * 256u;
    if (r.TrackChanged[i]) {
      const uint8_t* slot = r.Image + 256 + i * r.SlotRoom;
      size_t count = slot[0x15];
      size_t end = 0x18 + 8 * count <= 256 ? 256 : (0x18 + 8 * count + 255) / 256 * 256;
      for (size_t k = 0; k < count; ++k) end += slot[0x18 + 8 * k + 6] | slot[0x18 + 8 * k + 7] << 8;
      size_t room = std::min<size_t>(r.SlotRoom, vorn::kTrackBufferSize);
      end = std::min(end, room);
      size_t size = std::min((end + 255) / 256 * 256, room);
      out.insert(out.end(), slot, slot + end);
      out.resize(out.size() + size - end, 0);
      out[0x34 + i] = static_cast<uint8_t>(size / 256);
    } else {
      for (size_t k = 0; k < original; ++k) out.push_back(source + k < file.size() ? file[source + k] : 0);
    }
    source += original;
  }
  if (source < file.size()) out.insert(out.end(), file.begin() + static_cast<long>(source), file.end());
  return out;
}

// The image a write-back writes now, worked out here from the drive record:
// a standard image as held, an extended one as ExpectedExtendedFile lays it
// out from its bytes as inserted (or those bytes, while it is unchanged).
inline std::vector<uint8_t> ExpectedWriteBack(const vorn::DriveRecord& r) {
  if (!r.PerSectorLengths) return std::vector<uint8_t>(r.Image, r.Image + r.ImageSize);
  if (r.FileBytes == nullptr) return {};  // a read-only file: never written back
  std::vector<uint8_t> file(r.FileBytes, r.FileBytes + r.ImageSize);
  return r.Dirty ? ExpectedExtendedFile(file, r) : file;
}

// NAME.orig beside an extended image's file after its first rewrite: the
// file as it was then.
inline void CheckOriginalBeside(const std::string& path, bool rewritten_extended, const std::vector<uint8_t>& was) {
  struct stat info;
  bool there = stat((path + ".orig").c_str(), &info) == 0;
  if (there != rewritten_extended) Fail(there ? "a NAME.orig beside a file not rewritten" : "no NAME.orig after a rewrite");
  if (there && vorn_test::ReadFileBytes(path + ".orig") != was) Fail("NAME.orig is not the file as it was");
}

inline off_t FileLength(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

}  // namespace vorn_fuzz
