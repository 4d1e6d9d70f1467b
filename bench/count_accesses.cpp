// The driver that callgrind.sh runs: one kind of port access repeated a given
// number of times, on the controller or on the baseline, after a fixed set-up.
// Two runs of different lengths differ only by the repeated accesses.
//
//   vorn_count_accesses direct|weak|status|baseline-read|baseline-status COUNT
//   vorn_count_accesses late INDEX
//   vorn_count_accesses poll|poll-sector|baseline-poll|baseline-poll-sector TRACKS [classic|real]
//   vorn_count_accesses instance-poll|instance-poll-sector TRACKS [classic|real]
//
// direct, weak: COUNT data-port reads inside one block (a 32768-byte sector
// read straight from the track, or an 8192-byte weak copy);
// status: COUNT groups of 64 status reads, each followed by the data-port
// read that arms the countdown again.
// late: one single-sector READ DATA (command, 128 bytes, result) of list index
// INDEX in a list of 200 extended entries of 128 bytes, the head just before
// it; only vorn_count_ReadLateSector is worth collecting.
// poll: the polling host of polling_host.h over the first TRACKS tracks of a
// 40-track disk of nine 512-byte sectors, one READ DATA per track (poll) or
// one per sector (poll-sector), through the pointers dlsym gave, under the
// classic (the default) or the real-disk model; the baseline- modes run the
// same loop on the baseline library, the instance- modes on a controller of
// the instance API (its calls through dlsym's pointers too).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseline.h"
#include "bench_host.h"
#include "polling_host.h"

namespace {

uint8_t baseline_block[32768];

void StartRead() {
  const uint8_t command[9] = {0x46, 0x00, 0, 0, 1, 2, 1, 0x2A, 0xFF};
  for (uint8_t b : command) vorn_DataPortWrite(b);
}

constexpr unsigned kLongList = 200;

void ReadSingleSector(uint8_t r) {
  const uint8_t command[9] = {0x46, 0x00, 0, 0, r, 0, r, 0x2A, 0x80};
  for (uint8_t b : command) vorn_DataPortWrite(b);
  for (int i = 0; i < 128 + 7; ++i) vorn_DataPortRead();
}

}  // namespace

// The command whose instructions callgrind.sh counts (--toggle-collect).
extern "C" [[gnu::noinline]] void vorn_count_ReadLateSector(uint8_t r) { ReadSingleSector(r); }

// The instructions of one READ DATA for the entry at `index`, as the sum of
// the entries' lengths before it grows.
int CountLateSector(unsigned long index) {
  if (index >= kLongList) {
    std::fprintf(stderr, "INDEX must be below %u\n", kLongList);
    return 2;
  }
  vorn_test::DiskSpec disk = vorn_bench::ExtendedTrack(kLongList, 128);
  for (auto& s : disk.track_list[0].sectors) s.n = 0;
  vorn_bench::ImageFile image(disk);
  if (!vorn_bench::InsertReady(image)) return 1;
  ReadSingleSector(static_cast<uint8_t>((index + kLongList - 1) % kLongList + 1));
  vorn_count_ReadLateSector(static_cast<uint8_t>(index + 1));
  bool done = vorn_StatusPortRead() == 0x80;
  vorn_Shutdown();
  std::printf("%s late %lu\n", done ? "ok" : "UNFINISHED", index);
  return done ? 0 : 1;
}

// The polling host over `tracks` tracks of a controller of the instance API.
int CountInstancePolling(bool per_sector, unsigned long tracks, const char* model) {
  vorn_fdc* fdc = vorn_fdc_create();
  vorn_bench::InstanceCalls calls;
  if (fdc == nullptr || !vorn_bench::LoadInstanceCalls(VORN_LIBRARY_FILE, fdc, calls)) return 1;
  vorn_bench::ImageFile image(vorn_test::PlainDisk(vorn_bench::kPollTracks, 1, 9, 2));
  vorn_fdc_insert_disk(fdc, image.path(), 0);
  vorn_fdc_set_motor_state(fdc, 0x08);
  if (vorn_fdc_disk_inserted(fdc, 0) != 1) {
    std::fprintf(stderr, "insert failed\n");
    return 1;
  }
  vorn_fdc_set_disk_model(fdc, std::strcmp(model, "real") == 0 ? 1 : 0);
  vorn_bench::PollTally tally = vorn_bench::PollingHost(calls).ReadTracks(static_cast<uint32_t>(tracks), per_sector);
  bool whole = tally.data_bytes == tracks * vorn_bench::kPollTrackBytes && calls.Status() == 0x80;
  vorn_fdc_destroy(fdc);
  std::printf("%s instance %lu %s %u %u\n", whole ? "ok" : "SHORT", tracks, model, tally.data_bytes, tally.sum);
  return whole ? 0 : 1;
}

// The polling host over `tracks` tracks, on the controller or the baseline.
int CountPolling(const char* mode, unsigned long tracks, const char* model) {
  bool baseline = std::strncmp(mode, "baseline-", 9) == 0;
  bool instance = std::strncmp(mode, "instance-", 9) == 0;
  bool per_sector = std::strcmp(mode + (baseline || instance ? 9 : 0), "poll-sector") == 0;
  if (tracks > vorn_bench::kPollTracks) {
    std::fprintf(stderr, "TRACKS must be at most %u\n", vorn_bench::kPollTracks);
    return 2;
  }
  if (instance) return CountInstancePolling(per_sector, tracks, model);
  vorn_bench::PlainCalls calls;
  bool loaded = baseline ? vorn_bench::LoadBaselineCalls(VORN_BASELINE_FILE, calls)
                         : vorn_bench::LoadControllerCalls(VORN_LIBRARY_FILE, calls);
  if (!loaded) return 1;
  vorn_bench::ImageFile image(vorn_test::PlainDisk(vorn_bench::kPollTracks, 1, 9, 2));
  if (!vorn_bench::InsertReady(image)) {
    std::fprintf(stderr, "insert failed\n");
    return 1;
  }
  vorn_baseline_Begin(baseline_block, vorn_bench::kPollTrackBytes + 64, 0xF0);
  vorn_SetDiskModel(std::strcmp(model, "real") == 0 ? 1 : 0);
  if (!baseline && calls.status() != 0x80) {
    std::fprintf(stderr, "dlopen gave another instance of the library\n");
    return 1;
  }
  vorn_bench::PollTally tally = vorn_bench::PollingHost(calls).ReadTracks(static_cast<uint32_t>(tracks), per_sector);
  bool whole = tally.data_bytes == tracks * vorn_bench::kPollTrackBytes && (baseline || calls.status() == 0x80);
  vorn_Shutdown();
  std::printf("%s %s %lu %s %u %u\n", whole ? "ok" : "SHORT", mode, tracks, model, tally.data_bytes, tally.sum);
  return whole ? 0 : 1;
}

int main(int argc, char** argv) {
  bool polling = argc >= 2 && std::strstr(argv[1], "poll") != nullptr;
  const char* model = argc == 4 ? argv[3] : "classic";
  if (argc != 3 && !(polling && argc == 4 && (std::strcmp(model, "classic") == 0 || std::strcmp(model, "real") == 0))) {
    std::fprintf(stderr, "usage: %s direct|weak|status|baseline-read|baseline-status COUNT, late INDEX,\n"
                 "       or [baseline-|instance-]poll|poll-sector TRACKS [classic|real]\n", argv[0]);
    return 2;
  }
  const char* mode = argv[1];
  unsigned long count = std::strtoul(argv[2], nullptr, 10);
  if (std::strcmp(mode, "late") == 0) return CountLateSector(count);
  if (polling) return CountPolling(mode, count, model);
  bool weak = std::strcmp(mode, "weak") == 0;
  unsigned long limit = weak ? 8191 : std::strcmp(mode, "status") == 0 ? 16383 : 32767;
  if (count > limit) {
    std::fprintf(stderr, "COUNT must be at most %lu for %s\n", limit, mode);
    return 2;
  }

  vorn_bench::ImageFile image(vorn_bench::ExtendedTrack(1, weak ? 8192 : 32768, weak));
  if (!vorn_bench::InsertReady(image)) {
    std::fprintf(stderr, "insert failed\n");
    return 1;
  }
  StartRead();
  vorn_baseline_Begin(baseline_block, sizeof baseline_block, 0xF0);

  unsigned sum = 0;
  if (std::strcmp(mode, "direct") == 0 || weak) {
    for (unsigned long i = 0; i < count; ++i) sum += vorn_DataPortRead();
  } else if (std::strcmp(mode, "status") == 0) {
    for (unsigned long g = 0; g < count; ++g) {
      for (int i = 0; i < 64; ++i) sum += vorn_StatusPortRead();
      sum += vorn_DataPortRead();
    }
  } else if (std::strcmp(mode, "baseline-read") == 0) {
    for (unsigned long i = 0; i < count; ++i) sum += vorn_baseline_DataRead();
  } else if (std::strcmp(mode, "baseline-status") == 0) {
    for (unsigned long g = 0; g < count; ++g) {
      for (int i = 0; i < 64; ++i) sum += vorn_baseline_StatusRead();
      sum += vorn_baseline_DataRead();
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
  }
  // The block must still be offered: no access may have ended it.
  bool offered = vorn_StatusPortRead() == 0xF0;
  vorn_Shutdown();
  std::printf("%s %lu %u\n", offered ? "ok" : "ENDED", count, sum);
  return offered ? 0 : 1;
}
