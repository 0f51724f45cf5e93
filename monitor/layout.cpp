#include "monitor/layout.h"

#include <algorithm>
#include <cmath>

namespace monitor {

namespace {

// A pair sx x sy draws pixels sy/sx as tall as wide; within 5% of 1.2 the
// eye takes it for 4:3 (4 x 5 is 1.25, 6 x 7 is 1.17).
constexpr double kAspect = 1.2, kTolerance = 0.05;

}  // namespace

Rect fit_picture(int width, int height) {
  int best_w = 0, best_h = 0;
  for (int sx = 1; 320 * sx <= width; ++sx) {
    int sy = int(std::lround(sx * kAspect));
    if (std::abs(double(sy) / sx / kAspect - 1) > kTolerance) continue;
    if (200 * sy > height) break;
    best_w = 320 * sx;
    best_h = 200 * sy;
  }
  if (best_w == 0) {
    best_w = std::min(width, int(std::lround(height * 4.0 / 3)));
    best_h = int(std::lround(best_w * 3.0 / 4));
    best_h = std::min(best_h, height);
  }
  return {(width - best_w) / 2, (height - best_h) / 2, best_w, best_h};
}

}  // namespace monitor
