#include "host_session.h"

#include <cstdio>
#include <cstdlib>

#include "vorn/vorn.h"

namespace vorn_tool {

// Never destroyed: destroying would eject both drives and write their changes
// back, and the program decides itself which disks it ejects (a command that
// fails leaves its image alone). Its memory goes with the process.
vorn_fdc* Controller() {
  static vorn_fdc* const controller = vorn_fdc_create();
  if (controller == nullptr) {
    std::fprintf(stderr, "vorn: no memory for the controller\n");
    std::exit(1);
  }
  return controller;
}

Reply RunCommand(std::span<const uint8_t> command, std::span<const uint8_t> out) {
  Reply reply;
  for (uint8_t b : command) vorn_fdc_data_write(Controller(), b);
  size_t given = 0;
  // One status read per byte keeps the overrun countdown far from expiring.
  // CB without RQM: a read's search is under way (real-disk model); the
  // status is read again, a bounded number of times.
  for (unsigned waits = 0;;) {
    uint8_t msr = vorn_fdc_status_read(Controller());
    if ((msr & (kMsrRqm | kMsrCb)) == kMsrCb && ++waits < 100000) continue;
    if ((msr & (kMsrRqm | kMsrDio)) == (kMsrRqm | kMsrDio)) {
      uint8_t b = vorn_fdc_data_read(Controller());
      ((msr & kMsrExm) ? reply.data : reply.result).push_back(b);
    } else if ((msr & (kMsrRqm | kMsrDio | kMsrExm)) == (kMsrRqm | kMsrExm)) {
      if (given == out.size()) {
        reply.starved = true;  // the caller decides how to abandon the command
        reply.taken = given;
        return reply;
      }
      vorn_fdc_data_write(Controller(), out[given++]);
    } else {
      reply.taken = given;
      return reply;
    }
  }
}

bool Drive::Insert(const std::string& path) {
  vorn_fdc_insert_disk(Controller(), path.c_str(), unit_);
  if (!vorn_fdc_disk_inserted(Controller(), unit_)) return false;
  vorn_fdc_set_motor_state(Controller(), 0x08);
  return true;
}

void Drive::Eject() { vorn_fdc_eject_disk(Controller(), unit_); }

void Drive::Seek(uint8_t cylinder) {
  const uint8_t cmd[] = {kCmdSeek, unit_, cylinder};
  RunCommand(cmd);
}

std::vector<uint8_t> Drive::ReadId(uint8_t side) {
  const uint8_t cmd[] = {kCmdReadId, DriveByte(side)};
  return RunCommand(cmd).result;
}

Reply Drive::ReadSector(uint8_t side, const SectorId& id) {
  const uint8_t cmd[] = {kCmdReadData, DriveByte(side), id.c, id.h, id.r, id.n, id.r, 0x2A, 0xFF};
  return RunCommand(cmd);
}

Reply Drive::WriteSector(uint8_t side, const SectorId& id, std::span<const uint8_t> bytes) {
  const uint8_t cmd[] = {kCmdWriteData, DriveByte(side), id.c, id.h, id.r, id.n, id.r, 0x2A, 0xFF};
  Reply reply = RunCommand(cmd, bytes);
  // The data phase of a write never ends by itself; a reset abandons the
  // sector before its last byte, so nothing of it reaches the image.
  if (reply.starved) {
    vorn_fdc_initialise(Controller());
    vorn_fdc_set_motor_state(Controller(), 0x08);
  }
  return reply;
}

bool Drive::SideExists(uint8_t side) {
  std::vector<uint8_t> r = ReadId(side);
  return !r.empty() && (r[0] & kSt0NotReady) == 0;
}

namespace {
uint32_t chosen_model = 0;
}  // namespace

void ChooseModel(uint32_t model) {
  chosen_model = model & 1;
  vorn_fdc_set_disk_model(Controller(), chosen_model);
}

uint32_t ChosenModel() { return chosen_model; }

bool Drive::WriteProtectedUnder(uint32_t model) {
  vorn_fdc_set_disk_model(Controller(), model);
  bool result = WriteProtected();
  vorn_fdc_set_disk_model(Controller(), chosen_model);
  return result;
}

bool Drive::WriteProtected() {
  const uint8_t cmd[] = {kCmdSenseDriveStatus, unit_};
  Reply r = RunCommand(cmd);
  return r.result.empty() || (r.result[0] & kSt3WriteProtected) != 0;
}

}  // namespace vorn_tool
