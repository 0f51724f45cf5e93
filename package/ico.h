// SPDX-License-Identifier: MIT
// A Windows icon file (.ico) of 32-bit images, one a size, for the icon
// resource of attractor.exe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct IconImage {
  int size;                         // width and height, 1 to 256
  std::vector<std::uint8_t> rgba;   // row after row from the top
};

std::string ico(const std::vector<IconImage>& images);

}  // namespace art
