// The real program in a real X server with no window manager.
// gtest first: Xlib's None and Bool macros would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "seam/program.h"
#include "tests/process.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kScreenW = 1280, kScreenH = 1024;

// Every process started here, ended when this one ends however it ends, so
// that no program or X server outlives a failed test.
std::vector<pid_t>& spawned() {
  static std::vector<pid_t> pids;
  static bool registered = [] {
    std::atexit([] {
      for (pid_t p : spawned()) kill(p, SIGKILL);
    });
    return true;
  }();
  (void)registered;
  return pids;
}

pid_t spawn(const std::vector<std::string>& argv,
            const std::vector<std::string>& env, int out_fd = -1,
            int err_fd = -1) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Nothing of the test runner's: a child holding its output open would
  // keep it waiting.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (err_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  spawned().push_back(pid);
  return pid;
}

// The exit status, or nothing if the process is still running after `limit`.

// The program's environment: this one's, less any display. Under
// AddressSanitizer the program loads the system's GL driver, which keeps
// allocations until exit and is unloaded before the leak check can name it,
// so leak checking is left to the in-process tests.
std::vector<std::string> environment_without_display() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("ASAN_OPTIONS=", 0) == 0) s += ":detect_leaks=0";
    if (s.rfind("DISPLAY=", 0) && s.rfind("WAYLAND_DISPLAY=", 0))
      env.push_back(s);
  }
  return env;
}

class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
         std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24",
         "-nolisten", "tcp"},
        environment_without_display());
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~Xvfb() { stop(); }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.name().empty()) << "Xvfb did not start";
    // Windows come and go between listing them and asking about them; an X
    // error here is no failure, and Xlib's default would end the process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(x_.name().c_str());
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    if (pid_ > 0 && !wait_exit(pid_, 0ms)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    if (log_fd_ >= 0) {
      if (HasFailure()) {
        std::string text;
        char buf[4096];
        lseek(log_fd_, 0, SEEK_SET);
        for (ssize_t n; (n = read(log_fd_, buf, sizeof buf)) > 0;)
          text.append(buf, std::size_t(n));
        std::fprintf(stderr, "the program's standard error:\n%s\n",
                     text.c_str());
      }
      close(log_fd_);
    }
  }

  std::vector<std::string> env() const {
    auto e = environment_without_display();
    e.push_back("DISPLAY=" + x_.name());
    return e;
  }

  // The program's standard error goes to `err_fd`, or to a file that a
  // failing test shows.
  void start(int err_fd = -1) {
    if (err_fd < 0) {
      char name[] = "/tmp/attractor-stderr-XXXXXX";
      log_fd_ = mkstemp(name);
      unlink(name);
      err_fd = log_fd_;
    }
    pid_ = spawn({ATTRACTOR_BINARY}, env(), -1, err_fd);
    ASSERT_GT(pid_, 0);
  }

  // The program's top-level window, once it is mapped.
  Window wait_window() {
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      Window root_ret, parent, *children = nullptr;
      unsigned n = 0;
      XQueryTree(display_, DefaultRootWindow(display_), &root_ret, &parent,
                 &children, &n);
      Window found = 0;
      for (unsigned i = 0; i < n; ++i) {
        // The program's window by its title: a toolkit may map others.
        XWindowAttributes a{};
        char* name = nullptr;
        if (XGetWindowAttributes(display_, children[i], &a) &&
            a.map_state == IsViewable &&
            XFetchName(display_, children[i], &name) && name &&
            std::string(name) == program::kName)
          found = children[i];
        if (name) XFree(name);
      }
      if (children) XFree(children);
      if (found) return found;
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

  struct Shot {
    std::vector<std::uint32_t> rgb;
    std::uint32_t at(int x, int y) const { return rgb[y * kScreenW + x]; }
  };

  Shot screenshot() {
    XImage* img = XGetImage(display_, DefaultRootWindow(display_), 0, 0,
                            kScreenW, kScreenH, AllPlanes, ZPixmap);
    Shot s;
    s.rgb.resize(kScreenW * kScreenH);
    for (int y = 0; y < kScreenH; ++y)
      for (int x = 0; x < kScreenW; ++x)
        s.rgb[y * kScreenW + x] = XGetPixel(img, x, y) & 0xFFFFFF;
    XDestroyImage(img);
    return s;
  }

  void xdotool(const std::string& keys) {
    pid_t p = spawn({"xdotool", "key", keys}, env());
    ASSERT_GT(p, 0);
    ASSERT_EQ(wait_exit(p, 10s), 0);
  }

  Xvfb x_;
  Display* display_ = nullptr;
  pid_t pid_ = -1;
  int log_fd_ = -1;
};

// The picture at 1280 x 1024: 4 x 5 screen pixels per frame pixel, 1280 x
// 1000, centred, so 12 rows of black above and below.
constexpr int kTop = 12, kPicH = 1000;

TEST_F(WindowTest, FillsTheScreenWithTheAttractorAndEndsOnAKey) {
  start();
  Window w = wait_window();
  ASSERT_NE(w, 0u);
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.width, kScreenW);
  EXPECT_EQ(a.height, kScreenH);

  // Give the orbit time to draw, then look.
  std::this_thread::sleep_for(1500ms);
  Shot s = screenshot();
  long white = 0, black_in = 0, other = 0, lit_outside = 0;
  for (int y = 0; y < kScreenH; ++y)
    for (int x = 0; x < kScreenW; ++x) {
      std::uint32_t c = s.at(x, y);
      bool inside = y >= kTop && y < kTop + kPicH;
      if (!inside) {
        lit_outside += c != 0;
      } else if (c == 0xFFFFFF) {
        ++white;
      } else if (c == 0) {
        ++black_in;
      } else {
        ++other;
      }
    }
  EXPECT_EQ(lit_outside, 0) << "the picture is centred on black";
  EXPECT_EQ(other, 0) << "only white and black, without blur";
  EXPECT_GT(white, 0.6 * kScreenW * kPicH);
  EXPECT_GT(black_in, 0.02 * kScreenW * kPicH) << "the attractor is drawn";
  // Every frame pixel is a 4 x 5 block of one colour.
  long split = 0;
  for (int y = kTop; y < kTop + kPicH; y += 5)
    for (int x = 0; x < kScreenW; x += 4)
      for (int dy = 0; dy < 5; ++dy)
        for (int dx = 0; dx < 4; ++dx)
          split += s.at(x + dx, y + dy) != s.at(x, y);
  EXPECT_EQ(split, 0);
  // The starting point (1, 1) is column 230, row 170: black.
  EXPECT_EQ(s.at(230 * 4 + 1, kTop + 170 * 5 + 2), 0u);

  xdotool("shift");
  EXPECT_FALSE(wait_exit(pid_, 700ms)) << "a lone Shift ends nothing";
  xdotool("a");
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

TEST_F(WindowTest, AnExtendedKeyEndsTheRun) {
  start();
  ASSERT_NE(wait_window(), 0u);
  xdotool("F1");
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

TEST_F(WindowTest, ClosingTheWindowEndsTheRun) {
  start();
  Window w = wait_window();
  ASSERT_NE(w, 0u);
  // What a window manager sends when its close button is pressed.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, w, False, NoEventMask, &e);
  XFlush(display_);
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

TEST_F(WindowTest, LosingTheDisplayEndsTheRunWithAMessage) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  start(err[1]);
  close(err[1]);
  ASSERT_NE(wait_window(), 0u);
  XCloseDisplay(display_);
  display_ = nullptr;
  x_.stop();
  EXPECT_EQ(wait_exit(pid_, 10s), 1);
  char buf[512] = {};
  ssize_t n = read(err[0], buf, sizeof buf - 1);
  close(err[0]);
  EXPECT_GT(n, 0);
  // Named after the program, like every message of its own.
  std::string_view said(buf);
  EXPECT_TRUE(said.starts_with(program::kName)) << buf;
  EXPECT_EQ(said.substr(sizeof program::kName - 1),
            ": lost the connection to the display\n");
}

TEST(NoDisplay, SaysSoInOneLineAndExitsWithOne) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid =
      spawn({ATTRACTOR_BINARY}, environment_without_display(), -1, err[1]);
  close(err[1]);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_exit(pid, 10s), 1);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(err[0]);
  EXPECT_TRUE(text.starts_with(program::kName)) << text;
  EXPECT_EQ(text.find(": nothing to show the picture on: "),
            sizeof program::kName - 1)
      << text;
  EXPECT_NE(text.find("no graphical display"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// With a display there, --help and --version answer without opening a
// window: the program ends by itself, having written its text and no more.
TEST_F(WindowTest, HelpAndVersionOpenNoWindow) {
  for (const char* arg : {"--help", "--version"}) {
    SCOPED_TRACE(arg);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = spawn({ATTRACTOR_BINARY, arg}, env(), out[1], out[1]);
    close(out[1]);
    ASSERT_GT(pid_, 0);
    auto status = wait_exit(pid_, 10s);
    EXPECT_EQ(status, 0);
    if (!status) kill(pid_, SIGKILL);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
      text.append(buf, std::size_t(n));
    close(out[0]);
    if (arg == std::string("--version"))
      EXPECT_EQ(text, "attractor " ATTRACTOR_VERSION "\n");
    else
      EXPECT_EQ(text.rfind("Usage: attractor [--help | --version]\n", 0), 0u)
          << text;
  }
}

}  // namespace
