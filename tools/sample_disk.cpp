#include "sample_disk.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "disk_survey.h"
#include "fixture/dsk_builder.h"

namespace vorn_tool {

namespace {

using vorn_test::PlainTrack;
using vorn_test::SectorSpec;
using vorn_test::TrackSpec;

constexpr uint8_t kSt1De = 0x20, kSt2Dd = 0x20, kSt2Cm = 0x40;

}  // namespace

// Six cylinders, two sides, tracks of nine 512-byte sectors unless noted:
//   0/0  CPC data format: IDs C1-C9, interleaved C1 C6 C2 C7 C3 C8 C4 C9 C5
//   1/0  sector 5 stores DE and DD: a weak sector, its last byte changes per read
//   2/0  sector 3 carries the deleted data mark
//   2/1  sixteen 256-byte sectors numbered 0-15
//   3/0  sector 7 stores DE alone: handed out whole, then a data error
//   4/0  one 8 KB sector (N 6, DE and DD): 6144 stored bytes and 2048 generated
//   5/1  unformatted
std::vector<uint8_t> SampleDiskImage() {
  vorn_test::DiskSpec d;
  d.tracks = 6;
  d.sides = 2;
  for (uint8_t c = 0; c < d.tracks; ++c)
    for (uint8_t h = 0; h < 2; ++h) d.track_list.push_back(PlainTrack(c, h));
  auto track = [&](int c, int h) -> TrackSpec& { return d.track_list[static_cast<size_t>(c * 2 + h)]; };

  TrackSpec& cpc = track(0, 0);
  static constexpr uint8_t kInterleave[] = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};
  for (size_t k = 0; k < cpc.sectors.size(); ++k) cpc.sectors[k].r = kInterleave[k];
  const char* text = "vorn sample disk: every kind of sector the controller models.\r\n";
  cpc.sectors[0].data.assign(512, 0xE5);
  std::memcpy(cpc.sectors[0].data.data(), text, std::strlen(text));

  track(1, 0).sectors[4].st1 = kSt1De;
  track(1, 0).sectors[4].st2 = kSt2Dd;
  track(2, 0).sectors[2].st2 = kSt2Cm;
  track(2, 1) = PlainTrack(2, 1, 16, 1, 0);
  track(3, 0).sectors[6].st1 = kSt1De;

  TrackSpec eight_k;
  eight_k.n = 6;
  SectorSpec big;
  big.c = 4; big.h = 0; big.r = 1; big.n = 6; big.st1 = kSt1De; big.st2 = kSt2Dd;
  eight_k.sectors.push_back(big);
  track(4, 0) = eight_k;

  track(5, 1).absent = true;
  return vorn_test::BuildImage(d);
}

TemporaryFile::TemporaryFile(const std::vector<uint8_t>& bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn-XXXXXX.dsk").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemps(name.data(), 4);
  if (fd < 0) throw ToolError("cannot create a temporary file in " + std::filesystem::temp_directory_path().string());
  close(fd);
  path_ = name.data();
  if (!vorn_test::WriteFileBytes(path_, bytes)) {
    unlink(path_.c_str());
    throw ToolError("cannot write the temporary file " + path_);
  }
}

TemporaryFile::~TemporaryFile() { unlink(path_.c_str()); }

ImageSource ImageOrSample(const std::string& path) {
  ImageSource source;
  if (!path.empty()) {
    source.path = source.name = path;
    return source;
  }
  source.temp = std::make_unique<TemporaryFile>(SampleDiskImage());
  source.path = source.temp->path();
  source.name = kSampleName;
  return source;
}

}  // namespace vorn_tool
