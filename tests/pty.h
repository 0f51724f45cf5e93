// A pseudo-terminal for tests: the program on its slave side, the test on
// the master side, reading everything the program writes and answering the
// terminal's queries as a given terminal would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class Pty {
 public:
  Pty(int cols, int rows, int px_w = 0, int px_h = 0) {
    winsize ws{std::uint16_t(rows), std::uint16_t(cols), std::uint16_t(px_w),
               std::uint16_t(px_h)};
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    reader_ = std::thread([this] { read_all(); });
  }

  ~Pty() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  int slave() const { return slave_; }
  int master() const { return master_; }

  // Answered, after `delay`, to each primary device attributes query.
  void answer_device_attributes(std::string reply,
                                std::chrono::milliseconds delay = {}) {
    std::lock_guard lock(mutex_);
    da1_reply_ = std::move(reply);
    da1_delay_ = delay;
  }

  void type(const std::string& bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
  }

  void resize(int cols, int rows) {
    winsize ws{std::uint16_t(rows), std::uint16_t(cols), 0, 0};
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  std::string output() {
    std::lock_guard lock(mutex_);
    return out_;
  }

  std::size_t output_size() {
    std::lock_guard lock(mutex_);
    return out_.size();
  }

  // Waits until the output holds `what`, at most `limit`.
  bool wait_for(const std::string& what,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (output().find(what) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Waits until nothing has been written for `quiet`.
  void wait_quiet(std::chrono::milliseconds quiet) {
    std::size_t last = output_size();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < quiet) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::size_t now = output_size();
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
      }
    }
  }

  // Bytes waiting to be read on the terminal: what a shell would get next.
  int queued_input() const {
    int n = -1;
    ioctl(slave_, FIONREAD, &n);
    return n;
  }

  termios settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  // Starts `argv` with the terminal as its controlling terminal and its
  // standard input, output and error.
  pid_t spawn(const std::vector<std::string>& argv,
              const std::vector<std::string>& env) {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(slave_, 0);
      dup2(slave_, 1);
      dup2(slave_, 2);
      // Only the slave side: a master left open here would keep the
      // terminal from ever hanging up.
      close(master_);
      if (slave_ > 2) close(slave_);
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
      e.push_back(nullptr);
      execve(a[0], a.data(), e.data());
      _exit(127);
    }
    return pid;
  }

 private:
  void read_all() {
    std::string scanned;
    // Replies still to be sent, and when.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>>
        due;
    while (!stop_) {
      auto now = std::chrono::steady_clock::now();
      for (auto it = due.begin(); it != due.end();) {
        if (it->first <= now) {
          type(it->second);
          it = due.erase(it);
        } else {
          ++it;
        }
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      char buf[65536];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::string reply;
      std::chrono::milliseconds delay;
      {
        std::lock_guard lock(mutex_);
        out_.append(buf, std::size_t(n));
        reply = da1_reply_;
        delay = da1_delay_;
      }
      // DA1 queries, found across reads.
      scanned.append(buf, std::size_t(n));
      for (std::size_t at;
           (at = scanned.find("\x1b[c")) != std::string::npos;) {
        scanned.erase(0, at + 3);
        if (!reply.empty())
          due.emplace_back(std::chrono::steady_clock::now() + delay, reply);
      }
      if (scanned.size() > 2) scanned.erase(0, scanned.size() - 2);
    }
  }

  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string out_;
  std::string da1_reply_;
  std::chrono::milliseconds da1_delay_{0};
};

// The screen that a byte stream draws, as a terminal would show it.
class Screen {
 public:
  Screen(int cols, int rows) : cols_(cols), rows_(rows) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }

  void feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
  }

  void resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
  }

  struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
  };

  // The colours of the upper and lower half of a cell drawn with an upper
  // half block (or a space: both halves the background).
  std::pair<Rgb, Rgb> halves(int col, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    auto rgb = [this](VTermColor colour) {
      vterm_screen_convert_color_to_rgb(screen_, &colour);
      return Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    };
    Rgb fg = rgb(c.fg), bg = rgb(c.bg);
    if (c.chars[0] == 0x2580) return {fg, bg};
    return {bg, bg};
  }

  int cols() const { return cols_; }
  int rows() const { return rows_; }

 private:
  int cols_, rows_;
  VTerm* vt_;
  VTermScreen* screen_;
};
