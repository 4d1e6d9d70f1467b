// The controller: one record of registers, working state and the two drives,
// and the phase routines that run on it. Every routine reaches the record
// through its first parameter, `fdc`; nothing of a controller lives outside
// its record, so controllers share nothing. Each group of declarations below
// names the file that defines it, in the order the controller runs them.
#pragma once

#include <cstdint>

#include "controller/disk_model.h"
#include "disk/drive_record.h"
#include "vorn/vorn.h"

namespace vorn {

struct ControllerState;

// A phase routine: works on the controller and its drives, no result.
// Every routine that is ever stored in PortHandler, NextHandler,
// ResultDoneHandler or SectorDoneHandler is listed in state/phase_routines.cpp,
// so that a save state can name it.
using PhaseRoutine = void (*)(ControllerState& fdc);

// ---- register bits ---------------------------------------------------------

// Main status register.
constexpr uint8_t kRqm = 0x80;  // request for master: the data register is ready
constexpr uint8_t kDio = 0x40;  // data flows from the controller to the host
constexpr uint8_t kExm = 0x20;  // execution phase of a read or write
constexpr uint8_t kCb = 0x10;   // controller busy with a command that answers
constexpr uint8_t kDriveBusy = 0x0F;  // drive n seeking (0x01 << n); only drives 0 and 1 here

// ST0.
constexpr uint8_t kSt0IcMask = 0xC0;
constexpr uint8_t kSt0Abnormal = 0x40;      // IC 01: abnormal termination
constexpr uint8_t kSt0Invalid = 0x80;       // IC 10: invalid command, or nothing to report
constexpr uint8_t kSt0ReadyChanged = 0xC0;  // IC 11: ready state changed (a new disk)
constexpr uint8_t kSt0Se = 0x20;            // seek end
constexpr uint8_t kSt0Nr = 0x08;            // not ready
constexpr uint8_t kSt0Hd = 0x04;            // head
constexpr uint8_t kSt0Us = 0x03;            // unit select

// ST1.
constexpr uint8_t kSt1En = 0x80;  // end of cylinder
constexpr uint8_t kSt1De = 0x20;  // data error
constexpr uint8_t kSt1Or = 0x10;  // overrun
constexpr uint8_t kSt1Nd = 0x04;  // no data
constexpr uint8_t kSt1Nw = 0x02;  // not writable
constexpr uint8_t kSt1Ma = 0x01;  // missing address mark
constexpr uint8_t kSt1StoredErrors = kSt1De | kSt1Nd | kSt1Ma;

// ST2.
constexpr uint8_t kSt2Cm = 0x40;  // control mark: deleted data
constexpr uint8_t kSt2Dd = 0x20;  // data error in the data field
constexpr uint8_t kSt2Wc = 0x10;  // wrong cylinder
constexpr uint8_t kSt2Bc = 0x02;  // bad cylinder
constexpr uint8_t kSt2Md = 0x01;  // missing address mark in the data field
constexpr uint8_t kSt2StoredErrors = kSt2Dd | kSt2Md;

// ST3.
constexpr uint8_t kSt3Wp = 0x40;  // write protected
constexpr uint8_t kSt3Ry = 0x20;  // ready
constexpr uint8_t kSt3T0 = 0x10;  // track 0

// Command byte.
constexpr uint8_t kCommandCode = 0x1F;
constexpr uint8_t kSk = 0x20;  // skip sectors with the other data mark

// CommandBlock bytes.
enum CommandByteIndex : uint8_t { kUnit = 0, kC = 1, kH = 2, kR = 3, kN = 4, kEot = 5, kGpl = 6, kDtl = 7 };

// ReadVariant.
constexpr uint8_t kReadData = 1, kReadDeletedData = 2, kReadTrack = 3;

constexpr uint8_t kPollReads = 64;  // status reads allowed while a byte waits
constexpr uint32_t kTransferBufferSize = 8192;
constexpr uint32_t kCopyTurns = 16;  // weak sectors whose turn of stored copies is kept

// Where one weak sector with stored copies lies, and which copy it gives next.
struct CopyTurn {
  uint8_t Used;      // the turn belongs to a sector
  uint8_t Drive;     // 0 or 1
  uint8_t Cylinder;  // the drive's cylinder when the sector was read
  uint8_t Head;      // the side
  uint8_t Entry;     // the sector's index in the list
  uint16_t NextCopy; // the copy that its next read hands out
};

// Search: where a read's search for its first sector stands (real-disk
// model). While it is under way the MSR reads CB alone.
enum SearchValue : uint8_t { kNoSearch = 0, kSearching = 1, kSearchSeen = 2 };

// PortPhase: which port handler is installed, so that the port functions see
// a block of bytes in one compare. kPortInput while PortHandler is InputByte
// (RQM set, DIO clear); while it is OutputByte (RQM and DIO set), kPortOutput
// once the countdown is armed, kPortOutputUnarmed before.
// kPortSearch while a read's search is under way (Search): the block is
// offered, but the MSR reads CB alone until the search ends, and the port
// functions leave their short paths.
enum PortPhaseValue : uint8_t {
  kPortOther = 0,
  kPortInput = 1,
  kPortOutput = 2,
  kPortOutputUnarmed = 3,
  kPortSearch = 4
};

// Gate: what the byte of the block under way (or its result) waits for in a
// timed command, and what the MSR shows meanwhile. kGateSearch: the head
// looks for its sector, the MSR shows CB alone; kGateByte: the byte has not
// reached the head yet, the MSR shows everything but RQM.
enum GateValue : uint8_t { kGateNone = 0, kGateSearch = 1, kGateByte = 2 };

constexpr uint32_t kByteTime = 32;  // microseconds per byte on the disk: MFM at 250 kbit/s

// ---- the controller record -------------------------------------------------
// A field added here must be added to the save state's list too
// (state/state_fields.h), or marked there as derived or the host's.

struct alignas(64) ControllerState {
  // The per-byte path: all that a status read and a data-port access inside a
  // block touch, together at the start of one cache line.
  uint8_t MSR;                // main status register
  uint8_t DataRegister;       // the last byte written to or read from the data port
  uint8_t PollArmed;          // the status-read countdown is running
  uint8_t PollCountdown;      // status reads left before an overrun (runs down unarmed too; harmless)
  uint8_t PortPhase;          // PortHandler, DIO and PollArmed as the port functions test them
  uint16_t InCount;           // bytes still expected
  uint16_t OutCount;          // bytes still to give
  uint8_t* InPointer;         // where the next byte from the host goes
  const uint8_t* OutPointer;  // where the next byte for the host comes from

  // Registers.
  uint8_t ST0, ST1, ST2; // status registers, kept from one command to the next
  uint8_t ST3;           // built afresh by SENSE DRIVE STATUS
  uint8_t CommandByte;   // the current command's first byte, MT, MF and SK included
  uint8_t CommandBlock[8];  // parameters: HD/US, C, H, R, N, EOT, GPL, DTL
  uint8_t ResultBlock[7];   // result: ST0, ST1, ST2, C, H, R, N
  uint8_t TransferBuffer[kTransferBufferSize];  // weak copies and 8 KB sectors while offered

  // Phase routines.
  PhaseRoutine PortHandler;        // what the next qualifying data-port access runs
  PhaseRoutine NextHandler;        // what runs when the current block is complete or cut short
  PhaseRoutine ResultDoneHandler;  // what runs after the seventh byte of a read or write result
  PhaseRoutine SectorDoneHandler;  // what runs once a read sector has been handed out

  // Command dispatch.
  uint8_t ReadVariant;      // the read under way: kReadData, kReadDeletedData, kReadTrack
  uint8_t DeletedWanted;    // the data mark READ DATA (0) or READ DELETED DATA (0x40) looks for
  DriveRecord* LastSeekDrive;  // the drive of the last SEEK or RECALIBRATE; none at first
  uint8_t SeekStatus;       // ST0 for a sensed seek: 0x20, or 0x60 when SEEK stopped at the last track
  void (*ActivityCallback)(void* user);  // the host's activity routine; none at first
  void* ActivityUser;                    // what the host's routine is called with

  // Readiness and motor.
  uint8_t NotReady;       // the last readiness check failed (or a write met protection)
  uint8_t MotorOn;        // the motor line, shared by both drives
  uint8_t SpinDownCount;  // readiness checks that still pass after the motor went off
  DriveRecord* CurrentDrive;  // the drive of the data command in progress

  // Sector transfer.
  uint8_t WeakValue;     // the changing byte of weak copies and 8 KB sectors
  uint8_t RandomMethod;  // 0: a weak copy's last byte changes; 1: its first
  uint8_t ControlMark;   // bit 6 of a seven-byte result's ST2

  // Read commands.
  uint8_t MultiSector;       // the read began with R different from EOT
  uint8_t Revolutions;       // passes over the end of the sector list in this search
  uint8_t TrackSectorsRead;  // sectors accepted by this command (READ TRACK)
  uint32_t StandardSize;     // sector size of the loaded track in the standard form
  uint32_t CurrentSectorInfo;  // TrackBuffer offset of the entry examined or read
  uint32_t CurrentSectorData;  // TrackBuffer offset of that entry's data (may lie past the buffer)

  // READ ID and writes.
  uint8_t ReadIdResets;  // READ IDs left that first put the head back to the first entry
  uint8_t WriteIndex;    // entries the write scan has examined

  // Track access.
  uint8_t TrackValid;  // the last loaded track block carries "Track-Info"

  // Disk model.
  uint8_t ChosenModel;   // the host's choice: 0 classic, 1 real disk; classic when loaded
  uint8_t CommandModel;  // the model of the command in progress, taken at its command byte

  // Real-disk rules.
  uint8_t PassedMark;  // CM for the read's result: SK passed over a sector with the other data mark
  CopyTurn CopyTurns[kCopyTurns];  // weak sectors read with stored copies: the used ones first, oldest first
  uint8_t DriveBusy;      // MSR drive-busy bits: 0x01 << n while drive n's seek waits to be sensed
  uint8_t WrongCylinder;  // WC or BC for No Data: an ID with the wanted R but another C passed in this search

  // FORMAT TRACK.
  uint8_t FormatIndex;  // sector IDs taken from the host so far

  // The search of a read (real-disk model).
  uint8_t Search;  // kNoSearch, or the head still looks for what the read offers first (kSearching, kSearchSeen)

  // The drive lines.
  uint8_t SelectedUnit;  // US of the last command that named a drive; 0 before the first

  // Time from the host (host_time.cpp, timed_transfer.cpp, rotation.cpp).
  uint8_t Timed;         // the host has called vorn_AdvanceTime: real-disk commands follow time
  uint8_t CommandTimed;  // the command in progress follows time: Timed and the real-disk model at its command byte
  uint8_t Gate;          // GateValue: what the offered or wanted byte waits for (timed commands)
  uint8_t Paced;         // the block's bytes pass the head one every kByteTime: one left too long is an overrun
  uint8_t SpecifyBytes[2];  // SPECIFY's parameters: SRT and HUT, HLT and ND
  uint64_t Now;          // microseconds the host has given, in total
  uint64_t Cursor;       // the time the command's work on the disk has reached
  uint64_t ReadyAt;      // when the byte behind the gate is ready (offered or wanted)
  uint64_t MotorOnAt;    // when the motor line last came on: the index passed the head then
  uint64_t HeadUnloadAt; // after a data command the head stays loaded until then
  uint64_t SeekEndsAt[2];  // when the seek of drive 0 and of drive 1 ends

  // The drives, after everything the controller itself holds.
  DriveRecord Drives[2];
};
// A record that is all zero is a controller as the library is loaded: MSR
// 0x00, ports inert, both drives empty.

// The drive of bit 0 of a drive number: even numbers drive 0, odd numbers drive 1.
inline DriveRecord& SelectDrive(ControllerState& fdc, uint32_t number) { return fdc.Drives[number & 1]; }
inline const DriveRecord& SelectDrive(const ControllerState& fdc, uint32_t number) { return fdc.Drives[number & 1]; }
// The number of one of the controller's drives: 0 or 1.
inline uint8_t DriveNumber(const ControllerState& fdc, const DriveRecord& drive) {
  return &drive == &fdc.Drives[1] ? 1 : 0;
}

// ---- ports.cpp: registers, ports and the transfer engine -------------------
void Initialise(ControllerState& fdc);
// The per-byte paths of the ports (DataPortWrite, DataPortRead,
// StatusPortRead) and their rare steps: port_paths.h.
// Blocks lie in a buffer of `size` bytes from `offset`; each is cut at the
// buffer's end. A block with no bytes runs its continuation at once.
void BeginInput(ControllerState& fdc, uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count);
void BeginOutput(ControllerState& fdc, const uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count);
void InputByte(ControllerState& fdc);
void OutputByte(ControllerState& fdc);
void ReturnToCommandPhase(ControllerState& fdc);
void FinishWithResult(ControllerState& fdc);
void ResultOffered(ControllerState& fdc);
// PortPhase from PortHandler and PollArmed, as the transfer engine sets it;
// for a controller restored from a save state.
void SettlePortPhase(ControllerState& fdc);
// A read sector's bytes: as BeginOutput, but under the real-disk model the
// countdown is armed as the first byte is offered.
void BeginSectorOutput(ControllerState& fdc, const uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count);
// Sets the MSR's drive-busy bits (kDriveBusy) to `bits`, in the record and in
// the MSR; every other assignment of the MSR keeps them.
void ShowDriveBusy(ControllerState& fdc, uint8_t bits);
// Under the real-disk model a read's execution phase begins with the search
// for what it offers first: called once READ DATA, READ DELETED DATA, READ
// TRACK or READ ID has offered its first block (sector bytes or result), it
// holds that block back behind an MSR of CB alone until the search ends.
void BeginSearch(ControllerState& fdc);
// The search has ended at this port access. Untimed, it ends at the second
// status read after it began (the first reads CB alone), or at the first
// data-port read. (A timed command's search is its gate, kGateSearch: it
// ends when the first byte or the result is ready in time.)
bool SearchOver(ControllerState& fdc);
// A write sector's bytes: as BeginInput, but in a timed command they are
// wanted one every kByteTime from the time the sector's data field passes.
void BeginSectorInput(ControllerState& fdc, uint8_t* buffer, uint32_t size, uint32_t offset, uint32_t count);
// Installs the port handler, and the phase word the per-byte paths test
// (always kPortOther in a timed command, so that its accesses take the paths
// out of line, where time is looked at).
void InstallPortHandler(ControllerState& fdc, PhaseRoutine routine, PortPhaseValue phase);
// Runs the continuation of the block just completed or cut short.
void RunNextHandler(ControllerState& fdc);
// The host left an offered byte too long: the block's continuation runs as
// after its last byte (a real-disk read ends), then IC 01 and OR.
void Overrun(ControllerState& fdc);

// ---- host_time.cpp: time from the host -------------------------------------
// Adds the host's microseconds to the controller's time; the first call
// makes real-disk commands follow time from their next command byte.
void AdvanceTime(ControllerState& fdc, uint32_t microseconds);
// At every command byte: whether the command follows time, and its start.
void LatchTime(ControllerState& fdc);
// A read, write or READ ID begins its work on the disk: after the head load
// time when the head was unloaded; the MSR shows CB alone while it searches.
void StartDiskWork(ControllerState& fdc);
// The data command's result is offered: the head stays loaded for the head
// unload time from now.
void KeepHeadLoaded(ControllerState& fdc);
// SPECIFY's step time per cylinder, in microseconds.
uint64_t StepTime(ControllerState& fdc);

// ---- timed_transfer.cpp: the port accesses of a timed command --------------
// Works out what happened up to the host's time: bytes that became ready and
// bytes that overran. True when the byte behind the gate is ready.
bool SettleTime(ControllerState& fdc);
// The MSR as the host sees it now.
uint8_t ShownStatus(ControllerState& fdc);
// The status read of a timed command (the countdown held at 0 sends every
// status read here).
uint8_t TimedStatusRead(ControllerState& fdc);
// The data-port read and write of a timed command's blocks.
uint8_t GiveTimedByte(ControllerState& fdc);
void TakeTimedByte(ControllerState& fdc);
// A block is offered or wanted in a timed command: ready at the Cursor.
void GateBlock(ControllerState& fdc, bool paced);

// ---- rotation.cpp: the head's place on the turning track -------------------
// When entry's ID field has passed the head, first from `from`.
uint64_t IdPassedTime(ControllerState& fdc, DriveRecord& drive, uint32_t entry, uint64_t from);
// When the first data byte of entry's data field reaches the head, its ID
// field read first from `from`.
uint64_t DataFieldTime(ControllerState& fdc, DriveRecord& drive, uint32_t entry, uint64_t from);
// When the second index pulse from `from` comes.
uint64_t SecondIndexTime(ControllerState& fdc, DriveRecord& drive, uint64_t from);
// When the next index pulse from `from` comes.
uint64_t IndexTime(ControllerState& fdc, DriveRecord& drive, uint64_t from);
// The drive's Position from the real place of the head (timed commands): the
// next search starts at the entry whose ID passes first.
void PlaceHeadInTime(ControllerState& fdc, DriveRecord& drive);
// The command's work reaches the given entry's data field (timed commands):
// its bytes pass the head one every kByteTime from then.
void ReachDataField(ControllerState& fdc, uint32_t entry_offset);
// The command's work passes over the entry's data field (SK), or waits for
// two index pulses (No Data, no ID found).
void PassOverDataField(ControllerState& fdc, uint32_t entry_offset);
void WaitTwoIndexPulses(ControllerState& fdc);

// ---- dispatch.cpp: the command table and the replies of the simple commands -
void DispatchCommand(ControllerState& fdc);
void NotifyActivity(ControllerState& fdc);
void SetActiveCallback(ControllerState& fdc, void (*routine)(void* user), void* user);
void OfferReply(ControllerState& fdc, uint8_t length);

// ---- seek_commands.cpp -----------------------------------------------------
// The MSR bit of the drive: 0x01 for drive 0, 0x02 for drive 1.
inline uint8_t DriveBusyBit(const ControllerState& fdc, const DriveRecord& drive) {
  return static_cast<uint8_t>(0x01 << DriveNumber(fdc, drive));
}
void StartRecalibrate(ControllerState& fdc);
void Recalibrate(ControllerState& fdc);
void Seek(ControllerState& fdc);
void Specify(ControllerState& fdc);
// The drive's seek has ended and waits to be reported. Untimed, a seek ends
// within its command.
bool SeekEndWaiting(ControllerState& fdc, const DriveRecord& drive);

// ---- sense_commands.cpp ----------------------------------------------------
void SenseInterruptStatus(ControllerState& fdc);
void SenseDriveStatus(ControllerState& fdc);
// ST3 of drive number `unit` (US as given, 0 to 3) as it stands now.
uint8_t DriveStatus(ControllerState& fdc, uint8_t unit);

// ---- readiness.cpp ---------------------------------------------------------
void SetMotorState(ControllerState& fdc, uint8_t value);
// The drive of the first parameter byte, which becomes the drive last
// selected (SelectedUnit): every command that names a drive takes it here.
DriveRecord& SelectUnit(ControllerState& fdc);
DriveRecord& CheckDriveReady(ControllerState& fdc);
DriveRecord& CheckDriveWritable(ControllerState& fdc);
// The drive's disk takes no writes under the command's model: its file opened
// for reading only, or an extended image under a model that protects them.
bool DiskWriteProtected(const ControllerState& fdc, const DriveRecord& drive);
// The same under a given model's rules (for a record not yet in place).
bool DiskWriteProtected(const DriveRecord& drive, const DiskModel& model);

// ---- sector_transfer.cpp ---------------------------------------------------
void SetUpSectorTransfer(ControllerState& fdc);
void SectorOutputDone(ControllerState& fdc);
void SetRandomMethod(ControllerState& fdc, uint8_t value);

// ---- stored_copies.cpp -----------------------------------------------------
// The copy that the next read of a weak sector with `copies` stored copies
// hands out (0 to copies - 1); each call moves the sector's turn on by one.
uint32_t NextStoredCopy(ControllerState& fdc, const DriveRecord& drive, uint32_t entry_offset, uint32_t copies);
// Forgets the turns of the drive's sectors: its disk has changed.
void ForgetStoredCopies(ControllerState& fdc, uint32_t drive);

// ---- read_commands.cpp -----------------------------------------------------
void ExecuteRead(ControllerState& fdc);
// Notes WC or BC for No Data when `entry` has the wanted R on another cylinder.
void NoteWrongCylinder(ControllerState& fdc, const SectorInfo& entry);
void FindNextSector(ControllerState& fdc);
bool ExamineSectorEntry(ControllerState& fdc);
bool NextSectorEntry(ControllerState& fdc);
void AfterReadSector(ControllerState& fdc);
void EndAfterSector(ControllerState& fdc);
void EndAfterDataError(ControllerState& fdc);
void EndReadAtOverrun(ControllerState& fdc);

// ---- read_id.cpp -----------------------------------------------------------
void ExecuteReadId(ControllerState& fdc);

// ---- write_commands.cpp ----------------------------------------------------
void ExecuteWrite(ControllerState& fdc);
void AfterWriteSector(ControllerState& fdc);

// ---- format_track.cpp (carried out in the real-disk model only) -------------
void ExecuteFormat(ControllerState& fdc);
void AfterSectorId(ControllerState& fdc);

}  // namespace vorn
