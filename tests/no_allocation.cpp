// No port access allocates. This program replaces malloc, calloc, realloc and
// operator new with counting versions; the library's own calls resolve to
// them as well, so every allocation the controller makes is seen. Counting is
// switched on only around host sessions of port accesses (and the settings
// exports); inserts may allocate and run outside. Inside a session the host
// side itself keeps to fixed arrays, so any count is the library's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "fixture/dsk_builder.h"
#include "host.h"
#include "vorn/vorn.h"

// ---- the counting allocator ---------------------------------------------------

extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* pointer, size_t size) noexcept;
void __libc_free(void* pointer) noexcept;
}

namespace {

bool counting = false;
unsigned long allocations = 0;

void NoteAllocation() {
  if (counting) ++allocations;
}

void* NewBytes(size_t size) {
  NoteAllocation();
  return __libc_malloc(size != 0 ? size : 1);
}

}  // namespace

extern "C" void* malloc(size_t size) noexcept {
  NoteAllocation();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) noexcept {
  NoteAllocation();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) noexcept {
  NoteAllocation();
  return __libc_realloc(pointer, size);
}
extern "C" void free(void* pointer) noexcept { __libc_free(pointer); }

void* operator new(size_t size) {
  void* p = NewBytes(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  void* p = NewBytes(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return NewBytes(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return NewBytes(size); }
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { __libc_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { __libc_free(p); }

namespace vorn_test {
namespace {

// Allocations made while `session` runs.
template <class Session>
unsigned long AllocationsDuring(Session&& session) {
  allocations = 0;
  counting = true;
  session();
  counting = false;
  return allocations;
}

// ---- a host session that allocates nothing itself -------------------------

void Bytes(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) vorn_DataPortWrite(b);
}

// READ DATA and friends: code, unit, C, H, R, N, EOT, GPL, DTL.
void Command(uint8_t code, uint8_t unit, uint8_t c, uint8_t r, uint8_t n, uint8_t eot, uint8_t dtl = 0xFF) {
  Bytes({code, unit, c, 0, r, n, eot, 0x2A, dtl});
}

// Reads what the controller offers into `out` (at most `limit` bytes, the
// rest counted and dropped); returns how many bytes were offered.
size_t Drain(uint8_t* out = nullptr, size_t limit = 0) {
  size_t n = 0;
  for (unsigned waits = 0;;) {
    uint8_t msr = vorn_StatusPortRead();
    if ((msr & 0x90) == 0x10 && ++waits < 100000) continue;  // a read's search (real-disk model)
    if ((msr & 0xC0) != 0xC0) break;
    uint8_t b = vorn_DataPortRead();
    if (n < limit) out[n] = b;
    ++n;
  }
  return n;
}

unsigned activity_calls = 0;
void VORN_CALL CountActivity() { ++activity_calls; }

constexpr uint8_t kReadData = 0x46, kReadDeleted = 0x4C, kReadTrack = 0x42, kReadId = 0x4A;
constexpr uint8_t kWriteData = 0x45, kWriteDeleted = 0x49;
constexpr uint8_t kDeSt = 0x20;  // DE in ST1, DD in ST2: a weak sector

// Drive 0, standard: track 0 nine plain sectors; track 1 a weak sector and a
// deleted one; track 2 an 8 KB sector.
DiskSpec ReadDisk() {
  DiskSpec disk = PlainDisk(3, 1, 9, 2);
  disk.track_list[1] = PlainTrack(1, 0, 2, 2);
  disk.track_list[1].sectors[0].st1 = disk.track_list[1].sectors[0].st2 = kDeSt;
  disk.track_list[1].sectors[1].st2 = 0x40;
  disk.track_list[2] = PlainTrack(2, 0, 1, 6);
  disk.track_list[2].sectors[0].st1 = disk.track_list[2].sectors[0].st2 = kDeSt;
  return disk;
}

// Drive 1, extended: forty sectors of 256 bytes (the data start after the
// list), the last of them weak.
DiskSpec LongListDisk() {
  DiskSpec disk = PlainDisk(1, 1, 40, 1, true);
  disk.track_list[0].sectors[39].st1 = disk.track_list[0].sectors[39].st2 = kDeSt;
  return disk;
}

TEST(NoAllocation, CountsTheLibrarysOwnAllocations) {
  // Without this the zero counts below would prove nothing: the library's
  // image buffers come through the counting operator new.
  TempImage standard(PlainDisk());
  TempImage extended(PlainDisk(40, 1, 9, 2, true));
  EXPECT_GE(AllocationsDuring([&] { vorn_InsertDisk(standard.path(), 0); }), 1u);
  EXPECT_GE(AllocationsDuring([&] { vorn_InsertDisk(extended.path(), 1); }), 2u);  // the file, the rebuild
  EXPECT_EQ(vorn_DiskInserted(0) + vorn_DiskInserted(1), 2u);
  vorn_Shutdown();
}

// Every read path and every housekeeping command, on both drives.
TEST(NoAllocation, ReadsAndHousekeepingAllocateNothing) {
  TempImage reads(ReadDisk());
  TempImage long_list(LongListDisk());
  vorn_InsertDisk(reads.path(), 0);
  vorn_InsertDisk(long_list.path(), 1);
  ASSERT_EQ(vorn_DiskInserted(0) + vorn_DiskInserted(1), 2u);

  struct Seen {
    uint8_t reset_msr, command_msr, offered_msr, overrun_msr, not_ready_msr;
    size_t direct, read_id, sense, weak, deleted, track, eight_k, overrun_rest, no_data, not_ready;
    size_t late, weak_late, replies;
    uint8_t weak_bytes[512], eight_k_bytes[8192];
  };
  static Seen seen;  // static: no room on the stack needed, and no allocation
  unsigned long count = AllocationsDuring([&] {
    seen.reset_msr = vorn_StatusPortRead();  // the inserts' reset: the command phase
    vorn_SetActiveCallback(CountActivity);
    vorn_SetRandomMethod(0);
    vorn_SetMotorState(0x08);
    seen.command_msr = static_cast<uint8_t>(vorn_DataPortRead());  // a read in the command phase

    Command(kReadData, 0, 0, 1, 2, 9);  // nine direct sectors
    seen.offered_msr = vorn_StatusPortRead();
    seen.direct = Drain();
    Bytes({kReadId, 0x00});
    seen.read_id = Drain();
    Bytes({kReadId, 0x00});
    seen.read_id += Drain();

    Bytes({0x0F, 0x00, 1});  // SEEK to cylinder 1
    Bytes({0x08});           // SENSE INTERRUPT STATUS
    seen.sense = Drain();
    Command(kReadData, 0, 1, 1, 2, 1);  // the weak sector
    seen.weak = Drain(seen.weak_bytes, sizeof seen.weak_bytes);
    vorn_SetRandomMethod(1);
    Command(kReadData, 0, 1, 1, 2, 1);  // and again, its first byte changing
    seen.weak += Drain();
    Command(kReadDeleted, 0, 1, 2, 2, 2);
    seen.deleted = Drain();
    Command(kReadTrack, 0, 1, 1, 2, 2);
    seen.track = Drain();

    Bytes({0x0F, 0x00, 2});
    Command(kReadData, 0, 2, 1, 6, 1);  // the 8 KB sector
    seen.eight_k = Drain(seen.eight_k_bytes, sizeof seen.eight_k_bytes);

    Bytes({0x07, 0x00});  // RECALIBRATE
    Bytes({0x08});
    seen.replies = Drain();
    Command(kReadData, 0, 0, 1, 2, 9);  // one byte, then polling too long
    vorn_DataPortRead();
    for (int i = 0; i < 65; ++i) seen.overrun_msr = vorn_StatusPortRead();
    seen.overrun_rest = Drain();
    Command(kReadData, 0, 0, 0x33, 2, 0x33);  // no such sector: two revolutions, No Data
    seen.no_data = Drain();

    Command(kReadData, 1, 0, 31, 1, 31);  // drive 1: an entry late in a long list
    seen.late = Drain();
    Command(kReadData, 1, 0, 40, 1, 40);  // and its weak last entry
    seen.weak_late = Drain();
    Bytes({kReadId, 0x01});
    seen.replies += Drain();

    Bytes({0x04, 0x00});  // SENSE DRIVE STATUS
    seen.replies += Drain();
    Bytes({0x03, 0xDF, 0x03});  // SPECIFY
    Bytes({0x10});              // VERSION
    seen.replies += Drain();
    Bytes({0x00});  // no such command
    seen.replies += Drain();
    Bytes({0x4D});  // FORMAT TRACK: dropped at its command byte
    Bytes({0x08});
    seen.replies += Drain();

    vorn_SetMotorState(0x00);  // spinning down: still ready for a while
    Command(kReadData, 0, 0, 1, 2, 1);
    seen.replies += Drain();
    vorn_EjectDisk(1);  // an eject frees, and must not allocate either
    Command(kReadData, 1, 0, 1, 2, 1);  // drive 1 now empty: not ready
    seen.not_ready_msr = vorn_StatusPortRead();
    seen.not_ready = Drain();
    vorn_Initialise();
    vorn_SetActiveCallback(nullptr);
  });
  EXPECT_EQ(count, 0u);

  // The session went down every path it meant to.
  EXPECT_EQ(seen.reset_msr, kMsrCommand);
  EXPECT_EQ(seen.command_msr, kMsrCommand);
  EXPECT_EQ(seen.offered_msr, kMsrReadData);
  EXPECT_EQ(seen.direct, 9u * 512 + 7);
  EXPECT_EQ(seen.read_id, 14u);
  EXPECT_EQ(seen.sense, 2u);
  EXPECT_EQ(seen.weak, 2u * (512 + 7));
  EXPECT_EQ(seen.weak_bytes[511], 0x03);  // the weak copy's changed byte
  EXPECT_EQ(seen.deleted, 512u + 7);
  EXPECT_EQ(seen.track, 2u * 512 + 7);
  EXPECT_EQ(seen.eight_k, 8192u + 7);
  EXPECT_EQ(seen.eight_k_bytes[6145], static_cast<uint8_t>(seen.eight_k_bytes[6144] + 3));
  EXPECT_EQ(seen.overrun_msr, kMsrReply);  // cut short: EXM off
  EXPECT_GT(seen.overrun_rest, 7u);        // the next sectors, then the result
  EXPECT_EQ(seen.no_data, 7u);
  EXPECT_EQ(seen.late, 256u + 7);
  EXPECT_EQ(seen.weak_late, 256u + 7);
  EXPECT_EQ(seen.replies, 2u + 7 + 1 + 1 + 1 + 1 + 512 + 7);
  EXPECT_EQ(seen.not_ready_msr, kMsrRefused);
  EXPECT_EQ(seen.not_ready, 7u);
  EXPECT_EQ(activity_calls, 15u);
  vorn_Shutdown();
}

// The real-disk model's own paths: stored weak copies in turn (the turns kept
// in fixed places), an 8 KB sector stored whole, SK passing over a deleted
// sector, No Data and READ IDs after a sensed seek, and READ TRACK with N
// 0xFF, which lays the track down and hands out 8192 bytes of it a sector.
TEST(NoAllocation, RealDiskRulesAllocateNothing) {
  DiskSpec disk = PlainDisk(1, 1, 4, 2, true);
  disk.track_list[0].sectors[0] = StoredWeakCopies(0, 0, 1, 2, 3);
  disk.track_list[0].sectors[2].st2 = 0x40;
  SectorSpec whole = MakeSector(0, 0, 5, 6, kDeSt, kDeSt);
  whole.data_length = 8192;
  disk.track_list[0].sectors.push_back(whole);
  TempImage image(disk);
  vorn_InsertDisk(image.path(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  static size_t copies, eight_k, skipped, no_data, read_ids, laid_track;
  unsigned long count = AllocationsDuring([&] {
    vorn_SetDiskModel(1);
    vorn_SetMotorState(0x08);
    for (int k = 0; k < 4; ++k) {
      Command(kReadData, 0, 0, 1, 2, 1);
      copies += Drain();
    }
    Command(kReadData, 0, 0, 5, 6, 5);
    eight_k = Drain();
    Command(kReadData | 0x20, 0, 0, 2, 2, 4);  // SK: sector 3 passed over
    skipped = Drain();
    Command(kReadData, 0, 0, 0x33, 2, 0x33);
    no_data = Drain();
    Bytes({0x0F, 0x00, 0});
    Bytes({0x08});
    Drain();
    for (int k = 0; k < 3; ++k) {
      Bytes({kReadId, 0x00});
      read_ids += Drain();
    }
    Command(kReadTrack, 0, 0, 1, 0xFF, 5);
    laid_track = Drain();
    vorn_SetDiskModel(0);
  });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(copies, 4u * (512 + 7));
  EXPECT_EQ(eight_k, 8192u + 7);
  EXPECT_EQ(skipped, 2u * 512 + 7);
  EXPECT_EQ(no_data, 7u);
  EXPECT_EQ(read_ids, 21u);
  EXPECT_EQ(laid_track, 5u * 8192 + 7);
  vorn_Shutdown();
}

// A timed host: each wait (RQM clear) given a byte's time, 32 us.
size_t DrainInTime() {
  size_t n = 0;
  for (unsigned waits = 0; waits < 100000;) {
    uint8_t msr = vorn_StatusPortRead();
    if ((msr & 0x80) == 0) {
      vorn_AdvanceTime(32);
      ++waits;
      continue;
    }
    if ((msr & 0xC0) != 0xC0) break;
    vorn_DataPortRead();
    ++n;
    waits = 0;
  }
  return n;
}

// Timed mode: the rotation, a read's bytes in time, READ ID, No Data, a
// write taken in time, an overrun, seeks in time.
TEST(NoAllocation, TimedModeAllocatesNothing) {
  TempImage image(PlainDisk(4, 1, 9, 2));
  vorn_InsertDisk(image.path(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  static size_t read, read_id, no_data, written, overrun;
  unsigned long count = AllocationsDuring([&] {
    vorn_SetDiskModel(1);
    vorn_AdvanceTime(0);
    vorn_SetMotorState(0x08);
    Bytes({0x03, 0xDF, 0x03});
    Command(kReadData, 0, 0, 1, 2, 3);
    read = DrainInTime();
    Bytes({kReadId, 0x00});
    read_id = DrainInTime();
    Command(kReadData, 0, 0, 0x33, 2, 0x33);
    no_data = DrainInTime();
    Command(kWriteData, 0, 0, 4, 2, 4);
    for (unsigned waits = 0; waits < 100000;) {
      uint8_t msr = vorn_StatusPortRead();
      if (msr == 0xB0) {
        vorn_DataPortWrite(0x5A);
        ++written;
      } else if ((msr & 0x80) == 0) {
        ++waits;
      } else {
        break;
      }
      vorn_AdvanceTime(32);
    }
    DrainInTime();
    Command(kReadData, 0, 0, 5, 2, 5);
    while (vorn_StatusPortRead() != 0xF0) vorn_AdvanceTime(32);
    vorn_AdvanceTime(100);
    overrun = DrainInTime();
    Bytes({0x0F, 0x00, 3});
    vorn_AdvanceTime(20000);
    Bytes({0x08});
    DrainInTime();
    vorn_SetDiskModel(0);
  });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(read, 3u * 512 + 7);
  EXPECT_EQ(read_id, 7u);
  EXPECT_EQ(no_data, 7u);
  EXPECT_EQ(written, 512u);
  EXPECT_EQ(overrun, 7u);
  vorn_Shutdown();
}

// Every write path: sectors taken into the track, the deleted mark, a single
// short sector, nothing in range, a write-protected disk, a data field past
// the stored track.
TEST(NoAllocation, WritesAllocateNothing) {
  TempImage writable(PlainDisk(40, 1, 9, 2));
  TempImage is_protected(PlainDisk(40, 1, 9, 2, true));
  DiskSpec short_spec = PlainDisk(1, 1, 9, 2);
  short_spec.track_size = 0x100 + 2 * 512;  // the block holds only two sectors' data
  TempImage short_track(short_spec);
  vorn_InsertDisk(writable.path(), 0);
  vorn_InsertDisk(is_protected.path(), 1);
  ASSERT_EQ(vorn_DiskInserted(0) + vorn_DiskInserted(1), 2u);

  struct Seen {
    uint8_t write_msr, refused_msr;
    size_t results, read_back;
    uint8_t sector[512];
    uint8_t short_result[7];
  };
  static Seen seen;
  auto write_bytes = [](uint32_t count, uint8_t first) {
    for (uint32_t i = 0; i < count; ++i) vorn_DataPortWrite(static_cast<uint8_t>(first + i));
  };
  unsigned long count = AllocationsDuring([&] {
    vorn_SetMotorState(0x08);
    Command(kWriteData, 0, 0, 1, 2, 2);  // two sectors
    seen.write_msr = vorn_StatusPortRead();
    write_bytes(1024, 0x10);
    seen.results = Drain();
    Command(kWriteDeleted, 0, 0, 3, 2, 3);
    write_bytes(512, 0x20);
    seen.results += Drain();
    Command(kWriteData, 0, 0, 4, 0, 4, 0x40);  // N 0: DTL bytes
    write_bytes(0x40, 0x30);
    seen.results += Drain();
    Command(kWriteData, 0, 0, 0x30, 2, 0x31);  // no sector in range
    seen.results += Drain();
    Command(kWriteData, 1, 0, 1, 2, 1);  // drive 1: write-protected
    seen.refused_msr = vorn_StatusPortRead();
    seen.results += Drain();
    Command(kReadData, 0, 0, 1, 2, 1);
    seen.read_back = Drain(seen.sector, sizeof seen.sector);
  });
  vorn_EjectDisk(0);
  vorn_InsertDisk(short_track.path(), 0);
  ASSERT_EQ(vorn_DiskInserted(0), 1u);
  count += AllocationsDuring([&] {
    vorn_SetMotorState(0x08);
    Command(kWriteData, 0, 0, 1, 2, 1);
    write_bytes(512, 0x40);
    Drain();
    Command(kWriteData, 0, 0, 3, 2, 3);  // R3's data field lies past the block
    Drain(seen.short_result, sizeof seen.short_result);
    vorn_EjectDisk(0);  // writes the modified image back without allocating
  });
  EXPECT_EQ(count, 0u);

  EXPECT_EQ(seen.write_msr, kMsrWriteData);
  EXPECT_EQ(seen.refused_msr, kMsrRefused);
  EXPECT_EQ(seen.results, 5u * 7);
  EXPECT_EQ(seen.read_back, 512u + 7);
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(seen.sector[i], static_cast<uint8_t>(0x10 + i)) << i;
  EXPECT_EQ(seen.short_result[1], 0x01);  // MA
  EXPECT_EQ(seen.short_result[2], 0x01);  // MD
  std::vector<uint8_t> stored = short_track.bytes();
  ASSERT_GE(stored.size(), 0x200u + 512);
  EXPECT_EQ(stored[0x200], 0x40);  // R1 reached the file at the eject
  vorn_Shutdown();
}

// FORMAT TRACK in the real-disk model: a track laid down on a standard and on
// an extended image, a layout that does not fit; an extended image
// write-protected under the classic model.
TEST(NoAllocation, FormatAllocatesNothing) {
  TempImage writable(PlainDisk(2));
  TempImage is_protected(PlainDisk(2, 1, 9, 2, true));
  vorn_InsertDisk(writable.path(), 0);
  vorn_InsertDisk(is_protected.path(), 1);
  ASSERT_EQ(vorn_DiskInserted(0) + vorn_DiskInserted(1), 2u);
  struct Seen {
    uint8_t id_msr, refused_msr;
    size_t results;
  };
  static Seen seen;
  unsigned long count = AllocationsDuring([&] {
    vorn_SetDiskModel(1);
    vorn_SetMotorState(0x08);
    Bytes({0x4D, 0x00, 2, 9, 0x2A, 0xE5});
    seen.id_msr = vorn_StatusPortRead();
    for (uint8_t r = 1; r <= 9; ++r) Bytes({0, 0, r, 2});
    seen.results = Drain();
    Bytes({0x4D, 0x00, 2, 10, 0x2A, 0xE5});  // ten 512-byte sectors do not fit
    seen.results += Drain();
    Bytes({0x4D, 0x01, 3, 30, 0x2A, 0xE5});  // drive 1, extended: thirty 1024-byte sectors
    for (uint8_t r = 1; r <= 30; ++r) Bytes({0, 0, r, 3});
    seen.results += Drain();
    vorn_SetDiskModel(0);
    Bytes({0x45, 0x01, 0, 0, 1, 3, 1, 0x2A, 0xFF});  // classic: write-protected
    seen.refused_msr = vorn_StatusPortRead();
    seen.results += Drain();
    vorn_EjectDisk(0);  // writes the formatted images back
    vorn_EjectDisk(1);
  });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(seen.id_msr, kMsrWriteData);
  EXPECT_EQ(seen.refused_msr, kMsrRefused);
  EXPECT_EQ(seen.results, 4u * 7);
  EXPECT_EQ(is_protected.bytes()[0x34], 0x7A);  // the new track's size: 512 + 30 x 1024
  vorn_Shutdown();
}

}  // namespace
}  // namespace vorn_test

namespace vorn_test {
namespace {

// Saving and loading a state, mid-read with a changed track, allocates
// nothing; nor does a refused load.
TEST(NoAllocation, SaveAndLoadStateAllocateNothing) {
  TempImage writable(PlainDisk(40, 1, 9, 2));
  TempImage extended(LongListDisk());
  vorn_InsertDisk(writable.path(), 0);
  vorn_InsertDisk(extended.path(), 1);
  static uint8_t state[1 << 16];
  struct Seen {
    uint32_t size, saved, loaded, refused, again;
  };
  static Seen seen;
  unsigned long count = AllocationsDuring([&] {
    vorn_SetMotorState(0x08);
    Command(kWriteData, 0, 0, 1, 2, 1);
    for (uint32_t i = 0; i < 512; ++i) vorn_DataPortWrite(static_cast<uint8_t>(i));
    Drain();
    Command(kReadData, 0, 0, 1, 2, 1);
    for (int i = 0; i < 100; ++i) vorn_DataPortRead();
    seen.size = vorn_SaveState(nullptr, 0);
    seen.saved = vorn_SaveState(state, sizeof state);
    Drain();
    seen.loaded = vorn_LoadState(state, seen.saved);
    seen.refused = vorn_LoadState(state, seen.saved - 1);
    seen.again = vorn_LoadState(state, seen.saved);
  });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(seen.saved, seen.size);
  EXPECT_LE(seen.size, sizeof state);
  EXPECT_EQ(seen.loaded, 0u);
  EXPECT_EQ(seen.refused, VORN_STATE_TRUNCATED);
  EXPECT_EQ(seen.again, 0u);
  vorn_Shutdown();
}

}  // namespace
}  // namespace vorn_test
