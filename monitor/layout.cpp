// SPDX-License-Identifier: MIT
#include "monitor/layout.h"

#include <algorithm>
#include <cmath>

namespace monitor {

namespace {

constexpr int kW = 320, kH = 200;
// Within 5% of 4:3 the eye takes a picture for 4:3; a picture of whole
// blocks that fills 95% of what a fractional scale would is worth its
// sharper pixels.
constexpr double kFourThirds = 4.0 / 3, kAspectTolerance = 0.05,
                 kLeastFill = 0.95;

Rect centred(int width, int height, int w, int h) {
  return {(width - w) / 2, (height - h) / 2, w, h};
}

int whole_multiple(int length, int unit) {
  return std::max(1, (length + unit - 1) / unit) * unit;
}

}  // namespace

Rect fit_picture(int width, int height) {
  const int w43 = std::min(width, int(std::lround(height * kFourThirds)));
  const int h43 = std::min(height, int(std::lround(w43 / kFourThirds)));
  const double area43 = double(w43) * h43;

  int best_w = 0, best_h = 0;
  double best_area = 0;
  for (int sx = 1; kW * sx <= width; ++sx)
    for (int sy = 1; kH * sy <= height; ++sy) {
      const int w = kW * sx, h = kH * sy;
      const double area = double(w) * h;
      if (std::abs(double(w) / h / kFourThirds - 1) > kAspectTolerance ||
          area < kLeastFill * area43 || area <= best_area)
        continue;
      best_w = w;
      best_h = h;
      best_area = area;
    }
  if (best_w == 0) return centred(width, height, w43, h43);
  return centred(width, height, best_w, best_h);
}

Extent sharp_source(const Rect& picture) {
  return {whole_multiple(picture.w, kW), whole_multiple(picture.h, kH)};
}

}  // namespace monitor
