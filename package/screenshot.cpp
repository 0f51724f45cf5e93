// SPDX-License-Identifier: MIT
#include "package/screenshot.h"

#include <cstddef>

#include "monitor/layout.h"

namespace art {

std::vector<std::uint8_t> screenshot(const monitor::Frame& f, int width,
                                     int height) {
  using monitor::kHeight;
  using monitor::kWidth;
  const monitor::Rect r = monitor::fit_picture(width, height);
  // Both directions must divide evenly, or the block sizes below would lose a remainder.
  if (r.w % kWidth || r.h % kHeight) return {};
  const int bw = r.w / kWidth, bh = r.h / kHeight;
  std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);  // black
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      // Integer division repeats each picture pixel over its block: with bw = 4, x from 0 to 3
      // reads column 0, and x = 4 begins column 1.
      monitor::Rgb c = f.palette[f.index[y / bh * kWidth + x / bw]];
      // Offset by the picture's corner, so the border keeps its zeros.
      std::uint8_t* p = &rgb[(std::size_t(r.y + y) * width + r.x + x) * 3];
      p[0] = monitor::eight_bit(c.r);
      p[1] = monitor::eight_bit(c.g);
      p[2] = monitor::eight_bit(c.b);
    }
  return rgb;
}

}  // namespace art
