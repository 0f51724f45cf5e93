// SPDX-License-Identifier: MIT
// The program in real terminals on an X server of the test's own: xterm as
// a VT340, which shows sixels, and kitty, each grown, shrunk and given
// another font while the program runs. Each time the picture must be the
// one that a fresh start at that size draws, sharp to the pixel, with
// nothing of the picture before.
// gtest first: Xlib's None and Bool macros would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orbit/map.h"
#include "tests/eventually.h"
#include "tests/orbit_frame.h"
#include "tests/process.h"
#include "tests/sharp_picture.h"
#include "tests/spawn.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

bool installed(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

// This process's environment, less any display.
std::vector<std::string> environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("DISPLAY=", 0) &&
        std::string_view(*e).rfind("WAYLAND_DISPLAY=", 0))
      env.emplace_back(*e);
  return env;
}

// The program's words as a shell command: its own, and an emulator's where
// the tests run under one.
std::string program_command() {
  std::string command;
  for (const char* word : {ATTRACTOR_BINARY})
    command += std::string(" '") + word + "'";
  return command;
}

// The final picture, as the program shows it.
const orbit_frame::Picture& final_picture() {
  static const auto picture = orbit_frame::draw(orbit::map, 1'311'231);
  return *picture;
}

struct Shot {
  int w = 0, h = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const {
    return pixels[std::size_t(y) * w + x] & 0xFFFFFF;
  }
  bool operator==(const Shot&) const = default;
};

// The picture in a shot: where it lies, and whether it is sharp.
struct Seen {
  monitor::Rect rect{0, 0, 0, 0};
  sharp_picture::Comparison sharp;
};

class TerminalEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!installed(terminal_program()))
      GTEST_SKIP() << "no " << terminal_program();
    server_ = start_x_server({"Xvfb", "-screen", "0", "1920x1200x24",
                              "-nolisten", "tcp", "-noreset"},
                             environment(), server_pid_);
    ASSERT_FALSE(server_.empty()) << "the X server did not start";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(server_.c_str());
    ASSERT_NE(display_, nullptr);
    char dir[] = "/tmp/attractor-emulator-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }

  void TearDown() override {
    end();
    if (display_) XCloseDisplay(display_);
    if (server_pid_ > 0) {
      kill(server_pid_, SIGTERM);
      waitpid(server_pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  virtual const char* terminal_program() const = 0;
  // The terminal's command line, running `command`, at `cols` x `rows`
  // cells of font `font`.
  virtual std::vector<std::string> command_line(const std::string& command,
                                                int cols, int rows,
                                                const std::string& font) = 0;

  // Starts the terminal with the program in it.
  void start(int cols, int rows, const std::string& font) {
    // Its own display unset: in a terminal, not a window of its own.
    std::string command = "tty > " + dir_ +
                          "/tty; exec env -u DISPLAY -u WAYLAND_DISPLAY" +
                          program_command();
    auto env = environment();
    env.push_back("DISPLAY=" + server_);
    std::erase_if(env, [](const std::string& s) {
      return s.rfind("TERM=", 0) == 0 || s.rfind("COLORTERM=", 0) == 0 ||
             s.rfind("KITTY_", 0) == 0 || s.rfind("TERM_PROGRAM", 0) == 0 ||
             s.rfind("TMUX", 0) == 0 || s.rfind("STY=", 0) == 0;
    });
    auto argv = command_line(command, cols, rows, font);
    pid_ = spawn(argv, env);
    ASSERT_GT(pid_, 0);
    // Its window, once it is larger than a terminal starts its own at.
    ASSERT_TRUE(test::eventually(
        [&] {
          window_ = top_window();
          XWindowAttributes a;
          return window_ && XGetWindowAttributes(display_, window_, &a) &&
                 a.width >= 64 && a.height >= 64;
        },
        20s))
        << "no window";
  }

  void end() {
    // The program goes with its terminal, as a hang up ends it.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      EXPECT_TRUE(test::eventually([&] { return top_window() == 0; }))
          << "the terminal's window outlived it";
    }
    window_ = 0;
  }

  // The largest window shown on the root: the terminal's.
  Window top_window() {
    Window root, parent, *children = nullptr, best = 0;
    unsigned n = 0;
    long best_area = 0;
    XSync(display_, False);
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent,
                    &children, &n))
      return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a) ||
          a.map_state != IsViewable)
        continue;
      if (long(a.width) * a.height > best_area)
        best = children[i], best_area = long(a.width) * a.height;
    }
    if (children) XFree(children);
    return best;
  }

  Shot shot() {
    Shot s;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window_, &a)) return s;
    XImage* img = XGetImage(display_, window_, 0, 0, unsigned(a.width),
                            unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return s;
    s.w = a.width;
    s.h = a.height;
    s.pixels.resize(std::size_t(s.w) * s.h);
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        s.pixels[std::size_t(y) * s.w + x] =
            std::uint32_t(XGetPixel(img, x, y));
    XDestroyImage(img);
    return s;
  }

  // The picture once the screen stands still with the final picture, the
  // size of `want` (any size where none), on it; or what was last seen.
  Seen settled(std::optional<monitor::Rect> want = std::nullopt) {
    Shot last;
    Seen seen;
    test::eventually(
        [&] {
          Shot now = shot();
          const bool still = now.w > 0 && now == last;
          last = std::move(now);
          if (!still) return false;
          seen = look(last);
          // The picture still fills in for a moment, longer where the
          // program runs under an emulator.
          return seen.rect.w > 0 && seen.sharp.exact() &&
                 (!want || (seen.rect.w == want->w && seen.rect.h == want->h));
        },
        20s, 300ms);
    if (seen.rect.w == 0)
      ADD_FAILURE() << "no picture in a window of " << last.w << "x" << last.h;
    return seen;
  }

  // Where the picture lies (all that is not black), and whether it is the
  // final picture, sharp.
  static Seen look(const Shot& s) {
    int x0 = s.w, y0 = s.h, x1 = -1, y1 = -1;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        if (s.at(x, y) != 0) {
          x0 = std::min(x0, x), x1 = std::max(x1, x);
          y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    Seen seen;
    if (x1 < 0) return seen;
    seen.rect = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    if (seen.rect.w < 320 || seen.rect.h < 200) return seen;
    const auto& frame = final_picture();
    seen.sharp = sharp_picture::compare(
        seen.rect,
        [&](int x, int y) {
          std::uint32_t v = s.at(seen.rect.x + x, seen.rect.y + y);
          return sharp_picture::Rgb{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF),
                                    int(v & 0xFF)};
        },
        [&](int col, int row) {
          int v = frame[row * 320 + col] == orbit_frame::kBlack ? 0 : 255;
          return sharp_picture::Rgb{v, v, v};
        },
        2);
    return seen;
  }

  void resize(int w, int h) {
    XResizeWindow(display_, window_, unsigned(w), unsigned(h));
    XSync(display_, False);
  }

  // What a fresh start at that size and font draws.
  Seen fresh(int cols, int rows, const std::string& font) {
    start(cols, rows, font);
    Seen s = settled();
    end();
    return s;
  }

  // What a fresh start draws where a terminal of `cols` x `rows` cells,
  // `w` x `h` pixels, is given font `font`.
  virtual Seen fresh_with_font(int cols, int rows, int w, int h,
                               const std::string& font) = 0;

  // The running program, grown, shrunk and given another font, against
  // fresh starts at the same sizes.
  void follows(int cols, int rows, int big_cols, int big_rows,
               const std::string& font, const std::string& other_font) {
    start(cols, rows, font);
    const Seen small = settled();
    const Shot window = shot();
    end();
    const Seen big = fresh(big_cols, big_rows, font);
    const Seen other =
        fresh_with_font(cols, rows, window.w, window.h, other_font);
    for (const Seen* s : {&small, &big, &other}) {
      EXPECT_TRUE(s->sharp.exact()) << s->sharp;
      EXPECT_GE(s->rect.w, 320);
    }
    EXPECT_GT(big.rect.w, small.rect.w);
    std::printf("fresh: %dx%d at %d,%d; %dx%d at %d,%d; %dx%d at %d,%d\n",
                small.rect.w, small.rect.h, small.rect.x, small.rect.y,
                big.rect.w, big.rect.h, big.rect.x, big.rect.y, other.rect.w,
                other.rect.h, other.rect.x, other.rect.y);

    start(cols, rows, font);
    Seen now = settled(small.rect);
    EXPECT_EQ(now.rect, small.rect);
    const Shot before = shot();
    const int cw = before.w / cols, ch = before.h / rows;
    struct Step {
      const char* name;
      int cols, rows;
      const Seen& want;
    };
    for (const Step& step : {Step{"grown", big_cols, big_rows, big},
                             Step{"shrunk", cols, rows, small}}) {
      SCOPED_TRACE(step.name);
      resize(step.cols * cw, step.rows * ch);
      now = settled(step.want.rect);
      EXPECT_EQ(now.rect, step.want.rect);
      EXPECT_TRUE(now.sharp.exact()) << now.sharp;
    }
    SCOPED_TRACE("another font");
    change_font(other_font);
    now = settled(other.rect);
    EXPECT_EQ(now.rect, other.rect);
    EXPECT_TRUE(now.sharp.exact()) << now.sharp;
  }

  virtual void change_font(const std::string& font) = 0;

  // Writes to the terminal as the program does, as if it were the program.
  void write_to_terminal(const std::string& bytes) {
    std::string tty;
    std::ifstream(dir_ + "/tty") >> tty;
    ASSERT_FALSE(tty.empty());
    std::ofstream(tty) << bytes << std::flush;
  }

  std::string server_;  // its display's name
  pid_t server_pid_ = -1;
  Display* display_ = nullptr;
  std::string dir_;
  pid_t pid_ = -1;
  Window window_ = 0;
};

class TerminalInXterm : public TerminalEmulator {
 protected:
  const char* terminal_program() const override { return "xterm"; }
  std::vector<std::string> command_line(const std::string& command, int cols,
                                        int rows,
                                        const std::string& font) override {
    return {"xterm",
            "-ti",
            "vt340",
            "-b",
            "0",
            "-bg",
            "black",
            "-fg",
            "white",
            "-fn",
            font,
            "-geometry",
            std::to_string(cols) + "x" + std::to_string(rows) + "+0+0",
            "-xrm",
            "XTerm*allowFontOps: true",
            "-e",
            "sh",
            "-c",
            command};
  }
  void change_font(const std::string& font) override {
    write_to_terminal("\x1b]50;" + font + "\a");
  }
  // The same cells, the window the size they now take.
  Seen fresh_with_font(int cols, int rows, int, int,
                       const std::string& font) override {
    return fresh(cols, rows, font);
  }
};

TEST_F(TerminalInXterm, ThePictureFollowsTheTerminalsSizeAndFont) {
  follows(60, 20, 174, 52, "6x13", "10x20");
}

class TerminalInKitty : public TerminalEmulator {
 protected:
  const char* terminal_program() const override { return "kitty"; }
  std::vector<std::string> command_line(const std::string& command, int cols,
                                        int rows,
                                        const std::string& font) override {
    // A socket of each start's own: a killed kitty leaves its file.
    socket_ = "unix:" + dir_ + "/kitty" + std::to_string(++starts_);
    if (cols > 0) {
      width_ = std::to_string(cols) + "c";
      height_ = std::to_string(rows) + "c";
    }
    return {"kitty",
            "--config",
            "NONE",
            "--listen-on",
            socket_,
            "-o",
            "allow_remote_control=yes",
            "-o",
            "font_size=" + font,
            "-o",
            "initial_window_width=" + width_,
            "-o",
            "initial_window_height=" + height_,
            "-o",
            "remember_window_size=no",
            "-o",
            "placement_strategy=top-left",
            "-o",
            "background=#000000",
            "-o",
            "window_padding_width=0",
            "-o",
            "linux_display_server=x11",
            "sh",
            "-c",
            command};
  }
  void change_font(const std::string& font) override {
    std::string command =
        "kitty @ --to " + socket_ + " set-font-size " + font + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The same window, fewer cells of the larger font in it.
  Seen fresh_with_font(int, int, int w, int h,
                       const std::string& font) override {
    width_ = std::to_string(w);
    height_ = std::to_string(h);
    start(0, 0, font);
    Seen s = settled();
    end();
    return s;
  }
  std::string socket_;
  int starts_ = 0;
  std::string width_, height_;  // in pixels, where not in cells
};

TEST_F(TerminalInKitty, ThePictureFollowsTheTerminalsSizeAndFont) {
  follows(60, 20, 150, 45, "9", "14");
}

}  // namespace
