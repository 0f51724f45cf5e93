// The terminal monitor.
//
// Mode 13h takes the terminal over: the alternate screen, the cursor hidden,
// raw input with no echo, no line editing and no signals from keys. Closing
// gives all of that back as it was; so do SIGTERM, SIGHUP, SIGINT and SIGQUIT
// from another process (then the exit status is 128 + the signal), and, as
// far as async-signal-safe code can, a crash.
//
// The picture is the whole frame at 4:3, centred on black. By default each
// character cell shows two pixels with an upper half block, foreground above
// and background below, in 24-bit colour where COLORTERM says so and in the
// 256-colour palette otherwise; where cells are fewer than pixels a cell
// shows the average of those it covers. Where the terminal shows images
// (the kitty graphics protocol or sixel) and tells its size in pixels, the
// frame goes as an image instead, every pixel exact.
//
// Output is one write per frame, of only the cells that changed, inside a
// synchronized update; nothing at all while the picture stands still.
#include "monitor/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "monitor/alt_stack.h"
#include "monitor/layout.h"
#include "monitor/pc_keyboard.h"

namespace monitor {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Giving the terminal back, from anywhere, including a signal handler.

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char kLeave[] = "\x1b[?2026l\x1b[0m\x1b[?25h\x1b[?1049l";

struct Saved {
  int in = -1, out = -1;
  termios settings{};
};
// Written before `taken` is set, read by whichever thread a signal lands on
// after it: lock-free atomics are safe in a signal handler.
Saved saved;
std::atomic<bool> taken{false};
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Async-signal-safe: write(2) and tcsetattr(3) only.
void give_back() noexcept {
  if (!taken.exchange(false)) return;
  ssize_t ignored = write(saved.out, kLeave, sizeof kLeave - 1);
  (void)ignored;
  // TCSAFLUSH also drops whatever input is still queued, so nothing of a
  // key or of a terminal's reply is left for the shell.
  tcsetattr(saved.in, TCSAFLUSH, &saved.settings);
}

void on_stop_signal(int sig) {
  give_back();
  _exit(128 + sig);
}

void on_crash(int sig) {
  give_back();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_resize(int) {
  resized = true;
}

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

struct Handlers {
  std::vector<std::pair<int, struct sigaction>> old;

  void install() {
    auto set = [this](int sig, void (*fn)(int), int flags) {
      struct sigaction sa {
      }, prev{};
      sa.sa_handler = fn;
      sa.sa_flags = flags;
      sigfillset(&sa.sa_mask);
      sigaction(sig, &sa, &prev);
      old.emplace_back(sig, prev);
    };
    for (int s : kStopSignals) set(s, on_stop_signal, 0);
    for (int s : kCrashSignals) set(s, on_crash, SA_ONSTACK);
    set(SIGWINCH, on_resize, SA_RESTART);
  }

  void remove() {
    for (auto& [sig, sa] : old) sigaction(sig, &sa, nullptr);
    old.clear();
  }
};

// ---------------------------------------------------------------------------
// Colours.

struct Rgb8 {
  std::uint8_t r, g, b;
  bool operator==(const Rgb8&) const = default;
};

Rgb8 widen(Rgb c) {
  return {eight_bit(c.r), eight_bit(c.g), eight_bit(c.b)};
}

// The nearest colour of the 256-colour palette's cube and grey ramp; the
// first 16 differ from one terminal to the next and are left out.
int xterm256(Rgb8 c) {
  constexpr int kLevels[] = {0, 95, 135, 175, 215, 255};
  auto nearest_level = [&](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    return best;
  };
  auto dist = [](int r, int g, int b, Rgb8 c) {
    return (r - c.r) * (r - c.r) + (g - c.g) * (g - c.g) +
           (b - c.b) * (b - c.b);
  };
  int ri = nearest_level(c.r), gi = nearest_level(c.g), bi = nearest_level(c.b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cube_d = dist(kLevels[ri], kLevels[gi], kLevels[bi], c);
  int mean = (c.r + c.g + c.b) / 3;
  int gi2 = std::clamp((mean - 8 + 5) / 10, 0, 23);
  int grey = 8 + 10 * gi2;
  if (dist(grey, grey, grey, c) < cube_d) return 232 + gi2;
  return cube;
}

// ---------------------------------------------------------------------------
// Resampling the frame onto a grid of w x h samples: nearest pixel where
// samples are at least as many as pixels, the average of the pixels a
// sample covers where they are fewer.

struct Tap {
  int index;
  float weight;
};

std::vector<std::vector<Tap>> taps(int source, int target) {
  std::vector<std::vector<Tap>> t(target);
  for (int i = 0; i < target; ++i) {
    if (target >= source) {
      t[i].push_back({i * source / target, 1.0f});
      continue;
    }
    double a = double(i) * source / target, b = double(i + 1) * source / target;
    for (int s = int(a); s < b && s < source; ++s) {
      double w = std::min<double>(b, s + 1) - std::max<double>(a, s);
      if (w > 1e-9) t[i].push_back({s, float(w)});
    }
  }
  return t;
}

class Resampler {
 public:
  void resize(int w, int h) {
    if (w == w_ && h == h_) return;
    w_ = w;
    h_ = h;
    x_ = taps(kWidth, w);
    y_ = taps(kHeight, h);
  }

  Rgb8 at(const Frame& f, const std::array<Rgb8, 256>& colour, int x,
          int y) const {
    if (x_[x].size() == 1 && y_[y].size() == 1)
      return colour[f.index[y_[y][0].index * kWidth + x_[x][0].index]];
    float r = 0, g = 0, b = 0, total = 0;
    for (Tap ty : y_[y])
      for (Tap tx : x_[x]) {
        Rgb8 c = colour[f.index[ty.index * kWidth + tx.index]];
        float w = tx.weight * ty.weight;
        r += w * c.r;
        g += w * c.g;
        b += w * c.b;
        total += w;
      }
    return {std::uint8_t(std::lround(r / total)),
            std::uint8_t(std::lround(g / total)),
            std::uint8_t(std::lround(b / total))};
  }

 private:
  int w_ = -1, h_ = -1;
  std::vector<std::vector<Tap>> x_, y_;
};

// ---------------------------------------------------------------------------
// Images.

enum class Graphics { none, kitty, sixel };

std::string base64(const unsigned char* p, std::size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < n ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// The frame scaled, by whole pixels, into a w x h image of palette indices.
std::vector<std::uint8_t> scaled(const Frame& f, int w, int h) {
  std::vector<std::uint8_t> img(std::size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = &f.index[(y * kHeight / h) * kWidth];
    for (int x = 0; x < w; ++x)
      img[std::size_t(y) * w + x] = row[x * kWidth / w];
  }
  return img;
}

void append_kitty(std::string& out, const Frame& f, int w, int h) {
  std::vector<std::uint8_t> idx = scaled(f, w, h);
  std::array<Rgb8, 256> colour;
  for (int i = 0; i < 256; ++i) colour[i] = widen(f.palette[i]);
  std::vector<unsigned char> rgb(idx.size() * 3);
  for (std::size_t i = 0; i < idx.size(); ++i) {
    Rgb8 c = colour[idx[i]];
    rgb[3 * i] = c.r;
    rgb[3 * i + 1] = c.g;
    rgb[3 * i + 2] = c.b;
  }
  uLongf packed_size = compressBound(rgb.size());
  std::vector<unsigned char> packed(packed_size);
  compress2(packed.data(), &packed_size, rgb.data(), rgb.size(), 1);
  std::string data = base64(packed.data(), packed_size);
  constexpr std::size_t kChunk = 4096;
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    bool more = at + kChunk < data.size();
    out += "\x1b_G";
    if (at == 0) {
      char head[96];
      std::snprintf(head, sizeof head, "a=T,f=24,o=z,s=%d,v=%d,i=1,q=2,C=1,", w,
                    h);
      out += head;
    }
    out += more ? "m=1;" : "m=0;";
    out.append(data, at, kChunk);
    out += "\x1b\\";
  }
}

void append_sixel(std::string& out, const Frame& f, int w, int h) {
  std::vector<std::uint8_t> idx = scaled(f, w, h);
  std::array<bool, 256> used{};
  for (std::uint8_t i : idx) used[i] = true;
  char buf[64];
  std::snprintf(buf, sizeof buf, "\x1bP0;1q\"1;1;%d;%d", w, h);
  out += buf;
  for (int c = 0; c < 256; ++c) {
    if (!used[c]) continue;
    Rgb8 v = widen(f.palette[c]);
    std::snprintf(buf, sizeof buf, "#%d;2;%d;%d;%d", c, v.r * 100 / 255,
                  v.g * 100 / 255, v.b * 100 / 255);
    out += buf;
  }
  std::vector<std::uint8_t> bits(w);
  for (int band = 0; band < h; band += 6) {
    std::array<bool, 256> in_band{};
    for (int y = band; y < std::min(h, band + 6); ++y)
      for (int x = 0; x < w; ++x) in_band[idx[std::size_t(y) * w + x]] = true;
    bool first = true;
    for (int c = 0; c < 256; ++c) {
      if (!in_band[c]) continue;
      if (!first) out += '$';
      first = false;
      std::snprintf(buf, sizeof buf, "#%d", c);
      out += buf;
      for (int x = 0; x < w; ++x) {
        std::uint8_t b = 0;
        for (int dy = 0; dy < 6 && band + dy < h; ++dy)
          if (idx[std::size_t(band + dy) * w + x] == c) b |= 1 << dy;
        bits[x] = b;
      }
      for (int x = 0; x < w;) {
        int run = 1;
        while (x + run < w && bits[x + run] == bits[x]) ++run;
        char ch = char(63 + bits[x]);
        if (run > 3) {
          std::snprintf(buf, sizeof buf, "!%d%c", run, ch);
          out += buf;
        } else {
          out.append(run, ch);
        }
        x += run;
      }
    }
    out += '-';
  }
  out += "\x1b\\";
}

// ---------------------------------------------------------------------------
// Keys: bytes from the terminal become PC keystrokes.

std::optional<Key> extended(std::uint8_t scan) {
  return Key{0, scan};
}

std::optional<Key> csi_key(std::string_view params, char final) {
  namespace sc = pc_keyboard::scan;
  switch (final) {
    case 'A':
      return extended(sc::kUp);
    case 'B':
      return extended(sc::kDown);
    case 'C':
      return extended(sc::kRight);
    case 'D':
      return extended(sc::kLeft);
    case 'H':
      return extended(sc::kHome);
    case 'F':
      return extended(sc::kEnd);
    case 'E':
      return extended(sc::kCentre);
    case 'P':
      return extended(sc::kF1);
    case 'Q':
      return extended(sc::kF1 + 1);
    case 'R':  // never a cursor position report: none is asked for
      return extended(sc::kF1 + 2);
    case 'S':
      return extended(sc::kF1 + 3);
    case 'Z':
      return Key{0, 0x0F};  // Shift-Tab
    case '~':
      break;
    default:
      return std::nullopt;
  }
  int n = std::atoi(std::string(params.substr(0, params.find(';'))).c_str());
  switch (n) {
    case 1:
    case 7:
      return extended(sc::kHome);
    case 2:
      return extended(sc::kIns);
    case 3:
      return extended(sc::kDel);
    case 4:
    case 8:
      return extended(sc::kEnd);
    case 5:
      return extended(sc::kPgUp);
    case 6:
      return extended(sc::kPgDn);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return extended(std::uint8_t(sc::kF1 + n - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return extended(std::uint8_t(sc::kF1 + 5 + n - 17));
    case 23:
      return extended(0x85);  // F11
    case 24:
      return extended(0x86);  // F12
    default:
      return std::nullopt;
  }
}

// What a query's reply said, as the key reader comes across it.
struct Replies {
  bool device_attributes = false;  // DA1: the sentinel
  bool sixel = false;
  bool kitty = false;
};

// Takes keys and replies off the front of `in`. A lone ESC, or the start of
// a sequence, stays there unless `idle` says no more bytes are coming.
void parse(std::string& in, bool idle, std::vector<Key>& keys,
           Replies& replies) {
  std::size_t i = 0;
  while (i < in.size()) {
    unsigned char b = in[i];
    if (b != 0x1B) {
      keys.push_back(pc_keyboard::for_char(b));
      ++i;
      continue;
    }
    if (i + 1 >= in.size()) {
      if (!idle) break;
      keys.push_back({0x1B, pc_keyboard::scan::kEsc});
      ++i;
      continue;
    }
    char kind = in[i + 1];
    if (kind == '[') {  // CSI: parameters, intermediates, a final byte
      std::size_t j = i + 2;
      while (j < in.size() && (in[j] < 0x40 || in[j] > 0x7E)) ++j;
      if (j >= in.size()) {
        if (!idle) break;
        i = j;  // a broken sequence: drop it
        continue;
      }
      std::string_view params(in.data() + i + 2, j - i - 2);
      char final = in[j];
      if (!params.empty() && params[0] == '?' && final == 'c') {
        replies.device_attributes = true;
        std::string p(params.substr(1));
        for (std::size_t at = 0; at <= p.size();) {
          std::size_t end = p.find(';', at);
          if (end == p.npos) end = p.size();
          if (p.substr(at, end - at) == "4") replies.sixel = true;
          at = end + 1;
        }
      } else if (auto k = csi_key(params, final)) {
        keys.push_back(*k);
      }
      i = j + 1;
    } else if (kind == 'O') {  // SS3: one more byte
      if (i + 2 >= in.size()) {
        if (!idle) break;
        i = in.size();
        continue;
      }
      // P to S are F1 to F4, A to D the arrows, H and F Home and End.
      if (auto k = csi_key({}, in[i + 2])) keys.push_back(*k);
      i += 3;
    } else if (kind == '_' || kind == 'P' || kind == ']') {
      // APC, DCS, OSC: a reply, up to ST (ESC \) or BEL.
      std::size_t j = i + 2;
      while (j < in.size() && in[j] != '\a' &&
             !(in[j] == 0x1B && j + 1 < in.size() && in[j + 1] == '\\'))
        ++j;
      if (j >= in.size()) {
        if (!idle) break;
        i = j;
        continue;
      }
      std::string_view body(in.data() + i + 2, j - i - 2);
      if (kind == '_' && body.rfind("Gi=31", 0) == 0 &&
          body.find(";OK") != body.npos)
        replies.kitty = true;
      i = j + (in[j] == '\a' ? 1 : 2);
    } else {
      // ESC and a character: Alt with that key, or Esc then it; either
      // ends the run. Deliver Esc and read the character next.
      keys.push_back({0x1B, pc_keyboard::scan::kEsc});
      ++i;
    }
  }
  in.erase(0, i);
}

// ---------------------------------------------------------------------------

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
    handlers_.remove();
    give_back();
  }

  bool open(std::string& why) {
    if (!isatty(in_) || !isatty(out_)) {
      why = "standard input and output are not a terminal";
      return false;
    }
    termios t;
    if (tcgetattr(in_, &t) != 0) {
      why = std::string("cannot read the terminal's settings: ") +
            std::strerror(errno);
      return false;
    }
    saved.in = in_;
    saved.out = out_;
    saved.settings = t;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    handlers_.install();
    taken = true;
    tcsetattr(in_, TCSAFLUSH, &t);

    truecolor_ = env("COLORTERM") == "truecolor" || env("COLORTERM") == "24bit";
    half_blocks_ = utf8_locale();
    std::string out = kEnter;
    put(out);
    graphics_ = detect_graphics();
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
    draw();
  }

  std::vector<Key> wait(Clock::time_point deadline) override {
    std::vector<Key> keys = std::exchange(early_keys_, {});
    if (!keys.empty()) return keys;
    for (;;) {
      if (resized.exchange(false)) {
        measure();
        if (have_frame_) draw();
      }
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      // A lone ESC waits a moment for the rest of its sequence.
      int timeout = int(std::max<long>(left.count(), 0));
      if (!pending_.empty()) timeout = std::min(timeout, 25);
      pollfd p{in_, POLLIN, 0};
      int n = poll(&p, 1, timeout);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        if (!read_input(p.revents)) gone();
        Replies ignored;
        parse(pending_, false, keys, ignored);
      } else if (!pending_.empty()) {
        Replies ignored;
        parse(pending_, true, keys, ignored);
      }
      if (!keys.empty() || Clock::now() >= deadline) return keys;
    }
  }

 private:
  // After poll() said `revents`. False once the terminal has gone: a hang
  // up, an error, or reads that find nothing twice after poll() said there
  // was something, which is how end of file looks in raw mode.
  bool read_input(short revents) {
    if (!(revents & POLLIN)) return !(revents & (POLLHUP | POLLERR | POLLNVAL));
    char buf[256];
    ssize_t n = read(in_, buf, sizeof buf);
    if (n > 0) {
      pending_.append(buf, std::size_t(n));
      empty_reads_ = 0;
      return true;
    }
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    return !(revents & POLLHUP) && ++empty_reads_ < 2;
  }

  [[noreturn]] void gone() {
    give_back();
    _exit(128 + SIGHUP);
  }

  void put(const std::string& s) {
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

  Graphics detect_graphics() {
    std::string term = env("TERM"), program = env("TERM_PROGRAM");
    if (term == "xterm-kitty" || !env("KITTY_WINDOW_ID").empty() ||
        term == "xterm-ghostty" || program == "WezTerm" || program == "ghostty")
      return Graphics::kitty;
    if (term == "foot" || term.rfind("mlterm", 0) == 0 ||
        term.rfind("contour", 0) == 0)
      return Graphics::sixel;
    if (term.empty() || term == "dumb" || term == "linux" ||
        term.rfind("screen", 0) == 0 || term.rfind("tmux", 0) == 0)
      return Graphics::none;
    // Unsure: ask. A kitty graphics query, then DA1, which every terminal
    // answers and which says "4" where it has sixel. Whatever comes before
    // the DA1 reply is the kitty answer, or keys.
    put("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c");
    Replies replies;
    std::vector<Key> keys;
    auto until = Clock::now() + 200ms;
    while (!replies.device_attributes) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{in_, POLLIN, 0};
      int n = poll(&p, 1, int(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (!read_input(p.revents)) gone();
      parse(pending_, false, keys, replies);
    }
    // Keys typed meanwhile count as typed.
    early_keys_ = std::move(keys);
    if (replies.kitty) return Graphics::kitty;
    if (replies.sixel) return Graphics::sixel;
    return Graphics::none;
  }

  void measure() {
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
      ws = {24, 80, 0, 0};
    cols_ = ws.ws_col;
    rows_ = ws.ws_row;
    px_w_ = ws.ws_xpixel;
    px_h_ = ws.ws_ypixel;
    shown_.assign(std::size_t(cols_) * rows_, Cell{});
    clear_ = true;
  }

  struct Cell {
    Rgb8 top{0, 0, 0}, bottom{0, 0, 0};
    bool operator==(const Cell&) const = default;
  };

  // Only where every pixel of the frame gets a screen pixel of its own.
  bool images() const {
    return graphics_ != Graphics::none && px_w_ >= 320 && px_h_ >= 240;
  }

  void draw() {
    std::string out = "\x1b[?2026h";
    if (clear_) {
      out += "\x1b[0m";
      colour_code(out, 48, {0, 0, 0});
      out += "\x1b[2J";
    }
    if (images()) {
      draw_image(out);
    } else {
      draw_cells(out);
    }
    clear_ = false;
    if (out.size() == 8) return;  // nothing changed
    out += "\x1b[?2026l";
    put(out);
  }

  void draw_image(std::string& out) {
    Rect r = fit_picture(px_w_, px_h_);
    int cw = std::max(1, px_w_ / cols_), ch = std::max(1, px_h_ / rows_);
    char buf[32];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r.y / ch + 1, r.x / cw + 1);
    out += buf;
    if (graphics_ == Graphics::kitty)
      append_kitty(out, frame_, r.w, r.h);
    else
      append_sixel(out, frame_, r.w, r.h);
  }

  void draw_cells(std::string& out) {
    // Samples: a column per cell, two per cell down with half blocks.
    const int per_cell = half_blocks_ ? 2 : 1;
    const int sw = cols_, sh = rows_ * per_cell;
    // Half-block samples are square, whole cells twice as tall as wide.
    const double sample_aspect = half_blocks_ ? 1.0 : 2.0;
    int pw = std::min(sw, int(std::lround(sh * sample_aspect * 4 / 3)));
    int ph = std::min(sh, int(std::lround(pw * 3.0 / 4 / sample_aspect)));
    pw = std::max(pw, 1);
    ph = std::max(ph, 1);
    const int x0 = (sw - pw) / 2, y0 = (sh - ph) / 2;
    resampler_.resize(pw, ph);

    std::array<Rgb8, 256> colour;
    for (int i = 0; i < 256; ++i) colour[i] = widen(frame_.palette[i]);
    auto sample = [&](int x, int y) -> Rgb8 {
      if (x < x0 || x >= x0 + pw || y < y0 || y >= y0 + ph) return {0, 0, 0};
      return resampler_.at(frame_, colour, x - x0, y - y0);
    };

    int cursor_x = -1, cursor_y = -1;
    std::optional<Rgb8> fg, bg;
    char buf[48];
    for (int row = 0; row < rows_; ++row) {
      for (int col = 0; col < cols_; ++col) {
        Cell c;
        c.top = sample(col, row * per_cell);
        c.bottom = half_blocks_ ? sample(col, row * per_cell + 1) : c.top;
        Cell& was = shown_[std::size_t(row) * cols_ + col];
        if (!clear_ && c == was) continue;
        if (clear_ && c == Cell{}) continue;  // the clear left it black
        was = c;
        if (cursor_x != col || cursor_y != row) {
          std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
          out += buf;
        }
        if (half_blocks_ && fg != c.top) {
          colour_code(out, 38, c.top);
          fg = c.top;
        }
        if (bg != c.bottom) {
          colour_code(out, 48, c.bottom);
          bg = c.bottom;
        }
        out += half_blocks_ ? "\xe2\x96\x80" : " ";
        cursor_x = col + 1;
        cursor_y = row;
        // Writing the last column may leave the cursor there or wrap it.
        if (cursor_x >= cols_) cursor_x = -1;
      }
    }
  }

  void colour_code(std::string& out, int layer, Rgb8 c) const {
    char buf[32];
    if (truecolor_)
      std::snprintf(buf, sizeof buf, "\x1b[%d;2;%d;%d;%dm", layer, c.r, c.g,
                    c.b);
    else
      std::snprintf(buf, sizeof buf, "\x1b[%d;5;%dm", layer, xterm256(c));
    out += buf;
  }

  int in_, out_;
  Handlers handlers_;
  bool truecolor_ = false, half_blocks_ = true;
  Graphics graphics_ = Graphics::none;
  int cols_ = 80, rows_ = 24, px_w_ = 0, px_h_ = 0;
  std::vector<Cell> shown_;
  bool clear_ = true;
  Frame frame_{};
  bool have_frame_ = false;
  Resampler resampler_;
  std::string pending_;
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
