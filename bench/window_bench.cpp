// SPDX-License-Identifier: MIT
// How soon the window is there, and how soon it is gone: the viewer and a
// minimal Xlib + MIT-SHM program of our own (attractor-window-baseline),
// started in turns on an Xvfb of the benchmark's own, then the viewer on
// Weston (its X11 backend, in the same Xvfb) where Weston is installed.
//
// Every figure is a median over the runs, timed from the moment the
// program is started:
//   first frame ms       the picture's background first on screen (seen by
//                        the server's Damage extension, then a pixel read)
//   complete ms          the last drawing before the screen rests: the
//                        final picture, which is checked pixel by pixel
//   key to exit ms       from a key pressed (XTEST) to the process gone
//   peak RSS MB, threads at its largest, and while it rests
//   processes left       any that the run left behind (a bus daemon, say)
// and the viewer's first frame and key to exit over the baseline's.
//
//   attractor-window-bench [--runs N] [--program PATH]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/layout.h"
#include "orbit/map.h"
#include "tests/orbit_frame.h"
#include "tests/spawn.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kScreenW = 1280, kScreenH = 1024;
constexpr const char* kMarker = "ATTRACTOR_WINDOW_BENCH=1";

double ms_since(Clock::time_point t0, Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t - t0).count();
}

std::string dir_of_self() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string p = path;
  return p.substr(0, p.rfind('/'));
}

bool on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    if (access((dirs.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0)
      return true;
    at = end + 1;
  }
  return false;
}

// This process's environment, less any display, plus `extra`.
std::vector<std::string> environment(std::vector<std::string> extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("DISPLAY=", 0) && s.rfind("WAYLAND_DISPLAY=", 0))
      env.push_back(s);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

void stop(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Processes that carry the benchmark's mark in their environment: what a
// run left behind once its program has gone. Ended here.
int end_leftovers() {
  int left = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0 || pid == getpid()) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/environ",
                     std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(in)), {});
    if (env.find(kMarker) == std::string::npos) continue;
    ++left;
    kill(pid, SIGKILL);
  }
  closedir(proc);
  return left;
}

int threads_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

class Xvfb {
 public:
  Xvfb() {
    // A black root, so that only a program's own white counts as drawn.
    name_ = start_x_server(
        {"Xvfb", "-screen", "0",
         std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24",
         "-br", "-nolisten", "tcp", "-noreset"},
        environment({}), pid_);
  }
  ~Xvfb() { stop(pid_); }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

class Weston {
 public:
  explicit Weston(const std::string& x_display) {
    char dir[] = "/tmp/attractor-bench-XXXXXX";
    if (!mkdtemp(dir)) return;
    runtime_ = dir;
    pid_ = spawn(
        {"weston", "--backend=x11-backend.so", "--use-pixman",
         "--socket=wayland-bench", "--width=" + std::to_string(kScreenW),
         "--height=" + std::to_string(kScreenH)},
        environment({"DISPLAY=" + x_display, "XDG_RUNTIME_DIR=" + runtime_}));
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until && !running())
      std::this_thread::sleep_for(10ms);
  }
  ~Weston() {
    stop(pid_);
    if (!runtime_.empty()) std::filesystem::remove_all(runtime_);
  }
  bool running() const {
    return pid_ > 0 && access((runtime_ + "/wayland-bench").c_str(), F_OK) == 0;
  }
  std::vector<std::string> client_env() const {
    return {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=wayland-bench"};
  }

 private:
  pid_t pid_ = -1;
  std::string runtime_;
};

struct Figures {
  double first = 0, complete = 0, key = 0, rss_mb = 0;
  int threads = 0, left = 0;
  bool exact = false, ok = false;
};

// Watches the screen of one X server for drawing, reads its pixels, and
// types on it.
class Screen {
 public:
  explicit Screen(const std::string& name) {
    c_ = xcb_connect(name.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const xcb_query_extension_reply_t* d =
        xcb_get_extension_data(c_, &xcb_damage_id);
    if (!d || !d->present) return;
    damage_event_ = d->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1),
                                        nullptr));
    xcb_damage_create(c_, xcb_generate_id(c_), root_,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    key_ = keycode_of('a');
    ok_ = key_ != 0;
  }
  ~Screen() { xcb_disconnect(c_); }
  bool ok() const { return ok_; }

  // Drawing since the last call, waiting until `until` for some.
  bool drawn(Clock::time_point until) {
    for (;;) {
      bool any = false;
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        any = any || (e->response_type & 0x7F) == damage_event_;
        free(e);
      }
      if (any) return true;
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&p, 1, int(left.count()));
    }
  }

  std::uint32_t pixel(int x, int y) {
    auto* r = xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, std::int16_t(x),
                      std::int16_t(y), 1, 1, ~0u),
        nullptr);
    std::uint32_t v = 0;
    if (r && xcb_get_image_data_length(r) >= 4)
      std::memcpy(&v, xcb_get_image_data(r), 4);
    free(r);
    return v & 0xFFFFFF;
  }

  // Every logical pixel's centre as the final picture has it.
  bool shows(const orbit_frame::Picture& frame) {
    const monitor::Rect r = monitor::fit_picture(kScreenW, kScreenH);
    auto* img =
        xcb_get_image_reply(c_,
                            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                          0, 0, kScreenW, kScreenH, ~0u),
                            nullptr);
    if (!img || xcb_get_image_data_length(img) < kScreenW * kScreenH * 4) {
      free(img);
      return false;
    }
    const auto* px =
        reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
    bool same = true;
    for (int row = 0; row < 200 && same; ++row)
      for (int col = 0; col < 320 && same; ++col) {
        const int x = r.x + int((col + 0.5) * r.w / 320);
        const int y = r.y + int((row + 0.5) * r.h / 200);
        const std::uint32_t want =
            frame[std::size_t(row * 320 + col)] == orbit_frame::kBlack
                ? 0
                : 0xFFFFFF;
        same = (px[std::size_t(y) * kScreenW + x] & 0xFFFFFF) == want;
      }
    free(img);
    return same;
  }

  void type() {
    xcb_test_fake_input(c_, XCB_KEY_PRESS, key_, XCB_CURRENT_TIME, XCB_NONE, 0,
                        0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, key_, XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    xcb_flush(c_);
  }

 private:
  xcb_keycode_t keycode_of(xcb_keysym_t sym) {
    const xcb_setup_t* s = xcb_get_setup(c_);
    const int n = s->max_keycode - s->min_keycode + 1;
    auto* r = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, s->min_keycode, std::uint8_t(n)),
        nullptr);
    xcb_keycode_t found = 0;
    if (r) {
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
      for (int i = 0; i < n * r->keysyms_per_keycode && !found; ++i)
        if (syms[i] == sym)
          found = xcb_keycode_t(s->min_keycode + i / r->keysyms_per_keycode);
    }
    free(r);
    return found;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  std::uint8_t damage_event_ = 0;
  xcb_keycode_t key_ = 0;
  bool ok_ = false;
};

// One run of `program`: started, watched until its picture is up and the
// screen rests, typed at, and waited for.
Figures run(Screen& screen, const std::string& program,
            const std::vector<std::string>& env, bool check_picture) {
  Figures f;
  screen.drawn(Clock::now());  // what came before
  const monitor::Rect r = monitor::fit_picture(kScreenW, kScreenH);
  // A pixel that the final picture keeps white, near its top left.
  const int px = r.x + r.w / 320 * 5 + 1, py = r.y + r.h / 200 * 5 + 1;
  const auto t0 = Clock::now();
  const pid_t pid = spawn({program}, env);
  if (pid <= 0) return f;
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  std::optional<Clock::time_point> first, last;
  const auto give_up = t0 + 20s;
  while (!first && Clock::now() < give_up) {
    if (!screen.drawn(give_up)) break;
    const auto t = Clock::now();
    if (screen.pixel(px, py) == 0xFFFFFF) first = last = t;
  }
  // Then until nothing is drawn for a while.
  while (first && screen.drawn(Clock::now() + 300ms)) last = Clock::now();
  if (first) {
    f.first = ms_since(t0, *first);
    f.complete = ms_since(t0, *last);
    f.threads = threads_of(pid);
    f.exact = !check_picture ||
              screen.shows(*orbit_frame::draw(orbit::map, 1'311'231));
  }
  const auto typed = Clock::now();
  screen.type();
  pollfd p{pidfd, POLLIN, 0};
  const bool gone = pidfd >= 0 && poll(&p, 1, 10000) == 1;
  const auto end = Clock::now();
  if (!gone) kill(pid, SIGKILL);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (pidfd >= 0) close(pidfd);
  f.key = ms_since(typed, end);
  f.rss_mb = double(ru.ru_maxrss) / 1024;
  f.left = end_leftovers();
  f.ok = first && gone && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return f;
}

double median(std::vector<Figures>& runs, double Figures::*field) {
  std::vector<double> v;
  for (const Figures& f : runs) v.push_back(f.*field);
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int most_threads(const std::vector<Figures>& runs) {
  int m = 0;
  for (const Figures& f : runs) m = std::max(m, f.threads);
  return m;
}

int count(const std::vector<Figures>& runs, bool Figures::*field) {
  return int(std::count_if(runs.begin(), runs.end(),
                           [&](const Figures& f) { return f.*field; }));
}

int total_left(const std::vector<Figures>& runs) {
  int n = 0;
  for (const Figures& f : runs) n += f.left;
  return n;
}

void print_viewer(const char* prefix, std::vector<Figures>& runs) {
  std::printf("%swindow first frame ms %.1f\n", prefix,
              median(runs, &Figures::first));
  std::printf("%swindow complete ms %.1f\n", prefix,
              median(runs, &Figures::complete));
  std::printf("%skey to exit ms %.1f\n", prefix, median(runs, &Figures::key));
  std::printf("%swindow peak RSS MB %.1f\n", prefix,
              median(runs, &Figures::rss_mb));
  std::printf("%sthreads %d\n", prefix, most_threads(runs));
  std::printf("%sprocesses left %d\n", prefix, total_left(runs));
  std::printf("%spicture exact in %d of %zu\n", prefix,
              count(runs, &Figures::exact), runs.size());
}

}  // namespace

int main(int argc, char* argv[]) {
  int runs = 10;
  std::string program = dir_of_self() + "/attractor";
  const std::string baseline = dir_of_self() + "/attractor-window-baseline";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--program PATH]\n", argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  Xvfb x;
  if (x.name().empty()) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  Screen screen(x.name());
  if (!screen.ok()) {
    std::fprintf(stderr, "no Damage or XTEST on %s\n", x.name().c_str());
    return 1;
  }
  const auto x_env = environment({"DISPLAY=" + x.name(), kMarker});
  std::vector<Figures> base, viewer;
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    base.push_back(run(screen, baseline, x_env, false));
    viewer.push_back(run(screen, program, x_env, true));
    failed += !base.back().ok + !viewer.back().ok;
  }
  std::printf("Xvfb %d x %d, %d runs of each, medians\n", kScreenW, kScreenH,
              runs);
  std::printf("baseline first frame ms %.1f\n", median(base, &Figures::first));
  std::printf("baseline key to exit ms %.1f\n", median(base, &Figures::key));
  std::printf("baseline peak RSS MB %.1f\n", median(base, &Figures::rss_mb));
  print_viewer("", viewer);
  const double base_first = median(base, &Figures::first);
  const double base_key = median(base, &Figures::key);
  std::printf(
      "first frame / baseline %.2f\n",
      base_first > 0 ? median(viewer, &Figures::first) / base_first : 0);
  std::printf("key to exit / baseline %.2f\n",
              base_key > 0 ? median(viewer, &Figures::key) / base_key : 0);

  if (on_path("weston")) {
    Weston weston(x.name());
    if (!weston.running()) {
      std::fprintf(stderr, "cannot start Weston\n");
      return 1;
    }
    // Its own first frames, and its shell's.
    while (screen.drawn(Clock::now() + 500ms)) {
    }
    auto env = environment({kMarker});
    for (const std::string& e : weston.client_env()) env.push_back(e);
    std::vector<Figures> on_weston;
    for (int i = 0; i < runs; ++i) {
      on_weston.push_back(run(screen, program, env, true));
      failed += !on_weston.back().ok;
    }
    std::printf("Weston (X11 backend, pixman) %d x %d, %d runs, medians\n",
                kScreenW, kScreenH, runs);
    print_viewer("weston ", on_weston);
  }
  if (failed)
    std::fprintf(stderr, "%d runs did not end as they should\n", failed);
  return failed ? 1 : 0;
}
