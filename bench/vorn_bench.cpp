// What a host pays for each port access and each command, against the
// baseline library's calls of the same shape timed in the same iteration.
//
// Every benchmark times the controller and the baseline separately (manual
// time: the reported Time is the controller's) and adds three counters:
//   vorn_ns/<unit>  the controller's cost per unit,
//   base_ns/<unit>  the baseline's cost for the same calls,
//   ratio           controller / baseline.
// Set-up that the figure is not about (commands around a block of bytes,
// positioning the head) runs outside the timed parts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "baseline.h"
#include "bench_host.h"
#include "fixture/dsk_builder.h"
#include "polling_host.h"
#include "vorn/vorn.h"

namespace {

using vorn_bench::ExtendedTrack;
using vorn_bench::ImageFile;
using vorn_bench::InsertReady;
using vorn_test::DiskSpec;
using vorn_test::PlainDisk;

constexpr uint8_t kReadData = 0x46;   // READ DATA, MFM
constexpr uint8_t kWriteData = 0x45;  // WRITE DATA, MFM
constexpr uint8_t kReadId = 0x4A;     // READ ID, MFM
constexpr uint8_t kMsrCommand = 0x80;
constexpr uint8_t kMsrReadData = 0xF0;
constexpr uint32_t kPollReads = 64;  // status reads the countdown allows while a byte waits

// ---- the host side -----------------------------------------------------------

void SendCommand(uint8_t code, uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint8_t eot, uint8_t dtl) {
  const uint8_t bytes[9] = {code, 0x00, c, h, r, n, eot, 0x2A, dtl};
  for (uint8_t b : bytes) vorn_DataPortWrite(b);
}

void SendReadData(uint8_t r, uint8_t n, uint8_t eot, uint8_t dtl = 0xFF) {
  SendCommand(kReadData, 0, 0, r, n, eot, dtl);
}

// The loops are the same for both sides; only the called exports differ.
template <auto Read>
uint32_t ReadBytes(uint32_t count) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += Read();
  return sum;
}

template <auto Write>
void WriteBytes(uint32_t count, uint32_t first) {
  for (uint32_t i = 0; i < count; ++i) Write(first + i);
}

// Each group: the status polled as long as the countdown allows, then the
// byte taken, which arms the countdown again.
template <auto Status, auto Read>
uint32_t PollAndRead(uint32_t groups) {
  uint32_t sum = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    for (uint32_t i = 0; i < kPollReads; ++i) sum += Status();
    sum += Read();
  }
  return sum;
}

// The same traffic as a whole command: `writes` bytes in, then `reads` out.
template <auto Write, auto Read>
uint32_t Traffic(uint32_t writes, uint32_t reads) {
  WriteBytes<Write>(writes, 0);
  return ReadBytes<Read>(reads);
}

// ---- timing and reporting ------------------------------------------------------

using Clock = std::chrono::steady_clock;

template <class F>
double TimeNs(F&& work) {
  auto start = Clock::now();
  work();
  auto stop = Clock::now();
  return std::chrono::duration<double, std::nano>(stop - start).count();
}

// Accumulated times of the two sides over a benchmark's iterations.
struct Totals {
  double vorn_ns = 0;
  double base_ns = 0;
  uint32_t sink = 0;  // bytes read, summed, so no read can be dropped

  void Add(benchmark::State& state, double vorn, double base) {
    vorn_ns += vorn;
    base_ns += base;
    state.SetIterationTime(vorn * 1e-9);
  }
};

// Adds the per-unit figures of both sides and their ratio.
void Report(benchmark::State& state, const Totals& totals, double units_per_iteration, const std::string& unit) {
  double units = units_per_iteration * static_cast<double>(state.iterations());
  if (units <= 0 || totals.base_ns <= 0) return;
  state.counters["vorn_ns/" + unit] = totals.vorn_ns / units;
  state.counters["base_ns/" + unit] = totals.base_ns / units;
  state.counters["ratio"] = totals.vorn_ns / totals.base_ns;
  benchmark::DoNotOptimize(totals.sink);
}

bool Check(benchmark::State& state, bool ok, const char* what) {
  if (!ok) state.SkipWithError(what);
  return ok;
}

// The bytes the baseline walks through; as large as the longest block.
uint8_t baseline_block[32768];

void BaselineBegin(uint32_t count, uint8_t status = kMsrReadData) {
  for (uint32_t i = 0; i < count; ++i) baseline_block[i] = static_cast<uint8_t>(i * 7);
  vorn_baseline_Begin(baseline_block, count, status);
}

// ---- 1. a data-port read inside a block --------------------------------------

// One long block (a 32768-byte sector read straight from the track, or an
// 8192-byte weak copy): every timed read takes a byte that is not the last.
void DataPortRead(benchmark::State& state, bool weak) {
  uint32_t length = weak ? 8192 : 32768;
  ImageFile image(ExtendedTrack(1, static_cast<uint16_t>(length), weak));
  if (!Check(state, InsertReady(image), "insert failed")) return;
  uint32_t timed = length - 1;
  BaselineBegin(length);
  Totals totals;
  for (auto _ : state) {
    SendReadData(1, 2, 1);
    if (!Check(state, vorn_StatusPortRead() == kMsrReadData, "no sector offered")) break;
    double vorn = TimeNs([&] { totals.sink += ReadBytes<vorn_DataPortRead>(timed); });
    double base = TimeNs([&] { totals.sink += ReadBytes<vorn_baseline_DataRead>(timed); });
    totals.Add(state, vorn, base);
    if (!Check(state, vorn_StatusPortRead() == kMsrReadData, "block ended early")) break;
    ReadBytes<vorn_DataPortRead>(1 + 7);  // the last byte and the result
    if (!Check(state, vorn_StatusPortRead() == kMsrCommand, "command did not end")) break;
  }
  Report(state, totals, timed, "byte");
  vorn_EjectDisk(0);
}

// ---- 2. a status read with the countdown armed -----------------------------

// Per status read: (groups of 64 polls and one byte) minus (the bytes alone),
// over 64 polls a group, both timed in the same iteration on each side.
void StatusPortRead(benchmark::State& state) {
  ImageFile image(ExtendedTrack(1, 32768));
  if (!Check(state, InsertReady(image), "insert failed")) return;
  constexpr uint32_t kGroups = 16383;  // two runs of this many bytes stay inside the block
  BaselineBegin(32768);
  Totals totals;
  for (auto _ : state) {
    SendReadData(1, 2, 1);
    double vorn_bytes = TimeNs([&] { totals.sink += ReadBytes<vorn_DataPortRead>(kGroups); });
    double vorn_groups =
        TimeNs([&] { totals.sink += PollAndRead<vorn_StatusPortRead, vorn_DataPortRead>(kGroups); });
    double base_bytes = TimeNs([&] { totals.sink += ReadBytes<vorn_baseline_DataRead>(kGroups); });
    double base_groups =
        TimeNs([&] { totals.sink += PollAndRead<vorn_baseline_StatusRead, vorn_baseline_DataRead>(kGroups); });
    totals.Add(state, vorn_groups - vorn_bytes, base_groups - base_bytes);
    if (!Check(state, vorn_StatusPortRead() == kMsrReadData, "overrun or early end")) break;
    ReadBytes<vorn_DataPortRead>(32768 - 2 * kGroups + 7);
    if (!Check(state, vorn_StatusPortRead() == kMsrCommand, "command did not end")) break;
  }
  Report(state, totals, kGroups * kPollReads, "read");
  vorn_EjectDisk(0);
}

// ---- 3. whole commands ------------------------------------------------------

// READ DATA of all nine 512-byte sectors of a track: command, parameters,
// 4608 bytes and the result.
void ReadDataTrack(benchmark::State& state) {
  ImageFile image(PlainDisk(40, 1, 9, 2));
  if (!Check(state, InsertReady(image), "insert failed")) return;
  constexpr uint32_t kBytes = 9 * 512;
  BaselineBegin(kBytes + 16);
  Totals totals;
  for (auto _ : state) {
    double vorn = TimeNs([&] {
      SendReadData(1, 2, 9);
      totals.sink += ReadBytes<vorn_DataPortRead>(kBytes + 7);
    });
    double base = TimeNs([&] { totals.sink += Traffic<vorn_baseline_DataWrite, vorn_baseline_DataRead>(9, kBytes + 7); });
    totals.Add(state, vorn, base);
    if (!Check(state, vorn_StatusPortRead() == kMsrCommand, "command did not end")) break;
  }
  Report(state, totals, kBytes, "byte");
  Report(state, totals, 1, "command");
  vorn_EjectDisk(0);
}

// READ ID: two bytes in, seven out; a hundred commands per timed part.
void ReadId(benchmark::State& state) {
  ImageFile image(PlainDisk(40, 1, 9, 2));
  if (!Check(state, InsertReady(image), "insert failed")) return;
  constexpr uint32_t kCommands = 100;
  BaselineBegin(16);
  Totals totals;
  for (auto _ : state) {
    double vorn = TimeNs([&] {
      for (uint32_t i = 0; i < kCommands; ++i) {
        vorn_DataPortWrite(kReadId);
        vorn_DataPortWrite(0x00);
        totals.sink += ReadBytes<vorn_DataPortRead>(7);
      }
    });
    double base = TimeNs([&] {
      for (uint32_t i = 0; i < kCommands; ++i) totals.sink += Traffic<vorn_baseline_DataWrite, vorn_baseline_DataRead>(2, 7);
    });
    totals.Add(state, vorn, base);
    if (!Check(state, vorn_StatusPortRead() == kMsrCommand, "command did not end")) break;
  }
  Report(state, totals, kCommands, "command");
  vorn_EjectDisk(0);
}

// WRITE DATA of one 512-byte sector: command, parameters, 512 bytes in (into
// the track, which goes back into the image) and the result.
void WriteData(benchmark::State& state) {
  ImageFile image(PlainDisk(40, 1, 9, 2));
  if (!Check(state, InsertReady(image), "insert failed")) return;
  constexpr uint32_t kCommands = 4;
  BaselineBegin(16 + 512);
  Totals totals;
  for (auto _ : state) {
    double vorn = TimeNs([&] {
      for (uint32_t i = 0; i < kCommands; ++i) {
        SendCommand(kWriteData, 0, 0, 1, 2, 1, 0xFF);
        WriteBytes<vorn_DataPortWrite>(512, i);
        totals.sink += ReadBytes<vorn_DataPortRead>(7);
      }
    });
    double base = TimeNs([&] {
      for (uint32_t i = 0; i < kCommands; ++i)
        totals.sink += Traffic<vorn_baseline_DataWrite, vorn_baseline_DataRead>(9 + 512, 7);
    });
    totals.Add(state, vorn, base);
    if (!Check(state, vorn_StatusPortRead() == kMsrCommand, "command did not end")) break;
  }
  Report(state, totals, kCommands * 512.0, "byte");
  Report(state, totals, kCommands, "command");
  vorn_EjectDisk(0);
}

// ---- 4. insert and eject ------------------------------------------------------

// Insert and eject of an unmodified image, against opening the same file and
// reading it whole into memory.
void InsertEject(benchmark::State& state, bool extended) {
  ImageFile image(extended ? PlainDisk(80, 2, 9, 2, true) : PlainDisk(40, 1, 9, 2));
  if (!Check(state, InsertReady(image), "insert failed")) return;
  vorn_EjectDisk(0);
  Totals totals;
  for (auto _ : state) {
    double vorn = TimeNs([&] {
      vorn_InsertDisk(image.path(), 0);
      vorn_EjectDisk(0);
    });
    double base = TimeNs([&] { totals.sink += vorn_baseline_LoadFile(image.path()); });
    totals.Add(state, vorn, base);
  }
  Report(state, totals, 1, "image");
}

// ---- save states ---------------------------------------------------------------

// vorn_SaveState into a buffer of the host's, then vorn_LoadState of it, on
// two disks of 40 tracks: idle after a read of each, or in the middle of a
// sector with `written` tracks of drive 0 written since the insert (each
// adds its 4864 bytes to the state). The baseline copies the state's bytes
// once (memcpy), what a host pays at least to keep them.
void SaveLoadState(benchmark::State& state, bool load) {
  auto written = static_cast<uint32_t>(state.range(0));
  ImageFile a(PlainDisk(40, 1, 9, 2)), b(PlainDisk(40, 1, 9, 2, true));
  if (!Check(state, InsertReady(a), "insert failed")) return;
  vorn_InsertDisk(b.path(), 1);
  vorn_SetMotorState(0x08);
  std::vector<uint8_t> sector(512, 0x5A);
  for (uint32_t c = 0; c < written; ++c) {
    const uint8_t seek[3] = {0x0F, 0x00, static_cast<uint8_t>(c)};
    for (uint8_t v : seek) vorn_DataPortWrite(v);
    SendCommand(kWriteData, static_cast<uint8_t>(c), 0, 1, 2, 1, 0xFF);
    for (uint8_t v : sector) vorn_DataPortWrite(v);
    for (int i = 0; i < 7; ++i) vorn_DataPortRead();
  }
  const uint8_t read_drive1[9] = {kReadData, 0x01, 0, 0, 1, 2, 1, 0x2A, 0xFF};
  for (uint8_t v : read_drive1) vorn_DataPortWrite(v);
  while ((vorn_StatusPortRead() & 0xC0) == 0xC0) vorn_DataPortRead();
  SendReadData(1, 2, 1);
  if (written != 0)
    for (int i = 0; i < 100; ++i) vorn_DataPortRead();  // in the middle of the sector
  std::vector<uint8_t> buffer(vorn_SaveState(nullptr, 0)), copy(buffer.size());
  auto size = static_cast<uint32_t>(buffer.size());
  vorn_SaveState(buffer.data(), size);
  Totals totals;
  for (auto _ : state) {
    double vorn = TimeNs([&] {
      totals.sink += load ? vorn_LoadState(buffer.data(), size) : vorn_SaveState(buffer.data(), size);
    });
    double base = TimeNs([&] {
      std::memcpy(copy.data(), buffer.data(), size);
      benchmark::ClobberMemory();
    });
    totals.Add(state, vorn, base);
  }
  if (!Check(state, !load || totals.sink == 0, "the state was refused")) return;
  state.counters["state_bytes"] = size;
  Report(state, totals, 1, "call");
  vorn_Shutdown();
}

// ---- 5. the polling host -----------------------------------------------------

// The loop of bench/polling_host.h over 40 tracks of nine 512-byte sectors
// (SEEK, SENSE INTERRUPT STATUS and READ DATA per track; a status read before
// every byte), through the pointers dlsym gave for each library. The two sides
// alternate which goes first; the figures are medians over the iterations of
// each side's time and of the iteration's ratio, so that a burst of load on the
// machine moves one iteration, not the result. `model` is the disk model the
// controller reads under (0 classic, 1 real disk).
void PollingHostRun(benchmark::State& state, bool per_sector, uint32_t model) {
  using vorn_bench::kPollTrackBytes;
  using vorn_bench::kPollTracks;
  vorn_bench::PlainCalls vorn, base;
  if (!Check(state, vorn_bench::LoadControllerCalls(VORN_LIBRARY_FILE, vorn), "no controller library")) return;
  if (!Check(state, vorn_bench::LoadBaselineCalls(VORN_BASELINE_FILE, base), "no baseline library")) return;
  ImageFile image(PlainDisk(kPollTracks, 1, 9, 2));
  if (!Check(state, InsertReady(image), "insert failed")) return;
  if (!Check(state, vorn.status() == kMsrCommand, "dlopen gave another instance of the library")) return;
  vorn_SetDiskModel(model);
  BaselineBegin(kPollTrackBytes + 64);
  vorn_bench::PollingHost vorn_host(vorn), base_host(base);
  constexpr double kBytes = double{kPollTracks} * kPollTrackBytes;
  std::vector<double> vorn_ns, base_ns, ratios;
  Totals totals;
  bool vorn_first = true;
  for (auto _ : state) {
    vorn_bench::PollTally got;
    auto time_vorn = [&] { return TimeNs([&] { got = vorn_host.ReadTracks(kPollTracks, per_sector); }); };
    auto time_base = [&] { return TimeNs([&] { totals.sink += base_host.ReadTracks(kPollTracks, per_sector).sum; }); };
    double v, b;
    if (vorn_first) {
      v = time_vorn();
      b = time_base();
    } else {
      b = time_base();
      v = time_vorn();
    }
    vorn_first = !vorn_first;
    totals.sink += got.sum;
    totals.Add(state, v, b);
    vorn_ns.push_back(v);
    base_ns.push_back(b);
    ratios.push_back(v / b);
    if (!Check(state, got.data_bytes == kPollTracks * kPollTrackBytes, "a READ DATA ended early")) break;
    if (!Check(state, vorn.status() == kMsrCommand, "command did not end")) break;
  }
  if (ratios.empty()) return;
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["vorn_ns/byte"] = median(vorn_ns) / kBytes;
  state.counters["base_ns/byte"] = median(base_ns) / kBytes;
  state.counters["ratio"] = median(ratios);
  state.counters["mean_ratio"] = totals.vorn_ns / totals.base_ns;
  benchmark::DoNotOptimize(totals.sink);
  vorn_SetDiskModel(0);
  vorn_EjectDisk(0);
}

// The same loop on a controller of the instance API (its calls through
// dlsym's pointers too), against the loop on the exports' default controller
// as the baseline: what a host pays for passing the controller.
void PollingHostInstanceRun(benchmark::State& state, bool per_sector) {
  using vorn_bench::kPollTrackBytes;
  using vorn_bench::kPollTracks;
  vorn_fdc* fdc = vorn_fdc_create();
  vorn_bench::InstanceCalls instance;
  vorn_bench::PlainCalls exports;
  if (!Check(state, fdc != nullptr, "no memory for a controller")) return;
  if (!Check(state, vorn_bench::LoadInstanceCalls(VORN_LIBRARY_FILE, fdc, instance), "no controller library") ||
      !Check(state, vorn_bench::LoadControllerCalls(VORN_LIBRARY_FILE, exports), "no controller library"))
    return vorn_fdc_destroy(fdc);
  ImageFile image(PlainDisk(kPollTracks, 1, 9, 2));
  ImageFile copy(PlainDisk(kPollTracks, 1, 9, 2));
  vorn_fdc_insert_disk(fdc, image.path(), 0);
  vorn_fdc_set_motor_state(fdc, 0x08);
  if (!Check(state, vorn_fdc_disk_inserted(fdc, 0) == 1 && InsertReady(copy), "insert failed")) return vorn_fdc_destroy(fdc);
  vorn_bench::PollingHost instance_host(instance);
  vorn_bench::PollingHost exports_host(exports);
  constexpr double kBytes = double{kPollTracks} * kPollTrackBytes;
  std::vector<double> ratios;
  Totals totals;
  bool instance_first = true;
  for (auto _ : state) {
    vorn_bench::PollTally got, base;
    auto time_instance = [&] { return TimeNs([&] { got = instance_host.ReadTracks(kPollTracks, per_sector); }); };
    auto time_exports = [&] { return TimeNs([&] { base = exports_host.ReadTracks(kPollTracks, per_sector); }); };
    double v, b;
    if (instance_first) {
      v = time_instance();
      b = time_exports();
    } else {
      b = time_exports();
      v = time_instance();
    }
    instance_first = !instance_first;
    totals.sink += got.sum + base.sum;
    totals.Add(state, v, b);
    ratios.push_back(v / b);
    if (!Check(state, got.data_bytes == kPollTracks * kPollTrackBytes && got.sum == base.sum, "the two differ")) break;
  }
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
    state.counters["instance_ns/byte"] = totals.vorn_ns / kBytes / static_cast<double>(ratios.size());
    state.counters["exports_ns/byte"] = totals.base_ns / kBytes / static_cast<double>(ratios.size());
    state.counters["ratio"] = ratios[ratios.size() / 2];
  }
  benchmark::DoNotOptimize(totals.sink);
  vorn_fdc_destroy(fdc);
  vorn_EjectDisk(0);
}

// ---- how the cost grows ------------------------------------------------------

// A multi-sector READ DATA over `count` sectors of `size` bytes; timed from
// the last byte of the first sector to the last byte but one of the last:
// (count - 1) × size reads, and in them the set-up of every sector but the
// first (for weak sectors the copy, for 8 KB sectors the copy and the fill).
void SectorRun(benchmark::State& state, const DiskSpec& disk, uint8_t n, uint32_t count, uint32_t size) {
  ImageFile image(disk);
  if (!Check(state, InsertReady(image), "insert failed")) return;
  uint32_t timed = (count - 1) * size;
  BaselineBegin(size);
  Totals totals;
  for (auto _ : state) {
    SendReadData(1, n, static_cast<uint8_t>(count));
    ReadBytes<vorn_DataPortRead>(size - 1);
    double vorn = TimeNs([&] { totals.sink += ReadBytes<vorn_DataPortRead>(timed); });
    double base = TimeNs([&] { totals.sink += ReadBytes<vorn_baseline_DataRead>(timed); });
    totals.Add(state, vorn, base);
    if (!Check(state, vorn_StatusPortRead() == kMsrReadData, "sectors ended early")) break;
    ReadBytes<vorn_DataPortRead>(1 + 7);
    if (!Check(state, vorn_StatusPortRead() == kMsrCommand, "command did not end")) break;
  }
  Report(state, totals, timed, "byte");
  vorn_EjectDisk(0);
}

// Sector sizes 128 to 6144 of an extended image, direct or weak: 24 sectors,
// or as many as make 24 KB.
void SectorSize(benchmark::State& state) {
  uint32_t size = static_cast<uint32_t>(state.range(0));
  bool weak = state.range(1) != 0;
  uint32_t count = std::min<uint32_t>(24, 24576 / size);
  SectorRun(state, ExtendedTrack(static_cast<int>(count), static_cast<uint16_t>(size), weak), 2, count, size);
}

// Four 8 KB sectors (N 6 with DE and DD) of a standard image.
void EightKSector(benchmark::State& state) {
  DiskSpec disk = PlainDisk(1, 1, 4, 6);
  for (auto& s : disk.track_list[0].sectors) s.st1 = s.st2 = 0x20;
  SectorRun(state, disk, 6, 4, 8192);
}

// Single-sector reads of ten consecutive entries from list index `first` on,
// in a list of 200 extended entries of 128 bytes: the head is before each
// entry as it is read, and the entry's data lie after the sizes of all the
// entries before it.
void LateSector(benchmark::State& state) {
  constexpr uint32_t kEntries = 200, kRun = 10;
  uint32_t first = static_cast<uint32_t>(state.range(0));
  DiskSpec disk = ExtendedTrack(kEntries, 128);
  for (auto& s : disk.track_list[0].sectors) s.n = 0;
  ImageFile image(disk);
  if (!Check(state, InsertReady(image), "insert failed")) return;
  BaselineBegin(16 + 128);
  Totals totals;
  for (auto _ : state) {
    // The head to just before the first entry of the run.
    uint8_t before = static_cast<uint8_t>((first + kEntries - 1) % kEntries + 1);
    SendReadData(before, 0, before, 0x80);
    ReadBytes<vorn_DataPortRead>(128 + 7);
    uint8_t last_r = 0;
    double vorn = TimeNs([&] {
      for (uint32_t i = 0; i < kRun; ++i) {
        uint8_t r = static_cast<uint8_t>(first + i + 1);
        SendReadData(r, 0, r, 0x80);
        totals.sink += ReadBytes<vorn_DataPortRead>(128 + 5);
        last_r = vorn_DataPortRead();
        vorn_DataPortRead();
      }
    });
    double base = TimeNs([&] {
      for (uint32_t i = 0; i < kRun; ++i) totals.sink += Traffic<vorn_baseline_DataWrite, vorn_baseline_DataRead>(9, 128 + 7);
    });
    totals.Add(state, vorn, base);
    if (!Check(state, last_r == first + kRun, "read another sector")) break;
  }
  Report(state, totals, kRun, "command");
  vorn_EjectDisk(0);
}

// ---- timed mode ------------------------------------------------------------------
// Once a host has called vorn_AdvanceTime the controller stays timed: these
// run last. They read under the real-disk model, SPECIFY'd for a 4 ms head
// load, and the baseline stands in for vorn_AdvanceTime with its data-port
// write, a call of the same shape (one 32-bit argument, no result).

constexpr uint32_t kByteTime = 32;  // microseconds a byte on the disk

void StartTimed() {
  vorn_SetDiskModel(1);
  vorn_AdvanceTime(0);
  for (uint8_t v : {0x03, 0xDF, 0x03}) vorn_DataPortWrite(v);  // SPECIFY
}

// Steps of time until the MSR shows `msr`; false after three seconds of them.
bool AdvanceUntil(uint8_t msr) {
  for (uint32_t waited = 0; waited < 3000000; waited += kByteTime) {
    if (vorn_StatusPortRead() == msr) return true;
    vorn_AdvanceTime(kByteTime);
  }
  return false;
}

// A timed host's loop per byte inside one 32768-byte sector (N 8): 32 us of
// time, a status read, the byte; against the baseline's three calls of the
// same shapes.
void TimedByte(benchmark::State& state) {
  DiskSpec disk = ExtendedTrack(1, 32768);
  disk.track_list[0].sectors[0].n = 8;
  ImageFile image(disk);
  if (!Check(state, InsertReady(image), "insert failed")) return;
  StartTimed();
  constexpr uint32_t kTimed = 32767;
  BaselineBegin(32768);
  Totals totals;
  auto vorn_loop = [&] {
    for (uint32_t i = 0; i < kTimed; ++i) {
      vorn_AdvanceTime(kByteTime);
      totals.sink += vorn_StatusPortRead();
      totals.sink += vorn_DataPortRead();
    }
  };
  auto base_loop = [&] {
    for (uint32_t i = 0; i < kTimed; ++i) {
      vorn_baseline_DataWrite(kByteTime);
      totals.sink += vorn_baseline_StatusRead();
      totals.sink += vorn_baseline_DataRead();
    }
  };
  for (auto _ : state) {
    SendReadData(1, 8, 1);
    if (!Check(state, AdvanceUntil(kMsrReadData), "no sector offered")) break;
    totals.sink += vorn_DataPortRead();  // the first byte: the loop starts at the next
    double vorn = TimeNs(vorn_loop);
    double base = TimeNs(base_loop);
    totals.Add(state, vorn, base);
    if (!Check(state, AdvanceUntil(0xD0), "no result")) break;
    ReadBytes<vorn_DataPortRead>(7);
    if (!Check(state, vorn_StatusPortRead() == kMsrCommand, "command did not end")) break;
  }
  Report(state, totals, kTimed, "byte");
  vorn_EjectDisk(0);
}

// vorn_AdvanceTime itself, the controller idle between commands: the call
// only adds to the time; what the time brings is worked out at port accesses.
void AdvanceTimeCall(benchmark::State& state) {
  StartTimed();
  constexpr uint32_t kCalls = 10000;
  BaselineBegin(16);
  Totals totals;
  for (auto _ : state) {
    double vorn = TimeNs([&] {
      for (uint32_t i = 0; i < kCalls; ++i) vorn_AdvanceTime(kByteTime);
    });
    double base = TimeNs([&] {
      for (uint32_t i = 0; i < kCalls; ++i) vorn_baseline_DataWrite(kByteTime);
    });
    totals.Add(state, vorn, base);
  }
  Report(state, totals, kCalls, "call");
}

// ---- registration --------------------------------------------------------------

void Register() {
  benchmark::RegisterBenchmark("DataPortRead/direct", DataPortRead, false)->UseManualTime();
  benchmark::RegisterBenchmark("DataPortRead/weak", DataPortRead, true)->UseManualTime();
  benchmark::RegisterBenchmark("StatusPortRead/armed", StatusPortRead)->UseManualTime();
  benchmark::RegisterBenchmark("ReadData/9x512", ReadDataTrack)->UseManualTime();
  benchmark::RegisterBenchmark("PollingHost/track", PollingHostRun, false, 0)->UseManualTime();
  benchmark::RegisterBenchmark("PollingHost/sector", PollingHostRun, true, 0)->UseManualTime();
  benchmark::RegisterBenchmark("PollingHost/track/real", PollingHostRun, false, 1)->UseManualTime();
  benchmark::RegisterBenchmark("PollingHost/sector/real", PollingHostRun, true, 1)->UseManualTime();
  benchmark::RegisterBenchmark("PollingHost/track/instance", PollingHostInstanceRun, false)->UseManualTime();
  benchmark::RegisterBenchmark("PollingHost/sector/instance", PollingHostInstanceRun, true)->UseManualTime();
  benchmark::RegisterBenchmark("ReadId", ReadId)->UseManualTime();
  benchmark::RegisterBenchmark("WriteData/512", WriteData)->UseManualTime();
  benchmark::RegisterBenchmark("InsertEject/standard_40", InsertEject, false)->UseManualTime();
  benchmark::RegisterBenchmark("InsertEject/extended_80x2", InsertEject, true)->UseManualTime();
  for (bool load : {false, true})
    benchmark::RegisterBenchmark(load ? "LoadState" : "SaveState", SaveLoadState, load)
        ->UseManualTime()->ArgName("written")->Arg(0)->Arg(1)->Arg(40);
  auto* sizes = benchmark::RegisterBenchmark("SectorSize", SectorSize)->UseManualTime()->ArgNames({"bytes", "weak"});
  for (int weak : {0, 1})
    for (int size : {128, 256, 512, 1024, 2048, 4096, 6144}) sizes->Args({size, weak});
  benchmark::RegisterBenchmark("SectorSize/8k", EightKSector)->UseManualTime();
  benchmark::RegisterBenchmark("LateSector", LateSector)->UseManualTime()->ArgName("index")->DenseRange(0, 190, 38);
  // Timed mode stays on once begun: last.
  benchmark::RegisterBenchmark("Timed/byte", TimedByte)->UseManualTime();
  benchmark::RegisterBenchmark("Timed/AdvanceTime", AdvanceTimeCall)->UseManualTime();
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  vorn_Shutdown();
  return 0;
}
