// vorn read, dump, write and sample: sector data through READ DATA and
// WRITE DATA, and the built-in sample disk as a file.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "commands.h"
#include "disk_survey.h"
#include "sample_disk.h"

namespace vorn_tool {

namespace {

// The track and the sectors on it that a read or write names.
struct TrackTarget {
  uint8_t cylinder = 0, side = 0;
  std::vector<SectorId> ids;  // rotational order
};

// Needs g.sides filled in by ProbeGeometry, besides the track count from ReadImageHeader.
// RotationalOrder seeks to the cylinder and the head stays there, which is why the callers read
// and write the sectors without a seek of their own.
TrackTarget LocateTrack(Drive& drive, const Geometry& g, unsigned cylinder, unsigned side) {
  if (cylinder >= g.tracks)
    throw ToolError("cylinder " + std::to_string(cylinder) + " is beyond the disk's " + std::to_string(g.tracks) + " tracks");
  if (side >= g.sides) throw ToolError("side 1 is not on this single-sided disk");
  TrackTarget t;
  t.cylinder = static_cast<uint8_t>(cylinder);
  t.side = static_cast<uint8_t>(side);
  bool formatted = false;
  t.ids = RotationalOrder(drive, t.cylinder, t.side, &formatted);
  if (!formatted) throw ToolError("cylinder " + std::to_string(cylinder) + " side " + std::to_string(side) + " is unformatted");
  return t;
}

// N takes no part in the match, and of several sectors with the same C, H and R the first in
// rotational order is taken. The reference points into t.ids, so it is good only while t is.
const SectorId& FindSector(const TrackTarget& t, uint8_t c, uint8_t h, uint8_t r) {
  for (const SectorId& id : t.ids)
    if (id.c == c && id.h == h && id.r == r) return id;
  char buf[96];
  std::snprintf(buf, sizeof buf, "sector C %u H %u R 0x%02X not found on cylinder %u side %u", c, h, r, t.cylinder, t.side);
  throw ToolError(buf);
}

void HexDump(const std::vector<uint8_t>& bytes) {
  for (size_t off = 0; off < bytes.size(); off += 16) {
    std::printf("%04zX ", off);
    std::string text;
    for (size_t i = off; i < off + 16; ++i) {
      if (i < bytes.size()) {
        std::printf(" %02X", bytes[i]);
        text += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
      } else {
        std::printf("   ");
      }
    }
    std::printf("  %s\n", text.c_str());
  }
}

// The arguments shared by read and write: IMAGE C H R and the side.
struct SectorArgs {
  std::string image, c, h, r, side;
  // CLI11 keeps references to these strings, so the struct must not move between Register and
  // parsing. They become numbers only when Run calls the accessors below.
  void Register(CLI::App* sub) {
    sub->add_option("IMAGE", image, "DSK image")->required();
    sub->add_option("C", c, "cylinder of the first sector's ID, and the cylinder to seek to")->required();
    sub->add_option("H", h, "head of the first sector's ID; the side read unless --side says otherwise")->required();
    sub->add_option("R", r, "record (sector number) of the first sector, e.g. 0xC1")->required();
    sub->add_option("--side", side, "the side to select, 0 or 1 (default: H & 1)");
  }
  uint8_t C() const { return static_cast<uint8_t>(ParseNumber(c, 255, "C")); }
  uint8_t H() const { return static_cast<uint8_t>(ParseNumber(h, 255, "H")); }
  uint8_t R() const { return static_cast<uint8_t>(ParseNumber(r, 255, "R")); }
  // Bit 0 of H picks the side by default: H 1 gives side 1, H 2 side 0. An ID whose H does not
  // match its real side needs --side.
  uint8_t Side() const { return side.empty() ? H() & 1 : static_cast<uint8_t>(ParseNumber(side, 1, "--side")); }
};

class ReadCommand : public Subcommand {
 public:
  CLI::App* Register(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("read", "Read sectors R, R+1, ... through READ DATA: a hex dump, or raw bytes to a file");
    args_.Register(sub);
    sub->add_option("--count", count_, "number of sectors")->check(CLI::Range(1, 256));
    sub->add_option("--out", out_, "write the bytes handed out to this file instead of a hex dump");
    AddDiskModelOption(sub, &model_);
    return sub;
  }
  int Run() override {
    uint8_t c = args_.C(), h = args_.H(), r = args_.R(), side = args_.Side();
    ChooseDiskModel(model_);
    Geometry g = ReadImageHeader(args_.image);
    Drive drive;
    InsertOrThrow(drive, args_.image, args_.image);
    // The header gave tracks and format; sides and write protection can be asked only of the
    // inserted disk, and LocateTrack needs the sides.
    ProbeGeometry(drive, g);
    TrackTarget t = LocateTrack(drive, g, c, side);
    std::vector<SectorId> ids;
    // Every ID is looked up before the first read, so a missing sector stops the command before it
    // prints a thing. R wraps within a byte: from 0xFF with a count of 2 it looks for 0xFF and
    // 0x00.
    for (unsigned k = 0; k < count_; ++k) ids.push_back(FindSector(t, c, h, static_cast<uint8_t>(r + k)));
    std::vector<uint8_t> raw;
    for (const SectorId& id : ids) {
      // A result with errors does not end the command: its flags are printed and whatever bytes
      // came are kept, which lets sectors with stored errors be read too.
      Reply reply = drive.ReadSector(side, id);
      std::printf("sector %s: %zu bytes, result %s (%s)\n", HexBytes({id.c, id.h, id.r, id.n}).c_str(), reply.data.size(),
                  HexBytes(reply.result).c_str(), ResultFlags(reply.result).c_str());
      if (out_.empty()) HexDump(reply.data);
      raw.insert(raw.end(), reply.data.begin(), reply.data.end());
    }
    drive.Eject();
    // Reached only when all sectors have been read, so an error thrown earlier leaves the output
    // file untouched.
    if (!out_.empty()) WriteWholeFile(out_, raw);
    return 0;
  }

 private:
  SectorArgs args_;
  unsigned count_ = 1;
  std::string out_, model_ = "classic";
};

class DumpCommand : public Subcommand {
 public:
  CLI::App* Register(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("dump", "Read every sector of every track, in cylinder, head, sector order, into a raw file");
    sub->add_option("IMAGE", image_, "DSK image")->required();
    sub->add_option("--out", out_, "raw output file")->required();
    AddDiskModelOption(sub, &model_);
    return sub;
  }
  int Run() override {
    ChooseDiskModel(model_);
    Geometry g = ReadImageHeader(image_);
    Drive drive;
    InsertOrThrow(drive, image_, image_);
    ProbeGeometry(drive, g);
    std::vector<uint8_t> raw;
    unsigned sectors = 0, unformatted = 0;
    for (unsigned c = 0; c < g.tracks; ++c) {
      for (unsigned h = 0; h < g.sides; ++h) {
        uint8_t cyl = static_cast<uint8_t>(c), side = static_cast<uint8_t>(h);
        bool formatted = false;
        std::vector<SectorId> ids = RotationalOrder(drive, cyl, side, &formatted);
        // Such a track comes back with no IDs, so the loop below adds nothing for it and the raw
        // file has no filler in its place.
        if (!formatted) ++unformatted;
        // Ordered by R alone; a stable sort leaves sectors with equal R in the order they pass the
        // head. C1 C6 C2 C7 becomes C1 C2 C6 C7.
        std::stable_sort(ids.begin(), ids.end(), [](const SectorId& a, const SectorId& b) { return a.r < b.r; });
        for (const SectorId& id : ids) {
          // The result is not looked at: a sector adds the bytes the controller handed out, be it
          // none or more than its nominal size, so offsets in the file cannot be worked out from N
          // alone.
          Reply reply = drive.ReadSector(side, id);
          raw.insert(raw.end(), reply.data.begin(), reply.data.end());
          ++sectors;
        }
      }
    }
    drive.Eject();
    WriteWholeFile(out_, raw);
    std::printf("%u sectors, %zu bytes from %u tracks to %s", sectors, raw.size(), g.tracks * g.sides, out_.c_str());
    if (unformatted) std::printf(" (%u unformatted tracks skipped)", unformatted);
    std::printf("\n");
    return 0;
  }

 private:
  std::string image_, out_, model_ = "classic";
};

// Bytes WRITE DATA takes for a sector of size code n: what a standard image
// stores (6144 from N 6 up), or on an extended image, which only the
// real-disk model writes, 128 << N.
size_t StoredSize(uint8_t n, bool extended) {
  // N 2 gives 512. From N 8 on the size stays at 128 << 8 = 32768.
  if (extended) return size_t{128} << std::min<uint8_t>(n, 8);
  // N 5 gives 4096, but N 6 gives 6144 where the shift would give 8192.
  return n >= 6 ? 6144 : size_t{128} << n;
}

class WriteCommand : public Subcommand {
 public:
  CLI::App* Register(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("write", "Write sectors R, R+1, ... through WRITE DATA from a file; the image file "
                                                "is rewritten at eject, and only when every sector was written");
    args_.Register(sub);
    AddDiskModelOption(sub, &model_);
    sub->add_option("--in", in_, "the bytes to write: a whole number of sectors")->required();
    return sub;
  }
  int Run() override {
    uint8_t c = args_.C(), h = args_.H(), r = args_.R(), side = args_.Side();
    std::vector<uint8_t> bytes = ReadWholeFile(in_);
    // An empty file would pass the checks below, with 0 bytes needed and 0 given, and be reported
    // as a success.
    if (bytes.empty()) throw ToolError(in_ + " is empty: nothing to write");
    ChooseDiskModel(model_);
    Geometry g = ReadImageHeader(args_.image);
    Drive drive;
    InsertOrThrow(drive, args_.image, args_.image);
    ProbeGeometry(drive, g);
    // write_protected holds for the model chosen above, writable for each model, so the message
    // can say whether the real-disk model would help.
    if (g.write_protected)
      throw ToolError(args_.image + (g.writable[1] ? " is write-protected under the classic model (--disk-model real writes it)"
                                                   : " is write-protected"));
    TrackTarget t = LocateTrack(drive, g, c, side);
    // Every sector is checked before the first byte is written.
    std::vector<SectorId> ids;
    size_t need = 0;
    // Takes sectors until they cover the input. 1024 bytes on 512-byte sectors from R 0xC1 give C1
    // and C2; 700 bytes also end with two, need is 1024, and the comparison below refuses them.
    while (need < bytes.size()) {
      ids.push_back(FindSector(t, c, h, static_cast<uint8_t>(r + ids.size())));
      need += StoredSize(ids.back().n, g.extended);
      // With 256 sectors R has gone through every byte value, and the next would be the first
      // again.
      if (ids.size() > 255) break;
    }
    if (need != bytes.size())
      throw ToolError(in_ + " holds " + std::to_string(bytes.size()) + " bytes, not a whole number of sectors (" +
                      std::to_string(ids.size()) + " sectors take " + std::to_string(need) + ")");
    size_t offset = 0;
    for (const SectorId& id : ids) {
      // The same sizes as in the check above, so the parts cover `bytes` exactly and none reaches
      // past its end.
      size_t len = StoredSize(id.n, g.extended);
      std::span<const uint8_t> part(bytes.data() + offset, len);
      Reply reply = drive.WriteSector(side, id, part);
      // Leaving without an eject leaves the file as it was: the library
      // writes an image back only when it is ejected.
      std::string sector = "sector " + HexBytes({id.c, id.h, id.r, id.n});
      // The two checks catch a size that differs from StoredSize in either direction: starved
      // means the controller wanted more bytes, a short taken that it stopped early.
      if (reply.starved)
        throw ToolError("the controller asked for more than " + std::to_string(len) + " bytes for " + sector + "; nothing written");
      if (reply.taken != len)
        throw ToolError("the controller took " + std::to_string(reply.taken) + " of the " + std::to_string(len) + " bytes for " +
                        sector + "; nothing written");
      // A sector written whole ends with IC 00, or under the real-disk model
      // with IC 01 and EN alone: the write reached EOT without TC.
      bool written = reply.result.size() == 7 && reply.result[2] == 0 &&
                     (((reply.result[0] & kSt0InterruptCode) == 0 && reply.result[1] == 0) ||
                      ((reply.result[0] & kSt0InterruptCode) == kSt0Abnormal && reply.result[1] == kSt1EndOfCylinder));
      if (!written)
        throw ToolError("WRITE DATA of " + sector + " failed: result " +
                        HexBytes(reply.result) + " (" + ResultFlags(reply.result) + "); nothing written");
      offset += len;
    }
    drive.Eject();
    std::printf("%zu sectors, %zu bytes written to %s\n", ids.size(), bytes.size(), args_.image.c_str());
    return 0;
  }

 private:
  SectorArgs args_;
  std::string in_, model_ = "classic";
};

class SampleCommand : public Subcommand {
 public:
  CLI::App* Register(CLI::App& app) override {
    CLI::App* sub = app.add_subcommand("sample", "Write the built-in sample disk to a file");
    sub->add_option("--out", out_, "the image file to write")->required();
    return sub;
  }
  int Run() override {
    WriteWholeFile(out_, SampleDiskImage());
    return 0;
  }

 private:
  std::string out_;
};

}  // namespace

// The command classes are in the unnamed namespace, so these functions are the only way to create
// them from other files.
std::unique_ptr<Subcommand> MakeReadCommand() { return std::make_unique<ReadCommand>(); }
std::unique_ptr<Subcommand> MakeDumpCommand() { return std::make_unique<DumpCommand>(); }
std::unique_ptr<Subcommand> MakeWriteCommand() { return std::make_unique<WriteCommand>(); }
std::unique_ptr<Subcommand> MakeSampleCommand() { return std::make_unique<SampleCommand>(); }

}  // namespace vorn_tool
