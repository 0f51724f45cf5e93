// SPDX-License-Identifier: MIT
// The program in a pseudo-terminal whose size changes: while the start's
// queries are out, several times in a row, and once the picture is an
// image. The picture ends as the last size has it, and nothing of the one
// before stays on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal/run.h"

namespace {

using namespace std::chrono_literals;

const std::string kSixel = "\x1b[?62;4;22c";
constexpr char kSixelStart[] = "\x1bP0;1q\"1;1;";

// The size the last sixel image in `out` says it has, "w;h".
std::string last_sixel_size(const std::string& out) {
  std::size_t at = out.rfind(kSixelStart);
  if (at == std::string::npos) return "";
  at += sizeof kSixelStart - 1;
  std::size_t end = out.find_first_not_of("0123456789;", at);
  return out.substr(at, end - at);
}

class TerminalResize : public TerminalRun {};

TEST_F(TerminalResize,
       AChangeWhileTheQueriesAreOutEndsInThePictureForTheLastSize) {
  // The terminal tells its text area as it is when it reads the query, and
  // the change comes between that and the program's look at its rows and
  // columns: the text area of one size over the cells of another, unless
  // it is asked again.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> sizes;
  };
  const Case cases[] = {
      {"one change", {{100, 40}}},
      {"several in a row", {{120, 40}, {90, 30}, {100, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(80, 24);
    pty.answer_text_area(10, 20);
    pty.answer_device_attributes(kSixel, 100ms);
    start(pty);
    ASSERT_TRUE(pty.wait_for("\x1b[c"));
    for (auto [cols, rows] : c.sizes) pty.resize(cols, rows);
    // 100 x 40 cells of 10 x 20: the largest 4:3 of 1000 x 780, 15 px down.
    EXPECT_TRUE(test::eventually([&] {
      return pty.output().ends_with("\x1b[?2026l") &&
             last_sixel_size(pty.output()) == "1000;765";
    })) << last_sixel_size(pty.output());
    pty.type("q");
    EXPECT_EQ(wait_exit(pid_, 10s), 0);
    pid_ = -1;
    // Nothing after it for a size before.
    ASSERT_TRUE(pty.drain());
    EXPECT_EQ(last_sixel_size(pty.output()), "1000;765");
  }
}

// A terminal that keeps pieces of an old image as what its cells show
// (Konsole does), replayed in libvterm with every cell marked: once the
// size has changed, every cell is written anew, black, after the screen
// was erased as terminals erase images too (and kitty's image deleted).
TEST_F(TerminalResize, NothingOfTheOldImageStays) {
  struct Case {
    const char* name;
    const char* term;
    std::string device_attributes;
    const char* image;
    int cols, rows;
    bool image_after;  // else cells
  };
  const Case cases[] = {
      {"sixel, grown", "xterm-256color", kSixel, "\x1bP0;1q", 140, 50, true},
      {"sixel, shrunk", "xterm-256color", kSixel, "\x1bP0;1q", 60, 30, true},
      {"kitty, grown", "xterm-kitty", kNoSixel, "\x1b_Ga=T", 140, 50, true},
      {"kitty, shrunk to cells", "xterm-kitty", kNoSixel, "\x1b_Ga=T", 30, 10,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(100, 40);
    pty.answer_text_area(10, 20);
    pty.answer_device_attributes(c.device_attributes);
    start(pty, c.term);
    auto drawn = [&](std::size_t from) {
      std::string out = pty.output();
      return out.find(c.image, from) != std::string::npos &&
             out.ends_with("\x1b[?2026l");
    };
    ASSERT_TRUE(test::eventually([&] { return drawn(0); }));
    ASSERT_TRUE(pty.drain());
    const std::size_t before = pty.output_size();
    Screen screen(100, 40);
    screen.feed(pty.output());
    std::string marks = "\x1b[0m";
    for (int row = 1; row <= 40; ++row)
      marks += "\x1b[" + std::to_string(row) + ";1H" + std::string(100, 'X');
    screen.feed(marks);

    pty.resize(c.cols, c.rows);
    screen.resize(c.cols, c.rows);
    const bool image_after = c.image_after;
    // The new picture: after the size was asked again, the whole of it.
    ASSERT_TRUE(test::eventually([&] {
      const std::size_t asked = pty.output().find("\x1b[14t", before);
      if (asked == std::string::npos) return false;
      return image_after ? drawn(asked)
                         : pty.output().find("\xe2\x96\x80", asked) !=
                                   std::string::npos &&
                               pty.output().ends_with("\x1b[?2026l");
    }));
    pty.type("q");
    EXPECT_EQ(wait_exit(pid_, 10s), 0);
    pid_ = -1;
    ASSERT_TRUE(pty.drain());
    std::string after = pty.output().substr(before);
    // Up to the picture's end: then the terminal is given back.
    after = after.substr(0, after.rfind("\x1b[?2026l"));
    // libvterm shows an APC's text: kitty's commands and images out.
    std::string replay = after;
    for (std::size_t at; (at = replay.find("\x1b_")) != std::string::npos;)
      replay.erase(at, replay.find("\x1b\\", at) + 2 - at);
    screen.feed(replay);
    int marked = 0, lit_outside = 0;
    for (int row = 0; row < c.rows; ++row)
      for (int col = 0; col < c.cols; ++col) {
        marked += screen.glyph(col, row) == 'X';
        if (image_after)
          lit_outside +=
              !(screen.halves(col, row).first == Screen::Rgb{0, 0, 0});
      }
    EXPECT_EQ(marked, 0) << "cells of the old picture left as they were";
    EXPECT_EQ(lit_outside, 0);
    // From the size asked again (the picture before may have been still
    // filling in): the erase first, then the picture.
    const std::size_t asked = after.find("\x1b[14t");
    ASSERT_NE(asked, std::string::npos) << "the size not asked again";
    const std::string anew = after.substr(asked);
    const std::size_t erased = anew.find("\x1b[2J");
    EXPECT_NE(erased, std::string::npos) << "no erase of the screen";
    if (std::string(c.term) == "xterm-kitty") {
      const std::size_t deleted = anew.find("\x1b_Ga=d,d=I,i=1");
      EXPECT_NE(deleted, std::string::npos) << "kitty's image not deleted";
      EXPECT_LT(deleted, anew.find("\x1b_Ga=T"));
    }
    if (image_after) {
      EXPECT_LT(erased, anew.find(c.image));
    }
  }
}

}  // namespace
