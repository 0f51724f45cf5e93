// SPDX-License-Identifier: MIT
// The real program in real X servers: bare, under a window manager, nested
// and resized, lost.
// gtest first: Xlib's None and Bool macros would break its headers.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
// clang-format on
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include "monitor/layout.h"
#include "orbit/map.h"
#include "pc/vga_dac.h"
#include "seam/icon.h"
#include "seam/program.h"
#include "tests/orbit_frame.h"
#include "tests/process.h"
#include "tests/spawn.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The program's environment: this one's, less any display. Leak checking
// is left to the in-process tests: the program ends at once when its
// display goes, by _exit, with everything it had.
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

// The command that runs another as nobody: what will not run as root, or
// what permissions must stop, which root passes.
const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534",
                                            "--regid=65534", "--clear-groups"};

// An X server of the tests' own: Xvfb, or Xephyr nested in one (which can
// be resized with xrandr), started with -noreset as a user's is, so that
// the server keeps its state when the last client leaves.
class XServer {
 public:
  struct Options {
    int w = 1280, h = 1024;
    bool nested = false;
    int screens = 1;  // Xephyr's, side by side, joined by Xinerama
    std::vector<std::string> extra = {};  // more of the server's arguments
  };

  explicit XServer(Options o) : options_(o) {
    if (o.nested) {
      host_ = std::make_unique<XServer>(
          Options{o.w * o.screens + 640, o.h + 360, false});
      if (host_->name().empty()) return;
    }
    const std::string size = std::to_string(o.w) + "x" + std::to_string(o.h);
    std::vector<std::string> argv;
    if (o.nested && o.screens > 1)
      argv = {"Xephyr", "+xinerama"};
    else if (o.nested)
      argv = {"Xephyr", "-resizeable"};
    else
      argv = {"Xvfb", "-screen", "0", size + "x24"};
    for (int i = 0; o.nested && i < o.screens; ++i)
      argv.insert(argv.end(), {"-screen", size + "x24"});
    argv.insert(argv.end(), o.extra.begin(), o.extra.end());
    argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
    auto env = environment_without_display();
    if (host_) env.push_back("DISPLAY=" + host_->name());
    name_ = start_x_server(argv, env, pid_);
  }
  ~XServer() { stop(); }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    host_.reset();
  }

  const std::string& name() const { return name_; }

 private:
  Options options_;
  std::unique_ptr<XServer> host_;
  pid_t pid_ = -1;
  std::string name_;
};

// The points the orbit takes to come back on itself.
constexpr long kPointsToTheFinalPicture = 1'311'231;

// The picture once the orbit has come back on itself: what the window must
// show, pixel for pixel, once it stands still.
const orbit_frame::Picture& final_picture() {
  static const auto picture =
      orbit_frame::draw(orbit::map, kPointsToTheFinalPicture);
  return *picture;
}

// A case of a table, as gtest shows it where a test of it fails: by its
// name.
template <typename Case>
requires requires(const Case& c) {
  std::string_view(c.name);
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// What the program run as nobody reads that nobody may not, or nothing:
// the program (which an emulator reads), and the suppressions that
// ThreadSanitizer reads before it runs. A build in a folder that only root
// may enter is out of reach; the command that runs it as nobody is not
// stopped there, as it still has root's rights when it starts it.
std::string out_of_nobodys_reach() {
  std::vector<std::string> read{ATTRACTOR_BINARY};
  const std::string options =
      std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "";
  constexpr std::string_view kKey = "suppressions=";
  if (const auto at = options.find(kKey); at != options.npos) {
    const auto from = at + kKey.size();
    read.push_back(options.substr(from, options.find(' ', from) - from));
  }
  for (const std::string& file : read)
    if (file.starts_with('/') && !nobody_may_read(file.c_str())) return file;
  return {};
}

// Whether the program the tests run is a Windows one (under wine).
bool windows_program() {
  const std::vector<std::string> command{ATTRACTOR_BINARY};
  return command.back().ends_with(".exe");
}

// A print read back: the 320 x 200 picture it shows, or why it shows none.
// Indexed, 8 bits, with the adapter's palette; each 5 x 6 block of its
// 1600 x 1200 pixels one colour, as another decoder than the printer's
// reads it, the colour that black or white is in that palette.
struct Printed {
  std::string wrong;  // empty where it is such a picture
  orbit_frame::Picture picture{};
};

// The data of the first chunk of `type` in a PNG file; empty where there is
// none.
std::string png_chunk(const std::string& png, std::string_view type) {
  auto number = [&](std::size_t at) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = n << 8 | std::uint8_t(png[at + i]);
    return n;
  };
  if (!png.starts_with("\x89PNG\r\n\x1a\n")) return {};
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = number(at);
    if (length > png.size() - at - 12) break;
    if (png.compare(at + 4, 4, type) == 0) return png.substr(at + 8, length);
    at += 12 + length;
  }
  return {};
}

Printed read_print(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string png{std::istreambuf_iterator<char>(in), {}};
  Printed p;
  const std::string header = png_chunk(png, "IHDR");
  if (header.size() != 13) return {"no PNG header: " + path};
  if (header[8] != 8 || header[9] != 3) return {"not 8-bit indexed colour"};
  std::string palette;
  for (const monitor::Rgb& c : pc::vga::dac::kDefaultPalette)
    for (std::uint8_t level : {c.r, c.g, c.b})
      palette += char(monitor::eight_bit(level));
  if (png_chunk(png, "PLTE") != palette) return {"not the adapter's palette"};
  if (!windows_program()) {  // wine's imaging component writes no text
    const std::string software = std::string("tEXtSoftware") + '\0' +
                                 program::kName + " " + ATTRACTOR_VERSION;
    if (png.find(software) == png.npos) return {"no Software text"};
  }
  int w = 0, h = 0, n = 0;
  stbi_uc* rgb =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()),
                            int(png.size()), &w, &h, &n, 3);
  if (!rgb) return {std::string("undecodable: ") + stbi_failure_reason()};
  auto colour = [&](int x, int y) {
    const stbi_uc* c = rgb + (std::size_t(y) * w + x) * 3;
    return c[0] << 16 | c[1] << 8 | c[2];
  };
  auto in_palette = [](std::uint8_t index) {
    const monitor::Rgb c = pc::vga::dac::kDefaultPalette[index];
    return monitor::eight_bit(c.r) << 16 | monitor::eight_bit(c.g) << 8 |
           monitor::eight_bit(c.b);
  };
  long uneven = 0, other = 0;
  if (w != 1600 || h != 1200) {
    p.wrong = std::to_string(w) + " x " + std::to_string(h);
  } else {
    for (int row = 0; row < 200; ++row)
      for (int col = 0; col < 320; ++col) {
        const int c = colour(col * 5, row * 6);
        bool even = true;
        for (int y = row * 6; y < row * 6 + 6; ++y)
          for (int x = col * 5; x < col * 5 + 5; ++x)
            even = even && colour(x, y) == c;
        uneven += !even;
        std::uint8_t& shown = p.picture[row * 320 + col];
        if (c == in_palette(orbit_frame::kBlack))
          shown = orbit_frame::kBlack;
        else if (c == in_palette(orbit_frame::kWhite))
          shown = orbit_frame::kWhite;
        else
          ++other;
      }
    if (uneven || other)
      p.wrong = std::to_string(uneven) + " blocks not of one colour, " +
                std::to_string(other) + " neither black nor white";
  }
  stbi_image_free(rgb);
  return p;
}

// Why `p` is no picture that the adapter could have sent while the orbit
// was drawn, or nothing where it is one. Such a picture is white, with
// points of the orbit in black; it is read from the top row down while
// points are still drawn, so it shows every point that landed on a pixel
// before the pixel was read: none that is white came first before one
// above it that is black.
std::string not_drawn_so_far(const orbit_frame::Picture& p) {
  static const std::vector<long> first =
      orbit_frame::first_drawn(orbit::map, kPointsToTheFinalPicture);
  auto at = [](int i) {
    return "(" + std::to_string(i % 320) + ", " + std::to_string(i / 320) + ")";
  };
  int latest = -1;  // of the black pixels so far, the one drawn last
  for (int i = 0; i < 320 * 200; ++i) {
    if (p[i] == orbit_frame::kBlack) {
      if (first[i] < 0) return at(i) + " is black, off the orbit";
      if (latest < 0 || first[i] > first[latest]) latest = i;
    } else if (first[i] >= 0 && latest >= 0 && first[i] < first[latest]) {
      return at(i) + " is white, though point " + std::to_string(first[i]) +
             " landed there before point " + std::to_string(first[latest]) +
             " at " + at(latest);
    }
  }
  return {};
}

// A path as the program names it, on this machine: a Windows one through
// the drives of wine's prefix.
std::string local_path(const std::string& path, const std::string& home) {
  if (path.size() < 3 || path[1] != ':' || path[2] != '\\') return path;
  const char* prefix = std::getenv("WINEPREFIX");
  std::string local = (prefix ? std::string(prefix) : home + "/.wine") +
                      "/dosdevices/" + char(std::tolower(path[0])) + ":";
  for (char c : path.substr(2)) local += c == '\\' ? '/' : c;
  return local;
}

// A time zone for the program, far from any test machine's: 5 h 45 min
// east of UTC, no summer time. Prints are named for the time there, which
// a name in UTC would not match.
constexpr char kZone[] = "NPT-5:45";
constexpr std::time_t kZoneOffset = (5 * 60 + 45) * 60;

// What the program says where a print has gone, before the file's path.
const std::string kSaved =
    std::string(program::kName) + ": saved the picture as ";

// The time in that zone, as a print is named for it.
std::string stamp(std::time_t when) {
  std::tm local{};
  when += kZoneOffset;
  gmtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
  return text;
}

// A screenshot compared with the frame, logical pixel by logical pixel, in
// the rectangle fit_picture gives for the screen. A device pixel wholly
// inside one logical pixel must be exactly its colour; one across an edge
// lies between the colours on either side, and where the edge passes near
// its centre it is a blend of the two: sharp, but not uneven nearest-
// neighbour. Black all round.
struct Comparison {
  long wrong_inside = 0, wrong_edge = 0, unblended = 0, lit_outside = 0;
  bool exact() const {
    return wrong_inside + wrong_edge + unblended + lit_outside == 0;
  }
};

std::ostream& operator<<(std::ostream& o, const Comparison& c) {
  return o << c.wrong_inside << " wrong inside logical pixels, " << c.wrong_edge
           << " wrong on edges, " << c.unblended << " edges not blended, "
           << c.lit_outside << " lit outside";
}

Comparison compare(const std::vector<std::uint32_t>& shot, int sw, int sh,
                   const orbit_frame::Picture& frame) {
  const monitor::Rect r = monitor::fit_picture(sw, sh);
  const double sx = r.w / 320.0, sy = r.h / 200.0;
  auto grey = [&](int col, int row) {
    return frame[row * 320 + col] == orbit_frame::kBlack ? 0 : 255;
  };
  Comparison c;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      const std::uint32_t v = shot[std::size_t(y) * sw + x];
      if (x < r.x || x >= r.x + r.w || y < r.y || y >= r.y + r.h) {
        c.lit_outside += v != 0;
        continue;
      }
      // The logical pixels that this device pixel overlaps.
      const double lx0 = (x - r.x) / sx, lx1 = (x + 1 - r.x) / sx;
      const double ly0 = (y - r.y) / sy, ly1 = (y + 1 - r.y) / sy;
      const int c0 = int(lx0), c1 = std::min(319, int(std::ceil(lx1)) - 1);
      const int r0 = int(ly0), r1 = std::min(199, int(std::ceil(ly1)) - 1);
      int lo = 255, hi = 0;
      for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col) {
          lo = std::min(lo, grey(col, row));
          hi = std::max(hi, grey(col, row));
        }
      const int red = v >> 16 & 0xFF, green = v >> 8 & 0xFF, blue = v & 0xFF;
      if (red != green || green != blue) {
        ++(lo == hi ? c.wrong_inside : c.wrong_edge);
        continue;
      }
      if (lo == hi) {
        c.wrong_inside += red != lo;
        continue;
      }
      if (red < lo || red > hi) ++c.wrong_edge;
      // An edge within a fifth of a pixel of the centre, one way only.
      const double ex = c1 > c0 ? std::abs(c1 * sx + r.x - (x + 0.5)) : 1;
      const double ey = r1 > r0 ? std::abs(r1 * sy + r.y - (y + 0.5)) : 1;
      if ((c1 == c0 + 1 && r1 == r0 && ex < 0.2) ||
          (r1 == r0 + 1 && c1 == c0 && ey < 0.2))
        c.unblended += red == lo || red == hi;
    }
  return c;
}

class WindowTest : public ::testing::Test {
 protected:
  // The server is made by start_server(), before anything else.
  void start_server(XServer::Options o = {}) {
    server_ = std::make_unique<XServer>(o);
    ASSERT_FALSE(server_->name().empty()) << "the X server did not start";
    // Windows come and go between listing them and asking about them; an X
    // error here is no failure, and Xlib's default would end the process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(server_->name().c_str());
    ASSERT_NE(display_, nullptr);
#ifdef WINE_DESKTOP
    hold_wine_desktop();
#endif
  }

#ifdef WINE_DESKTOP
  // Under wine, each test has a wine session of its own, not one whose
  // desktop is on the last test's screen, and its desktop is held open
  // while the test's runs come and go (wine_desktop.cpp says why).
  void hold_wine_desktop() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      end_wine_session();
      int out[2];
      ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
      fcntl(out[0], F_SETFL, O_NONBLOCK);
      desktop_ = spawn({WINE_DESKTOP}, env(), out[1]);
      close(out[1]);
      std::string said;
      test::eventually(
          [&] {
            char buf[64];
            for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
              said.append(buf, std::size_t(n));
            return said.find("ready") != said.npos || peek_exit(desktop_);
          },
          10s, 20ms);
      close(out[0]);
      if (said.find("ready") != said.npos) return;
    }
    FAIL() << "wine's desktop never came";
  }

  // Every wine process of the session, the program's and the desktop's,
  // ends with it.
  void end_wine_session() {
    for (const char* what : {"-k", "-w"}) {  // kill, then wait for the end
      const pid_t server = spawn({WINESERVER, what}, env());
      EXPECT_TRUE(server > 0 && wait_exit(server, 30s))
          << "wineserver " << what;
    }
    if (desktop_ > 0) waitpid(desktop_, nullptr, 0);
    desktop_ = -1;
  }
#endif

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
    // Under wine, prints go to the Pictures folder of wine's user.
    for (const std::string& line : lines_said())
      if (line.starts_with(kSaved))
        std::filesystem::remove(local_path(line.substr(kSaved.size()), home_),
                                ignored);
    for (pid_t p : {pid_, other_pid_})
      if (p > 0 && !wait_exit(p, 0ms)) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    if (helper_ > 0) {
      kill(helper_, SIGTERM);
      waitpid(helper_, nullptr, 0);
    }
#ifdef WINE_DESKTOP
    if (display_) end_wine_session();
#endif
    if (display_) XCloseDisplay(display_);
    if (log_fd_ >= 0) {
      if (HasFailure())
        std::fprintf(stderr, "the program's standard error:\n%s\n",
                     said().c_str());
      close(log_fd_);
    }
  }

  // What the programs started without a standard error of their own have
  // said so far.
  std::string said() const {
    std::string text;
    char buf[4096];
    for (ssize_t n; log_fd_ >= 0 && (n = pread(log_fd_, buf, sizeof buf,
                                               off_t(text.size()))) > 0;)
      text.append(buf, std::size_t(n));
    return text;
  }

  // The same, line by line, whole lines only; a Windows program's line
  // ends are its C library's, CR LF.
  std::vector<std::string> lines_said() const {
    std::vector<std::string> lines;
    const std::string text = said();
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != text.npos;
         at = end + 1) {
      lines.push_back(text.substr(at, end - at));
      if (lines.back().ends_with('\r')) lines.back().pop_back();
    }
    return lines;
  }

  std::vector<std::string> env() const {
    auto e = environment_without_display();
    e.push_back("DISPLAY=" + server_->name());
    // A home of the test's own, where Print Screen's pictures go.
    std::erase_if(e, [](const std::string& v) {
      return v.starts_with("HOME=") || v.starts_with("XDG_CONFIG_HOME=");
    });
    e.push_back("HOME=" + (program_home_.empty() ? home_ : program_home_));
    e.push_back("XDG_CONFIG_HOME=" + home_ + "/.config");
    if (!zone_.empty()) {
      std::erase_if(e,
                    [](const std::string& v) { return v.starts_with("TZ="); });
      e.push_back("TZ=" + zone_);
    }
    return e;
  }

  // The program's standard error goes to `err_fd`, or to a file that a
  // failing test shows and said() reads; `through` is a command that runs
  // it.
  pid_t start(int err_fd = -1, std::vector<std::string> through = {}) {
    if (err_fd < 0) {
      if (log_fd_ < 0) {
        char name[] = "/tmp/attractor-stderr-XXXXXX";
        log_fd_ = mkstemp(name);
        unlink(name);
      }
      err_fd = log_fd_;
    }
    through.insert(through.end(), {ATTRACTOR_BINARY});
    pid_t p = spawn(through, env(), -1, err_fd);
    EXPECT_GT(p, 0);
    (pid_ > 0 ? other_pid_ : pid_) = p;
    return p;
  }

  // A window manager (with its own taskbar), once it has said so on the
  // root window.
  void start_window_manager(const std::string& name) {
    helper_ = spawn({name}, env());
    ASSERT_GT(helper_, 0);
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    ASSERT_TRUE(test::eventually(
        [&] {
          Atom type;
          int format;
          unsigned long n = 0, after;
          unsigned char* data = nullptr;
          XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1,
                             False, AnyPropertyType, &type, &format, &n, &after,
                             &data);
          if (data) XFree(data);
          return n == 1;
        },
        10s, 20ms))
        << name << " never said it manages the screen";
    // The taskbar maps a moment after the check is set.
    ASSERT_TRUE(test::eventually(
        [&] {
          return find_window(DefaultRootWindow(display_),
                             [&](Window w) { return keeps_an_edge(w); }) != 0;
        },
        10s, 20ms))
        << name << " mapped no taskbar";
  }

  // The program's window, once mapped: under a window manager, the frame
  // that holds it. Where none comes, what there is instead is a failure.
  Window wait_window(Window not_this = 0) {
    Window found = 0;
    test::eventually(
        [&] {
          found = find_window(DefaultRootWindow(display_), [&](Window w) {
            return w != not_this && titled_as_the_program(w);
          });
          return found != 0;
        },
        10s, 20ms);
    if (!found) ADD_FAILURE() << "no window of the program: " << scene();
    return found;
  }

  // Whether the programs still run, and the windows that the screen shows,
  // by name: what a test that finds no window of the program saw.
  std::string scene() {
    std::string text;
    for (pid_t p : {pid_, other_pid_}) {
      if (p <= 0) continue;
      const std::optional<int> status = peek_exit(p);
      text += "process " + std::to_string(p) +
              (status ? " has ended (status " + std::to_string(*status) + ")"
                      : " runs") +
              "; ";
    }
    std::string names;
    find_window(DefaultRootWindow(display_), [&](Window w) {
      char* name = nullptr;
      if (XFetchName(display_, w, &name) && name)
        names += " \"" + std::string(name) + "\"";
      if (name) XFree(name);
      return false;
    });
    return text + "windows shown, by name:" + (names.empty() ? " none" : names);
  }

  // The first viewable window, depth first, for which `is` holds.
  template <class Pred>
  Window find_window(Window parent, Pred is, int depth = 4) {
    Window root_ret, parent_ret, *children = nullptr;
    unsigned n = 0;
    XQueryTree(display_, parent, &root_ret, &parent_ret, &children, &n);
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display_, children[i], &a) ||
          a.map_state != IsViewable)
        continue;
      if (is(children[i]))
        found = children[i];
      else if (depth > 1)
        found = find_window(children[i], is, depth - 1);
    }
    if (children) XFree(children);
    return found;
  }

  // The program's window by its title: a toolkit may map others.
  bool titled_as_the_program(Window w) {
    char* name = nullptr;
    bool is = XFetchName(display_, w, &name) && name &&
              std::string(name) == program::kName;
    if (name) XFree(name);
    return is;
  }

  // Whether `w` keeps room for itself at an edge of the screen, as an
  // EWMH panel or taskbar does.
  bool keeps_an_edge(Window w) {
    for (const char* name : {"_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL"}) {
      Atom type;
      int format;
      unsigned long count = 0, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 12,
                         False, AnyPropertyType, &type, &format, &count, &after,
                         &data);
      if (data) XFree(data);
      if (count >= 4) return true;
    }
    return false;
  }

  std::pair<int, int> screen_size() {
    XWindowAttributes a;
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &a);
    return {a.width, a.height};
  }

  std::vector<std::uint32_t> screenshot() {
    auto [w, h] = screen_size();
    XImage* img = XGetImage(display_, DefaultRootWindow(display_), 0, 0,
                            unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    std::vector<std::uint32_t> rgb(std::size_t(w) * h);
    if (!img) return rgb;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        rgb[std::size_t(y) * w + x] = XGetPixel(img, x, y) & 0xFFFFFF;
    XDestroyImage(img);
    return rgb;
  }

  // Whether a Wayland shell drawn on the whole screen shows its panel at
  // the top and its background below: a lit screen, two colours.
  bool shell_drawn() {
    auto [w, h] = screen_size();
    auto shot = screenshot();
    std::uint32_t panel = shot[std::size_t(5) * w + w / 2];
    std::uint32_t background = shot[std::size_t(h / 2) * w + w / 2];
    return panel != 0 && background != 0 && panel != background;
  }

  // Looks until the screen shows the final picture, or 20 s have gone.
  Comparison final_picture_shown() {
    Comparison c;
    test::eventually(
        [&] {
          auto [w, h] = screen_size();
          c = compare(screenshot(), w, h, final_picture());
          return c.exact();
        },
        20s, 100ms);
    return c;
  }

  // The same, on the part of the screen that one monitor shows.
  Comparison final_picture_shown_in(int x, int y, int w, int h) {
    Comparison c;
    test::eventually(
        [&] {
          XImage* img = XGetImage(display_, DefaultRootWindow(display_), x, y,
                                  unsigned(w), unsigned(h), AllPlanes, ZPixmap);
          if (!img) return false;
          std::vector<std::uint32_t> rgb(std::size_t(w) * h);
          for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
              rgb[std::size_t(j) * w + i] = XGetPixel(img, i, j) & 0xFFFFFF;
          XDestroyImage(img);
          c = compare(rgb, w, h, final_picture());
          return c.exact();
        },
        20s, 100ms);
    return c;
  }

  void expect_final_picture() {
    Comparison c = final_picture_shown();
    EXPECT_TRUE(c.exact()) << c;
  }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t p = spawn(argv, env());
    ASSERT_GT(p, 0);
    ASSERT_EQ(wait_exit(p, 10s), 0);
  }

  void close_window(Window w) {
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
  }

  std::unique_ptr<XServer> server_;
  Display* display_ = nullptr;
  pid_t pid_ = -1, other_pid_ = -1, helper_ = -1;
#ifdef WINE_DESKTOP
  pid_t desktop_ = -1;  // wine_desktop.exe
#endif
  int log_fd_ = -1;
  std::string home_ = [] {
    char dir[] = "/tmp/attractor-home-XXXXXX";
    return std::string(mkdtemp(dir) ? dir : "/nonexistent");
  }();
  std::string program_home_;  // the program's $HOME where not home_
  std::string zone_;          // the program's $TZ where not this one's
};

// Every screen the picture is checked on, by size.
class WindowOnScreen
    : public WindowTest,
      public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(WindowOnScreen, ShowsTheFinalPictureExactlyAndEndsOnAKey) {
  auto [w, h] = GetParam();
  start_server({w, h});
  start();
  Window win = wait_window();
  ASSERT_NE(win, 0u);
  XWindowAttributes a;
  XGetWindowAttributes(display_, win, &a);
  EXPECT_EQ(a.width, w);
  EXPECT_EQ(a.height, h);
  expect_final_picture();
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowOnScreen,
                         ::testing::Values(std::pair{1920, 1080},
                                           std::pair{1366, 768},
                                           std::pair{1440, 900},
                                           std::pair{1280, 1024},
                                           std::pair{2560, 1440}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" +
                                  std::to_string(info.param.second);
                         });

// Under a window manager with a taskbar, the window asks for full screen
// and is shown above the taskbar, every pixel of the picture visible.
class WindowUnderWindowManager
    : public WindowTest,
      public ::testing::WithParamInterface<const char*> {};

TEST_P(WindowUnderWindowManager, IsFullScreenAboveTheTaskbar) {
  start_server({1280, 1024});
  start_window_manager(GetParam());
  start();
  ASSERT_NE(wait_window(), 0u);
  expect_final_picture();
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowUnderWindowManager,
                         ::testing::Values("icewm"));

TEST_F(WindowTest, FollowsTheScreenWhenItIsResized) {
  start_server({1920, 1080, true});
  start();
  ASSERT_NE(wait_window(), 0u);
  expect_final_picture();
  pid_t x = spawn({"xrandr", "-s", "1280x1024"}, env());
  ASSERT_EQ(wait_exit(x, 10s), 0);
  ASSERT_EQ(screen_size(), (std::pair{1280, 1024}));
  expect_final_picture();
}

// With no window manager nobody else puts the focus back: the program
// does, on every way out, so the terminal it was started from has the
// keyboard again.
enum class WayOut { key, close, sigterm, sigint, sighup };

struct FocusCase {
  const char* name;
  WayOut out;
  bool focus_on_a_window;  // else the pointer root, as a fresh server has
  // A window manager that has gone left its check window named on the
  // root: the server is as bare as without it.
  bool stale_manager_check = false;
  // The window the focus came from is gone by the end: then the pointer
  // root has it, not nothing.
  bool focus_window_gone = false;
};

class WindowGivesFocusBack : public WindowTest,
                             public ::testing::WithParamInterface<FocusCase> {};

TEST_P(WindowGivesFocusBack, WhereItWasBefore) {
  const FocusCase& c = GetParam();
  start_server();
  if (c.stale_manager_check) {
    Window check = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0,
                                       0, 1, 1, 0, 0, 0);
    XChangeProperty(display_, DefaultRootWindow(display_),
                    XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False),
                    XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check), 1);
    XDestroyWindow(display_, check);
    XSync(display_, False);
  }
  Window terminal = 0;
  if (c.focus_on_a_window) {
    // A stand-in for the terminal the user typed in.
    terminal = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0,
                                   200, 100, 0, 0, 0);
    XMapWindow(display_, terminal);
    XSync(display_, False);
    XSetInputFocus(display_, terminal, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  Window before;
  int revert_before;
  XGetInputFocus(display_, &before, &revert_before);

  start();
  Window w = wait_window();
  ASSERT_NE(w, 0u);
  Window during;
  int revert;
  // The program's window has the focus while it runs.
  test::eventually([&] {
    XGetInputFocus(display_, &during, &revert);
    return during == w;
  });
  EXPECT_EQ(during, w);
  if (c.stale_manager_check) {
    // A bare server's window: the whole screen, no frame around it.
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    auto [sw, sh] = screen_size();
    EXPECT_EQ(std::pair(a.width, a.height), std::pair(sw, sh));
  }
  if (c.focus_window_gone) {
    XDestroyWindow(display_, terminal);
    XSync(display_, False);
    before = PointerRoot;
  }

  // A key or a close ends with status 0; a signal ends the program by that
  // signal, as a shell or a parent expects, once the focus is back.
  int signal = 0;
  switch (c.out) {
    case WayOut::key:
      xdotool({"key", "Return"});
      break;
    case WayOut::close:
      close_window(w);
      break;
    case WayOut::sigterm:
      signal = SIGTERM;
      break;
    case WayOut::sigint:
      signal = SIGINT;
      break;
    case WayOut::sighup:
      signal = SIGHUP;
      break;
  }
  if (signal) kill(pid_, signal);
  auto status = wait_status(pid_, 10s);
  ASSERT_TRUE(status);
  if (signal)
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
  else
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  Window after;
  XGetInputFocus(display_, &after, &revert);
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, WindowGivesFocusBack,
    ::testing::Values(
        FocusCase{"Key", WayOut::key, true},
        FocusCase{"Close", WayOut::close, true},
        FocusCase{"Sigterm", WayOut::sigterm, true},
        FocusCase{"Sigint", WayOut::sigint, false},
        FocusCase{"Sighup", WayOut::sighup, true},
        FocusCase{"KeyFromThePointerRoot", WayOut::key, false},
        FocusCase{"KeyAfterAWindowManagerHasGone", WayOut::key, true, true},
        FocusCase{"SigtermOnceItsWindowIsGone", WayOut::sigterm, true, false,
                  true},
        FocusCase{"KeyOnceItsWindowIsGone", WayOut::key, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TwoRunsOneAfterTheOtherEachEndOnAKey) {
  // The second takes the focus from the first and gives it back to it.
  start_server();
  start();
  Window first = wait_window();
  ASSERT_NE(first, 0u);
  pid_t second = start();
  ASSERT_NE(wait_window(first), 0u);
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(second, 10s), 0);
  EXPECT_FALSE(wait_exit(pid_, 0ms)) << "the first is still running";
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

// Every kind of key that a PC keyboard puts into the BIOS buffer ends the
// run; those that the BIOS keeps to itself do not.
TEST_F(WindowTest, TheKeysThatEndTheRunAndThoseThatDoNot) {
  start_server();
  start();
  ASSERT_NE(wait_window(), 0u);
  for (const char* key :
       {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R",
        "Super_L", "Caps_Lock", "Caps_Lock", "Num_Lock", "Num_Lock",
        "Scroll_Lock", "Print", "Pause", "Menu"}) {
    xdotool({"key", key});
    EXPECT_FALSE(wait_exit(pid_, 300ms)) << key << " ended the run";
  }
  xdotool({"key", "q"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);

  for (const char* key :
       {"z",           "7",         "F1",       "F10",    "F11",
        "F12",         "Escape",    "Return",   "Tab",    "BackSpace",
        "space",       "minus",     "Left",     "Up",     "Right",
        "Down",        "Home",      "End",      "Prior",  "Next",
        "Insert",      "Delete",    "KP_Enter", "KP_Add", "KP_Subtract",
        "KP_Multiply", "KP_Divide", "KP_End",   "ctrl+c", "shift+a",
        "alt+x"}) {
    pid_ = -1;
    start();
    ASSERT_NE(wait_window(), 0u) << key;
    xdotool({"key", key});
    EXPECT_EQ(wait_exit(pid_, 10s), 0) << key;
  }
}

// Print Screen types nothing: the picture as the adapter shows it goes to
// the user's pictures folder (here the home, which has none) as a new file
// each time, and the run goes on. Pressed twice at once, while the orbit
// may still be drawn (it takes some milliseconds), and once the picture
// stands still.
TEST_F(WindowTest, PrintScreenPrintsThePictureAndTheRunGoesOn) {
  start_server();
  zone_ = kZone;
  start();
  ASSERT_NE(wait_window(), 0u);
  std::vector<std::string> saved;  // the files, as the program named them
  auto saved_so_far = [&] {
    saved.clear();
    for (const std::string& line : lines_said())
      if (line.starts_with(kSaved)) saved.push_back(line.substr(kSaved.size()));
    return saved.size();
  };
  // Just after a second has begun, so that both are likely in it: the
  // second print then takes the first one's name with -2.
  const std::time_t from = std::time(nullptr);
  test::eventually([&] { return std::time(nullptr) != from; }, 2s, 1ms);
  const std::string earliest = stamp(std::time(nullptr));
  xdotool({"key", "Print", "Print"});
  EXPECT_TRUE(test::eventually([&] { return saved_so_far() >= 2; }))
      << saved.size() << " pictures";
  EXPECT_FALSE(wait_exit(pid_, 0ms)) << "Print Screen ended the run";
  expect_final_picture();
  xdotool({"key", "Print"});
  EXPECT_TRUE(test::eventually([&] { return saved_so_far() >= 3; }))
      << saved.size() << " pictures";
  const std::string latest = stamp(std::time(nullptr));
  xdotool({"key", "alt+Print"});  // SysRq: no picture
  EXPECT_FALSE(wait_exit(pid_, 300ms)) << "Print Screen ended the run";
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
  EXPECT_EQ(lines_said().size(), 3u) << said();
  ASSERT_EQ(saved_so_far(), 3u) << said();

  // Named for the second each was made in, local time, the second and
  // third in one second numbered; in the one folder, with nothing else left
  // there.
  const std::regex named(std::string(program::kName) +
                         "-([0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6})(-[0-9]+)?"
                         "\\.png");
  const std::filesystem::path folder =
      std::filesystem::path(local_path(saved[0], home_)).parent_path();
  std::vector<std::string> stamps;
  for (const std::string& f : saved) {
    SCOPED_TRACE(f);
    const std::filesystem::path path = local_path(f, home_);
    EXPECT_EQ(path.parent_path(), folder);
    std::smatch m;
    const std::string name = path.filename().string();
    ASSERT_TRUE(std::regex_match(name, m, named));
    EXPECT_GE(m.str(1), earliest);
    EXPECT_LE(m.str(1), latest);
    const auto before = std::ranges::count(stamps, m.str(1));
    EXPECT_EQ(m.str(2), before ? "-" + std::to_string(before + 1) : "");
    stamps.push_back(m.str(1));
  }
  // Under wine the folder is the user's own, with pictures of other runs.
  std::vector<std::string> there, expected;
  for (const auto& f : std::filesystem::directory_iterator(folder)) {
    const std::string name = f.path().filename().string();
    if (std::ranges::any_of(stamps, [&](const std::string& s) {
          return name.find(program::kName + ("-" + s)) != name.npos;
        }))
      there.push_back(name);
  }
  for (const std::string& f : saved)
    expected.push_back(std::filesystem::path(local_path(f, home_)).filename());
  std::ranges::sort(there);
  std::ranges::sort(expected);
  EXPECT_EQ(there, expected) << "in " << folder;

  // Each a picture that the screen showed at that moment: the first two
  // the orbit so far, each holding all of the one before, the last the
  // final picture.
  std::optional<orbit_frame::Picture> before;
  for (const std::string& f : saved) {
    SCOPED_TRACE(f);
    const Printed p = read_print(local_path(f, home_));
    ASSERT_EQ(p.wrong, "");
    EXPECT_EQ(not_drawn_so_far(p.picture), "");
    if (before) {
      long lost = 0;
      for (int i = 0; i < 320 * 200; ++i)
        lost += (*before)[i] == orbit_frame::kBlack &&
                p.picture[i] != orbit_frame::kBlack;
      EXPECT_EQ(lost, 0) << "points that the print before showed";
    }
    before = p.picture;
  }
  EXPECT_EQ(orbit_frame::differing(*before, final_picture()), 0)
      << "pixels unlike the final picture's";
}

// A pictures folder that cannot take the picture: one line that says why,
// the run goes on, and nothing is left behind, not even a temporary file.
enum class Refusal { read_only, no_home, home_through_a_file, too_large };

struct RefusalCase {
  const char* name;
  Refusal refusal;
  const char* reason;
};

class WindowPrintScreenRefused
    : public WindowTest,
      public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(WindowPrintScreenRefused, SaysWhyInOneLineAndTheRunGoesOn) {
  const RefusalCase& c = GetParam();
  if (windows_program()) {
    if (c.refusal == Refusal::read_only)
      GTEST_SKIP() << "wine runs only as its prefix's owner, who as root "
                      "may write anywhere";
    if (c.refusal == Refusal::too_large)
      GTEST_SKIP() << "the wine server, which the run may start, would "
                      "inherit the limit";
    GTEST_SKIP() << "a Windows program's pictures folder is the Pictures "
                    "known folder, not one of $HOME";
  }
  start_server();
  namespace fs = std::filesystem;
  std::vector<std::string> through;
  std::set<std::string> made;  // what the test put into its home
  switch (c.refusal) {
    case Refusal::read_only:
      // The user's own Pictures, read-only. As root, whom permissions do
      // not stop, the user is nobody.
      fs::create_directory(home_ + "/Pictures");
      made = {"Pictures"};
      if (geteuid() == 0) {
        if (const std::string file = out_of_nobodys_reach(); !file.empty())
          GTEST_SKIP() << "nobody may not read " << file;
        ASSERT_EQ(chown((home_ + "/Pictures").c_str(), 65534, 65534), 0);
        through = kAsNobody;
      }
      ASSERT_EQ(chmod(home_.c_str(), 0755), 0);
      ASSERT_EQ(chmod((home_ + "/Pictures").c_str(), 0555), 0);
      break;
    case Refusal::no_home:
      program_home_ = home_ + "/gone";
      break;
    case Refusal::home_through_a_file:
      std::ofstream(home_ + "/file") << "not a folder";
      made = {"file"};
      program_home_ = home_ + "/file/home";
      break;
    case Refusal::too_large:
      // Files of a kilobyte at most, smaller than any print: the write
      // fails as on a full disk, once the temporary file has been made.
      through = {"sh", "-c",
                 "trap '' XFSZ; exec prlimit --fsize=1024 -- \"$@\"", "sh"};
      break;
  }
  start(-1, through);
  ASSERT_NE(wait_window(), 0u);
  expect_final_picture();
  xdotool({"key", "Print"});
  const std::vector<std::string> expected = {
      std::string(program::kName) +
      ": could not save the picture: " + c.reason};
  EXPECT_TRUE(test::eventually([&] { return !lines_said().empty(); }))
      << "nothing said";
  EXPECT_FALSE(wait_exit(pid_, 300ms)) << "Print Screen ended the run";
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
  EXPECT_EQ(lines_said(), expected);
  std::set<std::string> there;
  for (const auto& f : fs::recursive_directory_iterator(home_))
    there.insert(fs::relative(f.path(), home_).string());
  EXPECT_EQ(there, made);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WindowPrintScreenRefused,
    ::testing::Values(
        RefusalCase{"ReadOnly", Refusal::read_only, "Permission denied"},
        RefusalCase{"NoHome", Refusal::no_home, "No such file or directory"},
        RefusalCase{"HomeThroughAFile", Refusal::home_through_a_file,
                    "Not a directory"},
        RefusalCase{"TooLarge", Refusal::too_large, "File too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop knows the window for the program's own: its class is the
// application's ID, the name of its desktop entry, and it carries the
// program's icon at every size the build drew, for a taskbar to show.
TEST_F(WindowTest, TellsTheDesktopItsApplicationAndIcon) {
  start_server();
  start();
  Window w = wait_window();
  ASSERT_NE(w, 0u);
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(display_, w, &hint));
  EXPECT_STREQ(hint.res_name, program::kName);
  EXPECT_STREQ(hint.res_class, program::kAppId);
  XFree(hint.res_name);
  XFree(hint.res_class);

  Atom type;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_ICON", False),
                     0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after,
                     &data);
  ASSERT_TRUE(data) << "no icon";
  EXPECT_EQ(format, 32);
  const auto* v = reinterpret_cast<const unsigned long*>(data);  // Xlib's way
  std::size_t at = 0, sizes = 0;
  for (const program::Icon& icon : program::icons()) {
    SCOPED_TRACE(icon.size);
    ASSERT_LE(at + 2, n);
    EXPECT_EQ(v[at], unsigned(icon.size));
    EXPECT_EQ(v[at + 1], unsigned(icon.size));
    at += 2;
    long differ = 0;
    for (int i = 0; i < icon.size * icon.size && at < n; ++i, ++at)
      differ += (v[at] & 0xFFFFFFFF) != icon.argb[i];
    EXPECT_EQ(differ, 0);
    ++sizes;
  }
  EXPECT_EQ(at, n) << "more than the icons";
  EXPECT_GE(sizes, 2u);
  XFree(data);
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

TEST_F(WindowTest, ClosingTheWindowEndsTheRun) {
  start_server();
  start();
  Window w = wait_window();
  ASSERT_NE(w, 0u);
  close_window(w);
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

// What the program said on standard error, once it has ended.
std::string read_all(int fd) {
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, n);
  close(fd);
  return text;
}

const std::string kLost =
    std::string(program::kName) + ": lost the connection to the display\n";

TEST_F(WindowTest, LosingTheDisplayEndsTheRunWithAMessage) {
  start_server();
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  start(err[1]);
  close(err[1]);
  ASSERT_NE(wait_window(), 0u);
  XCloseDisplay(display_);
  display_ = nullptr;
  server_->stop();
  EXPECT_EQ(wait_exit(pid_, 10s), 1);
  EXPECT_EQ(read_all(err[0]), kLost);
}

// The server going away while the window is being made, at moments
// spread over the start-up: one line and status 1, never a crash.
TEST_F(WindowTest, LosingTheDisplayDuringStartUpSaysSoAndExitsWithOne) {
  for (int delay_ms = 0; delay_ms <= 200; delay_ms += 10) {
    start_server();
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_ = -1;
    start(err[1]);
    close(err[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    XCloseDisplay(display_);
    display_ = nullptr;
    server_->stop();
    EXPECT_EQ(wait_exit(pid_, 10s), 1) << "killed after " << delay_ms << " ms";
    std::string said = read_all(err[0]);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.starts_with(program::kName)) << said;
  }
}

// Weston, the reference Wayland compositor, with its desktop shell and
// panel, drawing its one output into a window of the tests' X server.
class Compositor {
 public:
  // Outputs of w x h physical pixels, `scale` of them to a logical one,
  // each in an X window of its own (all at the top left of the X screen
  // until moved); with Xwayland, for X clients, if asked.
  struct Options {
    int scale = 1, outputs = 1;
    bool xwayland = false;
  };
  Compositor(const std::string& x_display, int w, int h, int scale = 1)
      : Compositor(x_display, w, h, Options{scale}) {}
  Compositor(const std::string& x_display, int w, int h, Options o) {
    char dir[] = "/tmp/attractor-wayland-XXXXXX";
    if (!mkdtemp(dir)) return;
    runtime_dir_ = dir;
    auto env = environment_without_display();
    env.push_back("DISPLAY=" + x_display);
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
    std::vector<std::string> argv = {
        "weston",
        "--backend=x11-backend.so",
        "--use-pixman",
        "--socket=wayland-test",
        "--width=" + std::to_string(w / o.scale),
        "--height=" + std::to_string(h / o.scale),
        "--scale=" + std::to_string(o.scale),
        "--output-count=" + std::to_string(o.outputs),
        "--log=" + runtime_dir_ + "/log"};
    if (o.xwayland) argv.push_back("--xwayland");
    pid_ = spawn(argv, env);
    test::eventually(
        [&] {
          return access((runtime_dir_ + "/wayland-test").c_str(), F_OK) == 0;
        },
        10s, 20ms);
  }
  ~Compositor() {
    stop();
    if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_);
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  bool running() const {
    return pid_ > 0 &&
           access((runtime_dir_ + "/wayland-test").c_str(), F_OK) == 0;
  }

  std::vector<std::string> client_env() const {
    auto e = environment_without_display();
    e.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
    e.push_back("WAYLAND_DISPLAY=wayland-test");
    return e;
  }

  // The X display that its Xwayland serves, as its log tells once it
  // listens.
  std::string x_display() const {
    std::string name;
    test::eventually(
        [&] {
          std::ifstream log(runtime_dir_ + "/log");
          const std::string said = "xserver listening on display ";
          for (std::string line; std::getline(log, line);)
            if (auto at = line.find(said); at != std::string::npos)
              name = line.substr(at + said.size());
          return !name.empty();
        },
        10s, 20ms);
    return name;
  }

 private:
  std::string runtime_dir_;
  pid_t pid_ = -1;
};

// On Wayland the window is full screen above the shell's panel, and the
// compositor going away is a lost display, not a close: one line and 1.
// So on its Xwayland, which goes with it: nothing of a library's own.
class WindowLosingTheCompositor : public WindowTest,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(WindowLosingTheCompositor, FullScreenThenOneLineWhenItGoes) {
  const bool on_xwayland = GetParam();
  start_server({1280, 1024});
  Compositor weston(server_->name(), 1280, 1024, {1, 1, on_xwayland});
  ASSERT_TRUE(weston.running());
  ASSERT_TRUE(test::eventually([&] { return shell_drawn(); }, 10s, 50ms));
  auto env = weston.client_env();
  if (on_xwayland) {
    const std::string xwayland = weston.x_display();
    ASSERT_FALSE(xwayland.empty()) << "no Xwayland";
    env = environment_without_display();
    env.push_back("DISPLAY=" + xwayland);
  }
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_ = spawn({ATTRACTOR_BINARY}, env, -1, err[1]);
  close(err[1]);
  ASSERT_GT(pid_, 0);
  expect_final_picture();
  weston.stop();
  EXPECT_EQ(wait_exit(pid_, 10s), 1);
  EXPECT_EQ(read_all(err[0]), kLost);
}

INSTANTIATE_TEST_SUITE_P(Wayland, WindowLosingTheCompositor,
                         ::testing::Values(false, true), [](const auto& info) {
                           return info.param ? "OnXwayland" : "OnWayland";
                         });

// On a HiDPI output the picture is drawn in physical pixels: 4 x 5 blocks
// of them here, where logical ones would be 2 x 2 blocks scaled up.
TEST_F(WindowTest, OnAHiDpiWaylandOutputThePictureIsInPhysicalPixels) {
  start_server({1280, 1024});
  Compositor weston(server_->name(), 1280, 1024, 2);
  ASSERT_TRUE(weston.running());
  ASSERT_TRUE(test::eventually([&] { return shell_drawn(); }, 10s, 50ms));
  pid_ = spawn({ATTRACTOR_BINARY}, weston.client_env());
  ASSERT_GT(pid_, 0);
  expect_final_picture();
  // Into weston's window, which hands it to the focused surface.
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

TEST(NoDisplay, SaysSoInOneLineAndExitsWithOne) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid =
      spawn({ATTRACTOR_BINARY}, environment_without_display(), -1, err[1]);
  close(err[1]);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_exit(pid, 10s), 1);
  std::string text = read_all(err[0]);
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
  start_server();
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

// On an X screen of two monitors (Xinerama), the window fills the one that
// holds the focused window, or where nothing has the focus, the pointer.
struct MonitorCase {
  const char* name;
  int monitor;    // 0 or 1, left or right
  bool by_focus;  // else by the pointer, the focus on the pointer root
};

class WindowOnTheUsersMonitor
    : public WindowTest,
      public ::testing::WithParamInterface<MonitorCase> {};

TEST_P(WindowOnTheUsersMonitor, FillsTheMonitorOfTheFocusElseThePointer) {
  const MonitorCase& c = GetParam();
  constexpr int kW = 640, kH = 480;
  start_server({kW, kH, true, 2});
  const int left = c.monitor * kW, other = (1 - c.monitor) * kW;
  Window root = DefaultRootWindow(display_);
  if (c.by_focus) {
    // The terminal the user typed in, on that monitor, the pointer on the
    // other: the focus counts, not the pointer.
    Window terminal =
        XCreateSimpleWindow(display_, root, left + 100, 100, 200, 100, 0, 0, 0);
    XMapWindow(display_, terminal);
    XSync(display_, False);
    XSetInputFocus(display_, terminal, RevertToParent, CurrentTime);
    XWarpPointer(display_, None, root, 0, 0, 0, 0, other + kW / 2, kH / 2);
  } else {
    XWarpPointer(display_, None, root, 0, 0, 0, 0, left + kW / 2, kH / 2);
  }
  XSync(display_, False);
  start();
  Window w = wait_window();
  ASSERT_NE(w, 0u);
  int x, y;
  Window child;
  XTranslateCoordinates(display_, w, root, 0, 0, &x, &y, &child);
  XWindowAttributes a;
  XGetWindowAttributes(display_, w, &a);
  EXPECT_EQ((std::vector<int>{x, y, a.width, a.height}),
            (std::vector<int>{left, 0, kW, kH}));
  Comparison shown = final_picture_shown_in(left, 0, kW, kH);
  EXPECT_TRUE(shown.exact()) << shown;
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

INSTANTIATE_TEST_SUITE_P(
    TwoMonitors, WindowOnTheUsersMonitor,
    ::testing::Values(MonitorCase{"FocusOnTheLeft", 0, true},
                      MonitorCase{"FocusOnTheRight", 1, true},
                      MonitorCase{"PointerOnTheRight", 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Without MIT-SHM (as over ssh -X, where the server's memory is another
// machine's) the picture goes in the requests themselves, the same.
TEST_F(WindowTest, WithoutSharedMemoryShowsTheSamePicture) {
  start_server({1280, 1024, false, 1, {"-extension", "MIT-SHM"}});
  start();
  ASSERT_NE(wait_window(), 0u);
  expect_final_picture();
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

// Two copies started at the same moment on a bare server: each gets the
// focus when it is shown, and each ends on a key.
TEST_F(WindowTest, TwoCopiesAtOnceEachEndOnAKey) {
  start_server();
  const pid_t first = start(), second = start();
  auto windows = [&] {
    int n = 0;
    Window root_ret, parent_ret, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root_ret, &parent_ret,
               &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display_, children[i], &a) &&
          a.map_state == IsViewable && titled_as_the_program(children[i]))
        ++n;
    }
    if (children) XFree(children);
    return n;
  };
  ASSERT_TRUE(test::eventually([&] { return windows() == 2; }));
  // How each ended, once it has.
  std::optional<int> ended[2];
  auto count_ended = [&] {
    int n = 0;
    for (int i = 0; i < 2; ++i) {
      if (!ended[i]) ended[i] = wait_exit(i ? second : first, 0ms);
      n += ended[i].has_value();
    }
    return n;
  };
  xdotool({"key", "a"});
  ASSERT_TRUE(test::eventually([&] { return count_ended() > 0; }))
      << "a key ended neither";
  ASSERT_EQ(count_ended(), 1) << "one key ended both";
  ASSERT_TRUE(test::eventually([&] { return windows() == 1; }));
  xdotool({"key", "a"});
  EXPECT_TRUE(test::eventually([&] { return count_ended() == 2; }))
      << "the other did not end on a key";
  EXPECT_EQ(ended[0], 0);
  EXPECT_EQ(ended[1], 0);
}

// Sway, the tiling compositor, with two outputs, each an X window of the
// tests' server; the user on the second: the window is full screen there,
// and has the keyboard. Sway will not run as root: as root, it runs as
// nobody.
class Sway {
 public:
  Sway(const std::string& x_display, int w, int h) {
    char dir[] = "/tmp/attractor-sway-XXXXXX";
    if (!mkdtemp(dir)) return;
    runtime_dir_ = dir;
    const bool root = geteuid() == 0;
    if (root && chown(dir, 65534, 65534) != 0) return;
    config_ = runtime_dir_ + ".config";
    std::ofstream(config_) << "xwayland disable\n"
                           << "output X11-1 resolution " << w << "x" << h
                           << " position 0,0\n"
                           << "output X11-2 resolution " << w << "x" << h
                           << " position " << w << ",0\n";
    auto env = environment_without_display();
    for (const char* e :
         {"WLR_BACKENDS=x11", "WLR_X11_OUTPUTS=2", "WLR_RENDERER=pixman"})
      env.push_back(e);
    env.push_back("DISPLAY=" + x_display);
    env.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
    env.push_back("HOME=" + runtime_dir_);
    std::vector<std::string> argv = {"sway", "-c", config_};
    if (root) argv.insert(argv.begin(), kAsNobody.begin(), kAsNobody.end());
    pid_ = spawn(argv, env);
    test::eventually([&] { return !ipc_socket().empty() && running(); }, 10s,
                     20ms);
  }
  ~Sway() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!runtime_dir_.empty()) {
      std::filesystem::remove_all(runtime_dir_);
      std::filesystem::remove(config_);
    }
  }

  bool running() const {
    return access((runtime_dir_ + "/wayland-1").c_str(), F_OK) == 0;
  }

  std::string ipc_socket() const {
    std::string found;
    if (DIR* d = opendir(runtime_dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string_view(e->d_name).starts_with("sway-ipc"))
          found = runtime_dir_ + "/" + e->d_name;
      closedir(d);
    }
    return found;
  }

  // swaymsg's status, for a command to sway.
  std::optional<int> command(const std::string& what) const {
    auto env = environment_without_display();
    env.push_back("SWAYSOCK=" + ipc_socket());
    pid_t p = spawn({"swaymsg", what}, env);
    return wait_exit(p, 10s);
  }

  std::vector<std::string> client_env() const {
    auto e = environment_without_display();
    e.push_back("XDG_RUNTIME_DIR=" + runtime_dir_);
    e.push_back("WAYLAND_DISPLAY=wayland-1");
    return e;
  }

 private:
  std::string runtime_dir_, config_;
  pid_t pid_ = -1;
};

TEST_F(WindowTest, OnWaylandOnTheOutputOfTheUserWithTheKeyboard) {
  constexpr int kW = 640, kH = 480;
  start_server({2 * kW, kH});
  Sway sway(server_->name(), kW, kH);
  ASSERT_TRUE(sway.running());
  // Its outputs' X windows, the second made last: beside the first.
  std::vector<Window> outputs;
  ASSERT_TRUE(test::eventually(
      [&] {
        outputs.clear();
        Window root_ret, parent_ret, *children = nullptr;
        unsigned n = 0;
        XQueryTree(display_, DefaultRootWindow(display_), &root_ret,
                   &parent_ret, &children, &n);
        for (unsigned i = 0; i < n; ++i) {
          XWindowAttributes a{};
          if (XGetWindowAttributes(display_, children[i], &a) &&
              a.map_state == IsViewable && a.width == kW)
            outputs.push_back(children[i]);
        }
        if (children) XFree(children);
        return outputs.size() == 2;
      },
      10s, 20ms));
  XMoveWindow(display_, std::max(outputs[0], outputs[1]), kW, 0);
  XSync(display_, False);
  ASSERT_EQ(sway.command("focus output X11-2"), 0);
  pid_ = spawn({ATTRACTOR_BINARY}, sway.client_env());
  ASSERT_GT(pid_, 0);
  Comparison shown = final_picture_shown_in(kW, 0, kW, kH);
  EXPECT_TRUE(shown.exact()) << shown;
  // The X server's keys go to the output's window under the pointer, and
  // from there to whichever window sway gave the keyboard.
  xdotool({"mousemove", std::to_string(kW + kW / 2), std::to_string(kH / 2)});
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

// In a Wayland session that runs an X server too (Xwayland), the window is
// a Wayland one: on a scale-2 output, in the output's own pixels, and no
// window of it on the X server.
TEST_F(WindowTest, WithBothWaylandAndXTheWindowIsOnWayland) {
  start_server({1280, 1024});
  Compositor weston(server_->name(), 1280, 1024, 2);
  ASSERT_TRUE(weston.running());
  ASSERT_TRUE(test::eventually([&] { return shell_drawn(); }, 10s, 50ms));
  auto env = weston.client_env();
  env.push_back("DISPLAY=" + server_->name());
  pid_ = spawn({ATTRACTOR_BINARY}, env);
  ASSERT_GT(pid_, 0);
  expect_final_picture();
  EXPECT_EQ(find_window(DefaultRootWindow(display_),
                        [&](Window w) { return titled_as_the_program(w); }),
            0u)
      << "a window on the X server";
  xdotool({"key", "a"});
  EXPECT_EQ(wait_exit(pid_, 10s), 0);
}

// Every way the display can fail at the start is one line and status 1,
// soon: a server or a compositor that never answers, an authority file
// that is a device, a cookie the server does not know, none at all where
// one is needed.
enum class Fault {
  mute,
  deaf,
  mute_compositor,
  authority_a_device,
  wrong_cookie,
  no_cookie
};

struct FaultCase {
  const char* name;
  Fault fault;
  const char* says;  // among the line's words
};

// One cookie in Xau's format, for every display of `family`'s `address`.
constexpr std::uint16_t kFamilyLocal = 256, kFamilyWild = 0xFFFF;
std::string authority_record(std::uint16_t family, const std::string& address,
                             const std::string& cookie) {
  std::string record{char(family >> 8), char(family & 0xFF)};
  auto counted = [&](const std::string& field) {
    record += char(field.size() >> 8);
    record += char(field.size() & 0xFF);
    record += field;
  };
  counted(address);
  counted("");
  counted("MIT-MAGIC-COOKIE-1");
  counted(cookie);
  return record;
}

std::string authority_file(const std::string& records) {
  char name[] = "/tmp/attractor-auth-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_EQ(write(fd, records.data(), records.size()), ssize_t(records.size()));
  close(fd);
  return name;
}

std::string authority_file_for_all(const std::string& cookie) {
  return authority_file(authority_record(kFamilyWild, "", cookie));
}

class WindowStartUpFault : public WindowTest,
                           public ::testing::WithParamInterface<FaultCase> {};

TEST_P(WindowStartUpFault, IsOneLineAndStatusOne) {
  const FaultCase& c = GetParam();
  std::vector<std::string> env = environment_without_display();
  std::vector<std::string> files;
  int listener = -1;
  // A socket where a server's would be, that takes connections and never
  // answers.
  auto listen_at = [&](const std::string& path) {
    listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    files.push_back(path);
  };
  int taken = -1;     // the deaf server's end of the connection
  std::jthread deaf;  // joined on every way out
  char runtime_dir[] = "/tmp/attractor-mute-XXXXXX";
  if (c.fault == Fault::mute || c.fault == Fault::deaf) {
    mkdir("/tmp/.X11-unix", 01777);
    int n = 900;
    std::string path;
    while (access((path = "/tmp/.X11-unix/X" + std::to_string(n)).c_str(),
                  F_OK) == 0)
      ++n;
    listen_at(path);
    env.push_back("DISPLAY=:" + std::to_string(n));
    if (c.fault == Fault::deaf) {
      // A server that takes the connection and reads nothing from it: to
      // the client's first request it is what a server killed between the
      // connect and that request is, a socket that takes no byte. The
      // client reads its authority file in between, and a long one of
      // cookies for another host holds it there until the server is deaf.
      files.push_back(authority_file([] {
        std::string others;
        for (int i = 0; i < 50'000; ++i)
          others +=
              authority_record(kFamilyLocal, "elsewhere", std::string(16, 'e'));
        return others;
      }()));
      std::erase_if(env, [](const std::string& e) {
        return e.starts_with("XAUTHORITY=");
      });
      env.push_back("XAUTHORITY=" + files.back());
      deaf = std::jthread([listener, &taken] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 20'000) != 1) return;
        taken = accept(listener, nullptr, nullptr);
        shutdown(taken, SHUT_RD);
      });
    }
  } else if (c.fault == Fault::mute_compositor) {
    ASSERT_TRUE(mkdtemp(runtime_dir));
    listen_at(std::string(runtime_dir) + "/wayland-mute");
    env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime_dir);
    env.push_back("WAYLAND_DISPLAY=wayland-mute");
  } else {
    std::string authority = "/dev/zero";
    if (c.fault == Fault::authority_a_device) {
      start_server();
    } else {
      // The server knows one cookie, and the tests' own connection has it.
      files.push_back(authority_file_for_all(std::string(16, 'k')));
      setenv("XAUTHORITY", files.back().c_str(), 1);
      start_server({1280, 1024, false, 1, {"-auth", files.back()}});
      unsetenv("XAUTHORITY");
      authority = "/nonexistent";
      if (c.fault == Fault::wrong_cookie)
        files.push_back(authority =
                            authority_file_for_all(std::string(16, 'w')));
    }
    std::erase_if(
        env, [](const std::string& e) { return e.starts_with("XAUTHORITY="); });
    env.push_back("XAUTHORITY=" + authority);
    env.push_back("DISPLAY=" + server_->name());
  }
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_ = spawn({ATTRACTOR_BINARY}, env, -1, err[1]);
  close(err[1]);
  ASSERT_GT(pid_, 0);
  // The few seconds a server has to answer, and some.
  EXPECT_EQ(wait_exit(pid_, 20s), 1);
  const std::string said = read_all(err[0]);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(said.starts_with(program::kName)) << said;
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  if (deaf.joinable()) deaf.join();
  if (taken >= 0) close(taken);
  if (listener >= 0) close(listener);
  for (const std::string& f : files) unlink(f.c_str());
  if (c.fault == Fault::mute_compositor) rmdir(runtime_dir);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WindowStartUpFault,
    ::testing::Values(
        FaultCase{"AServerThatNeverAnswers", Fault::mute, "did not answer"},
        FaultCase{"AServerThatTakesNoRequest", Fault::deaf,
                  "cannot open the display"},
        FaultCase{"ACompositorThatNeverAnswers", Fault::mute_compositor,
                  "did not answer"},
        FaultCase{"AnAuthorityFileThatIsADevice", Fault::authority_a_device,
                  "/dev/zero"},
        FaultCase{"AWrongCookie", Fault::wrong_cookie, "MIT-MAGIC-COOKIE-1"},
        FaultCase{"NoCookie", Fault::no_cookie, "uthoriz"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
