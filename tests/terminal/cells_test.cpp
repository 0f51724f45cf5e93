// SPDX-License-Identifier: MIT
// The picture as cells: the colours, its shape on cells of a given shape,
// and the bytes that change one screen into another.
#include "monitor/terminal/cells.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/terminal/screen.h"

namespace {

using monitor::Frame;
using monitor::Rgb;
using namespace monitor::terminal;

int distance(Rgb8 a, Rgb8 b) {
  auto sq = [](int v) { return v * v; };
  return sq(a.r - b.r) + sq(a.g - b.g) + sq(a.b - b.b);
}

TEST(TerminalCells, The256ColourChoiceIsTheNearest) {
  // Every level a DAC component can have, in every mix of three levels
  // seven apart, and every grey.
  std::vector<Rgb8> colours;
  for (int r = 0; r < 64; r += 7)
    for (int g = 0; g < 64; g += 7)
      for (int b = 0; b < 64; b += 7)
        colours.push_back(
            rgb8({std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}));
  for (int v = 0; v < 256; ++v)
    colours.push_back({std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)});
  for (Rgb8 c : colours) {
    int best = INT32_MAX;
    for (int i = 16; i < 256; ++i)
      best = std::min(best, distance(colour_256(i), c));
    int chosen = nearest_256(c);
    ASSERT_GE(chosen, 16);
    EXPECT_EQ(distance(colour_256(chosen), c), best)
        << int(c.r) << "," << int(c.g) << "," << int(c.b) << " as " << chosen;
  }
  // The palette's own ends, as terminals have them.
  EXPECT_EQ(colour_256(16), (Rgb8{0, 0, 0}));
  EXPECT_EQ(colour_256(231), (Rgb8{255, 255, 255}));
  EXPECT_EQ(colour_256(232), (Rgb8{8, 8, 8}));
  EXPECT_EQ(colour_256(255), (Rgb8{238, 238, 238}));
  EXPECT_EQ(colour_256(16 + 36 * 1 + 6 * 2 + 3), (Rgb8{95, 135, 175}));
}

Frame white() {
  Frame f;
  f.index.fill(15);
  f.palette[15] = {63, 63, 63};
  return f;
}

// The lit rectangle of the picture, in samples (half cells).
struct Lit {
  int w = 0, h = 0;
};
Lit lit(const std::vector<Cell>& cells, const Grid& g) {
  Lit l;
  for (int row = 0; row < g.rows; ++row)
    for (int half = 0; half < 2; ++half) {
      int n = 0;
      for (int col = 0; col < g.cols; ++col) {
        const Cell& c = cells[std::size_t(row) * g.cols + col];
        n += (half ? c.bottom : c.top) == Rgb8{255, 255, 255};
      }
      l.w = std::max(l.w, n);
      l.h += n > 0;
    }
  return l;
}

TEST(TerminalCells, ThePictureIsFourByThreeOnCellsOfTheirRealShape) {
  struct Case {
    int cols, rows, cell_w, cell_h;
  };
  const Case cases[] = {
      {100, 30, 10, 20},  // the usual 1:2, square half cells
      {100, 30, 9, 20},   // xterm's 6x13-ish fonts are taller
      {100, 30, 10, 24}, {200, 40, 8, 17},
      {80, 24, 12, 20},  // wider: the picture is limited by the width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cell_w) + "x" + std::to_string(c.cell_h));
    Grid g{c.cols, c.rows, true, double(c.cell_h) / c.cell_w};
    Resampler r;
    std::vector<Cell> cells;
    picture_cells(white(), g, r, cells);
    Lit l = lit(cells, g);
    double shape = double(l.w * c.cell_w) / (l.h * c.cell_h / 2.0);
    // Within a sample either way.
    EXPECT_NEAR(shape, 4.0 / 3, 4.0 / 3 * (1.0 / l.w + 1.0 / l.h));
    EXPECT_TRUE(l.w == c.cols || l.h == 2 * c.rows) << l.w << " x " << l.h;
  }
}

// What a painter's bytes draw, when all of them go out or only the first
// `limit` (cut at a cell) and then all of the next paint.
std::string painted(Painter& p, const std::vector<Cell>& want, bool truecolor,
                    std::size_t limit = SIZE_MAX) {
  Output out;
  p.paint(want, truecolor, out);
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::string got;
  auto sent = [&p](std::uint32_t id) { p.sent(id); };
  auto write = [&](std::size_t n, bool to_cut) {
    EXPECT_TRUE(out.write_some(fds[1], n, to_cut, sent));
    char buf[65536];
    ssize_t got_now = read(fds[0], buf, sizeof buf);
    if (got_now > 0) got.append(buf, std::size_t(got_now));
  };
  while (!out.idle() && got.size() < limit)
    write(std::min<std::size_t>(512, limit - got.size()), false);
  // Then on to the next cut, as the monitor does before it drops the rest.
  while (!out.at_cut()) write(512, true);
  out.drop();
  close(fds[0]);
  close(fds[1]);
  return got;
}

std::vector<Cell> bands(const Grid& g, int shift) {
  std::vector<Cell> cells(std::size_t(g.cols) * g.rows);
  for (int i = 0; i < int(cells.size()); ++i) {
    auto v = std::uint8_t((i + shift) * 37 % 256);
    cells[i] = {{v, std::uint8_t(255 - v), 40}, {std::uint8_t(v / 2), 0, v}};
  }
  return cells;
}

void expect_shows(const Screen& s, const std::vector<Cell>& want, int cols) {
  int wrong = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    auto [top, bottom] = s.halves(int(i % cols), int(i / cols));
    const Cell& c = want[i];
    wrong += !(top == Screen::Rgb{c.top.r, c.top.g, c.top.b}) ||
             !(bottom == Screen::Rgb{c.bottom.r, c.bottom.g, c.bottom.b});
  }
  EXPECT_EQ(wrong, 0);
}

TEST(TerminalCells, AFreshScreenGetsEveryCellBlackOnesToo) {
  // A terminal without background-colour erase clears to its own
  // background: only cells written black are black.
  Grid g{40, 10, true, 2.0};
  Painter p;
  p.reset(g);
  std::vector<Cell> black(400);
  std::string out = painted(p, black, true);
  std::size_t blocks = 0;
  for (std::size_t at = 0; (at = out.find("\xe2\x96\x80", at)) != out.npos;
       at += 3)
    ++blocks;
  EXPECT_EQ(blocks, 400u);
}

TEST(TerminalCells, OnlyChangedCellsAndEveryOneOfThem) {
  Grid g{40, 10, true, 2.0};
  Screen screen(40, 10);
  Painter p;
  p.reset(g);
  std::vector<Cell> want = bands(g, 0);
  screen.feed(painted(p, want, true));
  expect_shows(screen, want, 40);

  // Cells that turn black after they were drawn are drawn black.
  for (int i = 0; i < 400; i += 3) want[i] = Cell{};
  std::string change = painted(p, want, true);
  screen.feed(change);
  expect_shows(screen, want, 40);
  EXPECT_LT(change.size(), 400u / 3 * 40);
  EXPECT_TRUE(painted(p, want, true).empty());
}

TEST(TerminalCells, AFrameCutShortIsFinishedByTheNext) {
  Grid g{40, 10, true, 2.0};
  for (std::size_t limit :
       {std::size_t(0), std::size_t(1), std::size_t(700), std::size_t(5000)}) {
    SCOPED_TRACE(limit);
    Screen screen(40, 10);
    Painter p;
    p.reset(g);
    screen.feed(painted(p, bands(g, 0), true));
    screen.feed(painted(p, bands(g, 1), true, limit));
    std::vector<Cell> last = bands(g, 0);
    for (int i = 0; i < 400; i += 7) last[i] = Cell{};
    screen.feed(painted(p, last, true));
    expect_shows(screen, last, 40);
  }
}

}  // namespace
