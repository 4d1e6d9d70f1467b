// The small valid and odd disk images of the fuzz corpus and of the traffic
// target, built with the test fixture builder.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture/dsk_builder.h"
#include "traffic_ops.h"

namespace vorn_fuzz {

using vorn_test::DiskSpec;
using vorn_test::PlainDisk;
using vorn_test::PlainTrack;
using vorn_test::SectorSpec;
using vorn_test::TrackSpec;

constexpr uint8_t kDe = 0x20, kDd = 0x20, kDeleted = 0x40;  // ST1 DE, ST2 DD, ST2 CM

// A track of an extended image with the sectors copy protection uses: a weak
// sector (DE and DD, three copies stored), a deleted sector, an 8 KB sector
// holding 6 KB, a sector whose H differs, one with no data at all, an 8 KB
// weak sector stored whole and a sector stored with its gap bytes.
inline TrackSpec ProtectedTrack(uint8_t c) {
  TrackSpec t = PlainTrack(c, 0, 2, 2);
  SectorSpec weak;
  weak.c = c; weak.r = 0x41; weak.n = 2; weak.st1 = kDe; weak.st2 = kDd; weak.data_length = 3 * 512;
  SectorSpec deleted;
  deleted.c = c; deleted.r = 0x42; deleted.n = 2; deleted.st2 = kDeleted;
  SectorSpec big;
  big.c = c; big.r = 0x43; big.n = 6; big.data_length = 6144;
  SectorSpec other_head;
  other_head.c = c; other_head.h = 1; other_head.r = 0x44; other_head.n = 1;
  SectorSpec empty;
  empty.c = c; empty.r = 0x45; empty.n = 2; empty.data_length = 0;
  SectorSpec whole = big;
  whole.r = 0x46; whole.st1 = kDe; whole.st2 = kDd; whole.data_length = 8192;
  SectorSpec gap;
  gap.c = c; gap.r = 0x47; gap.n = 2; gap.data_length = 558;
  for (const SectorSpec& s : {weak, deleted, big, other_head, empty, whole, gap}) t.sectors.push_back(s);
  return t;
}

// A list of 32 entries of 128 bytes: longer than the 29 that fit before 0x100.
inline TrackSpec LongListTrack(uint8_t c) { return PlainTrack(c, 0, 32, 0); }

inline DiskSpec ExtendedOddDisk() {
  DiskSpec d;
  d.extended = true;
  d.tracks = 5;
  d.sides = 1;
  d.track_list.push_back(ProtectedTrack(0));
  TrackSpec absent;
  absent.absent = true;
  d.track_list.push_back(absent);
  TrackSpec corrupt = PlainTrack(2, 0, 4, 2);
  corrupt.corrupt_signature = true;
  d.track_list.push_back(corrupt);
  d.track_list.push_back(LongListTrack(3));
  TrackSpec overcount = PlainTrack(4, 0, 3, 2);
  overcount.count_override = 200;  // more entries than the block holds
  d.track_list.push_back(overcount);
  return d;
}

inline DiskSpec StandardOddDisk() {
  DiskSpec d;
  d.tracks = 4;
  d.sides = 1;
  d.track_list.push_back(PlainTrack(0, 0, 5, 6));  // 5 x 6144: fills the TrackBuffer
  d.track_list.push_back(PlainTrack(1, 0, 2, 7));  // N 7, stored as 6144 each
  TrackSpec none = PlainTrack(2, 0, 0, 2);         // no sectors
  d.track_list.push_back(none);
  TrackSpec errors = PlainTrack(3, 0, 4, 2);
  errors.sectors[0].st1 = 0x04;  // ND
  errors.sectors[1].st2 = 0x01;  // MD
  errors.sectors[2].st2 = kDeleted;
  errors.sectors[3].c = 9;  // wrong cylinder
  d.track_list.push_back(errors);
  return d;
}

inline DiskSpec BigTrackDisk() {
  // The file holds more than a TrackBuffer from the first block on.
  DiskSpec d = PlainDisk(8, 1, 9, 2);
  d.track_size = 0xFFFF;  // more than the TrackBuffer holds, and more than the file
  return d;
}

inline DiskSpec ExtendedNoTracks() {
  DiskSpec d;
  d.extended = true;
  d.tracks = 0;
  d.sides = 1;
  return d;
}

// The bytes of fixed image `which`; empty for kImageMissing (no file at all).
inline std::vector<uint8_t> FixedImageBytes(uint8_t which) {
  switch (which) {
    case kImagePlain: return vorn_test::BuildImage(PlainDisk(3, 1, 9, 2));
    case kImageDoubleSided: return vorn_test::BuildImage(PlainDisk(2, 2, 4, 3));
    case kImageExtended: return vorn_test::BuildImage(ExtendedOddDisk());
    case kImageOddStandard: return vorn_test::BuildImage(StandardOddDisk());
    case kImageShort: {
      std::vector<uint8_t> b = vorn_test::BuildImage(PlainDisk(1, 1, 1, 2));
      b.resize(100);
      return b;
    }
    case kImageBigTrack: return vorn_test::BuildImage(BigTrackDisk());
    case kImageExtendedTiny: return vorn_test::BuildImage(ExtendedNoTracks());
    default: return {};
  }
}

}  // namespace vorn_fuzz
