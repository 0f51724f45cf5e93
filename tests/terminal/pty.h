// SPDX-License-Identifier: MIT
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/eventually.h"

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

  // A reply, in pieces, each sent `after` the one before (the first after
  // the query): what a terminal answers to `query`.
  struct Piece {
    std::chrono::milliseconds after;
    std::string bytes;
  };
  void answer(std::string query, std::vector<Piece> reply) {
    std::lock_guard lock(mutex_);
    answers_.push_back({std::move(query), std::move(reply), {}});
  }

  // The text area in pixels (CSI 14 t), at once, as it is when the query is
  // read: cells of `cell_w` x `cell_h` as many as the terminal has now.
  void answer_text_area(int cell_w, int cell_h) {
    std::lock_guard lock(mutex_);
    answers_.push_back({"\x1b[14t", {}, [this, cell_w, cell_h] {
                          winsize ws{};
                          ioctl(master_, TIOCGWINSZ, &ws);
                          return "\x1b[4;" +
                                 std::to_string(ws.ws_row * cell_h) + ";" +
                                 std::to_string(ws.ws_col * cell_w) + "t";
                        }});
  }

  // Answered, after `delay`, to each primary device attributes query.
  void answer_device_attributes(std::string reply,
                                std::chrono::milliseconds delay = {}) {
    answer("\x1b[c", {{delay, std::move(reply)}});
  }

  // Reads at most `bytes` each `period`, as a slow link drains output.
  void throttle(std::size_t bytes, std::chrono::milliseconds period) {
    std::lock_guard lock(mutex_);
    throttle_bytes_ = bytes;
    throttle_period_ = period;
  }

  void type(const std::string& bytes) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    (void)n;
  }

  // `bytes` over and over for as long as the terminal takes them without a
  // reader, as one holds input for a program that is not reading.
  void type_until_full(const std::string& bytes) {
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    while (write(master_, bytes.data(), bytes.size()) > 0) {
    }
    fcntl(master_, F_SETFL, flags);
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

  // Waits until the output holds `what`, at most `limit` (stretched).
  bool wait_for(const std::string& what,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return test::eventually(
        [&] { return output().find(what) != std::string::npos; }, limit);
  }

  // Waits until all that has been written to the terminal so far is in
  // output(): for a program that has stopped writing (it has ended or
  // stopped, or waits for something the test has still to do).
  bool drain(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // Nothing to read: poll, unlike FIONREAD, first pushes on to the
    // master what the kernel still holds of the slave's writes.
    auto nothing_queued = [&] {
      pollfd p{master_, POLLIN, 0};
      return poll(&p, 1, 0) == 0;
    };
    return test::eventually(
        [&] {
          if (!nothing_queued()) return false;
          // Two passes of the reader begun since: whatever it had read
          // before the queue was seen empty has been appended.
          const unsigned long seen = passes_;
          return test::eventually([&] { return passes_ >= seen + 2; }, limit) &&
                 nothing_queued();
        },
        limit);
  }

  // How many of the replies that answer() set up have gone out in full.
  int replies_sent() const { return replies_sent_; }

  // Bytes waiting to be read on the terminal: what a shell would get next,
  // its line so far too, which a line-at-a-time terminal does not count
  // until the line ends (so it is counted with the lines turned off for a
  // moment, and the settings then put back).
  int queued_input() const {
    termios now{}, raw{};
    tcgetattr(slave_, &now);
    raw = now;
    raw.c_lflag &= tcflag_t(~ICANON);
    tcsetattr(slave_, TCSANOW, &raw);
    int n = -1;
    ioctl(slave_, FIONREAD, &n);
    tcsetattr(slave_, TCSANOW, &now);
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
  struct Answer {
    std::string query;
    std::vector<Piece> reply;
    std::function<std::string()> make;  // the reply as the query is read
  };

  void read_all() {
    std::string scanned;
    // Replies still to be sent, and when; the last piece of each marked.
    struct Due {
      std::chrono::steady_clock::time_point when;
      std::string bytes;
      bool last;
    };
    std::vector<Due> due;
    for (; !stop_; ++passes_) {
      auto now = std::chrono::steady_clock::now();
      for (auto it = due.begin(); it != due.end();) {
        if (it->when <= now) {
          type(it->bytes);
          replies_sent_ += it->last;
          it = due.erase(it);
        } else {
          ++it;
        }
      }
      std::size_t limit;
      std::chrono::milliseconds period;
      {
        std::lock_guard lock(mutex_);
        limit = throttle_bytes_;
        period = throttle_period_;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      char buf[65536];
      ssize_t n = read(master_, buf, std::min(sizeof buf, limit));
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::vector<Answer> answers;
      {
        std::lock_guard lock(mutex_);
        out_.append(buf, std::size_t(n));
        answers = answers_;
      }
      // Queries, found across reads.
      scanned.append(buf, std::size_t(n));
      std::size_t longest = 1, consumed = 0;
      for (const Answer& a : answers) {
        longest = std::max(longest, a.query.size());
        for (std::size_t at = 0;
             (at = scanned.find(a.query, at)) != std::string::npos;
             at += a.query.size()) {
          consumed = std::max(consumed, at + a.query.size());
          auto when = std::chrono::steady_clock::now();
          if (a.make) due.push_back({when, a.make(), true});
          for (const Piece& piece : a.reply) {
            when += piece.after;
            due.push_back({when, piece.bytes, &piece == &a.reply.back()});
          }
        }
      }
      // Keep what may be the start of a query, and no query twice.
      std::size_t tail = scanned.size() - std::min(scanned.size(), longest - 1);
      scanned.erase(0, std::max(consumed, tail));
      if (period.count() > 0) std::this_thread::sleep_for(period);
    }
  }

  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> passes_{0};
  std::atomic<int> replies_sent_{0};
  std::mutex mutex_;
  std::string out_;
  std::vector<Answer> answers_;
  std::size_t throttle_bytes_ = 65536;
  std::chrono::milliseconds throttle_period_{0};
};
