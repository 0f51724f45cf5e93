// SPDX-License-Identifier: MIT
#include "monitor/window/x11_connection.h"

#include <X11/Xauth.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace monitor::window::x11 {
namespace {

// Set by the timer, for the thread that connects to see after.
std::atomic<bool> timed_out{false};
// The lowest descriptor that the connection can have been given.
std::atomic<int> first_new_fd{-1};
constexpr int kFdsLookedAt = 16;
constexpr int kTimerSignal = SIGALRM;

// A server that does not answer leaves the library waiting on its socket,
// retrying on every interruption: shutting the socket down ends that wait,
// and the connection then fails as for a server gone. Only descriptors
// made since the connection began are touched; shutdown() is
// async-signal-safe.
void on_timer(int) {
  const int saved = errno;
  timed_out = true;
  const int first = first_new_fd.load();
  for (int fd = first; first >= 0 && fd < first + kFdsLookedAt; ++fd) {
    int type;
    socklen_t len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0)
      shutdown(fd, SHUT_RDWR);
  }
  errno = saved;
}

// The lowest descriptor that is free now.
int lowest_free_fd() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
  return fd;
}

// Fires on the calling thread after kAnswerTime, and every tenth of a
// second after that, until destroyed; the signal's own handling is put
// back then, with none of its signals left pending.
class Deadline {
 public:
  Deadline() {
    timed_out = false;
    first_new_fd = lowest_free_fd();
    struct sigaction sa {};
    sa.sa_handler = on_timer;  // no SA_RESTART: a blocking call is cut short
    sigemptyset(&sa.sa_mask);
    if (sigaction(kTimerSignal, &sa, &old_) != 0) return;
    handled_ = true;
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = kTimerSignal;
#ifdef sigev_notify_thread_id
    ev.sigev_notify_thread_id = pid_t(syscall(SYS_gettid));
#else
    ev._sigev_un._tid = pid_t(syscall(SYS_gettid));
#endif
    if (timer_create(CLOCK_MONOTONIC, &ev, &timer_) != 0) return;
    armed_ = true;
    itimerspec when{};
    when.it_value.tv_sec = kAnswerTime.count();
    when.it_interval.tv_nsec = 100'000'000;
    timer_settime(timer_, 0, &when, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, kTimerSignal);
    pthread_sigmask(SIG_UNBLOCK, &set, &old_mask_);
  }

  ~Deadline() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, kTimerSignal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (armed_) timer_delete(timer_);
    const timespec now{};
    while (sigtimedwait(&set, nullptr, &now) == kTimerSignal) {
    }
    if (handled_) sigaction(kTimerSignal, &old_, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    first_new_fd = -1;
  }

  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  struct sigaction old_ {};
  sigset_t old_mask_{};
  timer_t timer_{};
  bool handled_ = false, armed_ = false;
};

// Standard error into a file of its own while the library sets up the
// connection (it writes a server's refusal there itself), and what it
// wrote, for the one line that the program writes.
class Captured {
 public:
  Captured() {
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    file_ = memfd_create("x-connection", MFD_CLOEXEC);
    if (saved_ < 0 || file_ < 0 || dup2(file_, STDERR_FILENO) < 0) restore();
  }
  ~Captured() { restore(); }

  // The text written meanwhile, on one line, printable, not too long.
  std::string text() {
    restore();
    std::string t;
    if (file_ < 0) return t;
    char buf[256];
    const ssize_t n = pread(file_, buf, sizeof buf, 0);
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(buf[i]);
      if (std::isprint(c))
        t += char(c);
      else if (!t.empty() && t.back() != ' ')
        t += ' ';
    }
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  }

  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

 private:
  void restore() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
  }
  int saved_ = -1, file_ = -1;
};

}  // namespace

xcb_connection_t* connect(const char* display, int& screen, std::string& why) {
  const std::string name = display && *display ? display : "(unset)";
  // The authority file is read to its end: a device (/dev/zero) has none.
  if (const char* file = XauFileName()) {
    struct stat st;
    if (stat(file, &st) == 0 && !S_ISREG(st.st_mode)) {
      why = std::string("cannot use the X authority file ") + file +
            ": not a regular file";
      return nullptr;
    }
  }
  xcb_connection_t* c;
  std::string said;
  {
    Captured err;
    Deadline deadline;
    c = xcb_connect(display, &screen);
    said = err.text();
  }
  // A timer that fired even as the set-up ended may have shut it down.
  const int error = xcb_connection_has_error(c);
  if (!error && !timed_out) return c;
  xcb_disconnect(c);
  why = "cannot open the display " + name;
  if (timed_out)
    why += ": it did not answer within " + std::to_string(kAnswerTime.count()) +
           " s";
  else if (!said.empty())
    why += ": " + said;
  else if (error == XCB_CONN_CLOSED_PARSE_ERR)
    why += ": not a display name";
  else if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
    why += ": no such screen";
  return nullptr;
}

}  // namespace monitor::window::x11
