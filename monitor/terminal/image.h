// SPDX-License-Identifier: MIT
// The frame as an image for the terminal's graphics, as sharp as a window
// draws it: each frame pixel covers the same w/320 x h/200 device pixels,
// so that every pixel is the same size. A device pixel wholly inside one
// shows its colour; one that an edge crosses shows the mix of those it
// covers, by area, so that edges blend over one device pixel at most. Where
// the scale is whole blocks nothing is mixed.
//
// Each device pixel is one of a few "kinds", at most 640 x 400 of them: a
// column is inside frame column i or across the edge after it (or in the
// padding), and so is a row. An encoder works out what to do with each kind
// once, not with each of the millions of device pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "seam/monitor.h"

namespace monitor::terminal {

struct Rgb8 {
  std::uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};

inline Rgb8 rgb8(Rgb c) {
  return {eight_bit(c.r), eight_bit(c.g), eight_bit(c.b)};
}

class Image {
 public:
  // `w` x `h` device pixels: `pad_x` columns and `pad_y` rows of black,
  // then the picture in the rest, which must be at least 320 x 200.
  Image(const Frame& f, int w, int h, int pad_x = 0, int pad_y = 0);

  int w() const { return int(column_kind_.size()); }
  int h() const { return int(row_kind_.size()); }

  int kinds() const { return int(colour_.size()); }
  int kind(int x, int y) const {
    return row_kind_[std::size_t(y)] * kinds_x_ + column_kind_[std::size_t(x)];
  }
  // Whether some device pixel is of this kind.
  bool shown(int kind) const {
    return column_used_[std::size_t(kind % kinds_x_)] &&
           row_used_[std::size_t(kind / kinds_x_)];
  }
  Rgb8 colour(int kind) const { return colour_[std::size_t(kind)]; }
  // The colour of a mix with the share of each side rounded to a multiple
  // of 1 / `levels` (0: not rounded), for an encoder with few colours: it
  // still lies between the colours mixed.
  Rgb8 mix(int kind, int levels) const;
  // The palette entry a kind shows wholly, or -1 for a mix or the padding.
  int entry(int kind) const { return entry_[std::size_t(kind)]; }
  // The palette entry that covers most of a kind (-1: the padding).
  int main_entry(int kind) const { return main_entry_[std::size_t(kind)]; }
  const Palette& palette() const { return palette_; }

 private:
  // How the device pixels of one axis lie on the frame's: kind i is inside
  // frame pixel i, kind n + i across the edge between i and i + 1 (with
  // `weight` of i), kind 2n - 1 the padding.
  struct Axis {
    std::vector<int> kind;  // of each device pixel
    std::vector<float> weight;
    std::vector<bool> used;
  };
  static Axis axis(int device, int pad, int frame);

  std::vector<int> column_kind_, row_kind_;
  std::vector<bool> column_used_, row_used_;
  std::vector<float> column_weight_, row_weight_;
  int kinds_x_ = 0;
  std::vector<Rgb8> colour_;
  std::vector<std::int16_t> entry_, main_entry_;
  decltype(Frame::index) index_;
  Palette palette_{};
  std::array<Rgb8, 256> rgb_;  // of each entry
};

}  // namespace monitor::terminal
