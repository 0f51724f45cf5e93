// The terminal as the monitor, through real pseudo-terminals: the program
// itself for the ways a run ends, the monitor in this process where a test
// must know the frame exactly.
#include <gtest/gtest.h>

#include <cmath>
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
#include "tests/pty.h"

namespace {

using namespace std::chrono_literals;

constexpr char kHalfBlock[] = "\xe2\x96\x80";
constexpr char kNoSixel[] = "\x1b[?62;22c";

std::vector<std::string> program_environment(const std::string& term) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        s.rfind("TERM=", 0) == 0 || s.rfind("COLORTERM=", 0) == 0 ||
        s.rfind("LANG=", 0) == 0 || s.rfind("LC_", 0) == 0 ||
        s.rfind("KITTY_", 0) == 0 || s.rfind("TERM_PROGRAM", 0) == 0)
      continue;
    env.push_back(s);
  }
  env.push_back("TERM=" + term);
  env.push_back("COLORTERM=truecolor");
  env.push_back("LANG=C.UTF-8");
  return env;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The program in a terminal, ended by a key or a signal.
class TerminalRun : public ::testing::Test {
 protected:
  void start(Pty& pty, const std::string& term = "xterm-256color") {
    before_ = pty.settings();
    pid_ = pty.spawn({ATTRACTOR_BINARY}, program_environment(term));
    ASSERT_GT(pid_, 0);
  }

  void TearDown() override {
    if (pid_ > 0 && !wait_exit(pid_, 0ms)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // What every way out must leave: the settings as they were, the normal
  // screen and the cursor back, and no input for the shell.
  void expect_given_back(Pty& pty) {
    pty.wait_quiet(100ms);  // the program's last bytes, still in transit
    EXPECT_TRUE(same_settings(pty.settings(), before_));
    std::string out = pty.output();
    auto last = [&](const char* s) { return out.rfind(s); };
    ASSERT_NE(last("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(last("\x1b[?1049l"), std::string::npos);
    EXPECT_GT(last("\x1b[?1049l"), last("\x1b[?1049h"));
    EXPECT_GT(last("\x1b[?25h"), last("\x1b[?25l"));
    EXPECT_EQ(pty.queued_input(), 0);
  }

  termios before_{};
  pid_t pid_ = -1;
};

TEST_F(TerminalRun, EveryEndingGivesTheTerminalBack) {
  struct Ending {
    const char* name;
    const char* keys;  // or a signal
    int signal;
    int status;
  };
  const Ending endings[] = {
      {"a key", "a", 0, 0},
      {"F1", "\x1bOP", 0, 0},
      {"F3", "\x1bOR", 0, 0},
      {"F5", "\x1b[15~", 0, 0},
      {"Up", "\x1b[A", 0, 0},
      {"Esc", "\x1b", 0, 0},
      {"Ctrl-C", "\x03", 0, 0},
      {"Ctrl-Z", "\x1a", 0, 0},
      {"SIGTERM", nullptr, SIGTERM, 128 + SIGTERM},
      {"SIGHUP", nullptr, SIGHUP, 128 + SIGHUP},
      {"SIGINT", nullptr, SIGINT, 128 + SIGINT},
      {"SIGQUIT", nullptr, SIGQUIT, 128 + SIGQUIT},
      // A crash: put back as far as can be, then the signal's own ending.
      {"SIGSEGV", nullptr, SIGSEGV, 128 + SIGSEGV},
      {"SIGABRT", nullptr, SIGABRT, 128 + SIGABRT},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    Pty pty(100, 30);
    pty.answer_device_attributes(kNoSixel);
    start(pty);
    ASSERT_TRUE(pty.wait_for(kHalfBlock));
    if (e.keys)
      pty.type(e.keys);
    else
      kill(pid_, e.signal);
    EXPECT_EQ(wait_exit(pid_, 10s), e.status);
    expect_given_back(pty);
    pid_ = -1;
  }
}

TEST_F(TerminalRun, AReplyToTheQueryThatComesLateIsNoKey) {
  Pty pty(100, 30);
  pty.answer_device_attributes(kNoSixel, 400ms);
  start(pty);
  ASSERT_TRUE(pty.wait_for(kHalfBlock));
  std::this_thread::sleep_for(600ms);
  EXPECT_FALSE(wait_exit(pid_, 0ms)) << "the late reply ended the run";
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
  Pty pty(80, 24);
  pty.answer_device_attributes(kNoSixel);
  start(pty);
  ASSERT_TRUE(pty.wait_for(kHalfBlock));
  std::this_thread::sleep_for(1500ms);
  Screen screen(80, 24);
  screen.feed(pty.output());

  // 80 x 48 half cells hold a 64 x 48 picture, 8 columns in.
  std::vector<double> seen;
  for (int y = 0; y < 48; ++y)
    for (int x = 8; x < 72; ++x) {
      auto [top, bottom] = screen.halves(x, y / 2);
      Screen::Rgb c = y % 2 ? bottom : top;
      seen.push_back(1.0 - (c.r + c.g + c.b) / (3 * 255.0));
    }
  EXPECT_GT(correlation(seen, expected_darkness(64, 48)), 0.9);
  for (int y = 0; y < 24; ++y) {
    EXPECT_EQ(screen.halves(3, y).first, (Screen::Rgb{0, 0, 0}));
    EXPECT_EQ(screen.halves(76, y).second, (Screen::Rgb{0, 0, 0}));
  }
  pty.type("a");
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

TEST_F(TerminalRun, AResizeRedrawsAtTheNewSize) {
  Pty pty(80, 24);
  pty.answer_device_attributes(kNoSixel);
  start(pty);
  ASSERT_TRUE(pty.wait_for(kHalfBlock));
  std::this_thread::sleep_for(300ms);
  std::size_t before = pty.output_size();
  pty.resize(120, 40);
  std::this_thread::sleep_for(500ms);
  ASSERT_GT(pty.output_size(), before);
  Screen screen(80, 24);
  std::string out = pty.output();
  screen.feed(out.substr(0, before));
  screen.resize(120, 40);
  screen.feed(out.substr(before));

  // 120 x 80 half cells hold a 107 x 80 picture, 6 columns in: black on
  // either side of it, and white somewhere in it on every row.
  for (int row = 0; row < 40; ++row) {
    EXPECT_EQ(screen.halves(5, row).first, (Screen::Rgb{0, 0, 0})) << row;
    EXPECT_EQ(screen.halves(113, row).first, (Screen::Rgb{0, 0, 0})) << row;
    bool white = false;
    for (int col = 6; col < 113; ++col)
      white |= screen.halves(col, row).first == Screen::Rgb{255, 255, 255};
    EXPECT_TRUE(white) << row;
  }
  pty.type("a");
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

TEST_F(TerminalRun, ImagesGoWhereTheTerminalShowsThem) {
  struct Case {
    const char* name;
    std::string reply;
    std::string image_start;
  };
  const Case cases[] = {
      {"sixel", "\x1b[?62;4;22c", "\x1bP0;1q\"1;1;640;480"},
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c",
       "\x1b_Ga=T,f=24,o=z,s=640,v=480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(80, 24, 800, 480);  // 10 x 20 pixel cells
    pty.answer_device_attributes(c.reply);
    start(pty);
    EXPECT_TRUE(pty.wait_for(c.image_start));
    EXPECT_EQ(pty.output().find(kHalfBlock), std::string::npos);
    pty.type("a");
    EXPECT_EQ(wait_exit(pid_, 10s), 0);
    expect_given_back(pty);
    pid_ = -1;
  }
}

// The monitor in this process, on a pseudo-terminal of the test's, so that
// the frame it is shown is known to the pixel.
class TerminalMonitor : public ::testing::Test {
 protected:
  Pty& open(int cols, int rows) {
    pty_ = std::make_unique<Pty>(cols, rows);
    Pty& pty = *pty_;
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    setenv("LANG", "C.UTF-8", 1);
    pty.answer_device_attributes(kNoSixel);
    int fd = pty.slave();
    pc::crt::plug(
        [fd](std::string& why) { return monitor::open_terminal(fd, fd, why); });
    initg();
    return pty;
  }

  void TearDown() override {
    doneg();
    pc::crt::plug(monitor::open_display);
    pty_.reset();
  }

  std::unique_ptr<Pty> pty_;

  // A frame with every kind of pixel: the default palette's colours in
  // bands, the orbit's first points in black, one entry reprogrammed.
  static void draw_test_frame() {
    for (int x = 0; x < 320; ++x)
      for (int y = 0; y < 200; ++y) putpix(x, y, (x / 5 + y / 7) % 256);
    auto orbit = orbit_frame::draw(orbit::map, 20000);
    for (int i = 0; i < 64000; ++i)
      if ((*orbit)[i] == orbit_frame::kBlack) putpix(i % 320, i / 320, 0);
    setpal(200, 63, 10, 33);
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
  // 320 columns; 120 rows give 240 half cells, 1.2 per pixel row: 4:3.
  Pty& pty = open(320, 120);
  draw_test_frame();
  std::this_thread::sleep_for(200ms);
  pty.wait_quiet(300ms);
  Screen screen(320, 120);
  screen.feed(pty.output());

  auto colour = [](int index) {
    outportb(0x3C7, std::uint8_t(index));
    std::uint8_t r = inportb(0x3C9), g = inportb(0x3C9), b = inportb(0x3C9);
    return Screen::Rgb{monitor::eight_bit(r), monitor::eight_bit(g),
                       monitor::eight_bit(b)};
  };
  constexpr far_ptr vmem = MK_FP(0xA000, 0);
  int wrong = 0;
  for (int half = 0; half < 240; ++half)
    for (int col = 0; col < 320; ++col) {
      auto [top, bottom] = screen.halves(col, half / 2);
      Screen::Rgb seen = half % 2 ? bottom : top;
      int row = half * 200 / 240;
      wrong += !(seen == colour(vmem[std::uint16_t(row * 320 + col)]));
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(TerminalMonitor, WritesNothingOnceThePictureStandsStill) {
  Pty& pty = open(80, 24);
  draw_test_frame();
  pty.wait_quiet(300ms);
  std::size_t settled = pty.output_size();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(pty.output_size(), settled);
  // And one changed pixel costs a few bytes, not a screen.
  putpix(160, 100, 15);
  pty.wait_quiet(200ms);
  EXPECT_LT(pty.output_size() - settled, 200u);
}

}  // namespace
