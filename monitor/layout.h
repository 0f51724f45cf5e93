// SPDX-License-Identifier: MIT
// Where the 320 x 200 picture goes on a screen, as a VGA monitor showed it:
// 4:3, each pixel 1.2 times as tall as it is wide, centred on black.
#pragma once

namespace monitor {

// The largest screen, window or image side that real hardware reports, in
// pixels: a size said to be larger is not believed.
inline constexpr int kMaxSide = 16384;

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

struct Extent {
  int w, h;
  bool operator==(const Extent&) const = default;
};

// On a screen of `width` x `height` physical pixels. Whole-number blocks
// (4 x 5, 6 x 7, ...) where some pair keeps the picture within 5% of 4:3
// and fills at least 95% of the largest 4:3 rectangle that fits: the
// largest such pair, so that every pixel is the same block. Otherwise that
// largest 4:3 rectangle. In a few steps whatever the size; any size an int
// holds (none below 0).
Rect fit_picture(int width, int height);

// How to draw `picture` sharp when its pixels are not whole blocks: the
// frame scaled by whole numbers into this size, the smallest whole multiple
// of 320 x 200 that covers the picture, and from there scaled down
// linearly. Every pixel then comes out the same size, each edge blended
// over at most one device pixel. The picture's own size where it is whole
// blocks already.
Extent sharp_source(const Rect& picture);

}  // namespace monitor
