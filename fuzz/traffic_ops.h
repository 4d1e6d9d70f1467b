// The traffic target's input language, shared with the corpus generator: a
// sequence of operations, each one byte (the low four bits choose it) followed
// by its argument bytes. A missing argument byte reads as 0. The high four bits
// are ignored but for kOpRandom, where kOpModelBit turns it into the choice of
// disk model, kOpInserted, where kOpSavePointBit makes it a save point, and
// kOpMotor, where kOpTimeBit makes it a step of time (vorn_AdvanceTime).
#pragma once

#include <cstdint>

namespace vorn_fuzz {

enum TrafficOp : uint8_t {
  kOpWrite = 0,        // [value]: one data-port write
  kOpRead = 1,         // [n]: n + 1 data-port reads
  kOpStatus = 2,       // [n]: n + 1 status reads (65 make an overrun)
  kOpMotor = 3,        // [value]: vorn_SetMotorState(value); with kOpTimeBit, [n]: vorn_AdvanceTime(TimeStep(n))
  kOpRandom = 4,       // [value]: vorn_SetRandomMethod(value); with kOpModelBit, vorn_SetDiskModel(value)
  kOpInsert = 5,       // [x]: image x % kFixedImages into drive x >> 4 (0 to 3, as the host may pass); from memory with kInsertFromMemoryBit
  kOpEject = 6,        // [x]: vorn_EjectDisk(x & 3); with kEjectFlushBit the image handed back and a flush instead
  kOpInitialise = 7,   // vorn_Initialise
  kOpCallback = 8,     // [mode]: activity routine; mode % kCallbackModes, 0 for none
  kOpCommand = 9,      // [byte, params...]: a command byte and as many parameter bytes as it takes
  kOpDrain = 10,       // [n]: read while bytes are offered, at most (n + 1) * 256
  kOpFeed = 11,        // [seed, n]: write while a write takes sector bytes, at most (n + 1) * 256
  kOpInserted = 12,    // [drive]: vorn_DiskInserted(drive); with kOpSavePointBit, [n]: a save point over n % 32 + 1 operations
  kOpShutdown = 13,    // vorn_Shutdown
  kOpWriteRun = 14,    // [value, n]: n + 1 data-port writes of value
  kOpStatusLong = 15,  // [n]: (n + 1) * 64 status reads
};

constexpr uint8_t kOpModelBit = 0x10;
constexpr uint8_t kOpSavePointBit = 0x10;
constexpr uint8_t kInsertFromMemoryBit = 0x08;  // in kOpInsert's argument (kFixedImages is 8)
constexpr uint8_t kEjectFlushBit = 0x10;        // in kOpEject's argument
constexpr uint8_t kOpTimeBit = 0x10;

// The microseconds of a step of time: 0 to 63 one by one, then byte times
// (32 us) up to about 2 ms, then a square law up to about a second, so that
// steps inside a byte, a sector and a revolution are all near.
constexpr uint32_t TimeStep(uint8_t n) {
  if (n < 64) return n;
  if (n < 128) return (n - 63u) * 32u;
  return (n - 127u) * (n - 127u) * 64u;
}

// What the activity routine does when the controller calls it.
enum CallbackMode : uint8_t {
  kCallbackNone = 0,
  kCallbackCount,       // only counts the calls
  kCallbackStatus,      // reads the MSR
  kCallbackRead,        // reads the data port
  kCallbackWrite,       // writes 0x08 (SENSE INTERRUPT STATUS) to the data port
  kCallbackInitialise,  // resets the controller
  kCallbackEject,       // ejects drive 0
  kCallbackModes
};

// The fixed images the traffic target inserts, by index.
enum FixedImage : uint8_t {
  kImagePlain = 0,       // standard, 3 cylinders, one side, 9 x 512
  kImageDoubleSided,     // standard, 2 cylinders, two sides, 4 x 1024
  kImageExtended,        // extended: weak, 8 KB, gap bytes, deleted, absent, corrupt, long list, zero length
  kImageOddStandard,     // standard: N 6 and N 7 tracks, 0-sector track, stored errors, bad track size
  kImageShort,           // 100 bytes: refused
  kImageMissing,         // a name with no file behind it
  kImageBigTrack,        // standard with a track size field larger than the TrackBuffer
  kImageExtendedTiny,    // extended with T x S of 0
  kFixedImages
};
static_assert(kFixedImages <= kInsertFromMemoryBit, "the image index must leave kInsertFromMemoryBit free");

// Parameter bytes taken after each command code (command byte & 0x1F).
constexpr uint8_t kParameterCount[32] = {0, 0, 8, 2, 1, 8, 8, 1, 0, 8, 1, 0, 8, 0, 0, 2,
                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace vorn_fuzz
