// Reads that run past a sector's stored bytes into the track as the drive laid
// it down, and READ TRACK as the chip runs it: one table of host sessions, each
// under the classic model (its answers unchanged) and under the real-disk model.
// The expected bytes of every case are composed in its row's `expected` from
// the fields of the layout (fixture/track_layout.h): gap 4a 80, gap 1 50,
// gap 2 22, gap 3 the track's GPL (0x4E in these images), the shortest gap 4.
#include <memory>
#include <string>
#include <tuple>

#include "fixture/track_layout.h"
#include "host.h"

namespace vorn_test {
namespace {

using Bytes = std::vector<uint8_t>;
using Transcript = std::vector<Bytes>;

constexpr uint32_t kClassic = 0, kReal = 1;
constexpr uint32_t kRealTimed = 2;  // the real-disk model driven by a timed host (host.h)
constexpr uint8_t kGpl = 0x4E;  // the builder's GAP#3

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Statuses(int n) {
  Bytes out;
  for (int k = 0; k < n; ++k) out.push_back(vorn_StatusPortRead());
  return out;
}

// The host takes `count` bytes, then polls until the countdown runs out, and
// reads what follows (the result on a real chip). A timed host polls the next
// byte 64 times as it is offered, and once more when the byte after it has
// reached the head (32 us later): the overrun comes in time.
Transcript TakeThenPoll(const Bytes& command, size_t count) {
  Send(command);
  Bytes taken = Receive(count);
  Bytes polled;
  if (TimedHost()) {
    for (int k = 0; k < 64; ++k) polled.push_back(AwaitStatus());
    vorn_AdvanceTime(32);
    polled.push_back(vorn_StatusPortRead());
  } else {
    polled = Statuses(65);
  }
  return {taken, polled, Receive(7)};
}

Bytes Stored(const SectorSpec& s, uint32_t length, uint32_t from = 0) {
  Bytes all = SectorBytes(s, from + length);
  return Bytes(all.begin() + from, all.end());
}

std::unique_ptr<TempImage> image;

void Insert(const TrackSpec& track, bool extended) {
  image = std::make_unique<TempImage>(DiskOfTracks({track}, extended));
  InsertAndSpin(image->path(), 0);
}

struct Row {
  const char* name;
  Transcript (*session)();
  Transcript (*expected)(uint32_t model);
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// ---- READ TRACK with N 0xFF over nine sectors: after the first sector's 512
// bytes its CRC, gap 3, the next ID field, gap 2 and the next data field. The
// command's R 0xFF matches no ID (ND); the host stops after 700 bytes.
Bytes NFFCommand() { return {0x42, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }
Transcript NFFSession() {
  Insert(PlainTrack(0, 0, 9, 2), false);
  return TakeThenPoll(NFFCommand(), 700);
}
Transcript NFFExpected(uint32_t model) {
  TrackSpec t = PlainTrack(0, 0, 9, 2);
  Bytes one = Stored(t.sectors[0], 512), two = Stored(t.sectors[1], 512);
  Bytes polled = Cat(Bytes(64, kMsrReadData), {kMsrReply});
  if (model == kClassic) {
    // Classic: the next entries' stored bytes; the overrun does not end the read.
    return {Cat(one, Stored(t.sectors[1], 188)), polled, Stored(t.sectors[1], 7)};
  }
  Bytes laid = Join({one, DataCrc(one), Gap(kGpl), IdField(0, 0, 2, 2), Gap(22), DataMarkField(), two});
  laid.resize(700);
  return {laid, polled, {0x40, 0x14, 0x00, 0, 0, 1, 2}};
}

// ---- READ TRACK (42 00 24 00 C1 02 C1 2A FF) on a track whose first ID has no
// data address mark: the chip ends there, 40 05 01, no data.
TrackSpec NoMarkTrack() {
  TrackSpec t;
  t.sectors = {MakeSector(0x24, 0, 0xCB, 0, 0x01, 0x01), MakeSector(0x24, 0, 0xC1, 2), MakeSector(0x24, 0, 0xC2, 2)};
  t.sectors[0].data_length = 0;
  return t;
}
Bytes NoMarkCommand() { return {0x42, 0x00, 0x24, 0x00, 0xC1, 0x02, 0xC1, 0x2A, 0xFF}; }
Transcript NoMarkSession() {
  Insert(NoMarkTrack(), true);
  Send(NoMarkCommand());
  return {ReceiveAll()};
}
Transcript NoMarkExpected(uint32_t model) {
  TrackSpec t = NoMarkTrack();
  if (model == kClassic)
    return {Join({Stored(t.sectors[1], 512), Stored(t.sectors[2], 512), {0x40, 0x80, 0x00, 0, 0, 0xC2, 2}})};
  return {{0x40, 0x05, 0x01, 0x24, 0x00, 0xC1, 0x02}};
}

// ---- READ TRACK of a track whose first data field stores 9 bytes under
// another ID: 512 bytes for it (the 9, then the track on), the next sector,
// and an overrun after 592 bytes: 40 34 20 (DE, OR, ND; DD).
TrackSpec NineByteTrack() {
  TrackSpec t;
  t.sectors = {MakeSector(0, 0, 0x11, 2), MakeSector(0, 0, 2, 2), MakeSector(0, 0, 3, 2)};
  t.sectors[0].data_length = 9;
  return t;
}
Transcript NineByteSession() {
  Insert(NineByteTrack(), true);
  return TakeThenPoll(DataCommand(kCmdReadTrack, 0x00, 0, 0, 1, 2, 3), 592);
}
Transcript NineByteExpected(uint32_t model) {
  TrackSpec t = NineByteTrack();
  Bytes nine = Stored(t.sectors[0], 9), two = Stored(t.sectors[1], 512);
  Bytes polled = Cat(Bytes(64, kMsrReadData), {kMsrReply});
  if (model == kClassic)
    return {Join({nine, two, Stored(t.sectors[2], 71)}), polled, {0x40, 0x80, 0x00, 0, 0, 3, 2}};
  Bytes first = Join({nine, DataCrc(nine), Gap(kGpl), IdField(0, 0, 2, 2), Gap(22), DataMarkField(), two});
  first.resize(512);
  return {Cat(first, Stored(t.sectors[1], 80)), polled, {0x40, 0x34, 0x20, 0, 0, 2, 2}};
}

// ---- A sector storing a data error once (ST1/ST2 0x20 0x20, 512 bytes for N
// 3), read three times: a real drive gives the same bytes every time, the
// stored 512 and then the track (the bad CRC, gap 3, the next ID ...).
TrackSpec ShortErrorTrack() {
  TrackSpec t;
  t.n = 3;
  t.sectors = {MakeSector(0, 0, 1, 3, 0x20, 0x20), MakeSector(0, 0, 2, 3)};
  t.sectors[0].data_length = 512;
  return t;
}
Transcript ShortErrorSession() {
  Insert(ShortErrorTrack(), true);
  Transcript got;
  for (int k = 0; k < 3; ++k) {
    Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 3, 1));
    got.push_back(ReceiveAll());
  }
  return got;
}
Transcript ShortErrorExpected(uint32_t model) {
  TrackSpec t = ShortErrorTrack();
  Bytes stored = Stored(t.sectors[0], 512);
  Transcript out;
  if (model == kClassic) {
    for (uint8_t weak : {0x03, 0x06, 0x09}) {
      Bytes changed = stored;
      changed.back() = weak;
      out.push_back(Cat(changed, {0x00, 0xA0, 0x20, 0, 0, 1, 3}));
    }
    return out;
  }
  Bytes read = Join({stored, DataCrc(stored, false, true), Gap(kGpl), IdField(0, 0, 2, 3), Gap(22), DataMarkField(),
                     Stored(t.sectors[1], 1024)});
  read.resize(1024);
  for (int k = 0; k < 3; ++k) out.push_back(Cat(read, {0x40, 0x20, 0x20, 0, 0, 1, 3}));
  return out;
}

// ---- An 8 KB read (N 6) of a sector storing 2048 bytes of 0xE5, followed by
// a sector whose stored bytes run over the index: from the 6250th byte of the
// stream they hold the start of the track as its clock bits (gap 0x90, sync
// 0xFF, index mark 0x14 ... ). The fields do not fit a revolution, so every
// gap is the shortest (4 bytes), and the revolution ends where that run
// begins; the read goes on into the next revolution in the clock-bit phase,
// and one revolution on the first sector's 0xE5 reads as 0x08.
constexpr uint32_t kRunsOverAt = 4052;  // sector 2's byte at the 6250th byte of the stream
TrackSpec OverIndexTrack() {
  TrackSpec t;
  t.n = 6;
  t.sectors = {MakeSector(0, 0, 1, 6, 0x20, 0x20), MakeSector(0, 0, 2, 5, 0x20, 0x20)};
  t.sectors[0].data.assign(2048, 0xE5);
  t.sectors[0].data_length = 2048;
  Bytes& two = t.sectors[1].data;
  two = Join({Fill(0x11, kRunsOverAt), Fill(0x90, 80), Fill(0xFF, 12), {0x14, 0x14, 0x14, 0x01}, Fill(0x90, 50)});
  t.sectors[1].data_length = static_cast<uint16_t>(two.size());
  return t;
}
Transcript OverIndexSession() {
  Insert(OverIndexTrack(), true);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 6, 1));
  return {ReceiveAll(9000)};
}
Transcript OverIndexExpected(uint32_t model) {
  TrackSpec t = OverIndexTrack();
  Bytes result = model == kReal ? Bytes{0x40, 0x20, 0x20, 0, 0, 1, 6} : Bytes{0x00, 0xA0, 0x20, 0, 0, 1, 6};
  const Bytes& one = t.sectors[0].data;
  const Bytes& two = t.sectors[1].data;
  if (model == kClassic) {
    Bytes tail(2048);
    for (uint32_t i = 0; i < 2048; ++i) tail[i] = static_cast<uint8_t>(3 * i);
    return {Join({one, Bytes(two.begin(), two.begin() + 4096), tail, result})};
  }
  // The first revolution from sector 1's data to the index ...
  Bytes read = Join({one, DataCrc(one, false, true), Gap(4), IdField(0, 0, 2, 5), Gap(22), DataMarkField(),
                     Bytes(two.begin(), two.begin() + kRunsOverAt)});
  // ... then the next one from the index, as its clock bits.
  Bytes next = Join({Gap(4), IndexField(), Gap(4), IdField(0, 0, 1, 6), Gap(22), DataMarkField(), one});
  std::vector<size_t> marks = {16, 17, 18, 24 + 12, 24 + 13, 24 + 14, 24 + 22 + 22 + 12, 24 + 22 + 22 + 13,
                               24 + 22 + 22 + 14};
  read = Cat(read, ClockBits(next, marks, 0));
  read.resize(8192);
  EXPECT_EQ(read[8191], 0x08);  // sector 1's last byte read, one revolution on
  return {Cat(read, result)};
}

// ---- READ DATA of a sector whose ID says N 3 on a standard image whose
// track stores 512 bytes a sector (its N 2): classic runs on into the next
// sector's stored bytes, a real drive over the CRC, gap 3 and the next
// sector's fields first.
TrackSpec LargerNTrack() {
  TrackSpec t = PlainTrack(0, 0, 9, 2);
  for (auto& s : t.sectors) s.n = 3;
  return t;
}
Transcript LargerNSession() {
  Insert(LargerNTrack(), false);
  Send(DataCommand(kCmdReadData, 0x00, 0, 0, 1, 3, 1));
  return {ReceiveAll()};
}
Transcript LargerNExpected(uint32_t model) {
  TrackSpec t = LargerNTrack();
  Bytes one = Stored(t.sectors[0], 512), two = Stored(t.sectors[1], 512);
  Bytes read = model == kClassic ? Cat(one, two)
                                 : Join({one, DataCrc(one), Gap(kGpl), IdField(0, 0, 2, 3), Gap(22), DataMarkField(), two});
  read.resize(1024);
  return {Cat(read, {0x40, 0x80, 0x00, 0, 0, 1, 3})};
}

const Row kRows[] = {
    {"StandardSectorReadWithALargerN", LargerNSession, LargerNExpected},
    {"ReadTrackNFFHandsOutTheLayout", NFFSession, NFFExpected},
    {"ReadTrackEndsAtAnIdWithoutDataMark", NoMarkSession, NoMarkExpected},
    {"ReadTrackKeepsNdDeDdToTheOverrun", NineByteSession, NineByteExpected},
    {"SingleCopyDataErrorReadsTheSame", ShortErrorSession, ShortErrorExpected},
    {"EightKReadRunsOverTheIndexInClockPhase", OverIndexSession, OverIndexExpected},
};

class TrackStreams : public ::testing::TestWithParam<std::tuple<Row, uint32_t>> {};

TEST_P(TrackStreams, HandOutTheTrackAsLaidDown) {
  const auto& [row, model] = GetParam();
  vorn_SetDiskModel(model == kClassic ? 0 : 1);
  if (model == kRealTimed) BeginTimedHost();
  Transcript got = row.session();
  Transcript want = row.expected(model == kRealTimed ? kReal : model);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].size(), want[k].size()) << "command " << k + 1;
    for (size_t i = 0; i < got[k].size(); ++i)
      ASSERT_EQ(got[k][i], want[k][i]) << "command " << k + 1 << " byte " << i;
  }
  image.reset();
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<Row, uint32_t>>& info) {
  uint32_t model = std::get<1>(info.param);
  return std::string(std::get<0>(info.param).name) +
         (model == kRealTimed ? "_RealTimed" : model == kReal ? "_Real" : "_Classic");
}

INSTANTIATE_TEST_SUITE_P(Table, TrackStreams, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(kClassic, kReal)),
                         RowName);

// Timed, the same bytes: each read waits for its sector in time and takes its
// bytes as they pass the head; the overruns come 32 us after a byte is offered.
INSTANTIATE_TEST_SUITE_P(Timed, TrackStreams, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Values(kRealTimed)),
                         RowName);

}  // namespace
}  // namespace vorn_test
