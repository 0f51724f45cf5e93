// SPDX-License-Identifier: MIT
// Job control as a shell does it: a session leader with the viewer in its
// own foreground process group, stopped, given the terminal back, continued.
// (Where the viewer leads its own session, as in the other tests, its group
// is orphaned and the kernel ignores stop signals sent to it.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/process.h"
#include "tests/terminal/program.h"
#include "tests/terminal/pty.h"
#include "tests/terminal/screen.h"

namespace {

using namespace std::chrono_literals;

// A shell in a forked process, run by one-letter commands over a pipe, each
// answered with a wait status (or 0).
class JobShell {
 public:
  JobShell(Pty& pty, const std::vector<std::string>& argv,
           const std::vector<std::string>& env) {
    for (auto& s : argv) argv_.push_back(const_cast<char*>(s.c_str()));
    argv_.push_back(nullptr);
    for (auto& s : env) env_.push_back(const_cast<char*>(s.c_str()));
    env_.push_back(nullptr);
    if (pipe(to_) != 0 || pipe(from_) != 0) return;
    leader_ = fork();
    if (leader_ == 0) lead(pty.slave(), pty.master());
    close(to_[0]);
    close(from_[1]);
  }

  ~JobShell() {
    close(to_[1]);  // the leader ends when its commands do
    if (leader_ > 0 && !wait_exit(leader_, 5s)) {
      kill(leader_, SIGKILL);
      waitpid(leader_, nullptr, 0);
    }
    close(from_[0]);
  }

  // z: SIGTSTP, s: SIGSTOP, then the viewer's status once stopped;
  // b: the shell's again, cooked and cleared, as after a stop;
  // c: the viewer's again, continued; k: continued in the background;
  // f: the viewer's again without a SIGCONT, as a shell brings a running
  // job to the foreground; w: the viewer's exit status.
  int command(char c) {
    if (write(to_[1], &c, 1) != 1) return -1;
    int status = -1;
    if (read(from_[0], &status, sizeof status) != sizeof status) return -1;
    return status;
  }

 private:
  // Between fork and exec only system calls: the test has threads.
  [[noreturn]] void lead(int tty, int master) {
    close(master);
    close(to_[1]);
    close(from_[0]);
    setsid();
    ioctl(tty, TIOCSCTTY, 0);
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    termios shell;
    tcgetattr(tty, &shell);
    pid_t viewer = fork();
    if (viewer == 0) {
      setpgid(0, 0);
      tcsetpgrp(tty, getpid());
      signal(SIGTTOU, SIG_DFL);
      signal(SIGTTIN, SIG_DFL);
      signal(SIGTSTP, SIG_DFL);
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(tty, 2);
      if (tty > 2) close(tty);
      close(to_[0]);
      close(from_[1]);
      execve(argv_[0], argv_.data(), env_.data());
      _exit(127);
    }
    setpgid(viewer, viewer);
    tcsetpgrp(tty, viewer);
    char c;
    while (read(to_[0], &c, 1) == 1) {
      int status = 0;
      switch (c) {
        case 'z':
        case 's':
          kill(viewer, c == 'z' ? SIGTSTP : SIGSTOP);
          waitpid(viewer, &status, WUNTRACED);
          break;
        case 'b': {
          tcsetpgrp(tty, getpgrp());
          tcsetattr(tty, TCSADRAIN, &shell);
          static const char kClear[] = "\x1b[H\x1b[2J[1]+  Stopped\r\n$ ";
          ssize_t ignored = write(tty, kClear, sizeof kClear - 1);
          (void)ignored;
          break;
        }
        case 'c':
          tcsetpgrp(tty, viewer);
          kill(-viewer, SIGCONT);
          break;
        case 'k':
          kill(-viewer, SIGCONT);
          break;
        case 'f':
          tcsetpgrp(tty, viewer);
          break;
        case 'w':
          waitpid(viewer, &status, 0);
          break;
      }
      if (write(from_[1], &status, sizeof status) != sizeof status) break;
    }
    kill(viewer, SIGKILL);
    _exit(0);
  }

  std::vector<char*> argv_, env_;
  int to_[2] = {-1, -1}, from_[2] = {-1, -1};
  pid_t leader_ = -1;
};

bool raw(const termios& t) {
  return !(t.c_lflag & (ECHO | ICANON | ISIG));
}

// Every cell drawn with a half block: the whole picture is on screen.
int drawn_cells(const std::string& out) {
  Screen s(80, 24);
  s.feed(out);
  int n = 0;
  for (int row = 0; row < 24; ++row)
    for (int col = 0; col < 80; ++col) n += s.glyph(col, row) == 0x2580;
  return n;
}

TEST(TerminalJobControl, StoppedGivesBackContinuedTakesAgainAndRedraws) {
  struct Case {
    const char* name;
    char stop;
    const char* resume;  // the shell's commands that bring it back
  };
  const Case cases[] = {
      {"SIGTSTP", 'z', "c"},
      {"SIGSTOP, which cannot be caught", 's', "c"},
      {"SIGSTOP, continued in the background, then fg", 's', "kf"},
  };
  for (const auto& [name, stop, resume] : cases) {
    SCOPED_TRACE(name);
    Pty pty(80, 24);
    pty.answer_device_attributes(kNoSixel);
    const termios before = pty.settings();
    JobShell shell(pty, {ATTRACTOR_BINARY},
                   program_environment("xterm-256color"));
    // Stopped once the picture is whole on screen.
    ASSERT_TRUE(test::eventually([&] {
      return drawn_cells(pty.output()) == 80 * 24 &&
             pty.output().ends_with("\x1b[?2026l");
    }));
    EXPECT_TRUE(raw(pty.settings()));

    int status = shell.command(stop);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    EXPECT_EQ(WSTOPSIG(status), stop == 'z' ? SIGTSTP : SIGSTOP);
    ASSERT_TRUE(pty.drain());
    if (stop == 'z') {
      // Given back before it stopped: the shell's settings and screen.
      EXPECT_TRUE(same_settings(pty.settings(), before));
      std::string out = pty.output();
      EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h"));
      EXPECT_GT(out.rfind("\x1b[?25h"), out.rfind("\x1b[?25l"));
      EXPECT_GT(out.rfind("\x1b[?2004l"), out.rfind("\x1b[?2004h"));
    }

    shell.command('b');
    ASSERT_TRUE(pty.drain());
    std::size_t cleared = pty.output_size();
    EXPECT_EQ(drawn_cells(pty.output()), 0);

    for (const char* c = resume; *c; ++c) {
      if (*c == 'f') {
        // Continued in the background, it leaves the terminal alone for
        // as long as it is given: it neither takes it again nor draws.
        // But for one thing no program can help: a write that the stop
        // caught as it entered the kernel is restarted by the kernel on
        // the continue, before the program runs again. That is one piece
        // of a frame at most.
        std::this_thread::sleep_for(200ms);
        std::string late = pty.output().substr(cleared);
        EXPECT_LE(late.size(), 4096u) << "more than the piece the stop caught";
        EXPECT_EQ(late.find("\x1b[?1049h"), std::string::npos) << "taken again";
        EXPECT_FALSE(raw(pty.settings()));
      }
      shell.command(*c);
    }
    // Taken again and drawn anew, all of it, after the shell's clear.
    test::eventually([&] { return drawn_cells(pty.output()) == 80 * 24; }, 10s,
                     20ms);
    ASSERT_EQ(drawn_cells(pty.output()), 80 * 24);  // else no key would end it
    std::string after = pty.output().substr(cleared);
    EXPECT_NE(after.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(after.find("\x1b[?2004h"), std::string::npos);
    EXPECT_TRUE(raw(pty.settings()));

    // A key typed now is a key, not a line for the shell.
    pty.type("q");
    status = shell.command('w');
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(pty.drain());
    EXPECT_TRUE(same_settings(pty.settings(), before));
    EXPECT_EQ(pty.queued_input(), 0);
  }
}

}  // namespace
