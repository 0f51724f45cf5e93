// SPDX-License-Identifier: MIT
// Ending by a signal with the screen put back first, in a child process
// each: a stack overflow's too, a second signal held off while the first is
// handled, and a signal that was ignored at start left ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/alt_stack.h"
#include "host/fatal_signals.h"

namespace {

int restored_fd = -1;  // where the child's restore says it ran
// A signal for the restore to raise, the first time it runs.
volatile sig_atomic_t raise_in_restore = 0;

void restore() noexcept {
  ssize_t ignored = write(restored_fd, "r", 1);
  (void)ignored;
  if (int s = raise_in_restore) {
    raise_in_restore = 0;
    raise(s);
  }
}

// Says how `body` ended, run in a child with the handlers installed, and
// how many times the restore ran.
struct Ending {
  int status;
  std::string restores;
};

Ending run_child(void (*before)(), void (*body)()) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, {}};
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    restored_fd = fds[1];
    if (before) before();
    host::AltStack stack;
    host::FatalSignals signals(restore);
    body();
    _exit(0);
  }
  close(fds[1]);
  Ending e{-1, {}};
  char buf[16];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    e.restores.append(buf, std::size_t(n));
  close(fds[0]);
  waitpid(child, &e.status, 0);
  return e;
}

// Deep enough to use up any stack (the limit only ever reached through
// `depth`, which the compiler cannot see the end of), and no loop.
volatile int limit = 1 << 30;
int overflow(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  if (depth > limit) return 0;
  return overflow(depth + 1) + frame[0];
}

TEST(FatalSignals, RestoreThenEndByTheSameSignal) {
  struct Case {
    const char* name;
    void (*before)();
    void (*body)();
    int signal;  // 0: exits by itself, with status 0
    const char* restores;
  };
  const Case cases[] = {
      {"a signal sent", nullptr, [] { raise(SIGTERM); }, SIGTERM, "r"},
      // The handler needs a stack of its own for this one.
      {"a stack overflow", nullptr, [] { overflow(0); }, SIGSEGV, "r"},
      // Held off, so that the first ends the process, once restored.
      {"a second signal while the first is handled",
       [] { raise_in_restore = SIGUSR1; }, [] { raise(SIGINT); }, SIGINT, "r"},
      // nohup's SIGHUP: a program started under it keeps running.
      {"a signal ignored at start", [] { signal(SIGHUP, SIG_IGN); },
       [] { raise(SIGHUP); }, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ending e = run_child(c.before, c.body);
    if (c.signal) {
      EXPECT_TRUE(WIFSIGNALED(e.status)) << e.status;
      EXPECT_EQ(WTERMSIG(e.status), c.signal);
    } else {
      EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0)
          << e.status;
    }
    EXPECT_EQ(e.restores, c.restores);
  }
}

}  // namespace
