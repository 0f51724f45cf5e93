// SPDX-License-Identifier: MIT
#include "monitor/terminal/image.h"

namespace monitor::terminal {

Image scaled(const Frame& f, int w, int h) {
  Image img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h), f.palette};
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = &f.index[(y * kHeight / h) * kWidth];
    for (int x = 0; x < w; ++x)
      img.index[std::size_t(y) * w + x] = row[x * kWidth / w];
  }
  return img;
}

}  // namespace monitor::terminal
