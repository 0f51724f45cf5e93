// SPDX-License-Identifier: MIT
// The program in a pseudo-terminal of the test's, as the tests that run it
// whole share it: started, waited for, and checked for what every way out
// must leave.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "monitor/terminal/place.h"
#include "tests/eventually.h"
#include "tests/process.h"
#include "tests/terminal/program.h"
#include "tests/terminal/pty.h"
#include "tests/terminal/screen.h"

// The program in a terminal, ended by a key or a signal.
class TerminalRun : public ::testing::Test {
 protected:
  void start(Pty& pty, const std::string& term = "xterm-256color") {
    start_with(pty, program_environment(term));
  }
  void start_with(Pty& pty, const std::vector<std::string>& env) {
    before_ = pty.settings();
    pid_ = pty.spawn({ATTRACTOR_BINARY}, env);
    ASSERT_GT(pid_, 0);
  }

  // The raw wait status, or nothing while it still runs after `limit`.
  std::optional<int> wait_status(std::chrono::milliseconds limit) {
    auto status = ::wait_status(pid_, limit);
    if (status) pid_ = -1;
    return status;
  }

  // The same, and the largest resident set it had, in bytes.
  struct Ended {
    int status;
    long peak_rss;
  };
  std::optional<Ended> wait_ended(std::chrono::milliseconds limit) {
    std::optional<Ended> ended;
    test::eventually(
        [&] {
          int s;
          rusage u{};
          if (wait4(pid_, &s, WNOHANG, &u) == pid_)
            ended = Ended{s, u.ru_maxrss * 1024L};
          return ended.has_value();
        },
        limit, std::chrono::milliseconds(1));
    if (ended) pid_ = -1;
    return ended;
  }

  void TearDown() override {
    if (pid_ > 0 && !wait_exit(pid_, std::chrono::milliseconds(0))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // What every way out must leave: the settings as they were, the normal
  // screen and the cursor back, and no input for the shell.
  void expect_given_back(Pty& pty) {
    ASSERT_TRUE(pty.drain());  // the program's last bytes, still in transit
    EXPECT_TRUE(same_settings(pty.settings(), before_));
    std::string out = pty.output();
    ASSERT_NE(out.find("\x1b[?1049h"), std::string::npos);
    // Each mode reset after it was last set (where it was): the normal
    // screen, the cursor, and no bracketed paste for the shell.
    auto reset_last = [&](const char* set, const char* reset) {
      const std::size_t s = out.rfind(set), r = out.rfind(reset);
      return r != std::string::npos && (s == std::string::npos || r > s);
    };
    EXPECT_TRUE(reset_last("\x1b[?1049h", "\x1b[?1049l"));
    EXPECT_TRUE(reset_last("\x1b[?25l", "\x1b[?25h"));
    EXPECT_TRUE(reset_last("\x1b[?2004h", "\x1b[?2004l"));
    EXPECT_EQ(pty.queued_input(), 0);
    // Where there is no alternate screen, no picture left under the prompt.
    winsize ws{};
    ioctl(pty.master(), TIOCGWINSZ, &ws);
    // As far as the program draws on one, however large it says it is.
    Screen plain(std::min<int>(ws.ws_col, monitor::terminal::kMaxCols),
                 std::min<int>(ws.ws_row, monitor::terminal::kMaxRows), false);
    plain.feed(out);
    int left = 0;
    for (int row = 0; row < plain.rows(); ++row)
      for (int col = 0; col < plain.cols(); ++col)
        left += plain.glyph(col, row) == 0x2580;
    EXPECT_EQ(left, 0) << "half blocks left on a screen with no alternate one";
  }

  termios before_{};
  pid_t pid_ = -1;
};
