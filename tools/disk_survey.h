// What a guest program sees of a disk through the controller: the geometry,
// the sector IDs of each track in rotational order as successive READ IDs
// report them, and what a READ DATA of each sector hands out.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_session.h"

namespace vorn_tool {

// A failure the program reports with one line on stderr and a non-zero exit.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How a read finds a sector; absent tracks have no sectors at all.
enum class SectorKind { kNormal, kWeak, kEightK, kDeleted, kStoredError };
const char* KindName(SectorKind kind);   // "normal", "weak", "8k", "deleted", "error"
char KindMark(SectorKind kind);          // ' ', 'W', 'K', 'D', 'E'

struct SectorSurvey {
  SectorId id;
  std::vector<uint8_t> result;  // the seven result bytes of the first READ DATA
  std::vector<uint8_t> data;    // the bytes it handed out
  bool weak = false;            // a second READ DATA handed out other bytes
  unsigned copies = 1;          // weak with DE and DD: the copies of the sector the image stores
  SectorKind kind = SectorKind::kNormal;
};

struct TrackSurvey {
  uint8_t cylinder = 0, side = 0;
  bool formatted = false;  // false: absent or unformatted (no "Track-Info")
  std::vector<SectorSurvey> sectors;
};

struct Geometry {
  bool extended = false;  // the image file is in the extended form
  unsigned tracks = 0;    // as the disk information block declares them
  unsigned sides = 1;     // 2 when READ ID finds side 1 ready
  bool write_protected = false;  // under the model the program reads and writes under
  bool writable[2] = {};         // SENSE DRIVE STATUS shows WP clear under the classic (0) and real-disk (1) model
};

// "writable", "write-protected", or which model writes the disk.
std::string WritableText(const Geometry& geometry);

struct DiskSurvey {
  Geometry geometry;
  std::vector<TrackSurvey> tracks;
};

// Checks that the image file can be read and takes its form and track count
// from its disk information block; throws ToolError otherwise.
Geometry ReadImageHeader(const std::string& path);
// Inserts the image into the drive, motor on; throws ToolError when refused.
void InsertOrThrow(Drive& drive, const std::string& path, const std::string& shown_name);
// Completes the geometry with what the controller reports (sides, protection).
void ProbeGeometry(Drive& drive, Geometry& geometry);

// The IDs of the track in rotational order from the index (the first entry of
// the list); empty when the track has no "Track-Info". Leaves the head where
// the walk ended.
std::vector<SectorId> RotationalOrder(Drive& drive, uint8_t cylinder, uint8_t side, bool* formatted);

// Reads a sector twice and classifies what the reads found; a weak sector
// with DE and DD is read on until its copies come round again.
SectorSurvey SurveySector(Drive& drive, uint8_t side, const SectorId& id);
TrackSurvey SurveyTrack(Drive& drive, uint8_t cylinder, uint8_t side);
DiskSurvey SurveyDisk(Drive& drive, const Geometry& geometry);
// Inserts the image file, surveys every track and side, and ejects it again.
DiskSurvey SurveyImageFile(const std::string& path, const std::string& shown_name);

// Names of the bits a read result reports (ST1 without EN, ST2), "ok" for none.
std::string ResultFlags(const std::vector<uint8_t>& result);
std::string HexBytes(const std::vector<uint8_t>& bytes);

}  // namespace vorn_tool
