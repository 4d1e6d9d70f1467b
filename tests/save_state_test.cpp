// Save states, as a host uses them: a session is saved at a point, run on,
// the controller disturbed, the state loaded and the same calls made again;
// the answers, the state reached and the file at eject must be the same. And
// every refusal leaves the controller and both disks as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes SaveState() {
  Bytes state(vorn_SaveState(nullptr, 0));
  EXPECT_EQ(vorn_SaveState(state.data(), static_cast<uint32_t>(state.size())), state.size());
  return state;
}

uint32_t LoadState(const Bytes& state) { return vorn_LoadState(state.data(), static_cast<uint32_t>(state.size())); }

// ---- sessions as lists of host calls ------------------------------------------

// One host call. Reads and status reads answer a byte; the rest answer nothing.
struct Call {
  enum Kind : uint8_t { kWrite, kRead, kStatus, kMotor, kModel, kRandom } kind;
  uint8_t value = 0;
};

struct Session {
  std::vector<Call> calls;
  Session& Out(const Bytes& bytes) {
    for (uint8_t b : bytes) calls.push_back({Call::kWrite, b});
    return *this;
  }
  Session& In(size_t n) {
    calls.insert(calls.end(), n, Call{Call::kRead});
    return *this;
  }
  Session& Status(size_t n) {
    calls.insert(calls.end(), n, Call{Call::kStatus});
    return *this;
  }
  Session& Motor(uint8_t v) { return Add(Call::kMotor, v); }
  Session& Model(uint8_t v) { return Add(Call::kModel, v); }
  Session& Random(uint8_t v) { return Add(Call::kRandom, v); }
  // WRITE DATA of the given bytes: the command, then the bytes.
  Session& Write(const Bytes& command, size_t count, uint8_t seed) {
    Out(command);
    for (size_t i = 0; i < count; ++i) calls.push_back({Call::kWrite, static_cast<uint8_t>(seed + i * 7)});
    return *this;
  }

 private:
  Session& Add(Call::Kind kind, uint8_t v) {
    calls.push_back({kind, v});
    return *this;
  }
};

// Makes calls [from, to) and returns what they answered.
Bytes Run(const Session& s, size_t from, size_t to) {
  Bytes answers;
  for (size_t i = from; i < to; ++i) {
    const Call& c = s.calls[i];
    switch (c.kind) {
      case Call::kWrite: vorn_DataPortWrite(c.value); break;
      case Call::kRead: answers.push_back(vorn_DataPortRead()); break;
      case Call::kStatus: answers.push_back(vorn_StatusPortRead()); break;
      case Call::kMotor: vorn_SetMotorState(c.value); break;
      case Call::kModel: vorn_SetDiskModel(c.value); break;
      case Call::kRandom: vorn_SetRandomMethod(c.value); break;
    }
  }
  return answers;
}

// What a host might do between a save and a load: anything at all.
void Disturb() {
  vorn_Initialise();
  vorn_SetMotorState(0x08);
  vorn_SetDiskModel(1);
  vorn_SetRandomMethod(1);
  Send({kCmdSeek, 0x00, 1});
  WriteToEnd(DataCommand(kCmdWriteData, 0x00, 1, 0, 2, 2, 3), Bytes(1024, 0xEE));
  Send({kCmdSeek, 0x01, 2});
  ReadToEnd(DataCommand(kCmdReadData, 0x01, 2, 0, 1, 2, 1));
  vorn_SetMotorState(0x00);
  Send({kCmdVersion});
}

constexpr uint8_t kWeak = 0x20;  // DE in ST1 and DD in ST2

// Drive 0, standard and writable: three tracks of nine 512-byte sectors; on
// track 2 sector 4 is weak, sector 6 deleted, sector 8 has stored errors.
DiskSpec WritableDisk() {
  DiskSpec d = PlainDisk(3, 1, 9, 2);
  d.track_list[2].sectors[3].st1 = d.track_list[2].sectors[3].st2 = kWeak;
  d.track_list[2].sectors[5].st2 = 0x40;
  d.track_list[2].sectors[7].st1 = 0x20;
  return d;
}

// Drive 1, extended (write-protected): track 0 a weak sector of three stored
// copies and one with gap bytes; track 1 an 8 KB sector; track 2 plain.
DiskSpec ProtectedDisk() {
  DiskSpec d = PlainDisk(3, 1, 4, 2, true);
  d.track_list[0].sectors[1] = StoredWeakCopies(0, 0, 2, 1, 3);
  d.track_list[0].sectors[2].data_length = 558;
  d.track_list[1] = PlainTrack(1, 0, 1, 6);
  d.track_list[1].sectors[0].st1 = d.track_list[1].sectors[0].st2 = kWeak;
  d.track_list[1].sectors[0].data_length = 8192;
  return d;
}

// The sessions, each a run through the phases of some commands; under the
// classic and the real-disk model.
Session ReadSession(uint8_t model) {
  Session s;
  s.Model(model).Motor(0x08).Random(1);
  s.Out({kCmdSeek, 0x00, 2}).Out({kCmdSenseInterrupt}).In(2);                    // seek and its report
  s.Out({kCmdReadId, 0x00}).Status(1).In(7).Out({kCmdReadId, 0x00}).In(7);       // READ ID twice
  s.Out(DataCommand(kCmdReadData, 0x00, 2, 0, 3, 2, 4)).Status(2).In(1024).Status(1).In(7);  // two sectors
  s.Out(DataCommand(kCmdReadData, 0x00, 2, 0, 4, 2, 4)).In(512).In(7);           // the weak sector
  s.Out(DataCommand(kCmdReadData, 0x00, 2, 0, 6, 2, 6)).In(512).In(7);           // the deleted one
  s.Out(DataCommand(kCmdReadData, 0x20, 2, 0, 5, 2, 7)).In(200).Status(70).In(7);  // an overrun
  s.Out({0x00}).In(1).Out({kCmdVersion}).In(1).Out({kCmdSpecify, 0xAF, 0x03});
  s.Motor(0x00).Out({kCmdSenseDriveStatus, 0x00}).In(1);                          // spinning down
  s.Out(DataCommand(kCmdReadData, 0x00, 2, 0, 1, 2, 1)).In(512).In(7);
  s.Out(DataCommand(kCmdReadTrack, 0x00, 2, 0, 1, 2, 2)).Status(1).In(1024).In(7);
  return s;
}

Session ProtectedSession(uint8_t model) {
  Session s;
  s.Model(model).Motor(0x08);
  s.Out({kCmdRecalibrate, 0x01}).Out({kCmdSenseInterrupt}).In(2);
  for (int k = 0; k < 4; ++k) s.Out(DataCommand(kCmdReadData, 0x01, 0, 0, 2, 1, 2)).In(256).In(7);
  s.Out(DataCommand(kCmdReadData, 0x01, 0, 0, 3, 2, 3)).In(558).In(7);
  s.Out({kCmdSeek, 0x01, 1}).Out(DataCommand(kCmdReadData, 0x01, 1, 0, 1, 6, 1)).In(8192).In(7);
  // Refused under the classic model (write-protected); under the real-disk
  // model the write begins and is never given its bytes, so nothing is stored.
  s.Out(DataCommand(kCmdWriteData, 0x01, 1, 0, 1, 6, 1)).In(7);
  return s;
}

// Drive 1 for the real-disk writes: an extended image of the odd sectors the
// builder makes. Track 0: a weak sector of three stored 512-byte copies and
// one stored with gap bytes; track 1: an 8 KB sector stored short (6144
// bytes), then a plain one; track 2 plain, to be formatted.
DiskSpec OddExtendedDisk() {
  DiskSpec d = PlainDisk(3, 1, 4, 2, true);
  d.track_list[0].sectors[1] = StoredWeakCopies(0, 0, 2, 2, 3);
  d.track_list[0].sectors[2].data_length = 558;
  d.track_list[1].n = 6;
  d.track_list[1].sectors = {MakeSector(1, 0, 1, 6, kWeak, kWeak), MakeSector(1, 0, 2, 2)};
  d.track_list[1].sectors[0].data_length = 6144;
  d.track_list[1].sectors[1].data_length = 512;
  return d;
}

// Under the real-disk model: the weak sector read (copies in turn) and
// written, the gap-bytes sector written deleted, the short 8 KB sector
// written whole (its track grows past the image's track size), track 2
// formatted with ten sectors and one of them written; each read back.
Session ExtendedWriteSession() {
  Session s;
  s.Model(1).Motor(0x08);
  s.Out({kCmdRecalibrate, 0x01}).Out({kCmdSenseInterrupt}).In(2);
  for (int k = 0; k < 2; ++k) s.Out(DataCommand(kCmdReadData, 0x01, 0, 0, 2, 2, 2)).In(512).In(7);
  s.Write(DataCommand(kCmdWriteData, 0x01, 0, 0, 2, 2, 2), 512, 0x41).Status(1).In(7);
  s.Out(DataCommand(kCmdReadData, 0x01, 0, 0, 2, 2, 2)).In(512).In(7);
  s.Write(DataCommand(kCmdWriteDeleted, 0x01, 0, 0, 3, 2, 3), 512, 0x29).In(7);
  s.Out(DataCommand(kCmdReadDeleted, 0x01, 0, 0, 3, 2, 4)).In(1024).In(7);
  s.Out({kCmdSeek, 0x01, 1}).Out({kCmdSenseInterrupt}).In(2);
  s.Write(DataCommand(kCmdWriteData, 0x01, 1, 0, 1, 6, 1), 8192, 0x17).Status(1).In(7);
  s.Out(DataCommand(kCmdReadData, 0x01, 1, 0, 1, 6, 1)).In(8192).In(7);
  s.Out(DataCommand(kCmdReadData, 0x01, 1, 0, 2, 2, 2)).In(512).In(7);
  s.Out({kCmdSeek, 0x01, 2}).Out({kCmdSenseInterrupt}).In(2);
  s.Out({kCmdFormatTrack, 0x01, 2, 10, 0x4E, 0xE5});
  for (uint8_t r = 1; r <= 10; ++r) s.Out({2, 0, r, 2});
  s.Status(1).In(7);
  s.Write(DataCommand(kCmdWriteData, 0x01, 2, 0, 5, 2, 5), 512, 0x63).In(7);
  s.Out({kCmdReadId, 0x01}).In(7);
  s.Out(DataCommand(kCmdReadData, 0x01, 2, 0, 4, 2, 6)).In(1536).In(7);
  return s;
}

// SEEK and RECALIBRATE with no SENSE INTERRUPT STATUS for a while: under the
// real-disk model the MSR shows drive 0's and drive 1's busy bits meanwhile,
// through a read of drive 0, until each seek is sensed.
Session BusySession(uint8_t model) {
  Session s;
  s.Model(model).Motor(0x08);
  s.Out({kCmdRecalibrate, 0x00}).Status(2).Out({kCmdSeek, 0x01, 2}).Status(2);
  s.Out(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1)).Status(2).In(512).Status(1).In(7).Status(1);
  s.Out({kCmdSenseInterrupt}).In(2).Status(2);  // drive 1's seek, the last one
  s.Out({kCmdSenseDriveStatus, 0x01}).In(1).Status(1);
  s.Out({kCmdSeek, 0x00, 1}).Status(1).Out({kCmdSenseInterrupt}).In(2).Status(1);
  s.Out({kCmdSenseInterrupt}).In(1).Status(1);  // nothing left to report
  return s;
}

Session WriteSession(uint8_t model) {
  Session s;
  s.Model(model).Motor(0x08);
  s.Out({kCmdSeek, 0x00, 1}).Out({kCmdSenseInterrupt}).In(2);
  s.Write(DataCommand(kCmdWriteData, 0x00, 1, 0, 5, 2, 6), 1024, 0x31).Status(1).In(7);
  s.Write(DataCommand(kCmdWriteDeleted, 0x00, 1, 0, 8, 2, 8), 512, 0x52).In(7);
  s.Out(DataCommand(kCmdReadDeleted, 0x00, 1, 0, 8, 2, 8)).In(512).In(7);
  // FORMAT TRACK: carried out under the real-disk model, dropped under classic.
  s.Out({kCmdSeek, 0x00, 0}).Out({kCmdFormatTrack, 0x00, 1, 4, 0x4E, 0xA7});
  for (uint8_t r = 1; r <= 4; ++r) s.Out({0, 0, r, 1});
  s.Status(1).In(7).Out({kCmdReadId, 0x00}).In(7);
  return s;
}

// The disks of a session: drive 0's and drive 1's, fresh files at each insert.
struct Disks {
  DiskSpec spec0 = WritableDisk(), spec1 = ProtectedDisk();
  std::unique_ptr<TempImage> writable, protected_disk;
  void Insert() {
    writable = std::make_unique<TempImage>(spec0);
    protected_disk = std::make_unique<TempImage>(spec1);
    vorn_InsertDisk(writable->path(), 0);
    vorn_InsertDisk(protected_disk->path(), 1);
  }
};

// Saves the session at every `step`th call (and at every call of the first
// and last 40), runs on, disturbs, loads and runs on again. Drive 1's file
// at eject is `final_file1`, or as built when none is given.
void CheckEverySavePoint(const Session& s, size_t step, const Bytes& final_file, const DiskSpec& spec1 = ProtectedDisk(),
                         const Bytes* final_file1 = nullptr) {
  size_t n = s.calls.size();
  Disks disks;
  disks.spec1 = spec1;
  const Bytes built1 = BuildImage(spec1);
  for (size_t cut = 0; cut <= n; ++cut) {
    if (cut > 40 && cut + 40 < n && cut % step != 0) continue;
    SCOPED_TRACE("saved before call " + std::to_string(cut) + " of " + std::to_string(n));
    disks.Insert();
    Run(s, 0, cut);
    Bytes saved = SaveState();
    Bytes first = Run(s, cut, n);
    Bytes reached = SaveState();
    Disturb();
    ASSERT_EQ(LoadState(saved), VORN_STATE_LOADED);
    EXPECT_EQ(SaveState(), saved) << "the state read back differs from the state saved";
    Bytes again = Run(s, cut, n);
    ASSERT_EQ(again, first) << "the continuation answered differently";
    ASSERT_EQ(SaveState(), reached) << "the continuation reached another state";
    vorn_Shutdown();
    ASSERT_EQ(disks.writable->bytes(), final_file) << "the file at eject";
    ASSERT_EQ(disks.protected_disk->bytes(), final_file1 != nullptr ? *final_file1 : built1) << "drive 1's file";
  }
}

// The file a session leaves in drive `drive`: run it whole, without a save.
Bytes FileAfter(const Session& s, const DiskSpec& spec1 = ProtectedDisk(), uint32_t drive = 0) {
  Disks disks;
  disks.spec1 = spec1;
  disks.Insert();
  Run(s, 0, s.calls.size());
  vorn_Shutdown();
  return (drive == 0 ? disks.writable : disks.protected_disk)->bytes();
}

class SavePoints : public ::testing::TestWithParam<uint8_t> {};

TEST_P(SavePoints, ReadsContinueIdenticallyFromEveryPhase) {
  Session s = ReadSession(GetParam());
  CheckEverySavePoint(s, 23, BuildImage(WritableDisk()));
}

TEST_P(SavePoints, ProtectedDiskReadsContinueIdentically) {
  CheckEverySavePoint(ProtectedSession(GetParam()), 29, BuildImage(WritableDisk()));
}

TEST_P(SavePoints, WritesContinueIdenticallyAndReachTheSameFile) {
  Session s = WriteSession(GetParam());
  Bytes final_file = FileAfter(s);
  // What the writes leave in the file, as the controller must store them.
  DiskSpec expected = WritableDisk();
  for (uint8_t r : {5, 6}) {
    Bytes& data = expected.track_list[1].sectors[r - 1].data;
    for (size_t i = 0; i < 512; ++i) data.push_back(static_cast<uint8_t>(0x31 + ((r - 5) * 512 + i) * 7));
  }
  for (size_t i = 0; i < 512; ++i)
    expected.track_list[1].sectors[7].data.push_back(static_cast<uint8_t>(0x52 + i * 7));
  expected.track_list[1].sectors[7].st2 = 0x40;
  if (GetParam() == 1) {
    expected.track_list[0] = PlainTrack(0, 0, 4, 1);
    for (auto& sector : expected.track_list[0].sectors) sector.data.assign(256, 0xA7);
  }
  Bytes built = BuildImage(expected);
  if (GetParam() == 1) {
    // The formatted block holds the gap and filler of the format and zeros after its sectors.
    uint32_t at = TrackOffset(built, 0);
    built[at + 0x16] = 0x4E;
    built[at + 0x17] = 0xA7;
  }
  ASSERT_EQ(final_file, built);
  CheckEverySavePoint(s, 31, final_file);
}

TEST_P(SavePoints, DriveBusyBitsContinueIdentically) {
  CheckEverySavePoint(BusySession(GetParam()), 1, BuildImage(WritableDisk()));
}

INSTANTIATE_TEST_SUITE_P(BothModels, SavePoints, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "classic" : "real"; });

// The bytes Session::Write gives.
Bytes SessionBytes(size_t count, uint8_t seed) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

// Real-disk writes to an extended image, saved at many points (inside each
// write's sector bytes too, while a track grows past the image's track
// size), continued, restored and continued again: the same answers, and at
// eject the same file, which holds exactly what was written.
TEST(SavePointsExtended, RealDiskWritesToAnExtendedImageContinueIdentically) {
  Session s = ExtendedWriteSession();
  Bytes final_file1 = FileAfter(s, OddExtendedDisk(), 1);
  DiskSpec expected = OddExtendedDisk();
  Written(expected.track_list[0].sectors[1], SessionBytes(512, 0x41), false);
  Written(expected.track_list[0].sectors[2], SessionBytes(512, 0x29), true);
  Written(expected.track_list[1].sectors[0], SessionBytes(8192, 0x17), false);
  expected.track_list[2] = PlainTrack(2, 0, 10, 2);
  for (auto& sector : expected.track_list[2].sectors) {
    sector.data.assign(512, 0xE5);
    sector.data_length = 512;
  }
  Written(expected.track_list[2].sectors[4], SessionBytes(512, 0x63), false);
  ASSERT_EQ(final_file1, BuildImage(expected));
  CheckEverySavePoint(s, 97, BuildImage(WritableDisk()), OddExtendedDisk(), &final_file1);
}

// ---- the disks in a state ----------------------------------------------------

Bytes Sector(uint8_t value) { return Bytes(512, value); }

// A state taken before a write, loaded after it: the write is undone in
// memory, and the disk, as unmodified as at the save, is not written back (a
// byte changed in the file behind the library's back stays).
TEST(SaveStateDisks, LoadingAStateFromBeforeAWriteUndoesItAndTheFileStaysAsItWas) {
  TempImage image(WritableDisk());
  InsertAndSpin(image.path(), 0);
  Bytes clean = SaveState();
  ASSERT_EQ(WriteOneSector(0, 1, 2, Sector(0x11)).result, (Bytes{0x00, 0x00, 0x00, 0, 0, 1, 2}));
  ASSERT_EQ(ReadOneSector(0x00, 0, 0, 1, 2).data, Sector(0x11));
  ASSERT_EQ(LoadState(clean), VORN_STATE_LOADED);
  EXPECT_EQ(ReadOneSector(0x00, 0, 0, 1, 2).data, SectorBytes(WritableDisk().track_list[0].sectors[0], 512));
  Bytes file = BuildImage(WritableDisk());
  PokeFile(image.path(), TrackOffset(file, 2) + 0x100, 0x99);
  file[TrackOffset(file, 2) + 0x100] = 0x99;
  vorn_EjectDisk(0);
  EXPECT_EQ(image.bytes(), file);
}

// A state taken after a write keeps it; writes made after the save are
// undone, and the eject writes back exactly the disk as it was at the save.
TEST(SaveStateDisks, LoadingAStateAfterAWriteKeepsItAndUndoesTheLaterOnes) {
  TempImage image(WritableDisk());
  InsertAndSpin(image.path(), 0);
  ASSERT_EQ(WriteOneSector(0, 1, 2, Sector(0x11)).result[0], 0x00);
  Bytes one_write = SaveState();
  ASSERT_EQ(WriteOneSector(0, 2, 2, Sector(0x22)).result[0], 0x00);
  Send({kCmdSeek, 0x00, 2});
  ASSERT_EQ(WriteOneSector(2, 1, 2, Sector(0x33)).result[0], 0x00);
  ASSERT_EQ(LoadState(one_write), VORN_STATE_LOADED);
  EXPECT_EQ(ReadOneSector(0x00, 0, 0, 1, 2).data, Sector(0x11));
  EXPECT_EQ(ReadOneSector(0x00, 0, 0, 2, 2).data, SectorBytes(WritableDisk().track_list[0].sectors[1], 512));
  vorn_EjectDisk(0);
  DiskSpec expected = WritableDisk();
  expected.track_list[0].sectors[0].data = Sector(0x11);
  EXPECT_EQ(image.bytes(), BuildImage(expected));
}

// An idle controller with two unmodified disks makes a small state, also
// after reads (a track buffer that holds the track under the head takes a
// few bytes); every changed track adds its slot, and nothing more.
TEST(SaveStateDisks, AnIdleStateIsSmallAndGrowsByTheChangedTracksOnly) {
  TempImage a(WritableDisk()), b(ProtectedDisk());
  InsertAndSpin(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  vorn_SetMotorState(0x08);
  ASSERT_EQ(ReadOneSector(0x00, 0, 0, 1, 2).result[1], 0x80);
  ASSERT_EQ(ReadOneSector(0x01, 0, 0, 1, 2).result[1], 0x80);
  uint32_t idle = vorn_SaveState(nullptr, 0);
  EXPECT_EQ(idle, 1029u);  // the figure the README gives
  Send({kCmdSeek, 0x00, 2});  // the head leaves the track the buffer holds
  Send({kCmdSeek, 0x01, 1});
  EXPECT_EQ(vorn_SaveState(nullptr, 0), idle);
  Send({kCmdSeek, 0x00, 0});
  WriteOneSector(0, 1, 2, Sector(0x11));
  WriteOneSector(0, 2, 2, Sector(0x12));  // the same track
  Bytes image = BuildImage(WritableDisk());
  uint32_t track_size = image[0x32] | image[0x33] << 8;
  EXPECT_EQ(vorn_SaveState(nullptr, 0), idle + 4 + track_size);
  // A buffer too small is left alone.
  Bytes small(idle, 0xA5);
  EXPECT_EQ(vorn_SaveState(small.data(), idle), idle + 4 + track_size);
  EXPECT_EQ(small, Bytes(idle, 0xA5));
}

// A track buffer that equals its block for 4865 bytes (a track size of
// 8 x 608 + 1, its last byte 0) and holds zeros after it: the state gives
// the 4865 bytes by reference and nothing more, and loads to the same state.
TEST(SaveStateDisks, ATrackBufferEqualToAnOddSizedBlockSavesAndLoads) {
  DiskSpec layout = PlainDisk(1, 1, 9, 2);
  layout.track_size = 0x1301;
  layout.trailing = {0x00};
  TempImage image(layout);
  InsertAndSpin(image.path(), 0);
  ReadOutcome read = ReadOneSector(0x00, 0, 0, 9, 2);
  ASSERT_EQ(read.data, SectorBytes(layout.track_list[0].sectors[8], 512));
  Bytes state = SaveState();
  ASSERT_EQ(LoadState(state), VORN_STATE_LOADED);
  EXPECT_EQ(SaveState(), state);
  EXPECT_EQ(ReadOneSector(0x00, 0, 0, 9, 2).data, read.data);
}

// ---- refusals ---------------------------------------------------------------

// Everything a host can see of the controller and its disks, without changing
// it: the state (taken while sector bytes are moving, so that it holds the
// whole track buffers).
struct Scene {
  TempImage a{WritableDisk()};
  TempImage b{ProtectedDisk()};
  Scene() {
    InsertAndSpin(a.path(), 0);
    vorn_InsertDisk(b.path(), 1);
    vorn_SetMotorState(0x08);
    WriteOneSector(0, 3, 2, Sector(0x44));
    Send(DataCommand(kCmdReadData, 0x00, 0, 0, 3, 2, 3));
    Receive(100);
  }
};

// A refused load: its code, and afterwards the same state and the same
// continuation as without it.
void ExpectRefused(const Bytes& state, uint32_t code) {
  Bytes before = SaveState();
  EXPECT_EQ(LoadState(state), code);
  EXPECT_EQ(SaveState(), before) << "a refused load changed the controller or a disk";
}

TEST(SaveStateRefusals, EachRefusalHasItsCodeAndChangesNothing) {
  Scene scene;
  Bytes good = SaveState();
  Receive(50);  // the controller moves on: a refused load must leave it there
  Bytes other_magic = good;
  other_magic[3] ^= 0x01;
  Bytes newer = good;
  newer[8] = static_cast<uint8_t>(good[8] + 1);
  Bytes older = good;
  older[8] = 1;
  Bytes longer_claim = good;
  longer_claim[12] = static_cast<uint8_t>(good.size() + 1);
  longer_claim[13] = static_cast<uint8_t>((good.size() + 1) >> 8);
  Bytes trailing = good;
  trailing.push_back(0);
  trailing[12] = static_cast<uint8_t>(trailing.size());
  trailing[13] = static_cast<uint8_t>(trailing.size() >> 8);
  Bytes bad_msr = good;
  bad_msr[16] = 0x8F;  // drive-busy bits: no phase shows them
  Bytes bad_pointer = good;
  bad_pointer[29] = 9;  // OutPointer in a buffer that does not exist
  Bytes far_pointer = good;
  far_pointer[33] = 0x01;  // OutPointer 16 MB into its buffer
  uint32_t transfer = good[54] | good[55] << 8;
  Bytes bad_routine = good;
  bad_routine[58 + transfer] = 0x7F;  // PortHandler: no such routine
  Bytes no_continuation = good;
  no_continuation[58 + transfer + 1] = 0;  // NextHandler none while a block is offered

  const struct {
    const char* what;
    Bytes state;
    uint32_t code;
  } cases[] = {
      {"no bytes", {}, VORN_STATE_BAD_FORMAT},
      {"random bytes", Bytes(4000, 0x5A), VORN_STATE_BAD_FORMAT},
      {"another magic", other_magic, VORN_STATE_BAD_FORMAT},
      {"another version", newer, VORN_STATE_BAD_VERSION},
      {"a version before saved states had their form", older, VORN_STATE_BAD_VERSION},
      {"the magic alone", Bytes(good.begin(), good.begin() + 8), VORN_STATE_TRUNCATED},
      {"the header alone", Bytes(good.begin(), good.begin() + 16), VORN_STATE_TRUNCATED},
      {"half of it", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), VORN_STATE_TRUNCATED},
      {"all but a byte", Bytes(good.begin(), good.end() - 1), VORN_STATE_TRUNCATED},
      {"a length past the bytes", longer_claim, VORN_STATE_TRUNCATED},
      {"bytes past the fields", trailing, VORN_STATE_INCONSISTENT},
      {"an MSR of no phase", bad_msr, VORN_STATE_INCONSISTENT},
      {"a pointer into no buffer", bad_pointer, VORN_STATE_INCONSISTENT},
      {"a pointer past its buffer", far_pointer, VORN_STATE_INCONSISTENT},
      {"no such routine", bad_routine, VORN_STATE_INCONSISTENT},
      {"a block without continuation", no_continuation, VORN_STATE_INCONSISTENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.state, c.code);
  }
  // A short size with a good buffer is truncated too.
  Bytes before = SaveState();
  EXPECT_EQ(vorn_LoadState(good.data(), static_cast<uint32_t>(good.size() - 1)), VORN_STATE_TRUNCATED);
  EXPECT_EQ(vorn_LoadState(nullptr, 100), VORN_STATE_BAD_FORMAT);
  EXPECT_EQ(SaveState(), before);
  // And the good state still loads.
  EXPECT_EQ(LoadState(good), VORN_STATE_LOADED);
  EXPECT_EQ(SaveState(), good);
}

// A state saved while both drives show busy: a reset forgets the bits, the
// load brings them back, and each goes when its seek is sensed. A state whose
// MSR and drive-busy record disagree, or that shows a drive busy with no
// seek to sense, is refused.
TEST(SaveStateDriveBusy, TheBitsComeBackWithTheStateAndMustMatchTheSeeks) {
  TempImage a(WritableDisk()), b(ProtectedDisk());
  InsertAndSpin(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  vorn_SetDiskModel(1);
  Send({kCmdRecalibrate, 0x00});
  Send({kCmdSeek, 0x01, 2});
  ASSERT_EQ(vorn_StatusPortRead(), 0x83);
  Bytes busy = SaveState();
  vorn_Initialise();
  ASSERT_EQ(vorn_StatusPortRead(), 0x80);
  ASSERT_EQ(LoadState(busy), VORN_STATE_LOADED);
  EXPECT_EQ(vorn_StatusPortRead(), 0x83);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x20, 0}));  // drive 0's seek first
  EXPECT_EQ(vorn_StatusPortRead(), 0x82);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x21, 2}));  // then drive 1's
  EXPECT_EQ(vorn_StatusPortRead(), 0x80);

  ASSERT_EQ(LoadState(busy), VORN_STATE_LOADED);
  uint32_t transfer = busy[54] | busy[55] << 8;
  size_t drive_busy = 58 + transfer + 148;  // after the routines, ... the copy turns
  ASSERT_EQ(busy[16], 0x83);
  ASSERT_EQ(busy[drive_busy], 0x03);
  Bytes msr_without = busy, record_without = busy, more_drives = busy;
  msr_without[16] = 0x81;
  record_without[drive_busy] = 0x01;
  more_drives[16] = 0x87;
  more_drives[drive_busy] = 0x07;
  for (const Bytes* state : {&msr_without, &record_without, &more_drives}) ExpectRefused(*state, VORN_STATE_INCONSISTENT);
  // Drive 0's seek sensed, its bit gone: the state with drive 0 busy again
  // has no seek of drive 0 to sense.
  Send({kCmdSeek, 0x00, 1});
  ASSERT_EQ(SenseInterruptReply(), (Bytes{0x20, 1}));
  Bytes one_busy = SaveState();
  ASSERT_EQ(one_busy[16], 0x82);
  Bytes no_seek = one_busy;
  no_seek[16] = 0x83;
  no_seek[drive_busy] = 0x03;
  ExpectRefused(no_seek, VORN_STATE_INCONSISTENT);
}

// A write under way goes on only into the writable disk it began on: the
// same state naming the write-protected drive, or no drive, is refused.
TEST(SaveStateRefusals, AWriteUnderWayOnAnotherDriveIsRefused) {
  TempImage a(WritableDisk()), b(ProtectedDisk());
  InsertAndSpin(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  vorn_SetMotorState(0x08);
  Send(DataCommand(kCmdWriteData, 0x00, 0, 0, 1, 2, 1));
  for (int i = 0; i < 100; ++i) vorn_DataPortWrite(0x3C);
  Bytes good = SaveState();
  uint32_t transfer = good[54] | good[55] << 8;
  size_t current_drive = 58 + transfer + 11;  // after the routines and the dispatch, readiness fields
  ASSERT_EQ(good[current_drive], 1);          // drive 0
  for (uint8_t other : {0, 2}) {
    Bytes state = good;
    state[current_drive] = other;
    ExpectRefused(state, VORN_STATE_INCONSISTENT);
  }
  EXPECT_EQ(LoadState(good), VORN_STATE_LOADED);
  for (int i = 0; i < 412; ++i) vorn_DataPortWrite(0x3C);
  EXPECT_EQ(ReceiveAll(7), (Bytes{0x00, 0x00, 0x00, 0, 0, 1, 2}));
  vorn_Shutdown();
  EXPECT_EQ(b.bytes(), BuildImage(ProtectedDisk()));
}

// A state is only loaded onto the disks it was taken with: another disk, a
// disk where the state had none, none where it had one, or the same bytes
// opened read-only, are each refused with the drive's code.
TEST(SaveStateRefusals, AnotherDiskInADriveIsRefusedWithThatDrivesCode) {
  TempImage a(WritableDisk()), b(ProtectedDisk());
  DiskSpec changed_spec = WritableDisk();
  changed_spec.track_list[2].sectors[8].data = Sector(0x01);
  TempImage changed(changed_spec), same_bytes(WritableDisk());
  InsertAndSpin(a.path(), 0);
  Bytes only_drive0 = SaveState();
  vorn_InsertDisk(b.path(), 1);
  Bytes both = SaveState();

  vorn_InsertDisk(changed.path(), 0);  // another disk in drive 0
  ExpectRefused(both, VORN_STATE_DRIVE0_OTHER_DISK);
  vorn_InsertDisk(same_bytes.path(), 0);  // the same bytes from another file: the same disk
  EXPECT_EQ(LoadState(both), VORN_STATE_LOADED);
  ExpectRefused(only_drive0, VORN_STATE_DRIVE1_OTHER_DISK);  // a disk where the state had none
  vorn_EjectDisk(1);
  ExpectRefused(both, VORN_STATE_DRIVE1_OTHER_DISK);  // none where it had one
  vorn_EjectDisk(0);
  ExpectRefused(only_drive0, VORN_STATE_DRIVE0_OTHER_DISK);
  chmod(a.path(), 0444);
  vorn_InsertDisk(a.path(), 0);
  if (geteuid() != 0) {  // root opens every file for writing
    ExpectRefused(only_drive0, VORN_STATE_DRIVE0_OTHER_DISK);
  }
  chmod(a.path(), 0644);
  vorn_InsertDisk(a.path(), 0);
  EXPECT_EQ(LoadState(only_drive0), VORN_STATE_LOADED);
  vorn_Shutdown();
  EXPECT_EQ(a.bytes(), BuildImage(WritableDisk()));
  EXPECT_EQ(changed.bytes(), BuildImage(changed_spec));
}

// ---- older versions -----------------------------------------------------------

// The fields that version 3 adds, at the end of a state.
constexpr size_t kVersion3Fields = 4 + 62;  // the search, the drive lines, two seek statuses; the time from the host

// The version-2 state of the same controller, as 1.1.0 wrote it: the state
// without the fields of version 3.
Bytes AsVersion2(const Bytes& state) {
  Bytes old(state.begin(), state.end() - kVersion3Fields);
  old[8] = 2;
  for (int k = 0; k < 4; ++k) old[12 + k] = static_cast<uint8_t>(old.size() >> (8 * k));
  return old;
}

// A version-2 state taken inside a sector's bytes loads, and reads back as
// the state of this version: the fields it lacks take the values the
// controller has there (no search under way, the drive of the read, the
// status of the one seek).
TEST(SaveStateVersions, AVersion2StateLoadsWithTheValuesItLacks) {
  Scene scene;
  Bytes now = SaveState();
  ASSERT_EQ(now[8], 3);
  Bytes old = AsVersion2(now);
  Receive(50);
  ASSERT_EQ(LoadState(old), VORN_STATE_LOADED);
  EXPECT_EQ(SaveState(), now);
  // A version-2 state cut short or with bytes past its fields is refused.
  Bytes longer = now;
  longer[8] = 2;
  ExpectRefused(longer, VORN_STATE_INCONSISTENT);
}

// 1.1.0 kept the status of the last seek only: a version-2 state with two
// seeks waiting reports the other drive's as plain SE, and both one by one.
TEST(SaveStateVersions, AVersion2StateWithTwoSeeksWaitingReportsBoth) {
  TempImage a(WritableDisk()), b(ProtectedDisk());
  InsertAndSpin(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  vorn_SetDiskModel(1);
  Send({kCmdSeek, 0x00, 2});
  Send({kCmdSeek, 0x01, 9});  // stops at the last track: IC 01
  Bytes old = AsVersion2(SaveState());
  vorn_Initialise();
  ASSERT_EQ(LoadState(old), VORN_STATE_LOADED);
  EXPECT_EQ(vorn_StatusPortRead(), 0x83);
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x20, 2}));
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x61, 2}));
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0xC1}));  // drive 1's new disk: the drive of the last seek
  EXPECT_EQ(SenseInterruptReply(), (Bytes{0x80}));
  EXPECT_EQ(vorn_StatusPortRead(), 0x80);
}


// The identity a state keeps of each disk is the file's size and its SHA-256
// (FIPS 180-4), worked out elsewhere for these bytes: sizes that end in a
// whole 64-byte block, in a last block with room for the length (55 bytes
// over), in one without (56 and 63 over), and in several blocks.
TEST(SaveStateDisks, TheIdentityOfADiskIsTheSizeAndSha256OfItsFile) {
  const struct {
    uint32_t size;
    const char* sha256;
  } cases[] = {
      {256, "abb86b688476d3442c6ec433411148e599dcd34e121af72173a9e550901ccf00"},
      {311, "cdac0996f9d590586715df8866db6b1510d3d6fe015d1e483d71c685cf8babea"},
      {312, "933dc21c19b4b0db6372ed74af1b22340b5bd9f5467ba62cff136085d61ffcac"},
      {319, "22444c0fe292a00d5930eaeb21ac7f6d69d8cbfec77a1e8b4db129dcb15b65da"},
      {1000, "533b698850849b7908b20a22658f639c0b2a476f1791f85f50188287c31a9aba"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes file(c.size);
    for (uint32_t i = 0; i < c.size; ++i) file[i] = static_cast<uint8_t>(i * 131 + 7);  // a standard image's bytes
    Bytes identity = {static_cast<uint8_t>(c.size), static_cast<uint8_t>(c.size >> 8), 0, 0};
    for (int i = 0; i < 32; ++i) identity.push_back(static_cast<uint8_t>(std::stoi(std::string(c.sha256 + 2 * i, 2), nullptr, 16)));
    TempImage image(file);
    vorn_InsertDisk(image.path(), 0);
    ASSERT_EQ(vorn_DiskInserted(0), 1u);
    Bytes state = SaveState();
    EXPECT_NE(std::search(state.begin(), state.end(), identity.begin(), identity.end()), state.end());
    vorn_EjectDisk(0);
  }
}

// The weak sector's turn of stored copies at place 0 of the table, and the
// drive records: a state that no controller can be in is refused. The turns
// follow the routines and the fields of the read commands; each takes 7
// bytes (Used, Drive, Cylinder, Head, Entry, NextCopy), then come DriveBusy,
// WrongCylinder, FormatIndex and drive 0's flags.
TEST(SaveStateRefusals, CopyTurnsAndDriveFlagsOfNoControllerAreRefused) {
  TempImage a(WritableDisk()), b(ProtectedDisk());
  InsertAndSpin(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  vorn_SetMotorState(0x08);
  vorn_SetDiskModel(1);
  WriteOneSector(0, 3, 2, Sector(0x44));  // drive 0 dirty
  Send(DataCommand(kCmdReadData, 0x01, 0, 0, 2, 1, 2));
  ASSERT_EQ(ReceiveAll().size(), 256u + 7);
  Bytes good = SaveState();
  uint32_t transfer = good[54] | good[55] << 8;
  size_t turns = 58 + transfer + 36, drive0 = 58 + transfer + 151;
  ASSERT_EQ(Bytes(good.begin() + static_cast<long>(turns), good.begin() + static_cast<long>(turns) + 14),
            (Bytes{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(Bytes(good.begin() + static_cast<long>(drive0), good.begin() + static_cast<long>(drive0) + 3), (Bytes{1, 1, 0}));

  std::vector<std::pair<std::string, Bytes>> cases;
  for (size_t field = 1; field < 7; ++field) {  // a free place with one of its fields set
    Bytes state = good;
    state[turns + 7 + field] = 1;
    cases.push_back({"free turn field " + std::to_string(field), state});
  }
  Bytes twice = good;  // two turns for one sector
  std::copy(good.begin() + static_cast<long>(turns), good.begin() + static_cast<long>(turns) + 7,
            twice.begin() + static_cast<long>(turns) + 7);
  cases.push_back({"two turns of one sector", twice});
  // Dirty, DiskChanged, SeekDone, Head and LoadedHead are 0 or 1. (Inserted,
  // WriteProtected and PerSectorLengths are checked against the disk the
  // drive holds, and refused as another disk.)
  for (size_t field : {1u, 4u, 8u, 6u, 10u}) {
    Bytes state = good;
    state[drive0 + field] = 2;
    cases.push_back({"drive 0 flag " + std::to_string(field), state});
  }
  for (const auto& [what, state] : cases) {
    SCOPED_TRACE(what);
    ExpectRefused(state, VORN_STATE_INCONSISTENT);
  }
  EXPECT_EQ(LoadState(good), VORN_STATE_LOADED);
  vorn_SetDiskModel(0);
}

// A changed track slot holds exactly what a load takes of it: bytes cut
// short of the end its sector list gives are refused, even where they are
// more than the disk's track size. Drive 1's changed slot is the last field
// of a state: the write of sector 1, whose ID says N 6 over 512 stored
// bytes, grows track 2 of the extended disk to 9984 bytes, past the 8448 of
// its largest block.
TEST(SaveStateRefusals, AChangedSlotCutShortOfItsSectorListIsRefused) {
  DiskSpec spec1 = ProtectedDisk();
  spec1.track_list[2].sectors[0].n = 6;
  spec1.track_list[2].sectors[0].data_length = 512;
  TempImage a(WritableDisk()), b(spec1);
  vorn_InsertDisk(a.path(), 0);
  vorn_InsertDisk(b.path(), 1);
  vorn_SetMotorState(0x08);
  vorn_SetDiskModel(1);
  SeekAndSense(1, 2);
  ASSERT_EQ(WriteToEnd(DataCommand(kCmdWriteData, 0x01, 2, 0, 1, 6, 1), Bytes(8192, 0x3A)).result,
            (Bytes{0x41, 0x80, 0x00, 2, 0, 1, 6}));
  // The track buffer then holds track 0, so that only the slot's own check can refuse it.
  SeekAndSense(1, 0);
  Send(DataCommand(kCmdReadData, 0x01, 0, 0, 1, 2, 1));
  ASSERT_EQ(ReceiveAll().size(), 512u + 7);
  Bytes good = SaveState();
  // The fields of version 3 follow the slot, at the very end of the state.
  const Bytes tail(good.end() - kVersion3Fields, good.end());
  const Bytes body(good.begin(), good.end() - kVersion3Fields);
  constexpr uint32_t kGrown = 0x100 + 8192 + 3 * 512;
  size_t count_at = body.size() - 4 - kGrown;
  ASSERT_EQ(body[count_at] | body[count_at + 1] << 8 | body[count_at + 2] << 16, static_cast<int>(kGrown));
  // The slot's bytes cut to `cut`, its count saying so, the state's size too.
  auto cut_to = [&](uint32_t cut) {
    Bytes state(body.begin(), body.end() - (kGrown - cut));
    state.insert(state.end(), tail.begin(), tail.end());
    for (int k = 0; k < 4; ++k) {
      state[count_at + k] = static_cast<uint8_t>(cut >> (8 * k));
      state[12 + k] = static_cast<uint8_t>(state.size() >> (8 * k));
    }
    return state;
  };
  for (uint32_t cut : {kGrown - 1, 9000u, 8449u}) {
    SCOPED_TRACE(cut);
    ExpectRefused(cut_to(cut), VORN_STATE_INCONSISTENT);
  }
  // Cut within a list of 255 entries: what a load takes of such a block is
  // decided by the bytes given, and none past them is looked at.
  Bytes long_list = cut_to(0x100);
  long_list[count_at + 4 + 0x15] = 255;
  ExpectRefused(long_list, VORN_STATE_INCONSISTENT);
  // The bytes after the list are no part of the track: an entry there does
  // not lengthen the slot.
  Bytes after_list = good;
  after_list[count_at + 4 + 0x18 + 4 * 8 + 6] = 0x40;
  EXPECT_EQ(LoadState(after_list), VORN_STATE_LOADED);
  EXPECT_EQ(LoadState(good), VORN_STATE_LOADED);
  vorn_SetDiskModel(0);
}

// A valid state with any one byte changed is refused without a change, or
// loaded into a controller that later calls cannot crash: they stay inside
// the buffers and end (AddressSanitizer watches this in the sanitizer build).
TEST(SaveStateRefusals, ChangingAnyByteOfAStateNeverLeavesABrokenController) {
  Scene scene;
  Bytes good = SaveState();
  size_t loaded = 0, refused = 0;
  for (size_t at = 16; at < good.size(); at += at < 700 ? 1 : 61) {
    for (uint8_t value : {uint8_t(good[at] + 1), uint8_t(good[at] ^ 0x80), uint8_t(0xFF), uint8_t(0x00)}) {
      if (value == good[at]) continue;
      Bytes state = good;
      state[at] = value;
      ASSERT_EQ(LoadState(good), VORN_STATE_LOADED);
      Bytes before = SaveState();
      uint32_t code = LoadState(state);
      if (code != VORN_STATE_LOADED) {
        ++refused;
        ASSERT_EQ(SaveState(), before) << "refused at byte " << at;
        continue;
      }
      ++loaded;
      // Every kind of access, a bounded number of times.
      for (int k = 0; k < 3; ++k) {
        ReceiveAll(9000);
        for (int i = 0; i < 70; ++i) vorn_StatusPortRead();
        Send({kCmdSenseInterrupt, kCmdReadId, 0x00});
        ReceiveAll(20);
        Send(DataCommand(kCmdReadData, static_cast<uint8_t>(k), 0, 0, 1, 2, 2));
        ReceiveAll(9000);
        for (int i = 0; i < 600 && vorn_StatusPortRead() == kMsrWriteData; ++i) vorn_DataPortWrite(0x5C);
      }
    }
  }
  EXPECT_GT(loaded, 0u);
  EXPECT_GT(refused, 0u);
  ASSERT_EQ(LoadState(good), VORN_STATE_LOADED);
}

// Loading leaves the host's activity routine alone, and a load before the
// first reset gives the inert controller back.
int activity_calls = 0;
void VORN_CALL CountActivity() { ++activity_calls; }

TEST(SaveState, TheActivityRoutineIsTheHostsAndAnInertControllerStaysInert) {
  Bytes inert = SaveState();
  TempImage image(WritableDisk());
  InsertAndSpin(image.path(), 0);
  vorn_SetActiveCallback(CountActivity);
  vorn_EjectDisk(0);
  Bytes empty = SaveState();
  ASSERT_EQ(LoadState(inert), VORN_STATE_LOADED);
  EXPECT_EQ(vorn_StatusPortRead(), 0x00);
  vorn_DataPortWrite(kCmdVersion);
  EXPECT_EQ(vorn_StatusPortRead(), 0x00);
  ASSERT_EQ(LoadState(empty), VORN_STATE_LOADED);
  Send({kCmdReadId, 0x00});
  EXPECT_EQ(activity_calls, 1);
  vorn_SetActiveCallback(nullptr);
}

}  // namespace
}  // namespace vorn_test
