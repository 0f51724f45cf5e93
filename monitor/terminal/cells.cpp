// SPDX-License-Identifier: MIT
#include "monitor/terminal/cells.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace monitor::terminal {
namespace {

// Turns a frame into a grid of coloured character cells, then into the escape sequences that bring
// the screen to that grid. picture_cells fits and samples the picture through a Resampler; Painter
// compares the cells with those it knows are on screen and appends bytes for the differences.
// Painter::sent has to hear of each unit that went out, or later paints write it again.
// Painter::reset must run before the first paint and whenever the grid changes, since it sizes the
// arrays that paint and sent index.
constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};

int square(int v) {
  return v * v;
}

int distance(Rgb8 a, Rgb8 b) {
  return square(a.r - b.r) + square(a.g - b.g) + square(a.b - b.b);
}

// On a tie the strict comparison keeps the lower level: 115 lies 20 from both 95 and 135 and gives
// index 1.
int nearest_level(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
  return best;
}

}  // namespace

// Needs i from 16 to 255, as a smaller one would index kLevels below zero. 208 becomes 192, whose
// base-6 digits 5, 2, 0 give (255, 135, 0).
Rgb8 colour_256(int i) {
  if (i >= 232) {
    auto v = std::uint8_t(8 + 10 * (i - 232));
    return {v, v, v};
  }
  i -= 16;
  return {std::uint8_t(kLevels[i / 36]), std::uint8_t(kLevels[i / 6 % 6]),
          std::uint8_t(kLevels[i % 6])};
}

int nearest_256(Rgb8 c) {
  // The cube's nearest is the nearest level in each component; the ramp's
  // is a grey next to the mean, one side or the other.
  int cube = 16 + 36 * nearest_level(c.r) + 6 * nearest_level(c.g) +
             nearest_level(c.b);
  int best = cube, best_d = distance(colour_256(cube), c);
  // The grey at or just below the mean: a mean of 100 gives 9, which is grey 98, and the loop also
  // tries 108. The clamp holds a mean of 255 at the last entry, 23.
  int low = std::clamp(((c.r + c.g + c.b) / 3 - 8) / 10, 0, 23);
  for (int g = low; g <= std::min(low + 1, 23); ++g) {
    int d = distance(colour_256(232 + g), c);
    // A grey must be strictly nearer, so the cube wins ties.
    if (d < best_d) best = 232 + g, best_d = d;
  }
  return best;
}

void colour_code(std::string& out, int layer, Rgb8 c, bool truecolor) {
  char buf[32];
  if (truecolor)
    std::snprintf(buf, sizeof buf, "\x1b[%d;2;%d;%d;%dm", layer, c.r, c.g, c.b);
  else
    std::snprintf(buf, sizeof buf, "\x1b[%d;5;%dm", layer, nearest_256(c));
  out += buf;
}

std::vector<std::vector<Resampler::Tap>> Resampler::taps(int source,
                                                         int target) {
  std::vector<std::vector<Tap>> t(target);
  for (int i = 0; i < target; ++i) {
    if (target >= source) {
      t[i].push_back({i * source / target, 1.0f});
      continue;
    }
    // Sample i covers source pixels a to b, and each weighs as much as the part covered. Going
    // from 5 to 2, sample 0 spans 0 to 2.5 and takes pixels 0 and 1 whole and half of pixel 2.
    double a = double(i) * source / target, b = double(i + 1) * source / target;
    for (int s = int(a); s < b && s < source; ++s) {
      double w = std::min<double>(b, s + 1) - std::max<double>(a, s);
      // Drops slivers that come only from floating-point rounding at a pixel's edge.
      if (w > 1e-9) t[i].push_back({s, float(w)});
    }
  }
  return t;
}

void Resampler::resize(int w, int h) {
  if (w == w_ && h == h_) return;
  w_ = w;
  h_ = h;
  x_ = taps(kWidth, w);
  y_ = taps(kHeight, h);
}

// Needs a resize first, with x and y inside the size given there.
Rgb8 Resampler::at(const Frame& f, const std::array<Rgb8, 256>& colour, int x,
                   int y) const {
  if (x_[x].size() == 1 && y_[y].size() == 1)
    return colour[f.index[y_[y][0].index * kWidth + x_[x][0].index]];
  float r = 0, g = 0, b = 0, total = 0;
  for (Tap ty : y_[y])
    for (Tap tx : x_[x]) {
      Rgb8 c = colour[f.index[ty.index * kWidth + tx.index]];
      float w = tx.weight * ty.weight;
      r += w * c.r;
      g += w * c.g;
      b += w * c.b;
      total += w;
    }
  // The weights add up to the area covered in pixels, not to 1, hence the division.
  return {std::uint8_t(std::lround(r / total)),
          std::uint8_t(std::lround(g / total)),
          std::uint8_t(std::lround(b / total))};
}

void picture_cells(const Frame& f, const Grid& g, Resampler& r,
                   std::vector<Cell>& cells) {
  // Samples: a column per cell, two per cell down with half blocks, each
  // sample `aspect` times as tall as it is wide.
  const int per_cell = g.half_blocks ? 2 : 1;
  const int sw = g.cols, sh = g.rows * per_cell;
  const double aspect = g.cell_shape / per_cell;
  // Width follows from the height, then height from the width if the columns ran out. With square
  // samples, 80 x 48 gives 64 x 48 with x0 = 8; 40 x 48 gives 40 x 30 with y0 = 9.
  int pw = std::min(sw, int(std::lround(sh * aspect * 4 / 3)));
  int ph = std::min(sh, int(std::lround(pw * 3.0 / 4 / aspect)));
  // Rounding can reach zero on a tiny grid: one column at aspect 2 gives a height of 0.375.
  pw = std::max(pw, 1);
  ph = std::max(ph, 1);
  const int x0 = (sw - pw) / 2, y0 = (sh - ph) / 2;
  r.resize(pw, ph);

  std::array<Rgb8, 256> colour;
  for (int i = 0; i < 256; ++i) colour[i] = rgb8(f.palette[i]);
  auto sample = [&](int x, int y) -> Rgb8 {
    if (x < x0 || x >= x0 + pw || y < y0 || y >= y0 + ph) return {0, 0, 0};
    return r.at(f, colour, x - x0, y - y0);
  };
  cells.resize(std::size_t(g.cols) * g.rows);
  for (int row = 0; row < g.rows; ++row)
    for (int col = 0; col < g.cols; ++col) {
      Cell& c = cells[std::size_t(row) * g.cols + col];
      c.top = sample(col, row * per_cell);
      c.bottom = g.half_blocks ? sample(col, row * per_cell + 1) : c.top;
    }
}

void Painter::reset(const Grid& g) {
  grid_ = g;
  std::size_t n = std::size_t(g.cols) * g.rows;
  shown_.assign(n, Cell{});
  known_.assign(n, false);
  pending_.assign(n, Cell{});
  clear_ = true;
}

void Painter::paint(const std::vector<Cell>& want, bool truecolor,
                    Output& out) {
  constexpr std::uint32_t kCleared = UINT32_MAX;
  // What each cell will be once its bytes have gone: they may be dropped
  // before, and then the screen still has what `shown_` says.
  std::string& b = out.bytes();
  // clear_ stays set until sent() hears of kCleared, so a clear that was dropped is issued again
  // by the next paint.
  if (clear_) {
    b += "\x1b[0m";
    colour_code(b, 48, {0, 0, 0}, truecolor);
    b += "\x1b[2J";
    out.cut(kCleared);
  }
  int cursor_x = -1, cursor_y = -1;
  // Empty at first, so the first cell written sets its own colours whatever the terminal had
  // before.
  std::optional<Rgb8> fg, bg;
  char buf[48];
  const bool half = grid_.half_blocks;
  for (int row = 0; row < grid_.rows; ++row) {
    for (int col = 0; col < grid_.cols; ++col) {
      std::size_t at = std::size_t(row) * grid_.cols + col;
      const Cell& c = want[at];
      if (known_[at] && shown_[at] == c) continue;
      pending_[at] = c;
      if (cursor_x != col || cursor_y != row) {
        std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
        b += buf;
      }
      if (half && fg != c.top) {
        colour_code(b, 38, c.top, truecolor);
        fg = c.top;
      }
      if (bg != c.bottom) {
        colour_code(b, 48, c.bottom, truecolor);
        bg = c.bottom;
      }
      b += half ? "\xe2\x96\x80" : " ";
      out.cut(std::uint32_t(at));
      cursor_x = col + 1;
      cursor_y = row;
      // Writing the last column may leave the cursor there or wrap it.
      if (cursor_x >= grid_.cols) cursor_x = -1;
    }
  }
}

void Painter::sent(std::uint32_t id) {
  if (id == UINT32_MAX) {
    clear_ = false;
    return;
  }
  // Copies what paint recorded for this cell, so a cell whose bytes never went out still differs
  // and is written again.
  shown_[id] = pending_[id];
  known_[id] = true;
}

}  // namespace monitor::terminal
