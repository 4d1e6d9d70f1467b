// Fuzz target: the input is a disk image file, standard or extended form.
//
// It is written to a file, inserted into drive 0 and driven by a fixed host
// session over every cylinder and side that the image declares (and one
// cylinder past them): SEEK and SENSE INTERRUPT STATUS, READ ID until the
// sector IDs repeat, READ DATA of every sector found, a multi-sector read, READ
// DELETED DATA, READ TRACK, reads with odd lengths and of a sector that is not
// there, reading every byte offered; under the classic model for inputs of
// even length and the real-disk model for odd ones. The disk is ejected and
// must have left its file byte for byte as it was; the same bytes inserted
// from memory into a controller as freshly loaded must answer the same
// session byte for byte, and both must hand back the bytes as inserted. It is then inserted again,
// written with WRITE DATA and WRITE DELETED DATA and ejected: the write-back
// of a standard image must keep the file's length and its disk information
// block and leave no copy beside it. By the input's length the write-back
// comes at the eject, from a flush before it or between the writes (the file
// then holds the image as held, and the eject adds nothing), or not at all:
// the writes go to the same bytes from memory, whose handed-back image takes
// the file's place. Before the eject the image handed back must be what the
// write-back writes; an extended image's first rewrite leaves NAME.orig, the
// file as it was. FORMAT TRACK in the real-disk model
// joins the writes: it too may change only the block of its own track. An
// extended image is refused a write under the classic model and written and
// formatted under the real-disk one; its write-back must be the extended
// layout of what was held (tracks no command changed as the file held them),
// and once inserted again every changed track must read back as it was held
// before the eject.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using vorn_fuzz::Fail;
using vorn_fuzz::Host;

struct Id {
  uint8_t c, h, r, n;
  bool operator==(const Id&) const = default;
};

struct Found {
  uint8_t cylinder, side;
  Id id;
};

std::string& ImagePath() {
  static std::string path = [] {
    std::string p = vorn_fuzz::ScratchPath("image.dsk");
    std::atexit([] {
      unlink(vorn_fuzz::ScratchPath("image.dsk").c_str());
      unlink(vorn_fuzz::ScratchPath("image.dsk.orig").c_str());
    });
    return p;
  }();
  return path;
}

constexpr uint8_t kSeek = 0x0F, kSenseInterrupt = 0x08, kReadId = 0x4A, kReadData = 0x46, kReadDeleted = 0x4C,
                  kReadTrack = 0x42, kWriteData = 0x45, kWriteDeleted = 0x49, kFormat = 0x4D;
constexpr size_t kLongLimit = 1 << 16;  // bytes taken from a long read before it is abandoned

class Session {
 public:
  explicit Session(Host& host) : host_(host) {}

  void SeekTo(uint8_t cylinder) {
    host_.Command({kSeek, 0x00, cylinder});
    host_.AwaitSeeks();
    host_.Command({kSenseInterrupt});
    if (host_.Drain(8).empty()) Fail("SENSE INTERRUPT STATUS gave no reply");
    Idle("SEEK");
  }

  // The IDs READ ID reports on this side, each once. After a sensed seek the
  // first nine READ IDs start again from the first entry, so the sweep goes
  // on past them until an ID repeats.
  std::vector<Id> ReadIds(uint8_t side) {
    std::vector<Id> ids;
    for (int k = 0; k < 64; ++k) {
      host_.Command({kReadId, static_cast<uint8_t>(side << 2)});
      std::vector<uint8_t> result = host_.Drain(16);
      if (result.size() != 7) Fail("READ ID result not seven bytes", static_cast<unsigned>(result.size()));
      Idle("READ ID");
      if ((result[0] & 0xC0) || (result[1] & 0x01)) break;  // not ready, or no track block
      Id id{result[3], result[4], result[5], result[6]};
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
      } else if (k >= 9) {
        break;
      }
    }
    return ids;
  }

  // A read or write command's nine bytes.
  void DataCommand(uint8_t code, uint8_t side, const Id& id, uint8_t eot, uint8_t dtl) {
    host_.Command({code, static_cast<uint8_t>(side << 2), id.c, id.h, id.r, id.n, eot, 0x2A, dtl});
  }

  // A read that must end within its bytes: one sector, or none.
  void ReadOne(uint8_t code, uint8_t side, const Id& id, uint8_t dtl = 0xFF) {
    DataCommand(code, side, id, id.r, dtl);
    std::vector<uint8_t> bytes = host_.Drain(vorn::kTrackBufferSize + 64);
    if (bytes.size() < 7) Fail("read gave no seven-byte result", static_cast<unsigned>(bytes.size()));
    Idle("one-sector read");
  }

  // A read that may go on for long; abandoned after kLongLimit bytes.
  void ReadLong(uint8_t code, uint8_t side, const Id& id, uint8_t eot, uint8_t cylinder) {
    DataCommand(code, side, id, eot, 0xFF);
    host_.Drain(kLongLimit);
    if (host_.Status() != 0x80) {
      host_.Initialise();  // puts the heads back to cylinder 0
      host_.Motor(true);
      SeekTo(cylinder);
    }
  }

  // A write: sector bytes while taken, then the result. The image in memory
  // may change only inside the block of the track under the head.
  std::vector<uint8_t> Write(uint8_t code, uint8_t side, const Id& id, uint8_t eot, uint8_t seed) {
    const vorn::DriveRecord& drive = vorn::SelectDrive(vorn_fuzz::Fdc(), 0);
    bool writable = !drive.WriteProtected;  // a protected disk's file is compared at eject
    std::vector<uint8_t> before;
    if (writable) before.assign(drive.Image, drive.Image + drive.ImageBytes);
    DataCommand(code, side, id, eot, 0xFF);
    host_.Feed(seed, 4 * vorn::kTrackBufferSize);
    if (host_.Status() == 0xB0) Fail("a write takes bytes without end");
    std::vector<uint8_t> result = host_.Drain(16);
    if (result.size() != 7) Fail("write result not seven bytes", static_cast<unsigned>(result.size()));
    Idle("write");
    if (!writable) return result;
    size_t start = std::min<size_t>(vorn::LocateTrack(drive), before.size());
    size_t end = std::min<size_t>(start + vorn::TrackRoom(drive), before.size());
    if (std::memcmp(before.data(), drive.Image, start) != 0 ||
        std::memcmp(before.data() + end, drive.Image + end, before.size() - end) != 0)
      Fail("a write changed the image outside its track", static_cast<unsigned>(start), static_cast<unsigned>(end));
    return result;
  }

  // FORMAT TRACK under the real-disk model: ID bytes while taken, then the
  // result. Like a write, it may change the image only inside the block of
  // the track under the head.
  void Format(uint8_t side, uint8_t n, uint8_t sc, uint8_t seed) {
    const vorn::DriveRecord& drive = vorn::SelectDrive(vorn_fuzz::Fdc(), 0);
    bool writable = !drive.WriteProtected;
    std::vector<uint8_t> before;
    if (writable) before.assign(drive.Image, drive.Image + drive.ImageBytes);
    vorn_fuzz::call::Model(1);
    host_.Command({kFormat, static_cast<uint8_t>(side << 2), n, sc, 0x2A, 0xE5});
    if (host_.Feed(seed, 4 * 256 + 1) > 4u * sc) Fail("FORMAT took more ID bytes than SC asks for", sc);
    if (host_.Status() == 0xB0) Fail("FORMAT takes ID bytes without end");
    std::vector<uint8_t> result = host_.Drain(16);
    if (result.size() != 7) Fail("FORMAT result not seven bytes", static_cast<unsigned>(result.size()));
    vorn_fuzz::call::Model(0);
    Idle("FORMAT");
    if (!writable) return;
    size_t start = std::min<size_t>(vorn::LocateTrack(drive), before.size());
    size_t end = std::min<size_t>(start + vorn::TrackRoom(drive), before.size());
    if (std::memcmp(before.data(), drive.Image, start) != 0 ||
        std::memcmp(before.data() + end, drive.Image + end, before.size() - end) != 0)
      Fail("a format changed the image outside its track", static_cast<unsigned>(start), static_cast<unsigned>(end));
  }

  void Idle(const char* after) {
    uint8_t msr = host_.Status();
    if (msr != 0x80) Fail(after, msr);
  }

 private:
  Host& host_;
};

void RunReads(Host& host, Session& session, uint8_t tracks, uint8_t sides, std::vector<Found>& found) {
  host.Motor(true);
  for (unsigned c = 0; c <= tracks && c < 256; ++c) {
    session.SeekTo(static_cast<uint8_t>(c));
    // Side 1 of a single-sided disk is refused; try it on the first cylinder.
    unsigned last_side = (sides == 2 || c == 0) ? 1 : 0;
    for (unsigned h = 0; h <= last_side; ++h) {
      uint8_t side = static_cast<uint8_t>(h);
      std::vector<Id> ids = session.ReadIds(side);
      for (const Id& id : ids) {
        session.ReadOne(kReadData, side, id);
        found.push_back({static_cast<uint8_t>(c), side, id});
      }
      Id first = ids.empty() ? Id{static_cast<uint8_t>(c), side, 1, 2} : ids.front();
      session.ReadOne(kReadDeleted, side, first);
      session.ReadOne(kReadData, side, first, 0x00);  // DTL 0: no bytes for an N 0 sector
      session.ReadOne(kReadData, side, first, 0x10);  // a DTL length
      session.ReadOne(kReadData, side, Id{first.c, first.h, static_cast<uint8_t>(first.r ^ 0x80), first.n});
      session.ReadLong(0x66, side, first, 0xFF, static_cast<uint8_t>(c));  // multi-sector, SK
      session.ReadLong(kReadTrack, side, first, static_cast<uint8_t>(ids.size() + 1), static_cast<uint8_t>(c));
    }
  }
  host.Motor(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host host;
  host.Fresh(size & 2);

  const std::string& path = ImagePath();
  std::vector<uint8_t> original(data, data + size);
  if (!vorn_test::WriteFileBytes(path, original)) return 0;
  unlink((path + ".orig").c_str());

  Session session(host);
  host.Insert(path, 0);
  bool inserted = host.Inserted(0);
  if (host.Inserted(1)) Fail("insert into drive 0 filled drive 1");
  if (inserted && size < 256) Fail("an image shorter than 256 bytes was taken", static_cast<unsigned>(size));

  uint8_t tracks = size > 0x30 ? data[0x30] : 0;
  uint8_t sides = size > 0x31 ? data[0x31] : 0;
  std::vector<Found> found;
  // The reads' answers from the file, then from memory.
  std::vector<uint8_t> answers[2];
  for (int from_memory = 0; from_memory < 2; ++from_memory) {
    if (from_memory) {
      // The same bytes from memory, into a controller as freshly loaded.
      host.Fresh(size & 2);
      host.InsertImage(original, 0);
      if (host.Inserted(0) != inserted) Fail("bytes from memory taken otherwise than their file");
    }
    host.Record(&answers[from_memory]);
    std::vector<Found> seen;
    if (inserted) {
      host.DiskModel(static_cast<uint32_t>(size & 1));
      if ((size & 3) == 3) host.Time(0);  // the real-disk model in time, from here to the end
      RunReads(host, session, tracks, sides, seen);
      host.DiskModel(0);
    } else {
      // An empty drive: the commands are refused as not ready.
      host.Motor(true);
      session.ReadIds(0);
      session.ReadOne(kReadData, 0, Id{0, 0, 1, 2});
    }
    host.Record(nullptr);
    if (!from_memory) found = seen;
    if (inserted && host.HandedBack(0) != original) Fail("an unchanged disk handed back other bytes than inserted");
    host.Eject(0);
    if (host.Inserted(0)) Fail("drive 0 holds a disk after eject");
    if (!vorn_fuzz::SameFile(path, original)) Fail("reads changed the image file");
  }
  if (answers[0] != answers[1]) Fail("a disk from memory answered otherwise than its file");
  if (!inserted) return 0;

  // Writes, then the write-back: at the eject, by a flush before it, by a
  // flush after the first write, or none for a disk from memory, whose
  // changes are handed back.
  enum WriteBack { kAtEject, kFlushBeforeEject, kFlushBetween, kFromMemory };
  const auto write_back = static_cast<WriteBack>((size >> 2) & 3);
  if (write_back == kFromMemory) {
    host.InsertImage(original, 0);
  } else {
    host.Insert(path, 0);
  }
  if (!host.Inserted(0)) Fail("the image was refused the second time");
  bool extended = size > 0 && data[0] == vorn::kExtendedFormMark;
  bool write_protected = vorn::SelectDrive(vorn_fuzz::Fdc(), 0).WriteProtected == 1;
  if (write_protected) Fail("a scratch file opened for reading only");
  host.Motor(true);
  Found first = found.empty() ? Found{0, 0, Id{0, 0, 1, 2}} : found.front();
  Found last = found.empty() ? first : found.back();
  session.SeekTo(first.cylinder);
  std::vector<uint8_t> result = session.Write(kWriteData, first.side, first.id, first.id.r, 0x11);
  if (extended) {
    // Write-protected under the classic model; the rest under the real-disk one.
    if ((result[0] & 0xC0) != 0x40 || !(result[1] & 0x02))
      Fail("classic write to an extended image not refused with NW", result[0], result[1]);
    host.DiskModel(1);
    session.Write(kWriteData, first.side, first.id, first.id.r, 0x11);
  }
  if (write_back == kFlushBetween) {
    // A flush between writes: the file holds what the drive holds now.
    std::vector<uint8_t> now = vorn_fuzz::ExpectedWriteBack(vorn::SelectDrive(vorn_fuzz::Fdc(), 0));
    bool dirty_now = vorn::SelectDrive(vorn_fuzz::Fdc(), 0).Dirty == 1;
    if (host.Flush(0) != VORN_FLUSH_DONE) Fail("a flush of a scratch file failed");
    if (vorn_test::ReadFileBytes(path) != (dirty_now ? now : original)) Fail("the flush did not write the image as held");
    if (vorn_fdc_disk_dirty(vorn_fuzz::Target(), 0) != 0) Fail("dirty after a flush");
  }
  session.SeekTo(last.cylinder);
  session.Write(kWriteDeleted, last.side, last.id, static_cast<uint8_t>(last.id.r + 1), 0x5A);
  // FORMAT TRACK in the real-disk model: the usual layout, and one of the
  // image's own header bytes.
  session.Format(last.side, 2, 9, 0x21);
  session.SeekTo(first.cylinder);
  session.Format(first.side, sides, tracks, 0x77);
  if (extended) {
    // A format of an extended block with a long list, and a write on it.
    session.SeekTo(static_cast<uint8_t>(tracks / 2));
    host.DiskModel(1);
    session.Format(0, 1, 40, 0x33);
    host.DiskModel(1);
    session.Write(kWriteData, 0, Id{static_cast<uint8_t>(tracks / 2), 0, 3, 1}, 5, 0x44);
  }
  host.DiskModel(0);
  const vorn::DriveRecord& drive = vorn::SelectDrive(vorn_fuzz::Fdc(), 0);
  bool dirty = drive.Dirty == 1;
  std::vector<uint8_t> memory;
  std::vector<uint8_t> slots;  // an extended disk's slots as held, and which tracks changed
  std::vector<uint8_t> changed(drive.TrackChanged, drive.TrackChanged + vorn::kMaxTrackSlots);
  uint32_t room = drive.SlotRoom;
  if (dirty && extended) {
    memory = vorn_fuzz::ExpectedExtendedFile(original, drive);
    slots.assign(drive.Image, drive.Image + drive.ImageBytes);
  } else if (dirty) {
    memory.assign(drive.Image, drive.Image + drive.ImageSize);
  }
  std::vector<uint8_t> handed = host.HandedBack(0);
  if (handed != (dirty ? memory : original)) Fail("the image handed back is not what the write-back writes");
  if (write_back == kFlushBeforeEject) {
    if (host.Flush(0) != VORN_FLUSH_DONE) Fail("a flush of a scratch file failed");
    if (vorn_test::ReadFileBytes(path) != handed) Fail("the flush did not write the image as held");
  }
  if (write_back == kFromMemory) {
    if (host.Flush(0) != VORN_FLUSH_NO_FILE) Fail("a flush of a disk from memory answered otherwise than NO_FILE");
    if (vorn_fdc_disk_dirty(vorn_fuzz::Target(), 0) != 0) Fail("a disk from memory dirty after its image was handed back");
  }
  host.Eject(0);
  if (write_back == kFromMemory) {
    // Its eject wrote nothing; the host puts the image where a file disk's
    // write-back would have, and the checks go on from there.
    if (!vorn_fuzz::SameFile(path, original)) Fail("the eject of a disk from memory touched a file");
    if (!vorn_test::WriteFileBytes(path, handed)) return 0;
  }

  vorn_fuzz::CheckNoCopyBeside(path);
  vorn_fuzz::CheckOriginalBeside(path, dirty && extended && write_back != kFromMemory, original);
  unlink((path + ".orig").c_str());
  std::vector<uint8_t> after = vorn_test::ReadFileBytes(path);
  if (!extended && after.size() != original.size())
    Fail("write-back changed the file's length", static_cast<unsigned>(after.size()));
  if (dirty && after != memory) Fail("write-back did not write the image as held");
  if (!dirty && after != original) Fail("an unmodified disk changed its file");
  size_t kept = extended ? 0x34 : 256;  // an extended image's size table follows its tracks
  if (!std::equal(after.begin(), after.begin() + std::min<size_t>(kept, size), original.begin()))
    Fail("write-back changed the disk information block");
  if (!dirty || !extended) return 0;

  // What was written reads back: each changed track that lists sectors loads
  // as it was held, up to the end of its data.
  host.Insert(path, 0);
  if (!host.Inserted(0)) Fail("the written-back extended image was refused");
  vorn::DriveRecord& again = vorn::SelectDrive(vorn_fuzz::Fdc(), 0);
  size_t listed = std::min<size_t>(static_cast<size_t>(original[0x30]) * original[0x31], 256 - 0x34);
  for (size_t i = 0; i < listed; ++i) {
    if (!changed[i]) continue;
    const uint8_t* held = slots.data() + 256 + i * room;
    if (held[0x15] == 0) continue;  // a track of no sectors reads as unformatted
    uint32_t end = vorn::ExtendedBlockEnd(held, std::min(room, vorn::kTrackBufferSize));
    again.Cylinder = static_cast<uint8_t>(original[0x31] == 2 ? i / 2 : i);
    again.Head = static_cast<uint8_t>(original[0x31] == 2 ? i % 2 : 0);
    vorn::LoadTrack(again);
    if (std::memcmp(again.TrackBuffer, held, end) != 0) Fail("a written track reads back otherwise", static_cast<unsigned>(i));
  }
  host.Eject(0);
  if (!vorn_fuzz::SameFile(path, after)) Fail("an unmodified extended disk changed its file");
  return 0;
}
