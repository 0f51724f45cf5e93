// SPDX-License-Identifier: MIT
// The picture as character cells: each cell an upper half block, its
// foreground the upper sample and its background the lower one (or a
// space, both halves alike, where the locale cannot show the block); the
// colours in 24 bits or the nearest of the 256-colour palette; and the
// bytes that change what is on screen into what should be.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/terminal/image.h"
#include "monitor/terminal/output.h"
#include "seam/monitor.h"

namespace monitor::terminal {

// The nearest colour of the 256-colour palette's cube and grey ramp (16 to
// 255); the first 16 differ from one terminal to the next and are left out.
int nearest_256(Rgb8 c);

// The colour a terminal shows for palette entry 16 to 255.
Rgb8 colour_256(int index);

struct Cell {
  Rgb8 top{0, 0, 0}, bottom{0, 0, 0};
  bool operator==(const Cell&) const = default;
};

// How the picture lies on a grid of cells.
struct Grid {
  int cols = 80, rows = 24;
  bool half_blocks = true;
  // A cell's height over its width where the terminal told its size in
  // pixels; 2 where it did not, the usual shape.
  double cell_shape = 2.0;
  bool operator==(const Grid&) const = default;
};

// The frame resampled onto `w` x `h` samples: the nearest pixel where
// samples are at least as many as pixels, otherwise the average of the
// pixels that a sample covers.
class Resampler {
 public:
  void resize(int w, int h);
  Rgb8 at(const Frame& f, const std::array<Rgb8, 256>& colour, int x,
          int y) const;

 private:
  struct Tap {
    int index;
    float weight;
  };
  static std::vector<std::vector<Tap>> taps(int source, int target);

  int w_ = -1, h_ = -1;
  std::vector<std::vector<Tap>> x_, y_;
};

// Every cell of the grid as the frame would have it: the picture at 4:3,
// centred on black.
void picture_cells(const Frame& f, const Grid& g, Resampler& r,
                   std::vector<Cell>& cells);

// The cells on screen, and how to change them.
class Painter {
 public:
  // Forgets what is on screen: the next paint clears it and writes every
  // cell, black ones too (no terminal's background-colour erase is relied
  // on).
  void reset(const Grid& g);

  // Appends to `out` the bytes that make the screen show `want`, one cut
  // point a cell: each cell counts as shown only once its bytes have gone.
  void paint(const std::vector<Cell>& want, bool truecolor, Output& out);

  // The unit `id` of a paint has gone out.
  void sent(std::uint32_t id);

  const Grid& grid() const { return grid_; }

 private:
  Grid grid_;
  std::vector<Cell> shown_, pending_;
  std::vector<bool> known_;
  bool clear_ = true;
};

void colour_code(std::string& out, int layer, Rgb8 c, bool truecolor);

}  // namespace monitor::terminal
