// SPDX-License-Identifier: MIT
// How big the terminal is and where the picture goes on it, from what the
// terminal said of itself: the pseudo-terminal's rows and columns and
// pixels, and the replies. A size is believed only within what real
// hardware has (a cell of at most kMaxCell pixels a side, a text area or an
// image of at most kMaxSide); one that is not is treated as never told,
// which leaves half blocks at the terminal's size. The grid of cells drawn
// is at most kMaxCols x kMaxRows, whatever the terminal's size.
#pragma once

#include <optional>

#include "monitor/layout.h"
#include "monitor/terminal/input.h"
#include "monitor/terminal/probe.h"

namespace monitor::terminal {

inline constexpr int kMaxCell = 256;
inline constexpr int kMaxCols = 1024, kMaxRows = 512;
// Sixel registers used at most, whatever the terminal has.
inline constexpr int kMaxRegisters = 1024;

// What the pseudo-terminal says: rows and columns, and the window's size in
// pixels (0 where not told).
struct WindowSize {
  int cols = 0, rows = 0, px_w = 0, px_h = 0;
};

struct Geometry {
  int cols = 80, rows = 24;  // the cells drawn
  std::optional<Size> cell;  // one cell in pixels, where believed
  // The largest sixel image, where told and believed, and how many colour
  // registers sixels have (as many as most terminals where not told).
  std::optional<Size> sixel_max;
  int registers = 256;
};

// The cell as the terminal said, else from the text area it said, else
// from the window size, whose pixels may include a border.
Geometry geometry(const WindowSize& ws, const Replies& r);

// A cell's height over its width, where known; 2, the usual shape, where not.
double cell_shape(const Geometry& g);

// An image's place: the cell at its top left (from 0), the black columns
// and rows inside it before the picture, so that the picture is centred to
// the pixel, and its size, padding included. The picture fits above the last
// text row, so that nothing scrolls, and within the largest sixel image.
struct ImagePlace {
  int col = 0, row = 0, pad_x = 0, pad_y = 0, w = 0, h = 0;
  Rect picture;  // in the text area's pixels
  bool operator==(const ImagePlace&) const = default;
};

// Only where every frame pixel gets at least one device pixel, 1.2 times
// as many rows: otherwise nothing, and the picture is cells.
std::optional<ImagePlace> image_place(const Geometry& g, Graphics graphics);

}  // namespace monitor::terminal
