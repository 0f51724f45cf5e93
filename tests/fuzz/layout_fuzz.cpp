// SPDX-License-Identifier: MIT
// The picture's place on a screen of any size an int holds: inside the
// screen, centred, 4:3 within 5% where it is drawn at all, and its sharp
// source a whole multiple of the frame that covers it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "monitor/layout.h"

using namespace monitor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 8) return 0;
  int w, h;
  std::memcpy(&w, data, 4);
  std::memcpy(&h, data + 4, 4);
  const Rect r = fit_picture(w, h);
  if (w <= 0 || h <= 0) {
    if (r.w > 0 && r.h > 0 && (r.x + r.w > w || r.y + r.h > h))
      __builtin_trap();
    return 0;
  }
  if (r.x < 0 || r.y < 0 || r.w < 0 || r.h < 0 || std::int64_t(r.x) + r.w > w ||
      std::int64_t(r.y) + r.h > h)
    __builtin_trap();
  if (r.w == 0 || r.h == 0) return 0;
  // Centred to the pixel, either way.
  if (std::llabs(2LL * r.x + r.w - w) > 1 ||
      std::llabs(2LL * r.y + r.h - h) > 1)
    __builtin_trap();
  const double aspect = double(r.w) / r.h / (4.0 / 3.0);
  if (r.w >= 320 && r.h >= 200 && (aspect < 0.95 || aspect > 1.05))
    __builtin_trap();
  const Extent s = sharp_source(r);
  if (s.w < r.w || s.h < r.h || s.w % 320 != 0 || s.h % 200 != 0)
    if (!(s.w == r.w && s.h == r.h)) __builtin_trap();
  return 0;
}
