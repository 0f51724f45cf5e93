// SPDX-License-Identifier: MIT
// The program in pseudo-terminals: the ways a run ends, what it draws, and
// how it treats a terminal that answers late, slowly or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gr/gr.h"
#include "monitor/display.h"
#include "monitor/terminal/terminal.h"
#include "orbit/map.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "tests/orbit_frame.h"
#include "tests/process.h"
#include "tests/terminal/program.h"
#include "tests/terminal/pty.h"
#include "tests/terminal/run.h"
#include "tests/terminal/screen.h"

namespace {

using namespace std::chrono_literals;

TEST_F(TerminalRun, EveryEndingGivesTheTerminalBack) {
  // A key ends with status 0; a signal whose default action ends the
  // process ends it by that signal, as it would have without the handler
  // that gives the terminal back first.
  struct Ending {
    const char* name;
    const char* keys;  // or a signal
    int signal;
    // The signal comes to the job stopped, followed by a continue, as a
    // shell's kill %1 or a hang-up sends it.
    bool to_stopped = false;
  };
  const Ending endings[] = {
      {"a key", "a", 0},
      {"F1", "\x1bOP", 0},
      {"F3", "\x1bOR", 0},
      {"F5", "\x1b[15~", 0},
      {"Up", "\x1b[A", 0},
      {"Esc", "\x1b", 0},
      {"Ctrl-C", "\x03", 0},
      {"Ctrl-Z", "\x1a", 0},
      {"SIGTERM", nullptr, SIGTERM},
      {"SIGTERM to the stopped job", nullptr, SIGTERM, true},
      {"SIGHUP to the stopped job", nullptr, SIGHUP, true},
      {"SIGHUP", nullptr, SIGHUP},
      {"SIGINT", nullptr, SIGINT},
      {"SIGQUIT", nullptr, SIGQUIT},
      {"SIGUSR1", nullptr, SIGUSR1},
      {"SIGUSR2", nullptr, SIGUSR2},
      {"SIGALRM", nullptr, SIGALRM},
      {"SIGXCPU", nullptr, SIGXCPU},
      {"SIGPIPE", nullptr, SIGPIPE},
      {"SIGRTMIN+3", nullptr, SIGRTMIN + 3},
      // A crash: put back as far as can be, then the signal's own ending.
      {"SIGSEGV", nullptr, SIGSEGV},
      {"SIGABRT", nullptr, SIGABRT},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    Pty pty(100, 30);
    pty.answer_device_attributes(kNoSixel);
    start(pty);
    ASSERT_TRUE(pty.wait_for(kHalfBlock));
    if (e.keys || e.to_stopped) {
      // Held up for a moment while more typing than the program reads at
      // once comes in behind the key or the signal: none of it is the
      // shell's.
      kill(pid_, SIGSTOP);
      int stopped = 0;
      ASSERT_EQ(waitpid(pid_, &stopped, WUNTRACED), pid_);
      ASSERT_TRUE(WIFSTOPPED(stopped)) << stopped;
      if (e.keys) pty.type(e.keys);
      pty.type_until_full("echo typed on\r");
      if (e.to_stopped) kill(pid_, e.signal);
      kill(pid_, SIGCONT);
    } else {
      kill(pid_, e.signal);
    }
    auto status = wait_status(10s);
    ASSERT_TRUE(status);
    if (e.keys) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status)) << *status;
      EXPECT_EQ(WTERMSIG(*status), e.signal);
    }
    expect_given_back(pty);
  }
}

TEST_F(TerminalRun, WhereTermSaysNoPictureOneLineAndStatusOne) {
  for (const char* term : {"dumb", ""}) {
    SCOPED_TRACE(term);
    Pty pty(80, 24);
    pty.answer_device_attributes(kNoSixel);
    start(pty, term);
    auto status = wait_status(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    ASSERT_TRUE(pty.drain());
    std::string out = pty.output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;  // one line
    EXPECT_NE(out.find("cannot show the picture"), std::string::npos) << out;
    EXPECT_TRUE(same_settings(pty.settings(), before_));
  }
}

TEST_F(TerminalRun, AReplyToTheQueryThatComesLateIsNoKey) {
  // After the query window, and in two pieces 200 ms apart, as over SSH.
  Pty pty(100, 30);
  pty.answer("\x1b[c", {{300ms, "\x1b[?62;"}, {200ms, "22c"}});
  start(pty);
  ASSERT_TRUE(pty.wait_for(kHalfBlock));
  // Once the program has read the whole reply, it has a while to take it
  // for a key, which it must not.
  ASSERT_TRUE(test::eventually(
      [&] { return pty.replies_sent() == 1 && pty.queued_input() == 0; }));
  EXPECT_FALSE(wait_exit(pid_, 500ms)) << "the late reply ended the run";
  pty.type("q");
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
  expect_given_back(pty);
}

TEST_F(TerminalRun, ATerminalThatNeverAnswersStillGetsThePicture) {
  Pty pty(100, 30);
  auto started = std::chrono::steady_clock::now();
  start(pty);
  ASSERT_TRUE(pty.wait_for(kHalfBlock));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  pty.type("x");
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
  expect_given_back(pty);
}

TEST_F(TerminalRun, TheTerminalGoingAwayEndsTheRunQuietly) {
  auto pty = std::make_unique<Pty>(100, 30);
  pty->answer_device_attributes(kNoSixel);
  start(*pty);
  ASSERT_TRUE(pty->wait_for(kHalfBlock));
  pty.reset();  // closes both sides: the program reads end of file or EIO
  auto status = wait_exit(pid_, 10s);
  ASSERT_TRUE(status) << "still running after its terminal went away";
  EXPECT_EQ(*status, 128 + SIGHUP);
  pid_ = -1;
}

// How dark the picture is, sample by sample, from the frame the orbit makes:
// an independent box average of the black pixels.
std::vector<double> expected_darkness(int w, int h) {
  auto picture = orbit_frame::draw(orbit::map, 3'000'000);
  std::vector<double> d(std::size_t(w) * h);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      d[std::size_t(y * h / 200) * w + x * w / 320] +=
          (*picture)[y * 320 + x] == orbit_frame::kBlack;
  double per = 64000.0 / (w * h);
  for (double& v : d) v /= per;
  return d;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

TEST_F(TerminalRun, At80x24TheAttractorsSilhouetteShows) {
  const std::vector<double> expected = expected_darkness(64, 48);
  Pty pty(80, 24);
  pty.answer_device_attributes(kNoSixel);
  start(pty);
  ASSERT_TRUE(pty.wait_for(kHalfBlock));

  // 80 x 48 half cells hold a 64 x 48 picture, 8 columns in; it fills in
  // until it is the attractor's.
  Screen screen(80, 24);
  double likeness = 0;
  test::eventually(
      [&] {
        screen.follow(pty.output());
        std::vector<double> seen;
        for (int y = 0; y < 48; ++y)
          for (int x = 8; x < 72; ++x) {
            auto [top, bottom] = screen.halves(x, y / 2);
            Screen::Rgb c = y % 2 ? bottom : top;
            seen.push_back(1.0 - (c.r + c.g + c.b) / (3 * 255.0));
          }
        likeness = correlation(seen, expected);
        return likeness > 0.9;
      },
      10s, 50ms);
  EXPECT_GT(likeness, 0.9);
  for (int y = 0; y < 24; ++y) {
    EXPECT_EQ(screen.halves(3, y).first, (Screen::Rgb{0, 0, 0}));
    EXPECT_EQ(screen.halves(76, y).second, (Screen::Rgb{0, 0, 0}));
  }
  pty.type("a");
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

// Rows of the screen that do not show a picture of `width` half-cell
// columns from column `left`: black on either side of it, and white
// somewhere in it on every row.
std::vector<int> rows_without_picture(const Screen& screen, int left,
                                      int width) {
  std::vector<int> bad;
  for (int row = 0; row < screen.rows(); ++row) {
    bool white = false;
    for (int col = left; col < left + width; ++col)
      white |= screen.halves(col, row).first == Screen::Rgb{255, 255, 255};
    if (!white || screen.halves(left - 1, row).first != Screen::Rgb{0, 0, 0} ||
        screen.halves(left + width, row).first != Screen::Rgb{0, 0, 0})
      bad.push_back(row);
  }
  return bad;
}

TEST_F(TerminalRun, AResizeRedrawsAtTheNewSize) {
  Pty pty(80, 24);
  pty.answer_device_attributes(kNoSixel);
  start(pty);
  // 80 x 48 half cells hold a 64 x 48 picture, 8 columns in.
  Screen screen(80, 24);
  ASSERT_TRUE(test::eventually([&] {
    screen.follow(pty.output());
    return rows_without_picture(screen, 8, 64).empty();
  }));
  // What the terminal has not read yet it reads at its new size, as a
  // real one would.
  pty.resize(120, 40);
  screen.resize(120, 40);

  // 120 x 80 half cells hold a 107 x 80 picture, 6 columns in.
  std::vector<int> bad;
  test::eventually([&] {
    screen.follow(pty.output());
    bad = rows_without_picture(screen, 6, 107);
    return bad.empty();
  });
  EXPECT_TRUE(bad.empty()) << bad.size() << " rows without the picture, from "
                           << bad.front();
  pty.type("a");
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

TEST_F(TerminalRun, ImagesGoWhereTheTerminalShowsThem) {
  // The image fits above the last text row, so that nothing scrolls, and
  // within the largest sixel image the terminal draws; a picture that
  // would not get a screen pixel for every pixel is drawn in cells.
  struct Case {
    const char* name;
    int cols, rows, px_w, px_h;  // as the window size says
    std::vector<std::pair<std::string, std::string>> answers;
    std::string image_start;  // none: half blocks
    int top_row;              // where the image starts, from 1
  };
  const std::string sixel = "\x1b[?62;4;22c";
  const Case cases[] = {
      {"sixel, cells from the window size",
       80,
       24,
       800,
       480,
       {{"\x1b[c", sixel}},
       "\x1bP0;1q\"1;1;616;460",
       1},
      {"kitty, cells from the window size",
       80,
       24,
       800,
       480,
       {{"\x1b[c", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c"}},
       "\x1b_Ga=T,f=24,o=z,s=613,v=460,i=1,q=2,C=1,X=3,",
       1},
      // xterm's window size counts its border: the cell it tells counts.
      {"the cell as told",
       80,
       24,
       820,
       520,
       {{"\x1b[16t", "\x1b[6;20;10t"}, {"\x1b[c", sixel}},
       "\x1bP0;1q\"1;1;616;460",
       1},
      {"the text area as told",
       80,
       24,
       0,
       0,
       {{"\x1b[14t", "\x1b[4;480;800t"}, {"\x1b[c", sixel}},
       "\x1bP0;1q\"1;1;616;460",
       1},
      // 4 x 5 blocks would fill 87% of it: the largest 4:3 instead.
      {"the largest 4:3, centred",
       140,
       60,
       1400,
       1200,
       {{"\x1b[c", sixel}},
       "\x1bP0;1q\"1;1;1400;1055",
       4},
      {"xterm's largest sixel image",
       200,
       60,
       2000,
       1200,
       {{"\x1b[?2;1;0S", "\x1b[?2;0;1000;1000S"}, {"\x1b[c", sixel}},
       "\x1bP0;1q\"1;1;1000;765",
       11},
      {"too small a largest image",
       200,
       60,
       2000,
       1200,
       {{"\x1b[?2;1;0S", "\x1b[?2;0;300;200S"}, {"\x1b[c", sixel}},
       "",
       0},
      {"too few pixels", 80, 24, 480, 240, {{"\x1b[c", sixel}}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(c.cols, c.rows, c.px_w, c.px_h);
    for (auto& [query, reply] : c.answers) pty.answer(query, {{0ms, reply}});
    start(pty);
    if (c.image_start.empty()) {
      EXPECT_TRUE(pty.wait_for(kHalfBlock));
      EXPECT_EQ(pty.output().find("\x1bP0;1q"), std::string::npos);
    } else {
      ASSERT_TRUE(pty.wait_for(c.image_start));
      std::string out = pty.output();
      EXPECT_EQ(out.find(kHalfBlock), std::string::npos);
      std::size_t at = out.find(c.image_start);
      std::string place = "\x1b[" + std::to_string(c.top_row) + ";";
      EXPECT_EQ(out.rfind(place, at), out.rfind("\x1b[", at - 1))
          << out.substr(at - 12, 12);
    }
    pty.type("a");
    EXPECT_EQ(wait_exit(pid_, 10s), 0);
    expect_given_back(pty);
    pid_ = -1;
  }
}

// Output drained at 4 KB every 50 ms, a frame of several MB: a key still
// ends the run at once, not once the frame has gone out.
TEST_F(TerminalRun, AKeyEndsTheRunAtOnceOnASlowLink) {
  Pty pty(1000, 300);
  pty.answer_device_attributes(kNoSixel);
  pty.throttle(4096, 50ms);
  start(pty);
  // Well into the frame, which is megabytes.
  ASSERT_TRUE(test::eventually([&] { return pty.output_size() > 65536; }));
  auto typed = std::chrono::steady_clock::now();
  pty.type("a");
  auto status = wait_status(20s);
  auto took = std::chrono::steady_clock::now() - typed;
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  // Not a speed test: queued frames would take a minute here (an
  // emulator's program takes a few times as long to end).
  EXPECT_LT(took, test::stretched(3s));
  std::printf(
      "key to exit on a slow link: %lld ms\n",
      (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took)
          .count());
  pty.throttle(65536, 0ms);
  expect_given_back(pty);
}
}  // namespace
