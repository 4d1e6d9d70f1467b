// vorn map --stream: one track as the drive lays it down, as an SVG picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_tool {

// The SVG of the track block of `cylinder` and `side` in the image's bytes:
// its gaps and fields along one revolution, with their byte positions and
// times. Throws ToolError when the image holds no track there.
std::string StreamSvg(const std::string& name, const std::vector<uint8_t>& image, unsigned cylinder, unsigned side);

}  // namespace vorn_tool
