// The per-byte paths of the ports: a data-port write or read inside a block,
// and a status read. They are templates over where the access finds its
// controller record, inlined into the exports (src/exports/port_exports.cpp):
// through the pointer the host passes (RecordAt), or at the fixed address of
// the default controller. An accessor that holds nothing is passed in no
// register, so a per-byte path of the default controller, and the rare steps
// it jumps to, need no instruction to make the record's address.
//
// The rare steps are kept out of line, reached by tail calls, so that the
// paths themselves need no stack frame. They are marked cold, so that the
// compiler moves the jumps to them out of the exports' bodies: each per-byte
// export then fits one 64-byte line.
#pragma once

#include <cstdint>

#include "controller/controller_state.h"

namespace vorn {

// The record reached through a pointer: a controller of the instance API.
struct RecordAt {
  ControllerState* Record;
  ControllerState& operator()() const { return *Record; }
};

// ---- ports.cpp: the rare steps ----------------------------------------------
// The last byte of an input block was taken: its continuation runs.
void LastByteTaken(ControllerState& fdc);
// The last byte of an output block was given: its continuation runs; returns
// that byte.
uint8_t LastByteGiven(ControllerState& fdc);
// A status read found the countdown at 0 (and took it below).
uint8_t CountdownRanOut(ControllerState& fdc);
// Data-port accesses outside a block being taken or offered byte by byte.
void WriteOutsideBlock(ControllerState& fdc);
uint8_t ReadOutsideBlock(ControllerState& fdc);

// A rare step run on the record `at` finds: out of line, so that the per-byte
// path that jumps to it passes it only the accessor.
template <auto Step, typename At>
[[gnu::noinline, gnu::cold]] auto Rare(At at) {
  return Step(at());
}

// InputByte's work: the byte written goes to the block, and the last one runs
// the continuation.
template <typename At>
inline void TakeByte(At at) {
  ControllerState& fdc = at();
  *fdc.InPointer++ = fdc.DataRegister;
  if (--fdc.InCount == 0) [[unlikely]]
    return Rare<LastByteTaken>(at);
}

// OutputByte's work once the countdown is armed (kPortOutput): the next byte of
// the block, and the count started again while bytes remain. The last byte
// leaves the countdown running into what follows.
template <typename At>
inline uint8_t GiveByte(At at) {
  ControllerState& fdc = at();
  uint8_t value = *fdc.OutPointer++;
  fdc.DataRegister = value;
  if (--fdc.OutCount == 0) [[unlikely]]
    return Rare<LastByteGiven>(at);
  fdc.PollCountdown = kPollReads;
  return value;
}

// In the input phase the port handler is InputByte; the write takes the byte
// itself, so that the per-byte path of a sector is one call deep.
template <typename At>
inline void DataPortWrite(At at, uint8_t value) {
  ControllerState& fdc = at();
  fdc.DataRegister = value;
  if (fdc.PortPhase != kPortInput) [[unlikely]]
    return Rare<WriteOutsideBlock>(at);
  TakeByte(at);
}

// In the output phase the port handler is OutputByte; the read gives the byte
// itself, so that the per-byte path of a sector is one call deep.
template <typename At>
inline uint8_t DataPortRead(At at) {
  ControllerState& fdc = at();
  if (fdc.PortPhase != kPortOutput) [[unlikely]]
    return Rare<ReadOutsideBlock>(at);
  return GiveByte(at);
}

// The count lies between 0 and 64, so it turns negative only from 0: one
// decrement and its sign.
template <typename At>
inline uint8_t StatusPortRead(At at) {
  ControllerState& fdc = at();
  if (static_cast<int8_t>(--fdc.PollCountdown) < 0) [[unlikely]]
    return Rare<CountdownRanOut>(at);
  return fdc.MSR;
}

}  // namespace vorn
