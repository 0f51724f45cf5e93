// SPDX-License-Identifier: MIT
// The encoders on any frame at any size a terminal may be given: the
// image's kinds cover every device pixel, and sixel and kitty output and
// the half blocks' cells are made to their end without fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/terminal/cells.h"
#include "monitor/terminal/image.h"
#include "monitor/terminal/kitty.h"
#include "monitor/terminal/output.h"
#include "monitor/terminal/sixel.h"

using namespace monitor;
using namespace monitor::terminal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 12) return 0;
  // The sizes, kept to what the terminal monitor lets through, and small
  // enough for many runs a second.
  std::uint16_t v[6];
  std::memcpy(v, data, 12);
  const int w = 320 + v[0] % 400, h = 200 + v[1] % 300;
  const int pad_x = v[2] % 16, pad_y = v[3] % 16;
  const int registers = v[4] % 1100;
  const int mode = v[5] % 3;
  // The frame: the rest of the input, repeated; the palette from it too.
  Frame f;
  for (std::size_t i = 0; i < f.index.size(); ++i)
    f.index[i] = size > 12 ? data[12 + i % (size - 12)] : 0;
  for (int i = 0; i < 256; ++i)
    f.palette[i] = {std::uint8_t(f.index[i] % 64),
                    std::uint8_t(f.index[i + 256] % 64),
                    std::uint8_t(f.index[i + 512] % 64)};
  std::string out;
  if (mode < 2) {
    Image img(f, w + pad_x, h + pad_y, pad_x, pad_y);
    if (img.w() != w + pad_x || img.h() != h + pad_y) __builtin_trap();
    for (int y = 0; y < img.h(); y += 37)
      for (int x = 0; x < img.w(); x += 41)
        if (img.kind(x, y) < 0 || img.kind(x, y) >= img.kinds())
          __builtin_trap();
    auto source = mode == 0 ? sixel(std::move(img), registers)
                            : kitty(std::move(img), pad_x, pad_y);
    while (source->more(out)) {
      if (out.size() > (64u << 20)) __builtin_trap();  // a runaway
      out.clear();
    }
  } else {
    Grid g{1 + v[0] % 300, 1 + v[1] % 200, bool(v[2] & 1),
           1.0 + (v[3] % 40) / 10.0};
    Resampler r;
    std::vector<Cell> cells;
    picture_cells(f, g, r, cells);
    if (cells.size() != std::size_t(g.cols) * g.rows) __builtin_trap();
    Painter p;
    p.reset(g);
    Output o;
    p.paint(cells, v[4] & 1, o);
  }
  return 0;
}
