// The driver that callgrind.sh runs: one kind of port access repeated a given
// number of times, on the controller or on the baseline, after a fixed set-up.
// Two runs of different lengths differ only by the repeated accesses.
//
//   vorn_count_accesses direct|weak|status|baseline-read|baseline-status COUNT
//
// direct, weak: COUNT data-port reads inside one block (a 32768-byte sector
// read straight from the track, or an 8192-byte weak copy);
// status: COUNT groups of 64 status reads, each followed by the data-port
// read that arms the countdown again.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseline.h"
#include "bench_host.h"

namespace {

uint8_t baseline_block[32768];

void StartRead() {
  const uint8_t command[9] = {0x46, 0x00, 0, 0, 1, 2, 1, 0x2A, 0xFF};
  for (uint8_t b : command) vorn_DataPortWrite(b);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s direct|weak|status|baseline-read|baseline-status COUNT\n", argv[0]);
    return 2;
  }
  const char* mode = argv[1];
  unsigned long count = std::strtoul(argv[2], nullptr, 10);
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
