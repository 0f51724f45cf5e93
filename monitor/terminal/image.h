// SPDX-License-Identifier: MIT
// The frame as an image for the terminal's graphics: scaled by whole
// screen pixels (each frame pixel the nearest), as palette indices.
#pragma once

#include <cstdint>
#include <vector>

#include "seam/monitor.h"

namespace monitor::terminal {

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> index;  // row after row
  Palette palette{};
};

Image scaled(const Frame& f, int w, int h);

}  // namespace monitor::terminal
