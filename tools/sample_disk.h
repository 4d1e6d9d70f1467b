// The built-in sample disk: a small standard image, built in memory, with
// every kind of sector the controller models.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn_tool {

// The shown name of the sample disk and the script token that inserts it.
inline constexpr const char* kSampleName = "sample disk (built in)";
inline constexpr const char* kSampleToken = "@sample";

std::vector<uint8_t> SampleDiskImage();

// A file in the temporary directory, removed when the object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::vector<uint8_t>& bytes);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The image a subcommand works on: the named file, or (for an empty name)
// the sample disk written to a temporary file.
struct ImageSource {
  std::string path;  // what is inserted
  std::string name;  // what messages call it
  std::unique_ptr<TemporaryFile> temp;
};
ImageSource ImageOrSample(const std::string& path);

}  // namespace vorn_tool
