// Writes the seed corpus of the fuzz targets:
//   <dir>/image/*.dsk    disk images, standard and extended, valid and odd
//   <dir>/traffic/*.bin  host-call sequences in the traffic target's language
//   <dir>/state/*.bin    a base state and changes to it, for the state target
//
//   make_corpus <dir>
#include <sys/stat.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "fixed_images.h"
#include "traffic_ops.h"

namespace {

using namespace vorn_fuzz;
using vorn_test::BuildImage;

// Shared by the whole program: main sets out_dir before any seed function runs, and Save builds
// each path from it, so calling a seed function earlier would aim at the root directory.
std::string out_dir;
int written = 0;

// Ends the process with status 1 at the first file it cannot write, so callers need no error
// check. Files saved before that stay on disk. The directory `sub` must already exist, which main
// sees to.
void Save(const std::string& sub, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = out_dir + "/" + sub + "/" + name;
  if (!vorn_test::WriteFileBytes(path, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  ++written;
}

void ImageSeeds() {
  // to_string takes the uint8_t as an int, so the name holds the number in digits. kImageMissing
  // is skipped, and no file with its number is written.
  for (uint8_t k = 0; k < kFixedImages; ++k)
    if (k != kImageMissing) Save("image", "fixed-" + std::to_string(k) + ".dsk", FixedImageBytes(k));

  // PlainDisk takes tracks, sides, sectors per track and the size code N, then an optional flag
  // for the extended format. A sector holds 128 << N bytes, so 9 sectors of N 2 make 4608 data
  // bytes a track.
  Save("image", "plain-std.dsk", BuildImage(PlainDisk(2, 1, 9, 2)));
  Save("image", "plain-ext.dsk", BuildImage(PlainDisk(2, 1, 9, 2, true)));
  Save("image", "two-sided-std.dsk", BuildImage(PlainDisk(2, 2, 9, 2)));
  Save("image", "two-sided-ext.dsk", BuildImage(PlainDisk(2, 2, 9, 2, true)));
  // The smaller and larger size codes: 16 sectors of 128 bytes (N 0), and 5 of 1024 bytes (N 3).
  Save("image", "n0-std.dsk", BuildImage(PlainDisk(1, 1, 16, 0)));
  Save("image", "n3-ext.dsk", BuildImage(PlainDisk(1, 1, 5, 3, true)));

  {  // weak and 8 KB sectors in a two-sided extended image
    DiskSpec d;
    d.extended = true; d.tracks = 1; d.sides = 2;
    // With two sides, track_list holds side 0 and then side 1 of the same track, so the order of
    // the two push_back calls matters.
    d.track_list.push_back(ProtectedTrack(0));
    TrackSpec side1 = PlainTrack(0, 1, 3, 2);
    side1.sectors[1].st1 = kDe; side1.sectors[1].st2 = kDd;  // weak, one copy
    d.track_list.push_back(side1);
    Save("image", "protected-2side-ext.dsk", BuildImage(d));
  }
  {  // an 8 KB sector that stores 8192 bytes, and one of N 8
    DiskSpec d;
    d.extended = true; d.tracks = 1; d.sides = 1;
    // N 6 stands for 128 << 6 = 8192 bytes. The lengths stored are set by hand below, so that one
    // sector matches its size code and the other does not.
    TrackSpec t = PlainTrack(0, 0, 2, 6);
    t.sectors[0].data_length = 8192;
    t.sectors[0].st1 = kDe; t.sectors[0].st2 = kDd;
    // N 8 would mean 32768 bytes, yet only 6144 are stored: the declared size and the stored
    // length disagree on purpose.
    t.sectors[1].n = 8; t.sectors[1].data_length = 6144;
    d.track_list.push_back(t);
    Save("image", "8k-ext.dsk", BuildImage(d));
  }
  {  // a slot larger than the TrackBuffer
    DiskSpec d;
    d.extended = true; d.tracks = 1; d.sides = 1;
    // Six sectors of N 6 declare 6 * 8192 = 49152 bytes for a single track.
    TrackSpec t = PlainTrack(0, 0, 6, 6);
    d.track_list.push_back(t);
    Save("image", "big-slot-ext.dsk", BuildImage(d));
  }
  {  // a declared block size that cuts the sector data short
    DiskSpec d;
    d.extended = true; d.tracks = 2; d.sides = 1;
    TrackSpec t = PlainTrack(0, 0, 9, 2);
    // A track's size in this format counts its 256-byte header, so 0x300 leaves 512 bytes: room
    // for the first of the nine sectors.
    t.block_size = 0x300;
    d.track_list.push_back(t);
    // An ordinary track follows the cut one. Tracks are found by adding up the sizes before them,
    // so the first track's declared size decides where this one is looked for.
    d.track_list.push_back(PlainTrack(1, 0, 9, 2));
    Save("image", "cut-block-ext.dsk", BuildImage(d));
  }
  {  // deleted and error sectors, trailing bytes
    DiskSpec d = PlainDisk(2, 1, 4, 2);
    // Sector 0 stays plain for comparison. The two error sectors below set their bit in only one
    // status field each, unlike the weak sectors above, which set both.
    d.track_list[0].sectors[1].st2 = kDeleted;
    d.track_list[0].sectors[2].st1 = 0x20;
    d.track_list[0].sectors[3].st2 = 0x20;
    d.trailing = {1, 2, 3, 4, 5};
    Save("image", "deleted-std.dsk", BuildImage(d));
  }
  {  // track size fields below the block, zero, and tiny
    // Two 512-byte sectors and the 256-byte header need 0x500 bytes, so all four sizes are too
    // small: 0x100 covers the header alone, 0x200 the header and half a sector. File names carry
    // the size in decimal, such as track-size-256.dsk.
    for (uint16_t size : {0, 5, 0x100, 0x200}) {
      DiskSpec d = PlainDisk(2, 1, 2, 2);
      d.track_size = size;
      Save("image", "track-size-" + std::to_string(size) + ".dsk", BuildImage(d));
    }
  }
  {  // more tracks declared than stored, and sides beyond 2
    DiskSpec d = PlainDisk(2, 1, 3, 2);
    // Changed after PlainDisk has filled track_list, so the header claims 80 tracks while the list
    // still holds two.
    d.tracks = 80;
    Save("image", "short-file-std.dsk", BuildImage(d));
    DiskSpec e = PlainDisk(2, 1, 3, 2, true);
    // 250 tracks of 2 sides need 500 one-byte table entries, more than the whole 256-byte disk
    // header can hold.
    e.tracks = 250; e.sides = 2;  // a table running past 0x100
    Save("image", "long-table-ext.dsk", BuildImage(e));
    DiskSpec s = PlainDisk(1, 3, 3, 2);
    Save("image", "three-sides-std.dsk", BuildImage(s));
  }
  {  // a long list in a standard image, a corrupt signature, an absent track
    DiskSpec d;
    d.tracks = 3; d.sides = 1;
    d.track_list.push_back(LongListTrack(0));
    TrackSpec corrupt = PlainTrack(1, 0, 3, 2);
    corrupt.corrupt_signature = true;
    d.track_list.push_back(corrupt);
    // The absent track is still pushed as an entry, which keeps the list as long as the three
    // tracks declared.
    TrackSpec absent;
    absent.absent = true;
    d.track_list.push_back(absent);
    Save("image", "odd-tracks-std.dsk", BuildImage(d));
  }
  Save("image", "empty.dsk", {});
  Save("image", "ext-header-only.dsk", BuildImage(ExtendedNoTracks()));
}

// A host-call sequence.
class Traffic {
 public:
  // Appends the operation code and its arguments as they are. No argument count is written or
  // checked, so each caller must pass exactly what the traffic target reads for that operation.
  // Returning *this lets a whole session be written as one chain.
  Traffic& Op(TrafficOp op, std::initializer_list<uint8_t> args = {}) {
    bytes_.push_back(op);
    bytes_.insert(bytes_.end(), args);
    return *this;
  }
  Traffic& Command(std::initializer_list<uint8_t> bytes) { return Op(kOpCommand, bytes); }
  // Packs both numbers into one byte, the drive in the high four bits: image 2 in drive 1 gives
  // 0x12. An image number above 15 would spill into the drive bits.
  Traffic& Insert(uint8_t image, uint8_t drive) { return Op(kOpInsert, {static_cast<uint8_t>(drive << 4 | image)}); }
  Traffic& Motor(bool on) { return Op(kOpMotor, {static_cast<uint8_t>(on ? 0x08 : 0)}); }
  Traffic& Drain() { return Op(kOpDrain, {0xFF}); }
  // Time has no code of its own: it is the motor operation with kOpTimeBit set. The cast is needed
  // because the OR of two enumerators is an integer. The model switch and save points below are
  // made the same way.
  Traffic& Time(uint8_t n) { return Op(static_cast<TrafficOp>(kOpMotor | kOpTimeBit), {n}); }
  // Reads `count` bytes one byte time apart.
  Traffic& PacedReads(int count) {
    // Each round adds a status poll, a read and a time step, two bytes apiece, so PacedReads(40)
    // adds 240 bytes to the seed.
    for (int k = 0; k < count; ++k) Op(kOpStatus, {0}).Op(kOpRead, {0}).Time(32);
    return *this;
  }
  Traffic& Feed(uint8_t seed) { return Op(kOpFeed, {seed, 0xFF}); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

void TrafficSeeds() {
  // The chain returns a reference into a temporary Traffic. That temporary lives until the end of
  // the full save(...) statement, so the bytes are still there when Save writes them.
  auto save = [](const std::string& name, const Traffic& t) { Save("traffic", name + ".bin", t.bytes()); };
  // The nine command bytes are the code, drive and head, cylinder, head, first sector, size code,
  // last sector, gap and data length. This one reads sectors 1 to 9. The 0x08 after it asks for
  // interrupt status with no seek issued before.
  save("read-data", Traffic().Insert(kImagePlain, 0).Motor(true)
                        .Command({0x46, 0, 0, 0, 1, 2, 9, 0x2A, 0xFF}).Drain()
                        .Command({0x08}).Drain().Op(kOpEject, {0}));
  // The first write covers sectors 1 and 2, 1024 bytes. The second, 0x49, writes sector 5 as
  // deleted data. Different feed seeds keep the two apart in the image.
  save("write-data", Traffic().Insert(kImagePlain, 0).Motor(true)
                         .Command({0x45, 0, 0, 0, 1, 2, 2, 0x2A, 0xFF}).Feed(0x33).Drain()
                         .Command({0x49, 0, 0, 0, 5, 2, 5, 0x2A, 0xFF}).Feed(0x44).Drain()
                         .Op(kOpEject, {0}));
  // Sector 0x41 is read twice with the random operation between, so both reads of the same weak
  // sector can be compared under different settings. The write comes last, after the reads that
  // need the image as it was.
  save("protected", Traffic().Insert(kImageExtended, 1).Motor(true)
                        .Command({0x46, 1, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF}).Drain()
                        .Op(kOpRandom, {1})
                        .Command({0x46, 1, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF}).Drain()
                        .Command({0x46, 1, 0, 0, 0x43, 6, 0x43, 0x2A, 0xFF}).Drain()
                        .Command({0x4C, 1, 0, 0, 0x42, 2, 0x42, 0x2A, 0xFF}).Drain()
                        .Command({0x42, 1, 0, 0, 1, 2, 8, 0x2A, 0xFF}).Drain()
                        .Command({0x0F, 1, 3}).Command({0x08}).Drain()
                        .Command({0x4A, 1}).Drain().Command({0x46, 1, 3, 0, 20, 0, 32, 0x2A, 0xFF}).Drain()
                        .Command({0x45, 1, 0, 0, 1, 2, 1, 0x2A, 0xFF}).Drain());
  // The model is switched on before the disk goes in. Near the end the two bytes of a READ ID are
  // sent singly, with the model switched off between them, so the change falls inside a command
  // phase.
  save("real-disk", Traffic().Op(static_cast<TrafficOp>(kOpRandom | kOpModelBit), {1})
                        .Insert(kImageExtended, 0).Motor(true)
                        .Command({0x0F, 0, 0}).Command({0x08}).Drain()
                        .Command({0x4A, 0}).Drain().Command({0x4A, 0}).Drain()
                        .Command({0x46, 0, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF}).Drain()
                        .Command({0x46, 0, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF}).Drain()
                        .Command({0x46, 0, 0, 0, 0x46, 6, 0x46, 0x2A, 0xFF}).Drain()
                        .Command({0x46, 0, 0, 0, 0x47, 2, 0x47, 0x2A, 0xFF}).Drain()
                        .Command({0x66, 0, 0, 0, 1, 2, 0x43, 0x2A, 0xFF}).Drain()
                        .Command({0x46, 0, 0, 0, 0x77, 2, 0x77, 0x2A, 0xFF}).Drain().Command({0x4A, 0}).Drain()
                        .Op(kOpWrite, {0x4A}).Op(static_cast<TrafficOp>(kOpRandom | kOpModelBit), {0})
                        .Op(kOpWrite, {0}).Drain()
                        .Command({0x42, 0, 0, 0, 1, 2, 0, 0x2A, 0xFF}).Drain());
  // The real chip's answers: drive-busy bits from unsensed seeks on both
  // drives while other commands run, an overrun before the first byte and
  // one in the middle of a multi-sector read, No Data on another cylinder.
  save("real-chip", Traffic().Op(static_cast<TrafficOp>(kOpRandom | kOpModelBit), {1})
                        .Insert(kImagePlain, 0).Insert(kImageExtended, 1).Motor(true)
                        .Command({0x07, 0}).Command({0x0F, 1, 0}).Op(kOpStatus, {0})
                        .Command({0x46, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF}).Op(kOpStatusLong, {0}).Op(kOpStatus, {0}).Drain()
                        .Command({0x46, 0, 0, 0, 1, 2, 3, 0x2A, 0xFF}).Op(kOpRead, {0xFF}).Op(kOpRead, {0xFF})
                        .Op(kOpRead, {10}).Op(kOpStatusLong, {0}).Op(kOpStatus, {0}).Drain()
                        .Command({0x08}).Drain().Command({0x46, 1, 0, 0, 0x41, 2, 0x43, 0x2A, 0xFF}).Drain()
                        .Command({0x46, 0, 1, 0, 4, 2, 4, 0x2A, 0xFF}).Drain().Command({0x07, 1}).Command({0x08}).Drain()
                        .Command({0x08}).Drain());
  // Timed mode: the waits of READ ID, a read taken byte by byte in time and
  // then left to overrun, No Data after two index pulses, a write fed in
  // time, seeks sensed before and after their end.
  save("timed", Traffic().Op(static_cast<TrafficOp>(kOpRandom | kOpModelBit), {1}).Time(0)
                    .Insert(kImagePlain, 0).Motor(true).Command({0x03, 0xDF, 0x03})
                    .Command({0x4A, 0}).Op(kOpStatus, {3}).Time(150).Time(150).Op(kOpStatus, {0}).Drain()
                    .Command({0x46, 0, 0, 0, 2, 2, 3, 0x2A, 0xFF}).Time(140).Time(140).PacedReads(40)
                    .Time(40).Op(kOpStatus, {0}).Drain()
                    .Command({0x46, 0, 0, 0, 0x42, 2, 0x42, 0x2A, 0xFF}).Time(255).Time(255).Op(kOpStatus, {0}).Drain()
                    .Command({0x45, 0, 0, 0, 3, 2, 3, 0x2A, 0xFF}).Time(180).Feed(7).Time(70).Drain()
                    .Command({0x0F, 0, 2}).Command({0x08}).Drain().Time(200).Command({0x08}).Drain());
  // Stops reading inside a three-sector transfer and polls status instead, then goes on reading.
  // The second half repeats the wait after a 0x08 command, where no sector bytes are due.
  save("overrun", Traffic().Insert(kImagePlain, 0).Motor(true)
                      .Command({0x46, 0, 0, 0, 1, 2, 3, 0x2A, 0xFF}).Op(kOpRead, {10})
                      .Op(kOpStatusLong, {1}).Op(kOpStatus, {0}).Op(kOpRead, {0xFF}).Drain()
                      .Command({0x08}).Op(kOpRead, {0}).Op(kOpStatusLong, {0}).Op(kOpStatus, {0}));
  // Each callback choice stands just before the command it is meant to interrupt. The image is
  // inserted again after the eject and initialise cases, so that the write and the track read that
  // follow have a disk.
  save("callbacks", Traffic().Insert(kImagePlain, 0).Motor(true)
                        .Op(kOpCallback, {kCallbackWrite}).Command({0x46, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF}).Drain()
                        .Op(kOpCallback, {kCallbackEject}).Command({0x4A, 0}).Drain()
                        .Op(kOpCallback, {kCallbackInitialise}).Insert(kImagePlain, 0)
                        .Command({0x45, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF}).Feed(1).Drain()
                        .Op(kOpCallback, {kCallbackRead}).Command({0x42, 0, 0, 0, 1, 2, 9, 0x2A, 0xFF}).Drain());
  // The value 4 in the second command byte is the head bit, and the ID's head byte is 1 to match.
  // The read takes sectors 1 to 4 of N 3, 4096 bytes; the write then changes sectors 2 and 3.
  save("two-sides", Traffic().Insert(kImageDoubleSided, 2).Motor(true)
                        .Command({0x0F, 0, 1}).Command({0x08}).Drain()
                        .Command({0x4A, 4}).Drain().Command({0x46, 4, 1, 1, 1, 3, 4, 0x2A, 0xFF}).Drain()
                        .Command({0x45, 4, 1, 1, 2, 3, 3, 0x2A, 0xFF}).Feed(9).Drain()
                        .Command({0x04, 4}).Drain().Op(kOpShutdown));
  // Drives 0 and 1 first receive a good image and then others in its place, so replacing a disk is
  // exercised as well as inserting one. Drive 2 is ejected without ever having been filled.
  save("drives", Traffic().Insert(kImagePlain, 0).Insert(kImagePlain, 1).Insert(kImageOddStandard, 3)
                     .Insert(kImageMissing, 0).Insert(kImageShort, 1).Insert(kImageExtendedTiny, 0)
                     .Op(kOpInserted, {0}).Op(kOpInserted, {1}).Motor(true).Command({0x4A, 0}).Drain()
                     .Command({0x46, 0, 0, 0, 1, 2, 1, 0x2A, 0xFF}).Drain().Op(kOpEject, {2}).Op(kOpEject, {3}));
  // No disk is inserted and the motor is never started. The second 0x08 follows one that has
  // already had its chance to report the recalibrate. The last codes are sent bare, without
  // parameter bytes.
  save("housekeeping", Traffic().Op(kOpInitialise).Command({0x10}).Drain().Command({0x00}).Drain()
                           .Command({0x03, 0xDF, 0x03}).Command({0x04, 0}).Drain().Command({0x07, 1})
                           .Command({0x08}).Drain().Command({0x08}).Drain().Command({0x0D}).Command({0x11})
                           .Command({0x19}).Command({0x1D}).Op(kOpWrite, {0x1F}).Drain());
  // Each seek goes to the cylinder named in the next command's ID. The last two commands use N 0,
  // the case in which the controller takes the length from the final byte, here 0.
  save("odd-standard", Traffic().Insert(kImageOddStandard, 0).Motor(true)
                           .Command({0x46, 0, 0, 0, 1, 6, 5, 0x2A, 0xFF}).Drain()
                           .Command({0x45, 0, 0, 0, 5, 6, 5, 0x2A, 0xFF}).Feed(7).Drain()
                           .Command({0x0F, 0, 1}).Command({0x46, 0, 1, 0, 1, 8, 2, 0x2A, 0xFF}).Drain()
                           .Command({0x0F, 0, 2}).Command({0x45, 0, 2, 0, 1, 2, 1, 0x2A, 0xFF}).Drain()
                           .Command({0x0F, 0, 3}).Command({0x66, 0, 3, 0, 1, 2, 4, 0x2A, 0xFF}).Drain()
                           .Command({0x46, 0, 3, 0, 1, 0, 1, 0x2A, 0x00}).Drain()
                           .Command({0x45, 0, 3, 0, 1, 0, 1, 0x2A, 0x00}).Drain().Op(kOpEject, {0}));
  // The last READ ID is sent after the motor is turned off, and shutdown comes while the written
  // image is still inserted.
  save("big-track", Traffic().Insert(kImageBigTrack, 0).Motor(true).Command({0x0F, 0, 1})
                        .Command({0x4A, 0}).Drain().Command({0x46, 0, 1, 0, 1, 2, 9, 0x2A, 0xFF}).Drain()
                        .Command({0x45, 0, 1, 0, 1, 2, 1, 0x2A, 0xFF}).Feed(3).Drain()
                        .Motor(false).Command({0x4A, 0}).Drain().Op(kOpShutdown));
  // Save points in the command phase, a read's and a write's sector bytes,
  // a result, and under the real-disk model.
  auto save_point = [](unsigned length) {
    // Stores the length minus one, so lengths 1 to 256 fit a byte: 4 becomes 3. A length of 0
    // would wrap to 255 and read as 256.
    return static_cast<uint8_t>(length - 1);
  };
  const auto kSavePoint = static_cast<TrafficOp>(kOpInserted | kOpSavePointBit);
  // The format asks for three sectors, which takes 3 * 4 = 12 ID bytes. Its writes are split into
  // two runs around a save point, so the state is taken with the IDs partly sent.
  save("save-points", Traffic().Insert(kImagePlain, 0).Insert(kImageExtended, 1).Motor(true)
                          .Op(kSavePoint, {save_point(4)}).Command({0x0F, 0, 1}).Command({0x08}).Drain()
                          .Command({0x46, 0, 1, 0, 1, 2, 3, 0x2A, 0xFF}).Op(kOpRead, {200})
                          .Op(kSavePoint, {save_point(5)}).Op(kOpRead, {0xFF}).Op(kOpStatusLong, {1}).Drain()
                          .Command({0x45, 0, 1, 0, 4, 2, 5, 0x2A, 0xFF}).Op(kOpWriteRun, {0x5A, 100})
                          .Op(kSavePoint, {save_point(3)}).Feed(0x21).Drain().Command({0x4A, 0}).Drain()
                          .Op(static_cast<TrafficOp>(kOpRandom | kOpModelBit), {1})
                          .Command({0x46, 1, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF}).Op(kOpRead, {9})
                          .Op(kSavePoint, {save_point(8)}).Drain()
                          .Command({0x46, 1, 0, 0, 0x41, 2, 0x41, 0x2A, 0xFF}).Drain()
                          .Command({0x0F, 0, 2}).Command({0x4D, 0, 2, 3, 0x4E, 0xE5}).Op(kOpWriteRun, {2, 5})
                          .Op(kSavePoint, {save_point(6)}).Op(kOpWriteRun, {2, 5}).Drain().Motor(false)
                          .Op(kSavePoint, {save_point(4)}).Command({0x4A, 0}).Drain().Op(kOpShutdown));
  // Writes sector 9 in drive 1 and reads the same sector back before the eject.
  save("big-track-drive1", Traffic().Insert(kImageBigTrack, 1).Motor(true)
                               .Command({0x45, 1, 0, 0, 9, 2, 9, 0x2A, 0xFF}).Feed(5).Drain()
                               .Command({0x46, 1, 0, 0, 9, 2, 9, 0x2A, 0xFF}).Drain().Op(kOpEject, {1}));
}

}  // namespace

// The state target's inputs: a base state and changes to it.
void StateSeeds() {
  // An input of one byte names a base state and holds no change, so the target loads that state as
  // it is.
  for (uint8_t base = 0; base < 7; ++base) Save("state", "base-" + std::to_string(base) + ".bin", {base});
  // Base 1 with one triple: offset 16 + 0 * 256 = 16, whose byte is XORed with 0x0F. The next seed
  // does the same to base 2 at offset 0x40 with 0x11.
  Save("state", "msr.bin", {1, 16, 0, 0x0F});
  Save("state", "routine.bin", {2, 0x40, 0, 0x11});
  // After the base number a single byte is left, too few for a triple, so the target cuts 40 bytes
  // off the end of base 3.
  Save("state", "cut.bin", {3, 40});
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus <dir>\n");
    return 2;
  }
  out_dir = argv[1];
  // The parent must come before its subdirectories, since mkdir makes one level only. Results are
  // not checked: a directory that already exists is fine for a second run, and one that could not
  // be made shows up when Save fails.
  mkdir(out_dir.c_str(), 0755);
  mkdir((out_dir + "/image").c_str(), 0755);
  mkdir((out_dir + "/traffic").c_str(), 0755);
  mkdir((out_dir + "/state").c_str(), 0755);
  ImageSeeds();
  TrafficSeeds();
  StateSeeds();
  // Reached only if every Save succeeded, so the count is that of the full corpus.
  std::printf("%d seed files in %s\n", written, out_dir.c_str());
  return 0;
}
