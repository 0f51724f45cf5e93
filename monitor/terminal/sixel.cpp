// SPDX-License-Identifier: MIT
#include "monitor/terminal/sixel.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace monitor::terminal {

void append_sixel(std::string& out, const Image& img) {
  const int w = img.w, h = img.h;
  // Registers from 0 over the colours used: a terminal may have as few as
  // 16 or 256, and numbers it does not have it folds onto others.
  std::array<int, 256> reg;
  reg.fill(-1);
  int used = 0;
  for (std::uint8_t i : img.index)
    if (reg[i] < 0) reg[i] = used++;

  char buf[64];
  // P2 = 1: pixels not drawn stay as they are; every pixel is drawn anyway.
  std::snprintf(buf, sizeof buf, "\x1bP0;1q\"1;1;%d;%d", w, h);
  out += buf;
  for (int c = 0; c < 256; ++c) {
    if (reg[c] < 0) continue;
    // Percentages of the 8-bit colour the other outputs show, rounded.
    auto pct = [](std::uint8_t level) {
      return (eight_bit(level) * 100 + 127) / 255;
    };
    const Rgb& v = img.palette[c];
    std::snprintf(buf, sizeof buf, "#%d;2;%d;%d;%d", reg[c], pct(v.r), pct(v.g),
                  pct(v.b));
    out += buf;
  }
  std::vector<std::uint8_t> bits(w);
  for (int band = 0; band < h; band += 6) {
    const int rows = std::min(6, h - band);
    std::array<bool, 256> in_band{};
    for (int y = band; y < band + rows; ++y)
      for (int x = 0; x < w; ++x)
        in_band[img.index[std::size_t(y) * w + x]] = 1;
    bool first = true;
    for (int c = 0; c < 256; ++c) {
      if (!in_band[c]) continue;
      if (!first) out += '$';  // back to the band's start for the next colour
      first = false;
      std::snprintf(buf, sizeof buf, "#%d", reg[c]);
      out += buf;
      for (int x = 0; x < w; ++x) {
        std::uint8_t b = 0;
        for (int dy = 0; dy < rows; ++dy)
          if (img.index[std::size_t(band + dy) * w + x] == c) b |= 1 << dy;
        bits[x] = b;
      }
      for (int x = 0; x < w;) {
        int run = 1;
        while (x + run < w && bits[x + run] == bits[x]) ++run;
        char ch = char(63 + bits[x]);
        if (run > 3) {
          std::snprintf(buf, sizeof buf, "!%d%c", run, ch);
          out += buf;
        } else {
          out.append(run, ch);
        }
        x += run;
      }
    }
    out += '-';
  }
  out += "\x1b\\";
}

}  // namespace monitor::terminal
