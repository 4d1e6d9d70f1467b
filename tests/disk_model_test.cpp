// The two disk models side by side: one table of host sessions, each run under
// the classic and under the real-disk model. Where the models differ a row
// gives what each one hands out; every other row must come out the same under
// both (multi-sector reads, READ TRACK, writes, the result tables).
#include <memory>
#include <algorithm>
#include <string>
#include <tuple>

#include "fixture/track_layout.h"
#include "host.h"
#include "spine_host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Transcript = std::vector<Bytes>;  // what the host received, command by command

constexpr uint32_t kClassic = 0, kReal = 1;
// The real-disk model driven by a timed host (host.h): the rows of the
// real-disk model that do not count status reads, with its answers.
constexpr uint32_t kRealTimed = 2;

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A command and every byte the controller offers after it (data, result).
Bytes Exchange(const Bytes& command) {
  Send(command);
  return ReceiveAll();
}

Bytes ReadData(uint8_t r, uint8_t eot, uint8_t n = 2, uint8_t code = kCmdReadData) {
  return Exchange(DataCommand(code, 0x00, 0, 0, r, n, eot));
}

// WRITE DATA (or WRITE DELETED DATA) of sector r with `bytes`; the result.
Bytes WriteData(uint8_t r, const Bytes& bytes, uint8_t code = kCmdWriteData) {
  Send(DataCommand(code, 0x00, 0, 0, r, 2, r));
  for (size_t i = 0; i < bytes.size() && AwaitStatus() == kMsrWriteData; ++i) vorn_DataPortWrite(bytes[i]);
  return ReceiveAll();
}

// The sector's stored bytes from `from` on.
Bytes Stored(const SectorSpec& s, uint32_t length, uint32_t from = 0) {
  Bytes all = SectorBytes(s, from + length);
  return Bytes(all.begin() + from, all.end());
}

// A weak copy in the classic model: the bytes with the last one replaced.
Bytes WithLast(Bytes bytes, uint8_t value) {
  bytes.back() = value;
  return bytes;
}

Bytes GeneratedTail(uint8_t weak) {
  Bytes out(2048);
  for (uint32_t i = 0; i < 2048; ++i) out[i] = static_cast<uint8_t>(weak + 3 * i);
  return out;
}

Bytes Result(uint8_t st0, uint8_t st1, uint8_t st2, uint8_t r, uint8_t n = 2) { return {st0, st1, st2, 0, 0, r, n}; }
Bytes EndOfCylinder(uint8_t r, uint8_t n = 2) { return Result(0x40, 0x80, 0x00, r, n); }
Bytes ErrorBits(uint8_t r, uint8_t n = 2) { return Result(0x00, 0xA0, 0x20, r, n); }  // DE and DD stored
// A read that meets DE and DD: classic ends with IC 00 and EN, a real chip
// with IC 01 and no EN.
Bytes DataErrorEnd(uint32_t model, uint8_t r, uint8_t n = 2) {
  return model == kReal ? Result(0x40, 0x20, 0x20, r, n) : ErrorBits(r, n);
}

// What READ ID reports for an entry without stored bits.
Bytes IdOf(const SectorSpec& s) { return {0x00, 0x00, 0x00, s.c, s.h, s.r, s.n}; }

void Insert(const DiskSpec& disk, std::unique_ptr<TempImage>& keep) {
  keep = std::make_unique<TempImage>(disk);
  InsertAndSpin(keep->path(), 0);
}

// ---- the fixtures -------------------------------------------------------------

TrackSpec Nine() { return PlainTrack(0, 0, 9, 2); }

// Sector 3 of nine carries the deleted data mark.
TrackSpec NineWithDeletedThree() {
  TrackSpec t = Nine();
  t.sectors[2].st2 = 0x40;
  return t;
}

// Sector 2 stored with its gap bytes: 558 bytes for N 2.
TrackSpec GapBytesTrack() {
  TrackSpec t = Nine();
  t.sectors[1].data_length = 558;
  return t;
}

// Sectors 1 and 3 each store three copies that differ at 0x100-0x1FF.
TrackSpec ThreeCopyTrack() {
  TrackSpec t = Nine();
  t.sectors[0] = StoredWeakCopies(0, 0, 1, 2, 3);
  t.sectors[2] = StoredWeakCopies(0, 0, 3, 2, 3);
  return t;
}

// An 8 KB sector (DE, DD, N 6) with `stored` bytes in the image, and a plain one.
TrackSpec EightKTrack(uint16_t stored) {
  TrackSpec t;
  t.n = 6;
  t.sectors = {MakeSector(0, 0, 1, 6, 0x20, 0x20), MakeSector(0, 0, 2, 2)};
  t.sectors[0].data_length = stored;
  t.sectors[1].data_length = 512;
  return t;
}

// ---- the table ------------------------------------------------------------------

struct Row {
  const char* name;
  Transcript (*session)();                 // on a fresh library, the model already chosen
  Transcript (*expected)(uint32_t model);  // what the host must receive under the model
  bool differs;                            // the models hand out different bytes
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::unique_ptr<TempImage> image;

// ---- rows where the models differ

// A sector stored with gap bytes: classic hands out all 558, a real drive 512.
Transcript GapBytesSession() {
  Insert(DiskOfTracks({GapBytesTrack()}, true), image);
  return {ReadData(2, 2), ReadData(3, 3)};
}
Transcript GapBytesExpected(uint32_t model) {
  TrackSpec t = GapBytesTrack();
  uint32_t length = model == kReal ? 512 : 558;
  return {Cat(Stored(t.sectors[1], length), EndOfCylinder(2)), Cat(Stored(t.sectors[2], 512), EndOfCylinder(3))};
}

// A sector that stores a data error once, with gap bytes: classic takes it for
// weak and changes one byte of all 558; a real drive hands out 512 of them as
// stored, the same at every read.
TrackSpec WeakGapBytesTrack() {
  TrackSpec t = Nine();
  t.sectors[0] = MakeSector(0, 0, 1, 2, 0x20, 0x20);
  t.sectors[0].data_length = 558;
  return t;
}
Transcript WeakGapBytesSession() {
  Insert(DiskOfTracks({WeakGapBytesTrack()}, true), image);
  return {ReadData(1, 1), ReadData(1, 1)};
}
Transcript WeakGapBytesExpected(uint32_t model) {
  const SectorSpec s = WeakGapBytesTrack().sectors[0];
  if (model == kReal) return {Cat(Stored(s, 512), DataErrorEnd(model, 1)), Cat(Stored(s, 512), DataErrorEnd(model, 1))};
  return {Cat(WithLast(Stored(s, 558), 0x03), DataErrorEnd(model, 1)),
          Cat(WithLast(Stored(s, 558), 0x06), DataErrorEnd(model, 1))};
}

// Two 3-copy weak sectors read in turn, a plain sector between: each hands out
// its copies in order. Classic hands out all three copies with the last byte
// changed.
Transcript StoredCopiesSession() {
  Insert(DiskOfTracks({ThreeCopyTrack()}, true), image);
  Transcript got;
  for (uint8_t r : {1, 3, 2, 1, 1, 3, 1, 3}) got.push_back(ReadData(r, r));
  return got;
}
Transcript StoredCopiesExpected(uint32_t model) {
  TrackSpec t = ThreeCopyTrack();
  Transcript out;
  uint32_t next[10] = {};
  uint8_t weak = 0;
  for (uint8_t r : {1, 3, 2, 1, 1, 3, 1, 3}) {
    const SectorSpec& s = t.sectors[r - 1];
    if (r == 2) {
      out.push_back(Cat(Stored(s, 512), EndOfCylinder(2)));
    } else if (model == kReal) {
      out.push_back(Cat(Stored(s, 512, 512 * next[r]), DataErrorEnd(model, r)));
      next[r] = (next[r] + 1) % 3;
    } else {
      weak = static_cast<uint8_t>(weak + 3);
      out.push_back(Cat(WithLast(Stored(s, 1536), weak), ErrorBits(r)));
    }
  }
  return out;
}

// An 8 KB sector whose image stores all 8192 bytes.
Transcript EightKWholeSession() {
  Insert(DiskOfTracks({EightKTrack(8192)}, true), image);
  return {ReadData(1, 1, 6), ReadData(1, 1, 6)};
}
Transcript EightKWholeExpected(uint32_t model) {
  const SectorSpec s = EightKTrack(8192).sectors[0];
  Bytes bytes = model == kReal ? Stored(s, 8192) : Cat(Stored(s, 6144), GeneratedTail(0x00));
  return {Cat(bytes, DataErrorEnd(model, 1, 6)), Cat(bytes, DataErrorEnd(model, 1, 6))};
}

// Twelve entries, SEEK and SENSE INTERRUPT STATUS, then 16 READ IDs: classic
// reports entry 1 nine times, a real drive steps through every sector.
TrackSpec Twelve() { return PlainTrack(0, 0, 12, 2, 0x41); }
Transcript ReadIdAfterSeekSession() {
  Insert(DiskOfTracks({Twelve()}), image);
  Transcript got{SeekAndSense(0, 0)};
  for (int k = 0; k < 16; ++k) got.push_back(ReadId(0x00));
  return got;
}
Transcript ReadIdAfterSeekExpected(uint32_t model) {
  TrackSpec t = Twelve();
  Transcript out{{0x20, 0x00}};
  const std::vector<int> classic = {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<int> real = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4};
  for (int entry : model == kReal ? real : classic) out.push_back(IdOf(t.sectors[entry]));
  return out;
}

// No Data leaves a real head at the index: the next READ ID reports entry 0,
// and the next read meets entry 0 before entry 5, which carries the same ID.
TrackSpec DuplicateOne() {
  TrackSpec t = Nine();
  t.sectors[5] = MakeSector(0, 0, 1, 2);
  t.sectors[5].data.assign(512, 0x66);
  return t;
}
Transcript NoDataSession() {
  Insert(DiskOfTracks({DuplicateOne()}), image);
  return {ReadData(0x77, 0x77), ReadId(0x00), ReadData(0x77, 0x77), ReadData(1, 1)};
}
Transcript NoDataExpected(uint32_t model) {
  TrackSpec t = DuplicateOne();
  // A real chip reports the ID it looked for, classic R 1.
  Bytes no_data = Result(0x40, 0x04, 0x00, model == kReal ? 0x77 : 1, 2);
  int first = model == kReal ? 0 : 5;
  return {no_data, IdOf(t.sectors[model == kReal ? 0 : 1]), no_data,
          Cat(Stored(t.sectors[first], 512), EndOfCylinder(1))};
}

// SK and the deleted mark, one sector: classic finds no other entry (No Data),
// a real drive skips it and ends at EOT with CM.
Transcript SkipSingleSession() {
  Insert(DiskOfTracks({NineWithDeletedThree()}), image);
  return {ReadData(3, 3, 2, kCmdReadData | kSkipFlag), ReadId(0x00)};
}
Transcript SkipSingleExpected(uint32_t model) {
  TrackSpec t = NineWithDeletedThree();
  if (model == kReal) return {Result(0x40, 0x80, 0x40, 3), IdOf(t.sectors[3])};
  return {Result(0x40, 0x04, 0x00, 1), IdOf(t.sectors[1])};
}

// SK over sector 3 of R 1 to 5: classic stops at No Data, a real drive reads
// on with sector 4 and reports CM.
Transcript SkipMultiSession() {
  Insert(DiskOfTracks({NineWithDeletedThree()}), image);
  return {ReadData(1, 5, 2, kCmdReadData | kSkipFlag)};
}
Transcript SkipMultiExpected(uint32_t model) {
  TrackSpec t = NineWithDeletedThree();
  Bytes out = Cat(Stored(t.sectors[0], 512), Stored(t.sectors[1], 512));
  if (model == kClassic) return {Cat(out, Result(0x40, 0x04, 0x00, 1))};
  out = Cat(Cat(out, Stored(t.sectors[3], 512)), Stored(t.sectors[4], 512));
  return {Cat(out, Result(0x40, 0x80, 0x40, 5))};
}

// A second entry with the ID of the skipped sector and a normal mark, further
// down the list: classic takes it instead, a real drive goes on with R + 1.
TrackSpec DeletedThreeAndANormalThree() {
  TrackSpec t = NineWithDeletedThree();
  t.sectors[6] = MakeSector(0, 0, 3, 2);
  t.sectors[6].data.assign(512, 0x33);
  return t;
}
Transcript SkipDuplicateSession() {
  Insert(DiskOfTracks({DeletedThreeAndANormalThree()}), image);
  return {ReadData(2, 4, 2, kCmdReadData | kSkipFlag)};
}
Transcript SkipDuplicateExpected(uint32_t model) {
  TrackSpec t = DeletedThreeAndANormalThree();
  Bytes out = Stored(t.sectors[1], 512);
  if (model == kClassic) out = Cat(out, Stored(t.sectors[6], 512));
  out = Cat(out, Stored(t.sectors[3], 512));
  return {Cat(out, Result(0x40, 0x80, model == kReal ? 0x40 : 0x00, 4))};
}

// READ DELETED DATA with SK over a sector with the normal mark: the same rule.
Transcript SkipNormalSession() {
  TrackSpec t = Nine();
  for (auto& s : t.sectors) s.st2 = 0x40;
  t.sectors[1].st2 = 0x00;
  Insert(DiskOfTracks({t}), image);
  return {ReadData(1, 3, 2, kCmdReadDeleted | kSkipFlag)};
}
Transcript SkipNormalExpected(uint32_t model) {
  TrackSpec t = Nine();
  Bytes out = Stored(t.sectors[0], 512);
  if (model == kClassic) return {Cat(out, Result(0x40, 0x04, 0x00, 1))};
  return {Cat(Cat(out, Stored(t.sectors[2], 512)), Result(0x40, 0x80, 0x40, 3))};
}

// ---- rows where they agree

Transcript MultiSectorSession() {
  Insert(DiskOfTracks({Nine()}), image);
  return {ReadData(1, 3), ReadData(8, 9), ReadId(0x00)};
}
Transcript MultiSectorExpected(uint32_t) {
  TrackSpec t = Nine();
  return {Cat(Cat(Cat(Stored(t.sectors[0], 512), Stored(t.sectors[1], 512)), Stored(t.sectors[2], 512)),
              EndOfCylinder(3)),
          Cat(Cat(Stored(t.sectors[7], 512), Stored(t.sectors[8], 512)), EndOfCylinder(9)), IdOf(t.sectors[0])};
}

// Extended sectors whose stored length is their size, and one shorter: the
// cap takes nothing away. Classic hands out the shorter one's 300 bytes; a
// real drive reads on over its CRC, gap 3 and the next sector's fields.
TrackSpec ExtendedLengths() {
  TrackSpec t = Nine();
  t.sectors[3].data_length = 300;
  return t;
}
Transcript ExtendedLengthsSession() {
  Insert(DiskOfTracks({ExtendedLengths()}, true), image);
  return {ReadData(2, 3), ReadData(4, 4), ReadData(5, 5)};
}
Transcript ExtendedLengthsExpected(uint32_t model) {
  TrackSpec t = ExtendedLengths();
  Bytes four = Stored(t.sectors[3], 300);
  if (model == kReal) {
    four = Join({four, DataCrc(four), Gap(0x4E), IdField(0, 0, 5, 2), Gap(22), DataMarkField(), Stored(t.sectors[4], 512)});
    four.resize(512);
  }
  return {Cat(Cat(Stored(t.sectors[1], 512), Stored(t.sectors[2], 512)), EndOfCylinder(3)),
          Cat(four, EndOfCylinder(4)), Cat(Stored(t.sectors[4], 512), EndOfCylinder(5))};
}

Transcript ReadTrackSession() {
  TrackSpec t = Nine();
  t.sectors[4].st1 = 0x20;
  Insert(DiskOfTracks({t}), image);
  return {Exchange(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 0)), ReadId(0x00)};
}
Transcript ReadTrackExpected(uint32_t) {
  TrackSpec t = Nine();
  Bytes out;
  for (const auto& s : t.sectors) out = Cat(out, Stored(s, 512));
  return {Cat(out, EndOfCylinder(9)), IdOf(t.sectors[0])};
}

Transcript WriteSession() {
  Insert(DiskOfTracks({Nine()}), image);
  return {WriteData(5, Bytes(512, 0x5A)), ReadData(5, 5), WriteData(7, Bytes(512, 0xA5), kCmdWriteDeleted),
          ReadData(7, 7)};
}
Transcript WriteExpected(uint32_t model) {
  // A chip without TC ends a write at EOT as it ends a read: IC 01 and EN.
  auto written = [model](uint8_t r) { return model == kReal ? EndOfCylinder(r) : Result(0x00, 0x00, 0x00, r); };
  return {written(5), Cat(Bytes(512, 0x5A), EndOfCylinder(5)), written(7),
          Cat(Bytes(512, 0xA5), Result(0x40, 0x80, 0x40, 7))};
}

// Extended images are write-protected under the classic model and take
// writes under the real-disk one.
Transcript WriteProtectedSession() {
  Insert(DiskOfTracks({Nine()}, true), image);
  return {WriteData(1, Bytes(512, 0x5A)), ReadData(1, 1)};
}
Transcript WriteProtectedExpected(uint32_t model) {
  if (model == kReal) return {EndOfCylinder(1), Cat(Bytes(512, 0x5A), EndOfCylinder(1))};
  return {{0x40, 0x02, 0x00, 0, 0, 1, 2}, Cat(Stored(Nine().sectors[0], 512), EndOfCylinder(1))};
}

// Stored error bits end a single-sector read; the deleted mark without SK.
Transcript ResultsSession() {
  TrackSpec t = NineWithDeletedThree();
  t.sectors[0].st1 = 0x20;
  t.sectors[1].st2 = 0x21;
  Insert(DiskOfTracks({t}), image);
  return {ReadData(1, 1), ReadData(2, 2), ReadData(3, 3), ReadData(2, 4)};
}
Transcript ResultsExpected(uint32_t) {
  TrackSpec t = Nine();
  return {Cat(Stored(t.sectors[0], 512), Result(0x00, 0xA0, 0x00, 1)),
          Cat(Stored(t.sectors[1], 512), Result(0x00, 0x80, 0x21, 2)),
          Cat(Stored(t.sectors[2], 512), Result(0x40, 0x80, 0x40, 3)),
          Cat(Cat(Stored(t.sectors[1], 512), Stored(t.sectors[2], 512)), Result(0x40, 0x80, 0x40, 3))};
}

// A data error stored once: the classic one-byte change; a real drive reads
// the same stored bytes every time. The result is the one of a data error in
// each.
TrackSpec OneCopyWeak() {
  TrackSpec t = Nine();
  t.sectors[0] = MakeSector(0, 0, 1, 2, 0x20, 0x20);
  t.sectors[0].data_length = 512;
  return t;
}
Transcript OneCopyWeakSession() {
  Insert(DiskOfTracks({OneCopyWeak()}, true), image);
  return {ReadData(1, 1), ReadData(1, 1)};
}
Transcript OneCopyWeakExpected(uint32_t model) {
  TrackSpec t = OneCopyWeak();
  if (model == kReal)
    return {Cat(Stored(t.sectors[0], 512), DataErrorEnd(model, 1)), Cat(Stored(t.sectors[0], 512), DataErrorEnd(model, 1))};
  return {Cat(WithLast(Stored(t.sectors[0], 512), 0x03), DataErrorEnd(model, 1)),
          Cat(WithLast(Stored(t.sectors[0], 512), 0x06), DataErrorEnd(model, 1))};
}

// An 8 KB sector that stores 6144 bytes: classic adds the generated tail. On
// a real drive the read goes on along the track: the fields, even with the
// shortest gaps (4 bytes), take more than a revolution, so the revolution is
// the whole stream, and after the index it starts again, in the data phase
// (the image shows no other). The result is the one of a data error in each.
Transcript EightKShortSession() {
  Insert(DiskOfTracks({EightKTrack(6144)}, true), image);
  return {ReadData(1, 1, 6)};
}
Transcript EightKShortExpected(uint32_t model) {
  TrackSpec t = EightKTrack(6144);
  const SectorSpec s = t.sectors[0];
  if (model == kReal) {
    Bytes stored = Stored(s, 6144), two = Stored(t.sectors[1], 512);
    Bytes read = Join({stored, DataCrc(stored, false, true), Gap(4), IdField(0, 0, 2, 2), Gap(22), DataField(two), Gap(4),
                       Gap(4), IndexField(), Gap(4), IdField(0, 0, 1, 6), Gap(22), DataMarkField(), stored});
    read.resize(8192);
    return {Cat(read, DataErrorEnd(model, 1, 6))};
  }
  return {Cat(Cat(Stored(s, 6144), GeneratedTail(0x00)), DataErrorEnd(model, 1, 6))};
}

// One byte short of 8 KB stored: not the whole sector, so classic gives the
// generated tail after the 6144 stored bytes; a real drive gives the 8191
// stored bytes and then the first byte of the data field's CRC.
Transcript EightKOneShortSession() {
  Insert(DiskOfTracks({EightKTrack(8191)}, true), image);
  return {ReadData(1, 1, 6)};
}
Transcript EightKOneShortExpected(uint32_t model) {
  const SectorSpec s = EightKTrack(8191).sectors[0];
  if (model == kReal) {
    Bytes stored = Stored(s, 8191);
    Bytes read = Cat(stored, DataCrc(stored, false, true));
    read.resize(8192);
    return {Cat(read, DataErrorEnd(model, 1, 6))};
  }
  return {Cat(Cat(Stored(s, 6144), GeneratedTail(0x00)), DataErrorEnd(model, 1, 6))};
}

// READ IDs without a sensed seek; a not-ready read; a track without "Track-Info".
Transcript OtherPathsSession() {
  DiskSpec disk = DiskOfTracks({Nine(), Nine()}, true);
  disk.track_list[1].absent = true;
  Insert(disk, image);
  Transcript got{ReadId(0x00), ReadId(0x00), ReadId(0x00)};
  SeekOnly(0, 1);
  got.push_back(ReadData(1, 1));
  got.push_back(ReadId(0x00));
  vorn_EjectDisk(0);
  vorn_SetMotorState(0x08);
  got.push_back(ReadData(1, 1));
  return got;
}
Transcript OtherPathsExpected(uint32_t) {
  TrackSpec t = Nine();
  return {IdOf(t.sectors[1]), IdOf(t.sectors[2]), IdOf(t.sectors[3]),
          {0x40, 0x01, 0x10, 1, 0, 1, 2},
          {0x40, 0x01, 0x00, 1, 0, 0, 0},
          {0x48, 0x00, 0x00, 0, 0, 1, 2}};
}

const Row kRows[] = {
    {"GapBytesCappedAtN", GapBytesSession, GapBytesExpected, true},
    {"StoredWeakCopiesInTurn", StoredCopiesSession, StoredCopiesExpected, true},
    {"WeakWithGapBytes", WeakGapBytesSession, WeakGapBytesExpected, true},
    {"EightKStoredWhole", EightKWholeSession, EightKWholeExpected, true},
    {"ReadIdAfterSensedSeek", ReadIdAfterSeekSession, ReadIdAfterSeekExpected, true},
    {"NoDataLeavesTheHeadAtTheIndex", NoDataSession, NoDataExpected, true},
    {"SkipSingleSector", SkipSingleSession, SkipSingleExpected, true},
    {"SkipInAMultiSectorRead", SkipMultiSession, SkipMultiExpected, true},
    {"SkipGoesOnWithRPlusOne", SkipDuplicateSession, SkipDuplicateExpected, true},
    {"SkipNormalMarkInReadDeleted", SkipNormalSession, SkipNormalExpected, true},
    {"MultiSectorRead", MultiSectorSession, MultiSectorExpected, false},
    {"ExtendedLengthsUpToTheSize", ExtendedLengthsSession, ExtendedLengthsExpected, true},
    {"ReadTrack", ReadTrackSession, ReadTrackExpected, false},
    {"WriteAndReadBack", WriteSession, WriteExpected, true},
    {"ExtendedWritableUnderRealOnly", WriteProtectedSession, WriteProtectedExpected, true},
    {"ErrorBitsAndDeletedMark", ResultsSession, ResultsExpected, false},
    {"OneStoredCopyOfADataError", OneCopyWeakSession, OneCopyWeakExpected, true},
    {"EightKStoredAs6144", EightKShortSession, EightKShortExpected, true},
    {"EightKStoredOneShort", EightKOneShortSession, EightKOneShortExpected, true},   // the results differ
    {"ReadIdNotReadyAndNoTrackInfo", OtherPathsSession, OtherPathsExpected, false},
};

class DiskModels : public ::testing::TestWithParam<std::tuple<Row, uint32_t>> {};

TEST_P(DiskModels, HandOutWhatTheirRulesSay) {
  const auto& [row, model] = GetParam();
  // The expectations themselves differ exactly on the rows that say so.
  ASSERT_EQ(row.expected(kClassic) != row.expected(kReal), row.differs);
  vorn_SetDiskModel(model == kClassic ? 0 : 1);
  if (model == kRealTimed) BeginTimedHost();
  Transcript got = row.session();
  Transcript want = row.expected(model == kRealTimed ? kReal : model);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k], want[k]) << "command " << k + 1;
  image.reset();
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<Row, uint32_t>>& info) {
  uint32_t model = std::get<1>(info.param);
  return std::string(std::get<0>(info.param).name) +
         (model == kRealTimed ? "_RealTimed" : model == kReal ? "_Real" : "_Classic");
}

INSTANTIATE_TEST_SUITE_P(Table, DiskModels, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(kClassic, kReal)),
                         RowName);

// ---- what real loaders check on the chip: one row per rule, one per repair

// `n` status reads, and the MSR values they return.
Bytes Statuses(int n) {
  Bytes out;
  for (int k = 0; k < n; ++k) out.push_back(vorn_StatusPortRead());
  return out;
}

// The track's sectors from `first` (0-based) on, one after the other.
Bytes SectorsFrom(const TrackSpec& t, size_t first) {
  Bytes out;
  for (size_t k = first; k < t.sectors.size(); ++k) out = Cat(out, Stored(t.sectors[k], 512));
  return out;
}

// A loader reads 519 bytes of a READ TRACK (sector 1 and 7 bytes of sector 2)
// and then polls the MSR until the execution phase ends. Classic: the next
// sector follows with MSR D0. A real chip ends the read: the result at once,
// IC 01 and OR, with the ID of the sector being transferred.
Transcript OverrunSession() {
  Insert(DiskOfTracks({Nine()}), image);
  Send(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 0));
  Bytes first = Receive(519);
  return {first, Statuses(65), ReceiveAll()};
}
Transcript OverrunExpected(uint32_t model) {
  TrackSpec t = Nine();
  Bytes first = Cat(Stored(t.sectors[0], 512), Stored(t.sectors[1], 7));
  Bytes polled = Cat(Bytes(64, kMsrReadData), {kMsrReply});
  if (model == kReal) return {first, polled, Result(0x40, 0x10, 0x00, 2)};
  return {first, polled, Cat(SectorsFrom(t, 2), EndOfCylinder(9))};
}

// A loader issues READ DATA and polls without taking a byte. Classic: no byte
// taken, no countdown, the sector waits. A real chip overruns the first byte
// like any other.
Transcript FirstByteOverrunsSession() {
  Insert(DiskOfTracks({Nine()}), image);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 4, 2, 4));
  Bytes polled = Statuses(65);
  return {polled, Statuses(1), ReceiveAll()};
}
Transcript FirstByteOverrunsExpected(uint32_t model) {
  TrackSpec t = Nine();
  // Real: the search's CB alone first, then the byte is offered for 64 polls.
  if (model == kReal) return {Cat({0x10}, Bytes(64, kMsrReadData)), {kMsrReply}, Result(0x40, 0x10, 0x00, 4)};
  return {Bytes(65, kMsrReadData), {kMsrReadData}, Cat(Stored(t.sectors[3], 512), EndOfCylinder(4))};
}

// RECALIBRATE of drive 0 and SEEK of drive 1: on a real chip each drive's bit
// shows until SENSE INTERRUPT STATUS reports its seek, and other commands are
// taken meanwhile (READ ID, its result with the bits). Two senses report
// both seeks, drive 0's first, each ending its drive's bit; the classic
// model reports the last seek only, then nothing (0x81, drive 1's bit). A
// reset forgets the seeks.
Transcript DriveBusySession() {
  Insert(DiskOfTracks({Nine()}), image);
  Transcript got;
  Send({kCmdRecalibrate, 0x00});
  got.push_back(Statuses(1));
  Send({kCmdSeek, 0x01, 1});  // drive 1, empty: stops at cylinder 255
  got.push_back(Statuses(1));
  Send({kCmdReadId, 0x00});
  got.push_back(Statuses(1));
  got.back() = Cat(got.back(), Receive(7));
  got.push_back(Exchange({kCmdSenseInterrupt}));
  got.push_back(Exchange({kCmdSenseInterrupt}));
  got.push_back(Statuses(1));
  Send({kCmdRecalibrate, 0x00});
  got.push_back(Exchange({kCmdSenseInterrupt}));
  got.push_back(Statuses(1));
  Send({kCmdRecalibrate, 0x01});  // a reset forgets the seek
  got.push_back(Statuses(1));
  vorn_Initialise();
  got.push_back(Statuses(1));
  return got;
}
Transcript DriveBusyExpected(uint32_t model) {
  uint8_t d0 = model == kReal ? 0x01 : 0x00, d1 = model == kReal ? 0x02 : 0x00;
  Bytes id = IdOf(Nine().sectors[1]);
  return {{static_cast<uint8_t>(kMsrCommand | d0)},
          {static_cast<uint8_t>(kMsrCommand | d0 | d1)},
          Cat({static_cast<uint8_t>((model == kReal ? 0x10 : kMsrReply) | d0 | d1)}, id),  // real: the search
          model == kReal ? Bytes{0x20, 0x00} : Bytes{0x61, 0xFF},  // real: drive 0's seek first
          model == kReal ? Bytes{0x61, 0xFF} : Bytes{0x81},        // then drive 1's; classic: nothing
          {kMsrCommand},
          {0x20, 0x00},
          {kMsrCommand},
          {static_cast<uint8_t>(kMsrCommand | d1)},
          {kMsrCommand}};
}

// Sector 2 stores a data error once, sector 5 three copies. Classic: a
// multi-sector read drops the error and reads on, a single-sector one ends
// with IC 00 and EN. A real chip ends either read after the sector with IC
// 01, DE and DD, and no EN, and hands out the sector stored once as stored.
TrackSpec DataErrorTrack() {
  TrackSpec t = Nine();
  t.sectors[1] = MakeSector(0, 0, 2, 2, 0x20, 0x20);
  t.sectors[4] = StoredWeakCopies(0, 0, 5, 2, 3);
  return t;
}
Transcript DataErrorSession() {
  Insert(DiskOfTracks({DataErrorTrack()}, true), image);
  return {ReadData(1, 3), ReadData(5, 5), ReadData(5, 5)};
}
Transcript DataErrorExpected(uint32_t model) {
  TrackSpec t = DataErrorTrack();
  Bytes upto_two = Cat(Stored(t.sectors[0], 512), WithLast(Stored(t.sectors[1], 512), 0x03));
  if (model == kReal)
    return {Cat(Cat(Stored(t.sectors[0], 512), Stored(t.sectors[1], 512)), Result(0x40, 0x20, 0x20, 2)), Cat(Stored(t.sectors[4], 512), Result(0x40, 0x20, 0x20, 5)),
            Cat(Stored(t.sectors[4], 512, 512), Result(0x40, 0x20, 0x20, 5))};
  return {Cat(Cat(upto_two, Stored(t.sectors[2], 512)), EndOfCylinder(3)),
          Cat(WithLast(Stored(t.sectors[4], 1536), 0x06), ErrorBits(5)),
          Cat(WithLast(Stored(t.sectors[4], 1536), 0x09), ErrorBits(5))};
}

// SK passes over the other data mark only: a data error under the normal
// mark still ends a real chip's read with SK (sector 2, in R 1 to 3), and
// one under the other mark ends it without SK, with CM (sector 4). Classic
// reads on over the first and ends the second with EN, the stored bits and
// no CM.
TrackSpec DataErrorMarksTrack() {
  TrackSpec t = Nine();
  t.sectors[1] = MakeSector(0, 0, 2, 2, 0x20, 0x20);
  t.sectors[3] = MakeSector(0, 0, 4, 2, 0x20, 0x60);
  return t;
}
Transcript DataErrorMarksSession() {
  Insert(DiskOfTracks({DataErrorMarksTrack()}, true), image);
  return {ReadData(1, 3, 2, kCmdReadData | kSkipFlag), ReadData(4, 4)};
}
Transcript DataErrorMarksExpected(uint32_t model) {
  TrackSpec t = DataErrorMarksTrack();
  Bytes upto_two = Cat(Stored(t.sectors[0], 512), WithLast(Stored(t.sectors[1], 512), 0x03));
  Bytes four = WithLast(Stored(t.sectors[3], 512), 0x06);
  if (model == kReal) {
    // A data error stored in one copy reads back as stored.
    upto_two = Cat(Stored(t.sectors[0], 512), Stored(t.sectors[1], 512));
    four = Stored(t.sectors[3], 512);
    return {Cat(upto_two, Result(0x40, 0x20, 0x20, 2)), Cat(four, Result(0x40, 0x20, 0x60, 4))};
  }
  return {Cat(Cat(upto_two, Stored(t.sectors[2], 512)), EndOfCylinder(3)), Cat(four, Result(0x00, 0xA0, 0x20, 4))};
}

// Sector 4's ID names cylinder 5, sector 7's the bad-cylinder mark 0xFF.
// Classic No Data: R 1 and the last entry's C, H, N. A real chip reports the
// C, H, R, N asked for, with WC, or BC for 0xFF; a multi-sector read reports
// the R it stopped at.
TrackSpec OtherCylindersTrack() {
  TrackSpec t = Nine();
  t.sectors[3].c = 5;
  t.sectors[6].c = 0xFF;
  return t;
}
Transcript WrongCylinderSession() {
  Insert(DiskOfTracks({OtherCylindersTrack()}), image);
  return {ReadData(4, 4), ReadData(7, 7), ReadData(5, 9)};
}
Transcript WrongCylinderExpected(uint32_t model) {
  TrackSpec t = OtherCylindersTrack();
  Bytes five_six = Cat(Stored(t.sectors[4], 512), Stored(t.sectors[5], 512));
  if (model == kReal)
    return {Result(0x40, 0x04, 0x10, 4), Result(0x40, 0x04, 0x02, 7), Cat(five_six, Result(0x40, 0x04, 0x02, 7))};
  Bytes no_data = Result(0x40, 0x04, 0x00, 1);
  return {no_data, no_data, Cat(five_six, no_data)};
}

// Repair: 17 weak sectors of three 128-byte copies on drive 1, read one by
// one; the disk goes in again (the turns are forgotten); the 17 again, so the
// seventeenth pushes out the oldest, R 1. R 1 then starts again from copy 0
// (and pushes out R 2, which does too), while R 17 goes on with copy 1.
TrackSpec SeventeenWeak() {
  TrackSpec t;
  t.n = 0;
  for (uint8_t r = 1; r <= 17; ++r) t.sectors.push_back(StoredWeakCopies(0, 0, r, 0, 3, 0x10, 0x20));
  return t;
}
const std::vector<uint8_t> kSeventeenOrder = [] {
  std::vector<uint8_t> order;
  for (int pass = 0; pass < 2; ++pass)
    for (uint8_t r = 1; r <= 17; ++r) order.push_back(r);
  for (uint8_t r : {1, 2, 17}) order.push_back(r);
  return order;
}();
Transcript SeventeenthWeakSession() {
  image = std::make_unique<TempImage>(DiskOfTracks({SeventeenWeak()}, true));
  InsertAndSpin(image->path(), 1);
  Transcript got;
  for (size_t k = 0; k < kSeventeenOrder.size(); ++k) {
    if (k == 17) InsertAndSpin(image->path(), 1);
    uint8_t r = kSeventeenOrder[k];
    got.push_back(Exchange(DataCommand(kCmdReadData, 0x01, 0, 0, r, 0, r)));
  }
  return got;
}
Transcript SeventeenthWeakExpected(uint32_t model) {
  TrackSpec t = SeventeenWeak();
  Transcript out;
  uint8_t weak = 0;
  for (size_t k = 0; k < kSeventeenOrder.size(); ++k) {
    if (k == 17) weak = 0;  // the insert resets the controller
    uint8_t r = kSeventeenOrder[k];
    const SectorSpec& s = t.sectors[r - 1];
    if (model == kReal) {
      uint32_t copy = k + 1 == kSeventeenOrder.size() ? 1 : 0;
      out.push_back(Cat(Stored(s, 128, 128 * copy), {0x41, 0x20, 0x20, 0, 0, r, 0}));
    } else {
      weak = static_cast<uint8_t>(weak + 3);
      out.push_back(Cat(WithLast(Stored(s, 128), weak), {0x01, 0xA0, 0x20, 0, 0, r, 0}));  // N 0: DTL, at most 128
    }
  }
  return out;
}

// Repair: READ TRACK of a sector whose ID names head 1 while the command asks
// for head 0, with DE, DD and three stored copies. Classic: all 1536 bytes,
// the last changed. A real drive hands out its copies in turn, unaltered, and
// its ID, other than the command's, sets ND.
TrackSpec OtherHeadCopies() {
  TrackSpec t;
  t.sectors = {StoredWeakCopies(0, 1, 1, 2, 3)};
  return t;
}
Transcript OtherHeadSession() {
  Insert(DiskOfTracks({OtherHeadCopies()}, true), image);
  Bytes command = DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 1);
  return {Exchange(command), Exchange(command)};
}
Transcript OtherHeadExpected(uint32_t model) {
  const SectorSpec s = OtherHeadCopies().sectors[0];
  Bytes result = {0x40, 0x80, 0x20, 0, 1, 1, 2};
  if (model == kReal) {
    result[1] = 0xA4;  // EN, DE, ND
    return {Cat(Stored(s, 512), result), Cat(Stored(s, 512, 512), result)};
  }
  return {Cat(WithLast(Stored(s, 1536), 0x03), result), Cat(WithLast(Stored(s, 1536), 0x06), result)};
}

// Repair: FORMAT TRACK with SC 0 lays down a track of no sectors whatever N
// says, N 9 here: the block's 256 bytes fit. READ ID then finds the empty
// first entry. Classic drops the command byte: 0x00 is an invalid command.
Transcript FormatNoSectorsSession() {
  Insert(DiskOfTracks({Nine()}), image);
  return {Exchange({0x4D, 0x00, 9, 0, 0x2A, 0xE5}), ReadId(0x00)};
}
Transcript FormatNoSectorsExpected(uint32_t model) {
  if (model == kReal) return {{0x00, 0x00, 0x00, 0, 0, 0, 9}, Bytes(7, 0x00)};
  return {{0x80}, IdOf(Nine().sectors[1])};
}

const Row kRealChipRows[] = {
    {"OverrunEndsTheRead", OverrunSession, OverrunExpected, true},
    {"FirstByteOverruns", FirstByteOverrunsSession, FirstByteOverrunsExpected, true},
    {"DriveBusyUntilSensed", DriveBusySession, DriveBusyExpected, true},
    {"DataErrorEndsTheRead", DataErrorSession, DataErrorExpected, true},
    {"DataErrorAndTheDataMarks", DataErrorMarksSession, DataErrorMarksExpected, true},
    {"NoDataReportsTheAskedId", WrongCylinderSession, WrongCylinderExpected, true},
    {"SeventeenthWeakPushesOutTheOldest", SeventeenthWeakSession, SeventeenthWeakExpected, true},
    {"ReadTrackOtherHeadStoredCopies", OtherHeadSession, OtherHeadExpected, true},
    {"FormatNoSectorsAnyN", FormatNoSectorsSession, FormatNoSectorsExpected, true},
};

INSTANTIATE_TEST_SUITE_P(RealChip, DiskModels,
                         ::testing::Combine(::testing::ValuesIn(kRealChipRows), ::testing::Values(kClassic, kReal)),
                         RowName);

// ---- the third round: the real-disk model's mends -----------------------------------

// READ DELETED DATA with SK and R = EOT of a sector that stores a data error
// (ST1 and ST2 0x20) under the normal data mark: a real drive passes over it
// as the SK rule says, no data and 40 80 40 with the command's ID; classic
// hands the sector out as a weak one and ends 00 A0 20.
TrackSpec SkipDataErrorTrack() {
  TrackSpec t;
  t.sectors = {MakeSector(0, 0, 1, 2, 0x20, 0x20)};
  t.sectors[0].data_length = 512;
  return t;
}
Transcript SkipDataErrorSession() {
  Insert(DiskOfTracks({SkipDataErrorTrack()}, true), image);
  return {Exchange({0x6C, 0x00, 0x00, 0x00, 0x01, 0x02, 0x01, 0x2A, 0xFF})};
}
Transcript SkipDataErrorExpected(uint32_t model) {
  if (model == kReal) return {Result(0x40, 0x80, 0x40, 1)};
  return {Cat(WithLast(Stored(SkipDataErrorTrack().sectors[0], 512), 0x03), ErrorBits(1))};  // a weak copy
}

// A write command given `fill` bytes while it asks for them: the count it
// took (two bytes, high first), then its result.
Bytes WriteExchange(const Bytes& command, uint8_t fill) {
  Send(command);
  size_t taken = 0;
  while (taken < 70000 && AwaitStatus() == kMsrWriteData) {
    vorn_DataPortWrite(fill);
    ++taken;
  }
  return Cat({static_cast<uint8_t>(taken >> 8), static_cast<uint8_t>(taken)}, ReceiveAll());
}
Bytes Taken(size_t count) { return {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)}; }

// Writes whose ID is not on the track: C 5 for sector 1 of cylinder 0, and
// N 0 (DTL 0x10) for sector 2 of N 2. A real drive finds no sector: No Data
// with the ID asked for (and WC, as a read reports it, when sector 1 passed
// with another C), no byte taken, and the sectors read back as they were.
// Classic finds them by R alone and writes them (the N 0 write takes
// DTL bytes into the 512-byte sector).
Transcript WrongIdWriteSession() {
  Insert(DiskOfTracks({Nine()}), image);
  return {WriteExchange(DataCommand(kCmdWriteData, 0x00, 5, 0, 1, 2, 1), 0x3C), ReadData(1, 1),
          WriteExchange(DataCommand(kCmdWriteData, 0x00, 0, 0, 2, 0, 2, 0x2A, 0x10), 0x3D), ReadData(2, 2)};
}
Transcript WrongIdWriteExpected(uint32_t model) {
  const TrackSpec t = Nine();
  if (model == kReal)
    return {Cat(Taken(0), {0x40, 0x04, 0x10, 5, 0, 1, 2}), Cat(Stored(t.sectors[0], 512), EndOfCylinder(1)),
            Cat(Taken(0), {0x40, 0x04, 0x00, 0, 0, 2, 0}), Cat(Stored(t.sectors[1], 512), EndOfCylinder(2))};
  return {Cat(Taken(512), Result(0x00, 0x00, 0x00, 1)), Cat(Bytes(512, 0x3C), EndOfCylinder(1)),
          Cat(Taken(16), Result(0x00, 0x00, 0x00, 2)),
          Cat(Cat(Bytes(16, 0x3D), Stored(t.sectors[1], 496, 16)), EndOfCylinder(2))};
}

// WRITE DATA of R 8 to EOT 10 on a track of sectors 1 to 9: a real drive
// writes 8 and 9 and ends with No Data for 10; of R 8 to EOT 9 it ends at
// EOT with IC 01 and EN. Classic writes the sectors in range and ends with
// IC 00 both times.
Transcript WriteToEotSession() {
  Insert(DiskOfTracks({Nine()}), image);
  return {WriteExchange(DataCommand(kCmdWriteData, 0x00, 0, 0, 8, 2, 10), 0x11), ReadData(8, 9),
          WriteExchange(DataCommand(kCmdWriteData, 0x00, 0, 0, 8, 2, 9), 0x22)};
}
Transcript WriteToEotExpected(uint32_t model) {
  Bytes read = Cat(Bytes(1024, 0x11), EndOfCylinder(9));
  if (model == kReal)
    return {Cat(Taken(1024), {0x40, 0x04, 0x00, 0, 0, 10, 2}), read, Cat(Taken(1024), EndOfCylinder(9))};
  return {Cat(Taken(1024), Result(0x00, 0x00, 0x00, 9)), read, Cat(Taken(1024), Result(0x00, 0x00, 0x00, 9))};
}

// Data-port reads in the command phase. A real chip answers ST3 of the
// drive last selected, live: drive 0 until a command names one (after
// SPECIFY, which names none: ready at track 0, 0x30), 0x20 away from track
// 0, WP (0x40) once the motor is off (RY needs it on, as for SENSE DRIVE
// STATUS), and drive 1 (US 1) after a
// SENSE DRIVE STATUS of it; classic answers 0x80. Before the first command
// byte no command has taken the real-disk model: 0x80 under both.
Transcript CommandPhaseReadSession() {
  Insert(PlainDisk(3, 1), image);
  Transcript got;
  got.push_back(Receive(1));
  Send({kCmdSpecify, 0xAF, 0x03});
  got.push_back(Receive(1));
  SeekOnly(0x00, 2);
  got.push_back(Receive(1));
  vorn_SetMotorState(0x00);
  got.push_back(Receive(1));
  vorn_SetMotorState(0x08);
  got.push_back({SenseDriveStatusByte(0x05)});
  got.back() = Cat(got.back(), Receive(1));
  return got;
}
Transcript CommandPhaseReadExpected(uint32_t model) {
  if (model == kReal) return {{0x80}, {0x30}, {0x20}, {0x40}, {0x51, 0x51}};
  return {{0x80}, {0x80}, {0x80}, {0x80}, {0x51, 0x80}};
}

// The search at the start of a read's execution phase. A real chip shows CB
// alone (0x10) until the head has found the sector (or the ID, or given up):
// untimed, for the first status read after the last parameter byte; the
// next offers the byte (0xF0) or the result (0xD0). READ DATA, READ DELETED
// DATA, READ TRACK, READ ID and a read that ends in No Data; a host that
// reads without polling gets the first byte at once, and the status read
// after it is that of the next byte. A drive without a disk answers at once.
// Classic offers at once. Each entry: two status reads and the first byte.
Bytes PolledStart(const Bytes& command, size_t polls = 2) {
  Send(command);
  Bytes got = Statuses(polls);
  got.push_back(vorn_DataPortRead());
  ReceiveAll();
  return got;
}
Transcript SearchSession() {
  Insert(DiskOfTracks({NineWithDeletedThree()}), image);
  Transcript got = {PolledStart(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 2, 1)),
                    PolledStart(DataCommand(kCmdReadDeleted, 0x00, 0, 0, 3, 2, 3)),
                    PolledStart(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 2)),
                    PolledStart({kCmdReadId, 0x00}),
                    PolledStart(DataCommand(kCmdReadData, 0x00, 0, 0, 0x77, 2, 0x77)),
                    PolledStart(DataCommand(kCmdReadData, 0x01, 0, 0, 1, 2, 1))};
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 2, 2, 2));
  got.push_back(Receive(1));  // no status read first
  got.back().push_back(vorn_StatusPortRead());
  ReceiveAll();
  return got;
}
Transcript SearchExpected(uint32_t model) {
  const TrackSpec t = NineWithDeletedThree();
  uint8_t data = model == kReal ? 0x10 : kMsrReadData, result = model == kReal ? 0x10 : kMsrReply;
  return {{data, kMsrReadData, Stored(t.sectors[0], 1)[0]},
          {data, kMsrReadData, Stored(t.sectors[2], 1)[0]},
          {data, kMsrReadData, Stored(t.sectors[0], 1)[0]},
          {result, kMsrReply, 0x00},
          {result, kMsrReply, 0x40},
          {kMsrRefused, kMsrRefused, 0x49},
          {Stored(t.sectors[1], 1)[0], kMsrReadData}};
}

const Row kMendRows[] = {
    {"ReadsBeginWithTheSearch", SearchSession, SearchExpected, true},
    {"CommandPhaseReadGivesSt3", CommandPhaseReadSession, CommandPhaseReadExpected, true},
    {"SkipPassesADataErrorAtEot", SkipDataErrorSession, SkipDataErrorExpected, true},
    {"WriteFindsTheWholeId", WrongIdWriteSession, WrongIdWriteExpected, true},
    {"WriteEndsAtEotOrNoData", WriteToEotSession, WriteToEotExpected, true},
};

INSTANTIATE_TEST_SUITE_P(Mends, DiskModels,
                         ::testing::Combine(::testing::ValuesIn(kMendRows), ::testing::Values(kClassic, kReal)),
                         RowName);

// The same sessions in timed mode, with the real-disk model's answers: every
// row but those whose answers time changes. Rows that count status reads
// (the countdown of an overrun, the untimed search's one status read) and
// those that read IDs where the head happens to be (READ ID, seeks sensed
// at once) answer by time there: timed_mode_test has their timed cases.
std::vector<Row> TimedRows(const Row* first, const Row* last) {
  const std::string untimed[] = {"OverrunEndsTheRead", "FirstByteOverruns", "ReadsBeginWithTheSearch",
                                 "ReadIdAfterSensedSeek", "ReadIdNotReadyAndNoTrackInfo", "DriveBusyUntilSensed"};
  std::vector<Row> rows;
  for (const Row* row = first; row != last; ++row)
    if (std::find(std::begin(untimed), std::end(untimed), row->name) == std::end(untimed)) rows.push_back(*row);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(TableTimed, DiskModels,
                         ::testing::Combine(::testing::ValuesIn(TimedRows(std::begin(kRows), std::end(kRows))),
                                            ::testing::Values(kRealTimed)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(RealChipTimed, DiskModels,
                         ::testing::Combine(::testing::ValuesIn(TimedRows(std::begin(kRealChipRows), std::end(kRealChipRows))),
                                            ::testing::Values(kRealTimed)),
                         RowName);
INSTANTIATE_TEST_SUITE_P(MendsTimed, DiskModels,
                         ::testing::Combine(::testing::ValuesIn(TimedRows(std::begin(kMendRows), std::end(kMendRows))),
                                            ::testing::Values(kRealTimed)),
                         RowName);

// ---- the choice -------------------------------------------------------------------

// Only bit 0 counts; a command works under the model chosen at its command
// byte; resets, inserts and ejects leave the choice alone. The READ ID resets
// armed by a sensed seek are obeyed only by classic READ IDs: real ones leave
// them pending.
TEST(DiskModelChoice, TakesBit0AtTheCommandByteAndOutlastsResetsAndInserts) {
  TrackSpec t = Twelve();
  TempImage disk(DiskOfTracks({t}));
  InsertAndSpin(disk.path(), 0);
  SeekAndSense(0, 0);
  vorn_SetDiskModel(2);  // classic
  EXPECT_EQ(ReadId(0x00), IdOf(t.sectors[1]));
  vorn_SetDiskModel(0xFF);  // real
  EXPECT_EQ(ReadId(0x00), IdOf(t.sectors[2]));
  Send({kCmdReadId});
  vorn_SetDiskModel(0x100);  // classic, from the next command on
  Send({0x00});
  EXPECT_EQ(Receive(7), IdOf(t.sectors[3]));
  EXPECT_EQ(ReadId(0x00), IdOf(t.sectors[1]));  // 8 resets were still pending
  vorn_SetDiskModel(1);
  vorn_Initialise();
  vorn_EjectDisk(1);
  InsertAndSpin(disk.path(), 0);
  SeekAndSense(0, 0);
  EXPECT_EQ(ReadId(0x00), IdOf(t.sectors[1]));
  EXPECT_EQ(ReadId(0x00), IdOf(t.sectors[2]));  // still the real-disk model
}

// The turns of stored copies are kept for 16 weak sectors at once, told apart
// by drive as well as by place; a disk that goes in starts its sectors again
// with their first copies.
TEST(WeakCopyTurns, SixteenSectorsOnTwoDrivesEachKeepTheirTurn) {
  TrackSpec t;
  t.n = 2;
  for (uint8_t r = 1; r <= 8; ++r) t.sectors.push_back(StoredWeakCopies(0, 0, r, 2, 3));
  TempImage zero(DiskOfTracks({t}, true));
  TempImage one(DiskOfTracks({t}, true));
  vorn_InsertDisk(zero.path(), 0);
  InsertAndSpin(one.path(), 1);
  vorn_SetDiskModel(1);
  for (uint32_t copy : {0, 1, 2, 0}) {
    for (uint8_t drive : {0, 1})
      for (uint8_t r = 1; r <= 8; ++r) {
        SCOPED_TRACE("copy " + std::to_string(copy) + " drive " + std::to_string(drive) + " sector " +
                     std::to_string(r));
        Bytes got = Exchange(DataCommand(kCmdReadData, drive, 0, 0, r, 2, r));
        Bytes want = Cat(Stored(t.sectors[r - 1], 512, 512 * copy), {static_cast<uint8_t>(0x40 | drive), 0x20, 0x20, 0, 0, r, 2});
        ASSERT_EQ(got, want);
      }
  }
  // Drive 1 gets its disk again: its sectors start again, drive 0's go on.
  InsertAndSpin(one.path(), 1);
  EXPECT_EQ(Exchange(DataCommand(kCmdReadData, 0x01, 0, 0, 4, 2, 4)),
            Cat(Stored(t.sectors[3], 512, 0), {0x41, 0x20, 0x20, 0, 0, 4, 2}));
  EXPECT_EQ(Exchange(DataCommand(kCmdReadData, 0x00, 0, 0, 4, 2, 4)),
            Cat(Stored(t.sectors[3], 512, 512), {0x40, 0x20, 0x20, 0, 0, 4, 2}));
}

// vorn_Shutdown forgets the turns of both drives: a turn left from drive 1
// would hold one of the 16 places, and sixteen weak sectors read afterwards
// on drive 0 could not all keep theirs.
TEST(WeakCopyTurns, ShutdownForgetsTheTurnsOfBothDrives) {
  TrackSpec one_weak;
  one_weak.n = 2;
  one_weak.sectors = {StoredWeakCopies(0, 0, 1, 2, 3)};
  TrackSpec sixteen;
  sixteen.n = 2;
  for (uint8_t r = 1; r <= 16; ++r) sixteen.sectors.push_back(StoredWeakCopies(0, 0, r, 2, 3));
  TempImage first(DiskOfTracks({one_weak}, true));
  TempImage second(DiskOfTracks({sixteen}, true));
  TempImage other(DiskOfTracks({one_weak}, true));
  vorn_SetDiskModel(1);
  vorn_InsertDisk(other.path(), 0);
  InsertAndSpin(first.path(), 1);
  for (uint8_t drive : {0, 1})
    ASSERT_EQ(Exchange(DataCommand(kCmdReadData, drive, 0, 0, 1, 2, 1)),
              Cat(Stored(one_weak.sectors[0], 512), {static_cast<uint8_t>(0x40 | drive), 0x20, 0x20, 0, 0, 1, 2}));
  vorn_Shutdown();
  InsertAndSpin(second.path(), 0);
  for (uint32_t copy : {0, 1, 2})
    for (uint8_t r = 1; r <= 16; ++r) {
      SCOPED_TRACE("copy " + std::to_string(copy) + " sector " + std::to_string(r));
      ASSERT_EQ(Exchange(DataCommand(kCmdReadData, 0x00, 0, 0, r, 2, r)),
                Cat(Stored(sixteen.sectors[r - 1], 512, 512 * copy), {0x40, 0x20, 0x20, 0, 0, r, 2}));
    }
}

}  // namespace
}  // namespace vorn_test
