// SPDX-License-Identifier: MIT
// A picture of the frame drawn at some scale, checked as it must be drawn
// sharp: every frame pixel the same size, in the rectangle fit_picture
// gives. A device pixel wholly inside one frame pixel is its colour; one
// across an edge lies between the colours on either side, and where the
// edge passes near its centre it is a blend of the two, not one side's
// colour (which would be uneven nearest-neighbour pixels).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>

#include "monitor/layout.h"

namespace sharp_picture {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

struct Comparison {
  long wrong_inside = 0, wrong_edge = 0, unblended = 0;
  bool exact() const { return wrong_inside + wrong_edge + unblended == 0; }
};

inline std::ostream& operator<<(std::ostream& o, const Comparison& c) {
  return o << c.wrong_inside << " wrong inside frame pixels, " << c.wrong_edge
           << " wrong on edges, " << c.unblended << " edges not blended";
}

// `seen(x, y)` is device pixel (x, y) of the picture `r` (from its top
// left); `frame(col, row)` the frame's colour there. Colours within
// `tolerance` a component count as the same (a sixel register holds
// percentages).
inline Comparison compare(const monitor::Rect& r,
                          const std::function<Rgb(int x, int y)>& seen,
                          const std::function<Rgb(int col, int row)>& frame,
                          int tolerance = 0) {
  const double sx = r.w / 320.0, sy = r.h / 200.0;
  Comparison c;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const Rgb v = seen(x, y);
      // The frame pixels that this device pixel overlaps.
      const double lx0 = x / sx, lx1 = (x + 1) / sx;
      const double ly0 = y / sy, ly1 = (y + 1) / sy;
      const int c0 = int(lx0), c1 = std::min(319, int(std::ceil(lx1)) - 1);
      const int r0 = int(ly0), r1 = std::min(199, int(std::ceil(ly1)) - 1);
      Rgb lo{255, 255, 255}, hi{0, 0, 0};
      for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col) {
          const Rgb f = frame(col, row);
          lo = {std::min(lo.r, f.r), std::min(lo.g, f.g), std::min(lo.b, f.b)};
          hi = {std::max(hi.r, f.r), std::max(hi.g, f.g), std::max(hi.b, f.b)};
        }
      auto within = [&](int v, int l, int h) {
        return v >= l - tolerance && v <= h + tolerance;
      };
      const bool between = within(v.r, lo.r, hi.r) && within(v.g, lo.g, hi.g) &&
                           within(v.b, lo.b, hi.b);
      if (lo == hi) {
        c.wrong_inside += !between;
        continue;
      }
      if (!between) {
        ++c.wrong_edge;
        continue;
      }
      // An edge within a fifth of a pixel of the centre, one way only,
      // between two colours that differ by more than the tolerance.
      const double ex = c1 > c0 ? std::abs(c1 * sx - (x + 0.5)) : 1;
      const double ey = r1 > r0 ? std::abs(r1 * sy - (y + 0.5)) : 1;
      const Rgb a = frame(c0, r0), b = frame(c1, r1);
      auto near = [&](const Rgb& p, const Rgb& q) {
        return std::abs(p.r - q.r) <= tolerance &&
               std::abs(p.g - q.g) <= tolerance &&
               std::abs(p.b - q.b) <= tolerance;
      };
      if (((c1 == c0 + 1 && r1 == r0 && ex < 0.2) ||
           (r1 == r0 + 1 && c1 == c0 && ey < 0.2)) &&
          !near(a, b))
        c.unblended += near(v, a) || near(v, b);
    }
  return c;
}

}  // namespace sharp_picture
