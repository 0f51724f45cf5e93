// SPDX-License-Identifier: MIT
#include "monitor/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace monitor {

namespace {

constexpr int kW = 320, kH = 200;
// Within 5% of 4:3 the eye takes a picture for 4:3; a picture of whole
// blocks that fills 95% of what a fractional scale would is worth its
// sharper pixels.
constexpr double kFourThirds = 4.0 / 3, kAspectTolerance = 0.05,
                 kLeastFill = 0.95;
// A block of sx x sy device pixels is 1.2 sx / sy times 4:3.
constexpr double kBlockShape = double(kW) / kH / kFourThirds;

Rect centred(int width, int height, int w, int h) {
  return {(width - w) / 2, (height - h) / 2, w, h};
}

bool nearly_four_by_three(std::int64_t sx, std::int64_t sy) {
  const double w = double(kW * sx), h = double(kH * sy);
  return std::abs(w / h / kFourThirds - 1) <= kAspectTolerance;
}

// The largest sy <= most whose block with sx is nearly 4:3, or 0. The
// shapes allowed lie between two bounds; a step either side of them is
// tried too, so that rounding at a bound decides as the test itself does.
std::int64_t tallest_block(std::int64_t sx, std::int64_t most) {
  const auto low = std::int64_t(kBlockShape * sx / (1 + kAspectTolerance));
  const auto high = std::int64_t(kBlockShape * sx / (1 - kAspectTolerance));
  for (std::int64_t sy = std::min(most, high + 1);
       sy >= std::max<std::int64_t>(1, low - 1); --sy)
    if (nearly_four_by_three(sx, sy)) return sy;
  return 0;
}

std::int64_t whole_multiple(std::int64_t length, std::int64_t unit) {
  return std::max<std::int64_t>(1, (length + unit - 1) / unit) * unit;
}

}  // namespace

Rect fit_picture(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int w43 =
      int(std::min<long long>(width, std::llround(height * kFourThirds)));
  const int h43 =
      int(std::min<long long>(height, std::llround(w43 / kFourThirds)));
  const double area43 = double(w43) * h43;

  // The block's area grows with its width, and the tallest block that is
  // nearly 4:3 grows with it too: the widest block that has one is the
  // largest. Blocks wider than the height allows are never nearly 4:3, and
  // from some 9 pixels wide every width has a height that is, so the
  // search below takes a few steps whatever the screen.
  const std::int64_t most_x = width / kW, most_y = height / kH;
  const auto widest =
      std::int64_t(double(most_y) / kBlockShape * (1 + kAspectTolerance)) + 1;
  for (std::int64_t sx = std::min(most_x, widest); sx >= 1; --sx) {
    const std::int64_t sy = tallest_block(sx, most_y);
    if (sy == 0) continue;
    const double area = double(kW * sx) * double(kH * sy);
    if (area < kLeastFill * area43) break;
    return centred(width, height, int(kW * sx), int(kH * sy));
  }
  return centred(width, height, w43, h43);
}

Extent sharp_source(const Rect& picture) {
  // Whole multiples that still fit in an int.
  auto multiple = [](int length, int unit) {
    return int(std::min<std::int64_t>(whole_multiple(length, unit),
                                      INT_MAX / unit * unit));
  };
  return {multiple(picture.w, kW), multiple(picture.h, kH)};
}

}  // namespace monitor
