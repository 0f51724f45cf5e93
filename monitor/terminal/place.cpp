// SPDX-License-Identifier: MIT
#include "monitor/terminal/place.h"

#include <algorithm>
#include <cstdint>

namespace monitor::terminal {
namespace {

bool believed(std::int64_t v, int most) {
  return v >= 1 && v <= most;
}

// A cell of `w` x `h` pixels, where believed.
std::optional<Size> cell_of(std::int64_t w, std::int64_t h) {
  if (!believed(w, kMaxCell) || !believed(h, kMaxCell)) return std::nullopt;
  return Size{int(w), int(h)};
}

}  // namespace

Geometry geometry(const WindowSize& ws, const Replies& r) {
  Geometry g;
  // The terminal's own size, for what a cell is; the cells drawn, capped.
  const int cols = ws.cols > 0 && ws.rows > 0 ? ws.cols : 80;
  const int rows = ws.cols > 0 && ws.rows > 0 ? ws.rows : 24;
  g.cols = std::min(cols, kMaxCols);
  g.rows = std::min(rows, kMaxRows);
  if (r.cell) g.cell = cell_of(r.cell->w, r.cell->h);
  if (!g.cell && r.text_area && believed(r.text_area->w, kMaxSide) &&
      believed(r.text_area->h, kMaxSide))
    g.cell = cell_of(r.text_area->w / cols, r.text_area->h / rows);
  if (!g.cell) g.cell = cell_of(ws.px_w / cols, ws.px_h / rows);
  // A cell believed, but so many of them that the text area could not be.
  if (g.cell && (std::int64_t(g.cols) * g.cell->w > kMaxSide ||
                 std::int64_t(g.rows) * g.cell->h > kMaxSide))
    g.cell.reset();
  if (r.sixel_max && believed(r.sixel_max->w, kMaxSide) &&
      believed(r.sixel_max->h, kMaxSide))
    g.sixel_max = r.sixel_max;
  if (r.colour_registers && *r.colour_registers >= 1)
    g.registers = std::min(*r.colour_registers, kMaxRegisters);
  return g;
}

double cell_shape(const Geometry& g) {
  return g.cell ? double(g.cell->h) / g.cell->w : 2.0;
}

std::optional<ImagePlace> image_place(const Geometry& g, Graphics graphics) {
  if (graphics == Graphics::none || !g.cell || g.rows < 2) return std::nullopt;
  const int cw = g.cell->w, ch = g.cell->h;
  // Within kMaxSide a side, as geometry() made sure.
  const int area_w = g.cols * cw, area_h = (g.rows - 1) * ch;
  int w = area_w, h = area_h;
  if (graphics == Graphics::sixel && g.sixel_max) {
    w = std::min(w, g.sixel_max->w);
    h = std::min(h, g.sixel_max->h);
  }
  const Rect fit = fit_picture(w, h);
  if (fit.w < kWidth || fit.h < kHeight * 6 / 5) return std::nullopt;
  ImagePlace p;
  p.picture = {(area_w - fit.w) / 2, (area_h - fit.h) / 2, fit.w, fit.h};
  p.col = p.picture.x / cw;
  p.row = p.picture.y / ch;
  p.pad_x = p.picture.x % cw;
  p.pad_y = p.picture.y % ch;
  // The padding is inside the image, which must stay within the largest.
  if (graphics == Graphics::sixel && g.sixel_max) {
    p.pad_x = std::min(p.pad_x, g.sixel_max->w - fit.w);
    p.pad_y = std::min(p.pad_y, g.sixel_max->h - fit.h);
    p.picture.x = p.col * cw + p.pad_x;
    p.picture.y = p.row * ch + p.pad_y;
  }
  p.w = fit.w + p.pad_x;
  p.h = fit.h + p.pad_y;
  return p;
}

}  // namespace monitor::terminal
