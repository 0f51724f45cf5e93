// SPDX-License-Identifier: MIT
#include "monitor/terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/fatal_signals.h"

namespace monitor::terminal {
namespace {

// Bracketed paste on, so that a paste can be told from typing and kept
// from the shell.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?2004h\x1b[0m\x1b[H\x1b[2J";
// After an ST (see give_back). The clear is for terminals with no
// alternate screen (GNU screen by default), which would keep the picture
// under the shell's prompt.
constexpr char kLeave[] =
    "\x1b[?2026l\x1b[?2004l\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";

// Written before `is_taken` is set, read by whichever thread a signal lands
// on after it: lock-free atomics are safe in a signal handler.
int term_in = -1, term_out = -1;
// Nonblocking descriptions of the terminal: the monitor's, and one for the
// sequences that give it back, so that the monitor's can be stopped dead
// while a signal gives the terminal back on another thread.
int term_out_nonblocking = -1, term_leave = -1, dev_null = -1;
termios saved{}, raw{};
std::atomic<const char*> undo{nullptr};
std::atomic<int> answers_due{0};
static_assert(std::atomic<const char*>::is_always_lock_free);
std::atomic<bool> is_taken{false};
// Set once a signal is ending the process: from then on the terminal is the
// shell's, and nothing may take it again before the process is gone.
std::atomic<bool> ending{false};
std::atomic<bool> pending_resize{false}, pending_stop{false},
    pending_continue{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int wake[2] = {-1, -1};

long long now_ms() noexcept {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// How long a terminal that reads nothing is waited for.
constexpr long long kQuietMs = 1000;

// All of it, unless the terminal reads nothing for a quiet second.
void write_all(const char* p, std::size_t n) noexcept {
  const int fd = term_leave >= 0 ? term_leave : term_out;
  long long last = now_ms();
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      const long long left = last + kQuietMs - now_ms();
      if (left <= 0) return;
      pollfd o{fd, POLLOUT, 0};
      poll(&o, 1, int(left));
      continue;
    }
    if (w <= 0) return;
    p += w;
    n -= std::size_t(w);
    last = now_ms();
  }
}

void poke() noexcept {
  int saved_errno = errno;
  char c = 1;
  ssize_t ignored = write(wake[1], &c, 1);
  (void)ignored;
  errno = saved_errno;
}

void on_resize(int) {
  pending_resize = true;
  poke();
}
void on_stop(int) {
  pending_stop = true;
  poke();
}
void on_continue(int) {
  pending_continue = true;
  poke();
}

// The answers still due, read and dropped: each ends with the c of
// ESC [ ? ... c. Waits while they keep coming, a quiet second at most.
void drop_answers_due() noexcept {
  int due = answers_due.load();
  enum { ground, esc, csi, numbers } state = ground;
  long long last = now_ms();
  char buf[256];
  while (due > 0) {
    const long long left = last + kQuietMs - now_ms();
    if (left <= 0) return;
    pollfd p{term_in, POLLIN, 0};
    const int n = poll(&p, 1, int(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const ssize_t got = read(term_in, buf, sizeof buf);
    if (got <= 0) return;
    last = now_ms();
    for (ssize_t i = 0; i < got && due > 0; ++i) {
      const char b = buf[i];
      if (b == 0x1B)
        state = esc;
      else if (state == esc && b == '[')
        state = csi;
      else if (state == csi && b == '?')
        state = numbers;
      else if (state == numbers && ((b >= '0' && b <= '9') || b == ';'))
        continue;
      else if (state == numbers && b == 'c')
        --due, state = ground;
      else
        state = ground;
    }
  }
}

void give_back_for_good() noexcept {
  ending = true;
  // The monitor's writes, from here on, to nothing: none of them may come
  // after the sequences that give the terminal back.
  if (term_out_nonblocking >= 0 && dev_null >= 0)
    dup2(dev_null, term_out_nonblocking);
  give_back();
}

struct Handlers {
  struct sigaction old_winch {
  }, old_tstp{}, old_cont{};
  bool tstp = false;
  host::FatalSignals fatal{give_back_for_good};

  Handlers() {
    set(SIGWINCH, on_resize, &old_winch);
    set(SIGCONT, on_continue, &old_cont);
    // A shell that started this job with stops ignored (no job control)
    // means it: then stopping is not ours to offer.
    struct sigaction now {};
    sigaction(SIGTSTP, nullptr, &now);
    if (now.sa_handler != SIG_IGN) {
      set(SIGTSTP, on_stop, &old_tstp);
      tstp = true;
    }
  }
  ~Handlers() {
    sigaction(SIGWINCH, &old_winch, nullptr);
    sigaction(SIGCONT, &old_cont, nullptr);
    if (tstp) sigaction(SIGTSTP, &old_tstp, nullptr);
  }

  static void set(int sig, void (*fn)(int), struct sigaction* old) {
    struct sigaction sa {};
    sa.sa_handler = fn;
    sa.sa_flags = SA_RESTART;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, old);
  }
};
std::unique_ptr<Handlers> handlers;

// Or with no job control on it: a terminal that is not this process's
// controlling terminal has no foreground to be in.
bool in_foreground() {
  const pid_t group = tcgetpgrp(term_in);
  return group < 0 || group == getpgrp();
}

void enter() {
  // Taken before the settings change: a signal on another thread from
  // here on finds something to give back, and it ends the process once it
  // has, so it cannot wait for this thread to finish.
  is_taken = true;
  tcsetattr(term_in, TCSANOW, &raw);
  write_all(kEnter, sizeof kEnter - 1);
  // A signal that ended the run before found nothing taken to give back.
  if (ending) give_back();
}

}  // namespace

bool take(int in, int out, std::string& why) {
  termios t;
  if (tcgetattr(in, &t) != 0) {
    why = std::string("cannot read the terminal's settings: ") +
          std::strerror(errno);
    return false;
  }
  if (wake[0] < 0 && pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    why = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  term_in = in;
  term_out = out;
  if (term_out_nonblocking < 0) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", out);
    term_out_nonblocking =
        open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    term_leave = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    dev_null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  saved = raw = t;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  take_events();
  handlers = std::make_unique<Handlers>();
  enter();
  return true;
}

void release() {
  give_back();
  handlers.reset();
  undo = nullptr;
  answers_due = 0;
  for (int* fd : {&term_out_nonblocking, &term_leave, &dev_null}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

int output_fd() {
  return term_out_nonblocking;
}

void set_undo(const char* sequences) {
  undo = sequences;
}

void set_answers_due(int n) {
  answers_due = n;
}

void give_back() noexcept {
  if (!is_taken.exchange(false)) return;
  // ST first: it ends an image cut short, so that the rest is read as the
  // sequences they are. Then what undoes the drawing.
  write_all("\x1b\\", 2);
  if (const char* u = undo.load()) write_all(u, std::strlen(u));
  write_all(kLeave, sizeof kLeave - 1);
  drop_answers_due();
  // Not TCSAFLUSH: that waits for all output to drain, seconds on a slow
  // link. Input still queued, a key's or a reply's, is not the shell's:
  // dropped before the shell's settings are back.
  tcflush(term_in, TCIFLUSH);
  tcsetattr(term_in, TCSANOW, &saved);
}

Events take_events() {
  char buf[64];
  while (read(wake[0], buf, sizeof buf) > 0) {
  }
  return {pending_resize.exchange(false), pending_stop.exchange(false),
          pending_continue.exchange(false)};
}

int wake_fd() {
  return wake[0];
}

void suspend() {
  give_back();
  struct sigaction dfl {
  }, mine{};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t tstp, old;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, &old);
  // To this thread, so that the stop has happened when raise returns.
  raise(SIGTSTP);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
}

bool retake() {
  if (ending) return false;
  // Whatever the shell did to the settings while this was stopped, and
  // even if it was already ours (a SIGSTOP gave nothing back): in the
  // background the terminal is the shell's, not to be read or restored.
  // In the foreground it stays taken throughout: a signal meanwhile must
  // find it so, to give it back.
  if (!in_foreground()) {
    is_taken = false;
    return false;
  }
  enter();
  return true;
}

bool taken() {
  // Stopped by a SIGSTOP and continued in the background, it was given
  // back by the shell without a word: not a byte to be read or written.
  return is_taken && in_foreground();
}

}  // namespace monitor::terminal
