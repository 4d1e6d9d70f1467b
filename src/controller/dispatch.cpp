// The command phase: every byte written is a command byte, chosen by its low
// five bits through one table. A command's entry gives the work done at its
// command byte, how many parameter bytes follow, and what runs after them; a
// command that only one disk model carries out names that model's rule, and
// under the other model its command byte is dropped.
#include "controller/controller_state.h"

namespace vorn {
namespace {

struct Command {
  PhaseRoutine AtCommandByte;    // work at the command byte, or none
  uint8_t ParameterCount;        // bytes taken into CommandBlock next
  PhaseRoutine AfterParameters;  // the continuation after the last of them
  uint8_t DiskModel::*Rule = nullptr;  // the model rule the command needs, or none; without it, dropped
};

// A code that names no command: IC 10 over the low six bits of ST0 as the
// previous command left them.
void InvalidCommand(ControllerState& fdc) {
  uint8_t value = (fdc.ST0 & ~kSt0IcMask) | kSt0Invalid;
  fdc.ST0 = value;
  fdc.ResultBlock[0] = value;
  OfferReply(fdc, 1);
}

void Version(ControllerState& fdc) {
  fdc.ST0 = 0x80;
  fdc.ResultBlock[0] = 0x80;
  OfferReply(fdc, 1);
}

void StartReadData(ControllerState& fdc) {
  fdc.ReadVariant = kReadData;
  fdc.DeletedWanted = 0x00;
  NotifyActivity(fdc);
}

void StartReadDeletedData(ControllerState& fdc) {
  fdc.ReadVariant = kReadDeletedData;
  fdc.DeletedWanted = kSt2Cm;
  NotifyActivity(fdc);
}

void StartReadTrack(ControllerState& fdc) {
  fdc.ReadVariant = kReadTrack;
  NotifyActivity(fdc);
}

// The SCAN commands are dropped at their command byte, and so is FORMAT TRACK
// in the classic model; any parameter bytes the host sends are taken as
// command bytes.
constexpr Command kIgnored = {ReturnToCommandPhase, 0, nullptr};
constexpr Command kInvalid = {InvalidCommand, 0, nullptr};

constexpr Command kCommandTable[32] = {
    kInvalid,                                  // 0x00
    kInvalid,                                  // 0x01
    {StartReadTrack, 8, ExecuteRead},          // 0x02 READ TRACK
    {nullptr, 2, Specify},                     // 0x03 SPECIFY: the step rate and head times
    {nullptr, 1, SenseDriveStatus},            // 0x04 SENSE DRIVE STATUS
    {NotifyActivity, 8, ExecuteWrite},         // 0x05 WRITE DATA
    {StartReadData, 8, ExecuteRead},           // 0x06 READ DATA
    {StartRecalibrate, 1, Recalibrate},        // 0x07 RECALIBRATE
    {SenseInterruptStatus, 0, nullptr},        // 0x08 SENSE INTERRUPT STATUS
    {NotifyActivity, 8, ExecuteWrite},         // 0x09 WRITE DELETED DATA
    {NotifyActivity, 1, ExecuteReadId},        // 0x0A READ ID
    kInvalid,                                  // 0x0B
    {StartReadDeletedData, 8, ExecuteRead},    // 0x0C READ DELETED DATA
    {NotifyActivity, 5, ExecuteFormat, &DiskModel::FormatsTracks},  // 0x0D FORMAT TRACK
    kInvalid,                                  // 0x0E
    {nullptr, 2, Seek},                        // 0x0F SEEK
    {Version, 0, nullptr},                     // 0x10 VERSION
    kIgnored,                                  // 0x11 SCAN EQUAL
    kInvalid, kInvalid, kInvalid, kInvalid,    // 0x12 - 0x15
    kInvalid, kInvalid, kInvalid,              // 0x16 - 0x18
    kIgnored,                                  // 0x19 SCAN LOW OR EQUAL
    kInvalid, kInvalid, kInvalid,              // 0x1A - 0x1C
    kIgnored,                                  // 0x1D SCAN HIGH OR EQUAL
    kInvalid, kInvalid,                        // 0x1E - 0x1F
};

// Every command's parameters fit CommandBlock: a longer count would be cut
// at its end and the command would take fewer bytes than its entry says.
constexpr bool ParametersFit() {
  for (const Command& command : kCommandTable)
    if (command.ParameterCount > sizeof(ControllerState::CommandBlock)) return false;
  return true;
}
static_assert(ParametersFit());

}  // namespace

void DispatchCommand(ControllerState& fdc) {
  fdc.CommandByte = fdc.DataRegister;
  LatchDiskModel(fdc);
  LatchTime(fdc);
  const Command& command = kCommandTable[fdc.CommandByte & kCommandCode];
  if (command.Rule != nullptr && !(Model(fdc).*command.Rule)) return ReturnToCommandPhase(fdc);
  if (command.AtCommandByte != nullptr) command.AtCommandByte(fdc);
  if (command.ParameterCount == 0) return;
  // CB stays clear while the parameters are taken: MSR reads 0x80.
  fdc.NextHandler = command.AfterParameters;
  BeginInput(fdc, fdc.CommandBlock, sizeof fdc.CommandBlock, 0, command.ParameterCount);
}

// Runs at the command byte, before the drive is known. A routine that calls
// back into the library acts on the controller as it stands; the parameter
// phase of this command is begun after it returns.
void NotifyActivity(ControllerState& fdc) {
  if (fdc.ActivityCallback != nullptr) fdc.ActivityCallback(fdc.ActivityUser);
}

void SetActiveCallback(ControllerState& fdc, void (*routine)(void* user), void* user) {
  fdc.ActivityCallback = routine;
  fdc.ActivityUser = user;
}

// The replies of the commands that answer without an execution phase: one or
// two bytes from ResultBlock, then the command phase.
void OfferReply(ControllerState& fdc, uint8_t length) {
  fdc.MSR |= kCb;
  fdc.NextHandler = ReturnToCommandPhase;
  BeginOutput(fdc, fdc.ResultBlock, sizeof fdc.ResultBlock, 0, length);
}

}  // namespace vorn
