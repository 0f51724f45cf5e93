// SPDX-License-Identifier: MIT
// The terminal monitor.
//
// The picture is the whole frame at 4:3, centred on black. By default each
// character cell shows two pixels with an upper half block (cells.h), in
// 24-bit colour where COLORTERM says so and in the 256-colour palette
// otherwise. Where the terminal shows images (kitty graphics or sixel) and
// tells its cell size in pixels, and the frame fits with every pixel its
// own above the last text row, it goes as an image instead (kitty.h,
// sixel.h), sized and centred to the pixel (place.h).
//
// Output is of only what changed, inside a synchronized update, and in
// pieces with the input looked at between them (output.h): a key ends the
// run at once even while a large frame crawls over a slow link. A frame
// that has not gone out when the next comes is cut short at a cell and the
// next one carries on from what the screen really shows; nothing is
// written while the picture stands still. Where the terminal answers
// queries, each frame ends with one, and no frame begins before its answer
// has come: the terminal has then read all of it, so that a slow link
// carries no frame that a newer one overtakes.
//
// On every change of size the cell's size is asked again and the picture
// placed anew, once the answers are in, on a screen wholly cleared.
#include "monitor/terminal/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/alt_stack.h"
#include "monitor/layout.h"
#include "monitor/terminal/cells.h"
#include "monitor/terminal/input.h"
#include "monitor/terminal/kitty.h"
#include "monitor/terminal/output.h"
#include "monitor/terminal/place.h"
#include "monitor/terminal/probe.h"
#include "monitor/terminal/session.h"
#include "monitor/terminal/sixel.h"

namespace monitor {
namespace {

using namespace std::chrono_literals;
using namespace terminal;

// How long the terminal has to answer the queries before the picture
// starts; replies may still come later, and are replies, not keys, until
// kReplyPatience has passed since the last byte written.
constexpr auto kQueryWindow = 200ms;
constexpr auto kReplyPatience = 5s;
// Bytes written between looks at the input.
constexpr std::size_t kPiece = 4096;
// How long show() writes before handing back to the refresh loop.
constexpr auto kShowBudget = 10ms;
// When the run ends inside a paste, the rest of it is read to its end,
// however long it goes on, unless nothing comes for this long.
constexpr auto kQuiet = 1s;

// Units of output besides the cells, which are their cells' indices (and
// the painter's clear).
constexpr std::uint32_t kQuerying = UINT32_MAX - 5, kQueried = UINT32_MAX - 4,
                        kEnd = UINT32_MAX - 3, kImage = UINT32_MAX - 2,
                        kFilled = UINT32_MAX - 1;

// Written first when the terminal is given back where images are kitty's:
// the end of a transfer cut short, and the image gone.
constexpr char kKittyUndo[] = "\x1b_Gq=2,m=0;\x1b\\\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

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
    for (int fd : woken_pipe_)
      if (fd >= 0) close(fd);
  }

  bool open(std::string& why) {
    choice_ = by_environment(env);
    if (!choice_.usable) {
      why = std::string("the terminal cannot show the picture (TERM is ") +
            (env("TERM").empty() ? "unset" : "dumb") + ")";
      return false;
    }
    if (!isatty(in_) || !isatty(out_)) {
      why = "standard input and output are not a terminal";
      return false;
    }
    if (pipe2(woken_pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
      why = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    if (!take(in_, out_, why)) return false;
    opened_ = true;
    wfd_ = output_fd() >= 0 ? output_fd() : out_;

    truecolor_ = env("COLORTERM") == "truecolor" || env("COLORTERM") == "24bit";
    half_blocks_ = utf8_locale();
    ask();
    graphics_ = graphics(choice_, replies_);
    if (graphics_ == Graphics::kitty) set_undo(kKittyUndo);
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
    // Woken to stop: the terminal is about to be given back, and the frame
    // would not be seen.
    if (!stopping_) pump(Clock::now() + kShowBudget, early_keys_, false);
  }

  std::vector<Key> wait(Clock::time_point deadline) override {
    std::vector<Key> keys = std::exchange(early_keys_, {});
    stopping_ = false;
    if (keys.empty()) stopping_ = pump(deadline, keys, true);
    return keys;
  }

  void wake() override {
    woken_ = true;
    char c = 1;
    ssize_t ignored = write(woken_pipe_[1], &c, 1);
    (void)ignored;
  }

 private:
  // Sends the queries and reads the replies until DA1's, or for a moment
  // where it does not come. Keys typed meanwhile count as typed.
  void ask() {
    std::string q = queries(choice_);
    if (q.empty()) return;
    write_blocking(q);
    queried();
    const auto start = Clock::now();
    while (!replies_.device_attributes) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
          start + kQueryWindow - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{in_, POLLIN, 0};
      int n = poll(&p, 1, int(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!read_input(p.revents, early_keys_)) gone();
    }
  }

  // A batch of queries, DA1 last, has been written.
  void queried() {
    ++asked_;
    input_.expect_replies(Clock::now() + kReplyPatience);
    note_answers_due();
  }

  // For the terminal's giving back, which drops those still to come: the
  // answers to what was written, and to what is being written.
  void note_answers_due() {
    set_answers_due(
        answers() ? std::max(0, asked_ - replies_.device_attributes) + going_
                  : 0);
  }

  // A batch of queries, DA1 last, to go out after what is queued; counted
  // as due from the moment all before it has gone.
  void queue_queries(const std::string& q) {
    output_.cut(kQuerying);
    output_.bytes() += q;
    output_.cut(kQueried);
  }

  // What has not gone out, dropped: its queries will never be answered.
  void drop_output() {
    output_.drop();
    going_ = 0;
    note_answers_due();
  }

  // Whether the terminal answers: then frames wait for its answers.
  bool answers() const { return replies_.device_attributes > 0 && !mute_; }

  // An answer is due and may yet come.
  bool awaiting() {
    if (!answers() || replies_.device_attributes >= asked_ || !output_.idle())
      return false;
    if (Clock::now() < last_write_ + kReplyPatience) return true;
    mute_ = true;  // it stopped answering: go on without
    note_answers_due();
    return false;
  }

  // Runs the output and the input until `deadline`, or until there are
  // keys, or (with `wakeable`) until woken, and then says so; looks at job
  // control and resizes on the way. Without `wakeable` it returns early too
  // once there is nothing to write.
  bool pump(Clock::time_point deadline, std::vector<Key>& keys, bool wakeable) {
    for (;;) {
      handle_events();
      if (wakeable && woken_.exchange(false)) {
        char buf[64];
        while (read(woken_pipe_[0], buf, sizeof buf) > 0) {
        }
        return true;
      }
      advance();
      if (!keys.empty()) return false;
      auto now = Clock::now();
      if (now >= deadline) return false;
      const bool writing = taken() && !output_.idle();
      if (!wakeable && !writing) return false;

      auto until = deadline;
      if (auto d = input_.next_decision()) until = std::min(until, *d);
      if (awaiting()) until = std::min(until, last_write_ + kReplyPatience);
      int timeout = int(std::max<long>(
          0,
          std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
      pollfd p[4];
      int n = 0;
      p[n++] = {wake_fd(), POLLIN, 0};
      if (wakeable) p[n++] = {woken_pipe_[0], POLLIN, 0};
      const bool reading = taken();
      const int r = reading ? n++ : -1, w = writing ? n++ : -1;
      if (reading) p[r] = {in_, POLLIN, 0};
      if (writing) p[w] = {wfd_, POLLOUT, 0};
      int ready = poll(p, nfds_t(n), timeout);
      if (ready < 0 && errno == EINTR) continue;
      // Stopped and continued in the background meanwhile: the terminal is
      // the shell's now (and a read would stop this process again).
      if ((reading || writing) && !taken()) continue;
      if (reading && p[r].revents && !read_input(p[r].revents, keys)) gone();
      input_.idle(Clock::now(), keys, replies_);
      if (writing && p[w].revents) {
        if (!(p[w].revents & POLLOUT)) gone();
        // Only as far as the next cut where a newer frame waits.
        // Stopped and continued in the background between two writes, say.
        if (!output_.write_some(
                p[w].fd, kPiece, changed_ || relayout_,
                [this](std::uint32_t id) { sent(id); }, [] { return taken(); }))
          gone();
        last_write_ = Clock::now();
      }
    }
  }

  void handle_events() {
    Events e = take_events();
    if (e.stop) {
      finish_unit();
      suspend();
      e.continued = true;
      take_events();  // the continue that ended the stop
    }
    // Still ours where only a SIGSTOP came between, which gives nothing
    // back: answers to what went out before it may still come. Given back
    // (a SIGTSTP, or the background), they were dropped or are gone.
    const bool still_ours = taken();
    // Given back and continued in the background, it may be brought to the
    // foreground without a SIGCONT: a shell's fg of a job it sees running.
    if ((e.continued || !still_ours) && retake()) redraw_all(!still_ours);
    if (e.resized) {
      relayout_ = true;
      sizes_asked_ = false;  // asked again, for the size it is now
    }
  }

  // The unit going out, a cell say, written to its end before the terminal
  // is given back, so that no sequence or character is left cut in two for
  // the shell's screen; a moment at most, as on a slow link.
  void finish_unit() {
    const auto until = Clock::now() + 100ms;
    while (taken() && !output_.at_cut() && Clock::now() < until) {
      pollfd p{wfd_, POLLOUT, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      if (!output_.write_some(wfd_, kPiece, true,
                              [this](std::uint32_t id) { sent(id); }))
        return;
    }
  }

  // The screen is not what was drawn (a shell wrote on it, or it was
  // given back): all of it again.
  void redraw_all(bool answers_dropped) {
    // The unit that a SIGSTOP caught half-way finished first: dropped
    // there, the rest of its sequence would swallow the next frame's start.
    finish_unit();
    drop_output();
    in_frame_ = false;
    sizes_asked_ = false;
    // Answers still due went with the terminal when it was given back;
    // otherwise they are still to come, and to be kept from the shell.
    if (answers_dropped) asked_ = std::min(asked_, replies_.device_attributes);
    note_answers_due();
    fresh_ = true;
    changed_ = true;
  }

  // What comes next: the frame going out cut short for a newer one, the
  // size asked after a change, a new frame once the last has drained.
  void advance() {
    if (!taken()) return;
    if (!output_.idle()) {
      if ((changed_ || relayout_) && in_frame_ && output_.at_cut()) {
        drop_output();
        end_frame();
      }
      return;
    }
    if (awaiting()) return;
    if (relayout_) {
      if (answers() && !sizes_asked_) {
        // Told anew, or not at all.
        replies_.cell.reset();
        replies_.text_area.reset();
        replies_.sixel_max.reset();
        queue_queries(size_queries(choice_));
        sizes_asked_ = true;
        return;
      }
      relayout_ = false;
      sizes_asked_ = false;
      measure();
      changed_ = true;
    }
    if (changed_ && have_frame_) build_frame();
  }

  void build_frame() {
    changed_ = false;
    std::string& b = output_.bytes();
    b += "\x1b[?2026h";
    if (place_) {
      image();
    } else {
      const std::size_t start = b.size();
      cells();
      if (output_.bytes().size() == start) {
        drop_output();  // nothing changed
        return;
      }
    }
    end_frame();
    in_frame_ = true;  // until its end begins to go out
  }

  // Where the terminal answers, a query whose answer says that it has read
  // the frame; then the end of the synchronized update, the frame's last
  // bytes.
  void end_frame() {
    if (answers()) queue_queries(kDeviceAttributesQuery);
    output_.bytes() += "\x1b[?2026l";
    output_.cut(kEnd);
    in_frame_ = false;
  }

  // Everything ours off the screen, black, written cell by cell: no
  // background-colour erase relied on. An image's cells are cleared, and
  // kitty's image deleted.
  void erase() {
    std::string& b = output_.bytes();
    if (graphics_ == Graphics::kitty) b += kKittyDelete;
    b += "\x1b[0m";
    colour_code(b, 48, {0, 0, 0}, truecolor_);
    b += "\x1b[2J";
    std::string row(std::size_t(geometry_.cols), ' ');
    char buf[32];
    for (int y = 0; y < geometry_.rows; ++y) {
      std::snprintf(buf, sizeof buf, "\x1b[%d;1H", y + 1);
      b += buf;
      b += row;
    }
    b += "\x1b[0m";
    output_.cut(kFilled);
  }

  void cells() {
    Grid g{geometry_.cols, geometry_.rows, half_blocks_, cell_shape(geometry_)};
    if (fresh_) {
      if (graphics_ != Graphics::none) erase();
      painter_.reset(g);
    }
    picture_cells(frame_, g, resampler_, want_);
    painter_.paint(want_, truecolor_, output_);
  }

  void image() {
    if (fresh_) erase();
    const ImagePlace& p = *place_;
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", p.row + 1, p.col + 1);
    output_.bytes() += buf;
    // kitty places an image into its cell to the pixel; sixels start at
    // the cell's corner, with the padding inside.
    if (graphics_ == Graphics::kitty)
      output_.stream(
          kitty(Image(frame_, p.picture.w, p.picture.h), p.pad_x, p.pad_y),
          kImage);
    else
      output_.stream(
          sixel(Image(frame_, p.w, p.h, p.pad_x, p.pad_y), geometry_.registers),
          kImage);
  }

  void sent(std::uint32_t id) {
    // The frame's cells have gone: what is left of it is its end.
    if (id == kQuerying || id == kEnd) in_frame_ = false;
    // Counted once written: a query dropped unsent is answered by nothing.
    if (id == kQuerying) {
      ++going_;
      note_answers_due();
    }
    if (id == kQueried) {
      going_ = std::max(0, going_ - 1);
      queried();
    }
    if (id == kFilled)
      fresh_ = false;
    else if (id < kQuerying || id == UINT32_MAX)
      painter_.sent(id);
    if (id == UINT32_MAX) fresh_ = false;
  }

  void measure() {
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) != 0) ws = {};
    geometry_ =
        geometry({ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel}, replies_);
    place_ = image_place(geometry_, graphics_);
    fresh_ = true;
  }

  // After poll() said `revents`. False once the terminal has gone: a hang
  // up, an error, or reads that find nothing twice after poll() said there
  // was something, which is how end of file looks in raw mode.
  bool read_input(short revents, std::vector<Key>& keys) {
    if (!(revents & POLLIN)) return !(revents & (POLLHUP | POLLERR | POLLNVAL));
    char buf[4096];
    ssize_t n = read(in_, buf, sizeof buf);
    if (n > 0) {
      input_.feed({buf, std::size_t(n)}, Clock::now(), keys, replies_);
      note_answers_due();
      empty_reads_ = 0;
      return true;
    }
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    return !(revents & POLLHUP) && ++empty_reads_ < 2;
  }

  // The run ended inside a paste: read on to its end, so that none of it
  // is left for the shell, for as long as it keeps coming.
  void drain_paste() {
    while (taken() && input_.in_paste())
      if (!read_quietly()) return;
  }

  // Reads what comes, dropping keys, unless nothing comes for kQuiet.
  bool read_quietly() {
    std::vector<Key> ignored;
    for (;;) {
      pollfd p{in_, POLLIN, 0};
      int n = poll(&p, 1, int(std::chrono::milliseconds(kQuiet).count()));
      if (n < 0 && errno == EINTR) continue;
      return n > 0 && read_input(p.revents, ignored);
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
    last_write_ = Clock::now();
  }

  // The terminal hung up: as the hangup signal would have ended it.
  [[noreturn]] void gone() {
    release();
    signal(SIGHUP, SIG_DFL);
    raise(SIGHUP);
    _exit(128 + SIGHUP);
  }

  int in_, out_, wfd_ = -1;
  int woken_pipe_[2] = {-1, -1};
  std::atomic<bool> woken_{false};
  bool stopping_ = false;  // the last wait was woken
  bool opened_ = false;
  bool truecolor_ = false, half_blocks_ = true;
  Choice choice_;
  Graphics graphics_ = Graphics::none;
  Replies replies_;
  int asked_ = 0;  // batches of queries, each answered by one DA1 reply
  int going_ = 0;  // batches being written
  bool mute_ = false, sizes_asked_ = false;
  Clock::time_point last_write_{};
  Geometry geometry_;
  std::optional<ImagePlace> place_;  // none: cells
  // The screen holds nothing of ours: clear it and write every cell.
  bool fresh_ = true;
  // A newer frame, or a new size, waits; a frame is being built or sent.
  bool changed_ = false, relayout_ = false, in_frame_ = false;
  Frame frame_{};
  bool have_frame_ = false;
  Resampler resampler_;
  Painter painter_;
  std::vector<Cell> want_;
  Output output_;
  Input input_;
  int empty_reads_ = 0;
  std::vector<Key> early_keys_;  // typed while the terminal was asked
  host::AltStack alt_stack_;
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
