// Driving the controller the way a host does: command bytes, data and result
// bytes through the two ports, the motor line and disk insert/eject. Nothing
// here looks inside the library; everything goes through the calls of the
// instance API, on the program's one controller.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vorn/vorn.h"

namespace vorn_tool {

// The program's controller, made at the first call; it lives as long as the
// program, and only the disks the program ejects are written back.
vorn_fdc* Controller();

// Main status register bits.
constexpr uint8_t kMsrRqm = 0x80;  // request for master: a byte may pass
constexpr uint8_t kMsrDio = 0x40;  // direction: controller to host
constexpr uint8_t kMsrExm = 0x20;  // execution phase: the bytes are sector data
constexpr uint8_t kMsrCb = 0x10;   // controller busy with a command

// Command codes as a CPC-style host writes them (MF set for the data commands).
// The program runs no SENSE INTERRUPT STATUS of its own (see Drive::Seek).
constexpr uint8_t kCmdSenseDriveStatus = 0x04;
constexpr uint8_t kCmdWriteData = 0x45;
constexpr uint8_t kCmdReadData = 0x46;
constexpr uint8_t kCmdReadId = 0x4A;
constexpr uint8_t kCmdSeek = 0x0F;

// Bits of the status registers that the program interprets.
constexpr uint8_t kSt0InterruptCode = 0xC0;
constexpr uint8_t kSt0Abnormal = 0x40;
constexpr uint8_t kSt1EndOfCylinder = 0x80;
constexpr uint8_t kSt0NotReady = 0x08;
constexpr uint8_t kSt1DataError = 0x20;
constexpr uint8_t kSt1MissingAddressMark = 0x01;
constexpr uint8_t kSt2ControlMark = 0x40;
constexpr uint8_t kSt2DataErrorInData = 0x20;
constexpr uint8_t kSt3WriteProtected = 0x40;

// What the controller answered to one command.
struct Reply {
  std::vector<uint8_t> data;    // bytes offered in the execution phase (EXM set)
  std::vector<uint8_t> result;  // bytes offered afterwards
  bool starved = false;         // a write wanted more bytes than the host had
  size_t taken = 0;             // bytes of `out` the controller took
};

// A sector's ID field with the status bits READ ID reports for it.
struct SectorId {
  uint8_t c = 0, h = 0, r = 0, n = 0;
  uint8_t st1 = 0, st2 = 0;  // as READ ID reports them (bit 5 cleared)
  bool SameId(const SectorId& o) const { return c == o.c && h == o.h && r == o.r && n == o.n; }
  bool operator==(const SectorId& o) const { return SameId(o) && st1 == o.st1 && st2 == o.st2; }
};

// Writes the command bytes, then takes every byte the controller offers (and
// gives it `out` while it asks for bytes) until it is back in the command phase.
// Bytes offered with EXM set are sector data, the others the result; the host
// never polls long enough for an overrun, which would offer data without EXM.
Reply RunCommand(std::span<const uint8_t> command, std::span<const uint8_t> out = {});

// The disk model the program reads and writes under (vorn_fdc_set_disk_model), and
// the one chosen last.
void ChooseModel(uint32_t model);
uint32_t ChosenModel();

// One drive of the controller, with an image inserted and the motor running.
class Drive {
 public:
  explicit Drive(uint8_t unit = 0) : unit_(unit) {}

  // Inserts the image and switches the motor on (an insert resets the
  // controller, which stops the motor). False when the library refused it.
  bool Insert(const std::string& path);
  // Ejects the disk; a modified image is written back to its file.
  void Eject();

  // SEEK to the cylinder. The seek is not sensed: a sensed seek makes the next
  // nine READ IDs report the second entry, which would hide the rotation.
  void Seek(uint8_t cylinder);
  // READ ID on the side; the seven result bytes.
  std::vector<uint8_t> ReadId(uint8_t side);
  // A single-sector READ DATA of the ID on the side.
  Reply ReadSector(uint8_t side, const SectorId& id);
  // A single-sector WRITE DATA of the ID on the side, taking `bytes`.
  Reply WriteSector(uint8_t side, const SectorId& id, std::span<const uint8_t> bytes);

  bool SideExists(uint8_t side);  // READ ID on the side finds the drive ready
  bool WriteProtected();          // SENSE DRIVE STATUS shows WP
  // SENSE DRIVE STATUS shows WP under the model (0 classic, 1 real disk); the
  // host's choice (ChooseModel) is made again afterwards.
  bool WriteProtectedUnder(uint32_t model);

  uint8_t unit() const { return unit_; }

 private:
  uint8_t DriveByte(uint8_t side) const { return static_cast<uint8_t>(((side & 1) << 2) | unit_); }
  uint8_t unit_;
};

}  // namespace vorn_tool
