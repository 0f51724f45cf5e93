// SPDX-License-Identifier: MIT
// The frame drawn on the processor into a window's pixels: 32-bit pixels,
// 8 bits a colour, in the rectangle that fit_picture gives. Whole blocks
// where the picture is made of them; otherwise sharp: as if scaled by whole
// numbers to sharp_source's size and from there down linearly, so that
// every pixel comes out the same size and each edge is blended over one
// device pixel at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "monitor/layout.h"
#include "seam/monitor.h"

namespace monitor::window {

// The largest side of a screen or window that the picture is drawn for: a
// size from outside beyond it (a server's or compositor's word) is taken
// as this, so that no buffer grows past 16384 x 16384 pixels.
inline constexpr int kLargestSide = kMaxSide;

// A size as told from outside, within 1 .. kLargestSide a side.
Extent bounded(long long w, long long h);

// Where the picture goes on a window of `window` device pixels: within
// the bounded size, centred on the window itself.
Rect place_picture(Extent window);

// The bytes of a pixel, in memory order, for a server that wants them
// other than this machine's own order.
enum class ByteOrder { native, swapped };

class Painter {
 public:
  // For a picture of `size` device pixels, 0xXXRRGGBB in `order`.
  explicit Painter(Extent size, ByteOrder order = ByteOrder::native);

  Extent size() const { return size_; }

  // Writes the picture's size.h rows of size.w pixels, `stride` pixels
  // apart. Given the frame that the pixels show already, only the rows
  // that differ from it; false if there were none.
  bool paint(const Frame& frame, std::uint32_t* pixels, std::ptrdiff_t stride,
             const Frame* before = nullptr) const;

 private:
  // Each device column or row: the logical pixels it covers, and how much
  // of the second (of 256). A step of weight 0 lies inside `first`.
  struct Step {
    std::uint16_t first, second;
    std::uint16_t weight;
  };
  static std::vector<Step> steps(int length, int logical, int source);

  Extent size_;
  ByteOrder order_;
  std::vector<Step> columns_, rows_;
};

}  // namespace monitor::window
