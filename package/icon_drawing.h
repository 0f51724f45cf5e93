// SPDX-License-Identifier: MIT
// The program's icon, drawn from its own picture: the frame cropped to the
// attractor and shaped as a 4:3 monitor shows it, on a tile of the
// picture's background with round corners.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "seam/monitor.h"

namespace art {

// A colour with alpha, each from 0 to 1.
struct Rgba {
  double r, g, b, a;
};

// The frame as colours, the background being the colour of most pixels,
// and the smallest box holding every other pixel.
class Picture {
 public:
  explicit Picture(const monitor::Frame& f);

  bool empty() const { return right_ <= left_; }
  // The box's size on screen, in pixel widths.
  double width() const { return right_ - left_; }
  double height() const;

  // The attractor's colour at (u, v) of the box, each from 0 to 1, or
  // nothing where the background is.
  std::optional<Rgba> at(double u, double v) const;
  Rgba background() const { return colour(background_); }

 private:
  Rgba colour(std::uint8_t i) const;

  const monitor::Frame& frame_;
  std::uint8_t background_ = 0;
  int left_ = monitor::kWidth, right_ = 0, top_ = monitor::kHeight, bottom_ = 0;
};

// The icon at size x size, as 8-bit RGBA row after row, not premultiplied.
std::vector<std::uint8_t> draw(const Picture& p, int size);

}  // namespace art
