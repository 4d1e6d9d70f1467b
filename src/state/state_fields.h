// The one list of what a save state holds, in the order of the records it
// comes from: ControllerState field by field, then drive 0's and drive 1's
// DriveRecord. StateFields hands each field to a visitor that either writes it
// (save_state.cpp) or reads it (load_state.cpp), so the two can never differ.
//
// Field kinds, each at a fixed width, little-endian:
//   Byte 8 bits, Word 16, Long 32, Quad 64; Bytes a fixed-size array;
//   Buffer: a 32-bit count of the bytes that matter (the rest reads as
//     zeros after a load), then those bytes;
//   Routine: the routine's number in phase_routines.cpp (8 bits);
//   Drive: 0 none, 1 drive 0, 2 drive 1 (8 bits);
//   TrackBuffer: a track slot (16 bits: the one under the head, or the one
//     LoadTrack copied last), the count of the buffer's first bytes that
//     equal that slot's block in the image as the state restores it (within
//     what a load takes of it), then a Buffer of the rest up to its last
//     non-zero byte; so a buffer that holds the track last read takes a few
//     bytes;
//   Pointer: the buffer's number (8 bits) and the offset in it (32 bits);
//   Disk: the disk's identity and what the guest changed on it (Disk below).
//
// A field added to ControllerState or DriveRecord is added here (and
// kStateVersion raised), or named here as derived or as the host's. The
// static_asserts below fire when a record grows, to remind of that. Fields
// of a newer version follow everything an older one holds, under a test of
// f.Version() (the writer's is always kStateVersion): an older state reads as
// far as it goes, and the fields it lacks are given the values a controller
// of its release has (a version-2 state is of release 1.1.0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/controller_state.h"
#include "disk/drive_record.h"
#include "state/save_state.h"

namespace vorn {

// Raised whenever the list changes. A state of version kOldestStateVersion
// up to this one is read; another is refused.
constexpr uint32_t kStateVersion = 3;
constexpr uint32_t kOldestStateVersion = 2;

// The bytes of the TransferBuffer that matter: up to the end of the block
// offered from it, none when no block is.
// Every other use of the buffer fills it before it offers it.
inline uint32_t TransferBytesInUse(const ControllerState& c) {
  BufferPlace place = PlaceOf(c, c.OutPointer);
  if (c.PortHandler != OutputByte || place.Buffer != kBufferTransferBuffer) return 0;
  uint32_t end = place.Offset + c.OutCount;
  return end < kTransferBufferSize ? end : kTransferBufferSize;
}

template <typename Fields>
void DriveFields(Fields& f, DriveRecord& d, uint32_t number) {
  f.Byte(d.Inserted);
  f.Byte(d.Dirty);
  // Saved, Rewritten, FileLength: what the file (or the host) was given, not
  // part of a state; a load clears Saved and makes a disk whose file was
  // rewritten dirty (RebuildAfterLoad). SkipOriginal: the host's choice.
  // FileHandle, Place: the host's file, never part of a state.
  // Image, ImageSize, ImageBytes: the disk, in f.Disk below.
  f.Byte(d.WriteProtected);
  f.Byte(d.PerSectorLengths);
  // FileBytes, SlotRoom: derived from the file at insert and unchanged until
  // eject, so the same disk (f.Disk) has the same.
  f.Byte(d.DiskChanged);
  f.Byte(d.Cylinder);
  f.Byte(d.Head);
  f.Byte(d.Position);
  f.Byte(d.SeekDone);
  // SeekStatus: from version 3 on, in StateFields.
  // TrackLoaded: the loaded-track cache, forgotten at a load
  // (RebuildAfterLoad). The cylinder and side of the last copy are kept: the
  // TrackBuffer is told by the slot they name (f.TrackBuffer).
  f.Byte(d.LoadedCylinder);
  f.Byte(d.LoadedHead);
  f.Bytes(d.DiskInfo, sizeof d.DiskInfo);
  // TrackBufferFilled: derived, the end of the bytes the load fills in.
  f.TrackBuffer(d, number);
  // ImageSize and ImageHash (the identity), the TrackChanged flags and the
  // bytes of every changed slot. Pristine is the disk as inserted, kept by
  // the drive.
  f.Disk(d, number);
  // Stream: derived from the TrackBuffer, laid down again at its first use
  // after a load (the load forgets the loaded track, and with it the stream).
}

template <typename Fields>
void StateFields(Fields& f, ControllerState& c) {
  // The per-byte path.
  f.Byte(c.MSR);
  f.Byte(c.DataRegister);
  f.Byte(c.PollArmed);
  f.Byte(c.PollCountdown);
  // PortPhase: derived from PortHandler and PollArmed (RebuildAfterLoad).
  f.Word(c.InCount);
  f.Word(c.OutCount);
  f.Pointer(c.InPointer);
  f.Pointer(c.OutPointer);
  // Registers.
  f.Byte(c.ST0);
  f.Byte(c.ST1);
  f.Byte(c.ST2);
  f.Byte(c.ST3);
  f.Byte(c.CommandByte);
  f.Bytes(c.CommandBlock, sizeof c.CommandBlock);
  f.Bytes(c.ResultBlock, sizeof c.ResultBlock);
  f.Buffer(c.TransferBuffer, kTransferBufferSize, [&] { return TransferBytesInUse(c); });
  // Phase routines.
  f.Routine(c.PortHandler);
  f.Routine(c.NextHandler);
  f.Routine(c.ResultDoneHandler);
  f.Routine(c.SectorDoneHandler);
  // Command dispatch.
  f.Byte(c.ReadVariant);
  f.Byte(c.DeletedWanted);
  f.Drive(c.LastSeekDrive);
  f.Byte(c.SeekStatus);
  // ActivityCallback, ActivityUser: the host's routine, not part of a state. It is called
  // inside the call that writes a command byte, so no notification is ever
  // pending between calls.
  // Readiness and motor.
  f.Byte(c.NotReady);
  f.Byte(c.MotorOn);
  f.Byte(c.SpinDownCount);
  f.Drive(c.CurrentDrive);
  // Sector transfer.
  f.Byte(c.WeakValue);
  f.Byte(c.RandomMethod);
  f.Byte(c.ControlMark);
  // Read commands.
  f.Byte(c.MultiSector);
  f.Byte(c.Revolutions);
  f.Byte(c.TrackSectorsRead);
  f.Long(c.StandardSize);
  f.Long(c.CurrentSectorInfo);
  f.Long(c.CurrentSectorData);
  // READ ID and writes.
  f.Byte(c.ReadIdResets);
  f.Byte(c.WriteIndex);
  // Track access.
  f.Byte(c.TrackValid);
  // Disk model.
  f.Byte(c.ChosenModel);
  f.Byte(c.CommandModel);
  // Real-disk rules.
  f.Byte(c.PassedMark);
  for (CopyTurn& turn : c.CopyTurns) {
    f.Byte(turn.Used);
    f.Byte(turn.Drive);
    f.Byte(turn.Cylinder);
    f.Byte(turn.Head);
    f.Byte(turn.Entry);
    f.Word(turn.NextCopy);
  }
  f.Byte(c.DriveBusy);
  f.Byte(c.WrongCylinder);
  // FORMAT TRACK.
  f.Byte(c.FormatIndex);
  // Search, SelectedUnit and the time from the host: from version 3 on, below.

  // Drives: the two drive records.
  DriveFields(f, c.Drives[0], 0);
  DriveFields(f, c.Drives[1], 1);

  // ---- version 3 ----
  if (f.Version() >= 3) {
    f.Byte(c.Search);
    f.Byte(c.SelectedUnit);
    f.Byte(c.Drives[0].SeekStatus);
    f.Byte(c.Drives[1].SeekStatus);
    // Time from the host.
    f.Byte(c.Timed);
    f.Byte(c.CommandTimed);
    f.Byte(c.Gate);
    f.Byte(c.Paced);
    f.Bytes(c.SpecifyBytes, sizeof c.SpecifyBytes);
    f.Quad(c.Now);
    f.Quad(c.Cursor);
    f.Quad(c.ReadyAt);
    f.Quad(c.MotorOnAt);
    f.Quad(c.HeadUnloadAt);
    f.Quad(c.SeekEndsAt[0]);
    f.Quad(c.SeekEndsAt[1]);
  } else {
    // 1.1.0 knew no time: the state loads untimed, as before a host's first
    // vorn_AdvanceTime, with SPECIFY's bytes as when the library is loaded.
    c.Timed = c.CommandTimed = c.Gate = c.Paced = 0;
    c.SpecifyBytes[0] = c.SpecifyBytes[1] = 0;
    c.Now = c.Cursor = c.ReadyAt = c.MotorOnAt = c.HeadUnloadAt = c.SeekEndsAt[0] = c.SeekEndsAt[1] = 0;
    // 1.1.0 searched for no time; its drive lines were those of the last data
    // command, else of the last seek; and it kept one seek status, that of
    // the last SEEK or RECALIBRATE (any other seek waiting was of plain SE).
    // A drive reference is told by its number in the state (1 drive 0, 2
    // drive 1).
    c.Search = kNoSearch;
    const DriveRecord* lines = c.CurrentDrive != nullptr ? c.CurrentDrive : c.LastSeekDrive;
    c.SelectedUnit = f.NumberOf(lines) == 2 ? 1 : 0;
    auto seek_status = [&](const DriveRecord& d, uint32_t number) -> uint8_t {
      if (f.NumberOf(c.LastSeekDrive) == number + 1) return c.SeekStatus;
      return d.SeekDone ? kSt0Se : 0;
    };
    c.Drives[0].SeekStatus = seek_status(c.Drives[0], 0);
    c.Drives[1].SeekStatus = seek_status(c.Drives[1], 1);
  }
}

// The records as this list knows them, on 64-bit builds: a record that grows
// fires these. Add its new field above (or name it as derived or the host's),
// raise kStateVersion, then the sizes here.
// The controller's own fields end where its drives begin.
static_assert(sizeof(void*) != 8 || offsetof(ControllerState, Drives) == 8560,
              "ControllerState changed: update the save state's list in state/state_fields.h");
static_assert(sizeof(void*) != 8 || sizeof(DriveRecord) == 95880,
              "DriveRecord changed: update the save state's list in state/state_fields.h");

}  // namespace vorn
