// SPDX-License-Identifier: MIT
// The monitor in this process, on a pseudo-terminal of the test's, so that
// the frame it is shown is known to the pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "gr/gr.h"
#include "monitor/terminal/terminal.h"
#include "orbit/map.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "tests/orbit_frame.h"
#include "tests/terminal/program.h"
#include "tests/terminal/pty.h"
#include "tests/terminal/screen.h"

namespace {

using namespace std::chrono_literals;

// The monitor in this process, on a pseudo-terminal of the test's, so that
// the frame it is shown is known to the pixel.
class TerminalMonitor : public ::testing::Test {
 protected:
  Pty& open(int cols, int rows, bool truecolor = true) {
    pty_ = std::make_unique<Pty>(cols, rows);
    Pty& pty = *pty_;
    setenv("TERM", "xterm-256color", 1);
    if (truecolor)
      setenv("COLORTERM", "truecolor", 1);
    else
      unsetenv("COLORTERM");
    setenv("LANG", "C.UTF-8", 1);
    pty.answer_device_attributes(kNoSixel);
    int fd = pty.slave();
    machine_ = std::make_unique<pc::Machine>(
        [fd](std::string& why) { return monitor::open_terminal(fd, fd, why); });
    initg();
    return pty;
  }

  void TearDown() override {
    if (machine_) doneg();
    machine_.reset();
    pty_.reset();
  }

  std::unique_ptr<Pty> pty_;
  std::unique_ptr<pc::Machine> machine_;

  // A frame with every kind of pixel: the default palette's colours in
  // bands, the orbit's first points in black, one entry reprogrammed.
  // Diagonal bands of the default palette, the `k`th of a series in which
  // each pixel changes from one to the next.
  static int band(int row, int col, int k) {
    return (col / 3 + row / 4 + 17 * k) % 256;
  }
  static void draw_bands(int k) {
    for (int x = 0; x < 320; ++x)
      for (int y = 0; y < 200; ++y) putpix(x, y, band(y, x, k));
  }

  static void draw_test_frame() {
    for (int x = 0; x < 320; ++x)
      for (int y = 0; y < 200; ++y) putpix(x, y, (x / 5 + y / 7) % 256);
    auto orbit = orbit_frame::draw(orbit::map, 20000);
    for (int i = 0; i < 64000; ++i)
      if ((*orbit)[i] == orbit_frame::kBlack) putpix(i % 320, i / 320, 0);
    setpal(200, 63, 10, 33);
  }

  // A frame drawn where no monitor sees it, in text mode, to be shown
  // whole by show_kept() as the first frame of a graphics mode that keeps
  // video memory: no frame half drawn goes out before it.
  static void draw_unseen(Pty& pty, void (*draw)()) {
    doneg();
    ASSERT_TRUE(pty.drain());  // the terminal given back
    draw();
  }
  static void show_kept() {
    union REGS r;
    r.h.ah = 0x00;
    r.h.al = 0x93;
    int86(0x10, &r, &r);
  }

  // Whether the terminal has been sent a whole frame, the last of all
  // that were begun.
  static bool frame_complete(Pty& pty) {
    return pty.output().ends_with("\x1b[?2026l");
  }

  // Every half cell against the frame's pixel under it: the colour itself
  // in 24 bits, else one of the 256-colour palette's nearest to it, once
  // the terminal has been sent it all.
  void expect_exact(Pty& pty, bool truecolor) {
    Screen screen(320, 120);
    int wrong = -1;
    test::eventually(
        [&] {
          if (!frame_complete(pty)) return false;
          screen.follow(pty.output());
          wrong = wrong_cells(screen, truecolor);
          return wrong == 0;
        },
        10s, 20ms);
    EXPECT_EQ(wrong, 0);
  }

  // Half cells that do not show the frame whose pixels' entries `at`
  // gives, by row and column: by default, the one in video memory.
  static int wrong_cells(const Screen& screen, bool truecolor,
                         const std::function<int(int, int)>& at = {}) {
    auto colour = [](int index) {
      outportb(0x3C7, std::uint8_t(index));
      std::uint8_t r = inportb(0x3C9), g = inportb(0x3C9), b = inportb(0x3C9);
      return Screen::Rgb{monitor::eight_bit(r), monitor::eight_bit(g),
                         monitor::eight_bit(b)};
    };
    auto distance = [](Screen::Rgb a, Screen::Rgb b) {
      return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) +
             (a.b - b.b) * (a.b - b.b);
    };
    // The 256-colour palette as xterm and the terminals after it have it
    // (libvterm's own differs): a 6 x 6 x 6 cube, then 24 greys.
    auto xterm = [](int i) {
      constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
      if (i >= 232)
        return Screen::Rgb{8 + 10 * (i - 232), 8 + 10 * (i - 232),
                           8 + 10 * (i - 232)};
      i -= 16;
      return Screen::Rgb{kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]};
    };
    auto nearest = [&](Screen::Rgb c) {
      int best = INT32_MAX;
      for (int i = 16; i < 256; ++i)
        best = std::min(best, distance(xterm(i), c));
      return best;
    };
    constexpr far_ptr vmem = MK_FP(0xA000, 0);
    int wrong = 0;
    for (int half = 0; half < 240; ++half)
      for (int col = 0; col < 320; ++col) {
        auto [top, bottom] = screen.halves(col, half / 2);
        auto [top_entry, bottom_entry] = screen.entries(col, half / 2);
        Screen::Rgb seen = half % 2 ? bottom : top;
        int entry = half % 2 ? bottom_entry : top_entry;
        int row = half * 200 / 240;
        Screen::Rgb want =
            colour(at ? at(row, col) : vmem[std::uint16_t(row * 320 + col)]);
        if (truecolor)
          wrong += !(seen == want);
        else
          wrong += entry < 16 || distance(xterm(entry), want) != nearest(want);
      }
    return wrong;
  }

  void exact_picture(bool truecolor) {
    // 320 columns; 120 rows give 240 half cells, 1.2 per pixel row: 4:3.
    Pty& pty = open(320, 120, truecolor);
    draw_test_frame();
    expect_exact(pty, truecolor);
    // Cells turned black after they were drawn are drawn black.
    for (int x = 100; x < 220; ++x)
      for (int y = 40; y < 160; ++y) putpix(x, y, 0);
    setpal(0, 0, 0, 0);
    expect_exact(pty, truecolor);
  }
};

TEST(TerminalRefresh, ThirtyTimesASecond) {
  // Zero would make the output thread poll without sleeping, and a lone ESC
  // would never get its moment to become a key.
  Pty pty(80, 24);
  setenv("TERM", "xterm-256color", 1);
  pty.answer_device_attributes(kNoSixel);
  std::string why;
  auto terminal = monitor::open_terminal(pty.slave(), pty.slave(), why);
  ASSERT_TRUE(terminal) << why;
  EXPECT_EQ(
      std::chrono::round<std::chrono::microseconds>(terminal->refresh_period()),
      33'333us);
}

TEST_F(TerminalMonitor, OneCellColumnPerPixelShowsTheFrameExactly) {
  exact_picture(true);
}

TEST_F(TerminalMonitor, In256ColoursTheNearestOfThePalette) {
  exact_picture(false);
}

// Frames that come faster than a slow link takes them are cut short, each
// finished by the next: once the link is fast again, the screen is the
// last frame to the pixel, and what went out was far less than every frame.
TEST_F(TerminalMonitor, OnASlowLinkTheLastFrameComesOutExactly) {
  Pty& pty = open(320, 120);
  pty.throttle(4096, 20ms);
  for (int k = 1; k <= 6; ++k) {
    draw_bands(k);
    std::this_thread::sleep_for(100ms);
  }
  draw_test_frame();
  std::this_thread::sleep_for(200ms);
  pty.throttle(65536, 0ms);
  expect_exact(pty, true);
  // Seven frames of 38,400 changed cells did not all go: all that went
  // out, the last frame whole among it, is less than 30 bytes a cell.
  EXPECT_LT(pty.output_size(), 38400u * 30);
}

// However much of a frame is left to go, a newer one cuts it short: on a
// slow link the next begins while the screen shows the last in part only.
TEST_F(TerminalMonitor, OnASlowLinkTheNextFrameBeginsBeforeTheLastHasGone) {
  Pty& pty = open(320, 120);
  // The first frame shown whole at once: some hundreds of KB, at 50 KB a
  // second.
  draw_unseen(pty, [] { draw_bands(0); });
  pty.throttle(1024, 20ms);
  const std::size_t before = pty.output_size();
  show_kept();
  ASSERT_TRUE(test::eventually(
      [&] { return pty.output_size() > before + 16384; }, 20s));
  draw_bands(1);
  const std::size_t drawn = pty.output_size();
  std::size_t next = std::string::npos;
  EXPECT_TRUE(test::eventually(
      [&] {
        next = pty.output().find("\x1b[?2026h", drawn);
        return next != std::string::npos;
      },
      20s))
      << "no frame begun after the second was drawn";
  Screen screen(320, 120);
  screen.feed(pty.output().substr(0, next));
  EXPECT_GT(wrong_cells(screen, true,
                        [](int row, int col) { return band(row, col, 0); }),
            0)
      << "the first frame all out before the next began";
  pty.throttle(65536, 0ms);
  expect_exact(pty, true);
}

TEST_F(TerminalMonitor, WritesNothingOnceThePictureStandsStill) {
  Pty& pty = open(80, 24);
  // The test frame shown whole: no frame half drawn goes out after it.
  draw_unseen(pty, draw_test_frame);
  show_kept();
  ASSERT_TRUE(test::eventually([&] { return frame_complete(pty); }));
  std::size_t settled = pty.output_size();
  // A while of a still picture, in which nothing is to be written.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(pty.output_size(), settled);
  // And one changed pixel costs a few bytes, not a screen.
  putpix(160, 100, 15);
  EXPECT_TRUE(test::eventually([&] {
    return pty.output_size() > settled && frame_complete(pty);
  })) << "the change never went out";
  EXPECT_LT(pty.output_size() - settled, 200u);
}

}  // namespace
