// SPDX-License-Identifier: MIT
// How big the terminal says it is, what of that is believed, and where the
// picture goes: the window's rule (fit_picture) on the text area in pixels,
// centred to the pixel.
#include "monitor/terminal/place.h"

#include <gtest/gtest.h>

namespace {

using namespace monitor::terminal;
using monitor::Rect;

Replies cell(int w, int h) {
  Replies r;
  r.cell = Size{w, h};
  return r;
}

Replies with_max(Replies r, int w, int h) {
  r.sixel_max = Size{w, h};
  return r;
}

TEST(TerminalPlace, TheCellAsToldOrFromTheTextAreaOrTheWindowWithinBounds) {
  struct Case {
    const char* name;
    WindowSize ws;
    Replies replies;
    int cols, rows;
    std::optional<Size> cell;
  };
  Replies area;
  area.text_area = Size{800, 480};
  Replies big_area;
  big_area.text_area = Size{60000, 30000};
  Replies both = cell(9, 18);
  both.text_area = Size{800, 480};
  const Case cases[] = {
      {"told", {80, 24, 0, 0}, cell(10, 20), 80, 24, Size{10, 20}},
      {"told beats the text area", {80, 24, 0, 0}, both, 80, 24, Size{9, 18}},
      {"from the text area", {80, 24, 0, 0}, area, 80, 24, Size{10, 20}},
      // xterm's window counts a border: what the cell reply says counts.
      {"told beats the window",
       {80, 24, 820, 520},
       cell(10, 20),
       80,
       24,
       Size{10, 20}},
      {"from the window", {80, 24, 800, 480}, {}, 80, 24, Size{10, 20}},
      {"not told", {80, 24, 0, 0}, {}, 80, 24, std::nullopt},
      {"no size at all", {0, 0, 0, 0}, {}, 80, 24, std::nullopt},
      {"the largest cell",
       {64, 64, 0, 0},
       cell(256, 256),
       64,
       64,
       Size{256, 256}},
      {"a cell too large", {80, 24, 0, 0}, cell(257, 20), 80, 24, std::nullopt},
      {"a cell of none", {80, 24, 0, 0}, cell(0, 20), 80, 24, std::nullopt},
      {"a cell too large, then the window",
       {80, 24, 800, 480},
       cell(20000000, 20000000),
       80,
       24,
       Size{10, 20}},
      {"a text area too large",
       {100, 30, 0, 0},
       big_area,
       100,
       30,
       std::nullopt},
      {"a window of a cell too large",
       {1, 1, 65535, 65535},
       {},
       1,
       1,
       std::nullopt},
      // 200 columns of 100 px: no screen is 20000 px wide.
      {"believed cells, an area too large",
       {200, 50, 0, 0},
       cell(100, 20),
       200,
       50,
       std::nullopt},
      {"the cells drawn capped",
       {10000, 10000, 0, 0},
       {},
       kMaxCols,
       kMaxRows,
       std::nullopt},
      {"capped, the cell from the whole",
       {65535, 65535, 65535, 65535},
       {},
       kMaxCols,
       kMaxRows,
       Size{1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g = geometry(c.ws, c.replies);
    EXPECT_EQ(g.cols, c.cols);
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_EQ(g.cell, c.cell);
  }
}

TEST(TerminalPlace, LimitsAsToldWithinBounds) {
  Replies r = with_max(cell(10, 20), 1000, 1000);
  r.colour_registers = 16;
  Geometry g = geometry({80, 24, 0, 0}, r);
  EXPECT_EQ(g.sixel_max, (Size{1000, 1000}));
  EXPECT_EQ(g.registers, 16);
  r = with_max(cell(10, 20), 2000000000, 1000);
  r.colour_registers = 999999999;
  g = geometry({80, 24, 0, 0}, r);
  EXPECT_EQ(g.sixel_max, std::nullopt);
  EXPECT_EQ(g.registers, kMaxRegisters);
  g = geometry({80, 24, 0, 0}, cell(10, 20));
  EXPECT_EQ(g.registers, 256);
  EXPECT_DOUBLE_EQ(cell_shape(g), 2.0);
  EXPECT_DOUBLE_EQ(cell_shape(geometry({80, 24, 0, 0}, cell(9, 20))), 20.0 / 9);
  EXPECT_DOUBLE_EQ(cell_shape(geometry({80, 24, 0, 0}, {})), 2.0);
}

TEST(TerminalPlace, ThePictureByTheWindowsRuleCentredToThePixel) {
  struct Case {
    const char* name;
    WindowSize ws;
    Replies replies;
    Graphics graphics;
    std::optional<ImagePlace> place;
  };
  const Case cases[] = {
      // 1000 x 780 above the last row: the largest 4:3, 15 px down, which
      // a sixel pads inside the image.
      {"100 x 40 cells of 10 x 20",
       {100, 40, 0, 0},
       cell(10, 20),
       Graphics::sixel,
       ImagePlace{0, 0, 0, 15, 1000, 765, Rect{0, 15, 1000, 750}}},
      {"kitty, the same",
       {100, 40, 0, 0},
       cell(10, 20),
       Graphics::kitty,
       ImagePlace{0, 0, 0, 15, 1000, 765, Rect{0, 15, 1000, 750}}},
      // xterm at 60 x 20 of 6 x 13, its largest image the window: 329 px
      // for 320, sharp, 15 px in (two cells and 3 px).
      {"xterm at 60 x 20",
       {60, 20, 360, 260},
       with_max({}, 360, 260),
       Graphics::sixel,
       ImagePlace{2, 0, 3, 0, 332, 247, Rect{15, 0, 329, 247}}},
      {"xterm grown to 174 x 52",
       {174, 52, 1044, 676},
       with_max({}, 1044, 676),
       Graphics::sixel,
       ImagePlace{13, 0, 2, 0, 886, 663, Rect{80, 0, 884, 663}}},
      // Whole blocks of 4 x 5: 1280 x 1000 in 1280 x 1020.
      {"whole blocks",
       {128, 52, 0, 0},
       cell(10, 20),
       Graphics::sixel,
       ImagePlace{0, 0, 0, 10, 1280, 1010, Rect{0, 10, 1280, 1000}}},
      // Within xterm's largest image, 1000 x 1000, of 2000 x 1180.
      {"the largest sixel image",
       {200, 60, 0, 0},
       with_max(cell(10, 20), 1000, 1000),
       Graphics::sixel,
       ImagePlace{50, 10, 0, 15, 1000, 765, Rect{500, 215, 1000, 750}}},
      // The largest image no taller than the picture: no room to pad.
      {"no room to pad",
       {100, 40, 0, 0},
       with_max(cell(10, 20), 1000, 750),
       Graphics::sixel,
       ImagePlace{0, 0, 0, 0, 1000, 750, Rect{0, 0, 1000, 750}}},
      {"kitty has no largest image",
       {200, 60, 0, 0},
       with_max(cell(10, 20), 1000, 1000),
       Graphics::kitty,
       ImagePlace{21, 0, 3, 0, 1576, 1180, Rect{213, 0, 1573, 1180}}},
      // Too few pixels for every frame pixel its own: cells.
      {"too small", {60, 20, 0, 0}, cell(5, 10), Graphics::sixel, {}},
      // The least that gives each its own, 1.2 times as many rows, and a
      // row fewer.
      {"320 x 240 at most",
       {100, 40, 0, 0},
       with_max(cell(10, 20), 400, 240),
       Graphics::sixel,
       ImagePlace{34, 13, 0, 0, 320, 240, Rect{340, 260, 320, 240}}},
      {"319 x 239 at most",
       {100, 40, 0, 0},
       with_max(cell(10, 20), 400, 239),
       Graphics::sixel,
       {}},
      {"too small a largest image",
       {200, 60, 0, 0},
       with_max(cell(10, 20), 300, 200),
       Graphics::sixel,
       {}},
      {"no graphics", {100, 40, 0, 0}, cell(10, 20), Graphics::none, {}},
      {"no cell", {100, 40, 0, 0}, {}, Graphics::sixel, {}},
      {"one row", {100, 1, 0, 0}, cell(10, 20), Graphics::kitty, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ImagePlace> p =
        image_place(geometry(c.ws, c.replies), c.graphics);
    ASSERT_EQ(p.has_value(), c.place.has_value());
    if (!p) continue;
    EXPECT_EQ(*p, *c.place)
        << p->col << "," << p->row << " pad " << p->pad_x << "," << p->pad_y
        << " " << p->w << "x" << p->h << " picture " << p->picture.x << ","
        << p->picture.y << " " << p->picture.w << "x" << p->picture.h;
  }
}

}  // namespace
