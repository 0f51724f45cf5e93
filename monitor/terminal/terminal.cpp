// SPDX-License-Identifier: MIT
// The terminal monitor.
//
// The picture is the whole frame at 4:3, centred on black. By default each
// character cell shows two pixels with an upper half block (cells.h), in
// 24-bit colour where COLORTERM says so and in the 256-colour palette
// otherwise. Where the terminal shows images (kitty graphics or sixel) and
// tells its cell size in pixels, and the frame fits with every pixel its
// own above the last text row, it goes as an image instead (kitty.h,
// sixel.h).
//
// Output is of only what changed, inside a synchronized update, and in
// pieces with the input looked at between them (output.h): a key ends the
// run at once even while a large frame crawls over a slow link. A frame
// that has not gone out when the next comes is cut short at a cell and the
// next one carries on from what the screen really shows; nothing is
// written while the picture stands still.
#include "monitor/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "monitor/alt_stack.h"
#include "monitor/layout.h"
#include "monitor/terminal/cells.h"
#include "monitor/terminal/input.h"
#include "monitor/terminal/kitty.h"
#include "monitor/terminal/output.h"
#include "monitor/terminal/probe.h"
#include "monitor/terminal/session.h"
#include "monitor/terminal/sixel.h"

namespace monitor {
namespace {

using namespace std::chrono_literals;
using namespace terminal;

// How long the terminal has to answer the queries before the picture
// starts; replies later than that are still known for replies until
// kRepliesDue, and dropped.
constexpr auto kQueryWindow = 200ms;
constexpr auto kRepliesDue = 1500ms;
// Bytes written between looks at the input.
constexpr std::size_t kPiece = 4096;
// How long show() writes before handing back to the refresh loop.
constexpr auto kShowBudget = 10ms;
// How long the end of a paste is waited for when the run ends inside one.
constexpr auto kPasteDrain = 1s;

// Units of output besides the cells, which are their cells' indices (and
// the painter's clear).
constexpr std::uint32_t kEnd = UINT32_MAX - 3, kImage = UINT32_MAX - 2,
                        kFilled = UINT32_MAX - 1;

bool utf8_locale() {
  locale_t l = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (!l) return false;
  bool utf8 = std::strcmp(nl_langinfo_l(CODESET, l), "UTF-8") == 0;
  freelocale(l);
  return utf8;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class Terminal final : public Monitor {
 public:
  Terminal(int in, int out) : in_(in), out_(out) {}

  ~Terminal() override {
    if (opened_) {
      drain_paste();
      release();
    }
    if (wfd_ >= 0) close(wfd_);
  }

  bool open(std::string& why) {
    Choice choice = by_environment(env);
    if (!choice.usable) {
      why = std::string("the terminal cannot show the picture (TERM is ") +
            (env("TERM").empty() ? "unset" : "dumb") + ")";
      return false;
    }
    if (!isatty(in_) || !isatty(out_)) {
      why = "standard input and output are not a terminal";
      return false;
    }
    if (!take(in_, out_, why)) return false;
    opened_ = true;
    // A description of the terminal's own, nonblocking, so that a write
    // never waits and the shell's stays as it was.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", out_);
    wfd_ = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

    truecolor_ = env("COLORTERM") == "truecolor" || env("COLORTERM") == "24bit";
    half_blocks_ = utf8_locale();
    ask(choice);
    graphics_ = graphics(choice, replies_);
    measure();
    return true;
  }

  // In nanoseconds before dividing: 1s / 30 would be whole seconds, 0.
  Clock::duration refresh_period() const override {
    return Clock::duration(1s) / 30;
  }

  void show(const Frame& f) override {
    frame_ = f;
    have_frame_ = true;
    changed_ = true;
    pump(Clock::now() + kShowBudget, early_keys_);
  }

  std::vector<Key> wait(Clock::time_point deadline) override {
    std::vector<Key> keys = std::exchange(early_keys_, {});
    if (keys.empty()) pump(deadline, keys);
    return keys;
  }

 private:
  // Sends the queries and reads the replies until DA1's, or for a moment
  // where it does not come. Keys typed meanwhile count as typed.
  void ask(const Choice& choice) {
    std::string q = queries(choice);
    if (q.empty()) return;
    write_blocking(q);
    auto start = Clock::now();
    input_.expect_replies(start + kRepliesDue);
    while (!replies_.device_attributes) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
          start + kQueryWindow - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{in_, POLLIN, 0};
      int n = poll(&p, 1, int(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!read_input(p.revents, early_keys_, replies_)) gone();
    }
  }

  // Runs the output and the input until `deadline`, or until there are
  // keys; looks at job control and resizes on the way.
  void pump(Clock::time_point deadline, std::vector<Key>& keys) {
    for (;;) {
      handle_events();
      if (taken() && (changed_ || relayout_) && output_.at_cut()) rebuild();
      if (!keys.empty()) return;
      auto now = Clock::now();
      if (now >= deadline) return;

      auto until = deadline;
      if (auto d = input_.next_decision()) until = std::min(until, *d);
      int timeout = int(std::max<long>(
          0,
          std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
      pollfd p[3];
      int n = 0;
      p[n++] = {wake_fd(), POLLIN, 0};
      const bool reading = taken();
      const bool writing = taken() && !output_.idle();
      const int r = reading ? n++ : -1, w = writing ? n++ : -1;
      if (reading) p[r] = {in_, POLLIN, 0};
      if (writing) p[w] = {wfd_ >= 0 ? wfd_ : out_, POLLOUT, 0};
      int ready = poll(p, nfds_t(n), timeout);
      if (ready < 0 && errno == EINTR) continue;
      Replies late;  // dropped: the queries have had their time
      if (reading && p[r].revents && !read_input(p[r].revents, keys, late))
        gone();
      input_.idle(Clock::now(), keys, late);
      if (writing && p[w].revents) {
        if (!(p[w].revents & POLLOUT)) gone();
        // Only as far as the next cut where a newer frame waits.
        if (!output_.write_some(p[w].fd, kPiece, changed_ || relayout_,
                                [this](std::uint32_t id) { sent(id); }))
          gone();
      }
    }
  }

  void handle_events() {
    Events e = take_events();
    if (e.stop) {
      suspend();
      e.continued = true;
      take_events();  // the continue that ended the stop
    }
    // Given back and continued in the background, it may be brought to the
    // foreground without a SIGCONT: a shell's fg of a job it sees running.
    if ((e.continued || !taken()) && retake()) redraw_all();
    if (e.resized) relayout_ = true;
  }

  // The screen is not what was drawn (a shell wrote on it, or it was
  // given back): all of it again.
  void redraw_all() {
    output_.drop();
    relayout_ = true;
  }

  void rebuild() {
    if (relayout_) {
      measure();
      relayout_ = false;
    }
    changed_ = false;
    bool cut_short = !output_.idle();
    output_.drop();
    if (!have_frame_) return;
    std::string& b = output_.bytes();
    b += "\x1b[?2026h";
    const std::size_t start = b.size();
    if (images())
      image();
    else
      cells();
    if (b.size() == start && !cut_short) {
      output_.drop();  // nothing changed
      return;
    }
    b += "\x1b[?2026l";
    output_.cut(kEnd);
  }

  void cells() {
    Grid g{cols_, rows_, half_blocks_, cell_shape()};
    if (!(g == painter_.grid()) || fresh_) painter_.reset(g);
    fresh_ = false;
    picture_cells(frame_, g, resampler_, want_);
    painter_.paint(want_, truecolor_, output_);
  }

  void image() {
    std::string& b = output_.bytes();
    if (fresh_) {
      // Every cell black, written: no background-colour erase relied on.
      b += "\x1b[0m";
      colour_code(b, 48, {0, 0, 0}, truecolor_);
      std::string row(std::size_t(cols_), ' ');
      char buf[32];
      for (int y = 0; y < rows_; ++y) {
        std::snprintf(buf, sizeof buf, "\x1b[%d;1H", y + 1);
        b += buf;
        b += row;
      }
      b += "\x1b[0m";
      output_.cut(kFilled);
    }
    Rect r = image_rect();
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r.y / cell_h_ + 1,
                  r.x / cell_w_ + 1);
    b += buf;
    Image img = scaled(frame_, r.w, r.h);
    if (graphics_ == Graphics::kitty)
      append_kitty(b, img);
    else
      append_sixel(b, img);
    output_.cut(kImage);
  }

  void sent(std::uint32_t id) {
    if (id == kFilled)
      fresh_ = false;
    else if (id < kEnd || id == UINT32_MAX)
      painter_.sent(id);
  }

  void measure() {
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
      ws = {24, 80, 0, 0};
    cols_ = ws.ws_col;
    rows_ = ws.ws_row;
    // The cell as the terminal said, else from the text area it said, else
    // from the window size, whose pixels may include a border.
    if (!measured_) {
      const std::optional<Size>& c = replies_.cell;
      const std::optional<Size>& t = replies_.text_area;
      if (c && c->w > 0 && c->h > 0) {
        cell_w_ = c->w;
        cell_h_ = c->h;
      } else if (t && t->w >= cols_ && t->h >= rows_) {
        cell_w_ = t->w / cols_;
        cell_h_ = t->h / rows_;
      }
      cell_told_ = cell_w_ > 0;
      measured_ = true;
    }
    if (!cell_told_) {
      cell_w_ = ws.ws_xpixel / cols_;
      cell_h_ = ws.ws_ypixel / rows_;
    }
    fresh_ = true;
  }

  double cell_shape() const {
    return cell_w_ > 0 && cell_h_ > 0 ? double(cell_h_) / cell_w_ : 2.0;
  }

  // The image's place: above the last text row, so that nothing scrolls,
  // and within the largest sixel image the terminal draws.
  Rect image_rect() const {
    const int area_w = cols_ * cell_w_, area_h = (rows_ - 1) * cell_h_;
    int w = area_w, h = area_h;
    if (graphics_ == Graphics::sixel && replies_.sixel_max) {
      w = std::min(w, replies_.sixel_max->w);
      h = std::min(h, replies_.sixel_max->h);
    }
    Rect r = fit_picture(w, h);
    r.x = (area_w - r.w) / 2;
    r.y = (area_h - r.h) / 2;
    return r;
  }

  // Only where every pixel of the frame gets a screen pixel of its own.
  bool images() const {
    if (graphics_ == Graphics::none || cell_w_ <= 0 || cell_h_ <= 0 ||
        rows_ < 2)
      return false;
    Rect r = image_rect();
    return r.w >= kWidth && r.h >= kHeight * 6 / 5;
  }

  // After poll() said `revents`. False once the terminal has gone: a hang
  // up, an error, or reads that find nothing twice after poll() said there
  // was something, which is how end of file looks in raw mode.
  bool read_input(short revents, std::vector<Key>& keys, Replies& replies) {
    if (!(revents & POLLIN)) return !(revents & (POLLHUP | POLLERR | POLLNVAL));
    char buf[4096];
    ssize_t n = read(in_, buf, sizeof buf);
    if (n > 0) {
      input_.feed({buf, std::size_t(n)}, Clock::now(), keys, replies);
      empty_reads_ = 0;
      return true;
    }
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    return !(revents & POLLHUP) && ++empty_reads_ < 2;
  }

  // The run ended inside a paste: read on to its end, so that none of it
  // is left for the shell.
  void drain_paste() {
    auto until = Clock::now() + kPasteDrain;
    std::vector<Key> ignored;
    Replies late;
    while (taken() && input_.in_paste()) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return;
      pollfd p{in_, POLLIN, 0};
      int n = poll(&p, 1, int(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !read_input(p.revents, ignored, late)) return;
    }
  }

  void write_blocking(const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
      ssize_t n = write(out_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {  // someone made the terminal nonblocking
        pollfd w{out_, POLLOUT, 0};
        poll(&w, 1, 100);
        continue;
      }
      if (n <= 0) gone();
      p += n;
      left -= std::size_t(n);
    }
  }

  // The terminal hung up: as the hangup signal would have ended it.
  [[noreturn]] void gone() {
    release();
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    _exit(128 + SIGHUP);
  }

  int in_, out_, wfd_ = -1;
  bool opened_ = false;
  bool truecolor_ = false, half_blocks_ = true;
  Graphics graphics_ = Graphics::none;
  Replies replies_;
  int cols_ = 80, rows_ = 24, cell_w_ = 0, cell_h_ = 0;
  bool measured_ = false, cell_told_ = false;
  // The screen holds nothing of ours: clear it and write every cell.
  bool fresh_ = true;
  // A newer frame, or a new size, waits for the next cut.
  bool changed_ = false, relayout_ = false;
  Frame frame_{};
  bool have_frame_ = false;
  Resampler resampler_;
  Painter painter_;
  std::vector<Cell> want_;
  Output output_;
  Input input_;
  int empty_reads_ = 0;
  std::vector<Key> early_keys_;  // typed while the terminal was asked
  AltStack alt_stack_;
};

}  // namespace

std::unique_ptr<Monitor> open_terminal(int in, int out, std::string& why) {
  auto t = std::make_unique<Terminal>(in, out);
  if (!t->open(why)) return nullptr;
  return t;
}

std::unique_ptr<Monitor> open_terminal(std::string& why) {
  return open_terminal(STDIN_FILENO, STDOUT_FILENO, why);
}

}  // namespace monitor
