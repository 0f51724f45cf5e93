// SPDX-License-Identifier: MIT
#include "monitor/x11_desktop.h"

#include <X11/Xatom.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "seam/program.h"

namespace monitor {

void lost_display() {
  static constexpr char kMessage[] = ": lost the connection to the display\n";
  ssize_t ignored =
      write(STDERR_FILENO, program::kName, sizeof program::kName - 1);
  ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(1);
}

namespace x11 {
namespace {

// For the signal handlers, which may run on any thread: set before `armed`.
struct Saved {
  int fd = -1;  // the Desktop's own connection
  std::uint32_t focus = PointerRoot;
  std::uint8_t revert = RevertToPointerRoot;
};
Saved saved;
std::atomic<bool> armed{false};   // the focus is to be given back
std::atomic<int> watched_fd{-1};  // the connection that tells of a gone server
static_assert(std::atomic<bool>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

bool hung_up(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// SetInputFocus written straight onto the Desktop's connection, which is
// idle by then: Xlib is no async-signal-safe, send(2) is. Native byte
// order, as Xlib announced at connection set-up.
void give_back_raw() noexcept {
  if (!armed.exchange(false)) return;
  struct {
    std::uint8_t opcode = 42, revert;
    std::uint16_t length = 3;  // in 4-byte units
    std::uint32_t focus, time = CurrentTime;
  } request;
  static_assert(sizeof request == 12);
  request.revert = saved.revert;
  request.focus = saved.focus;
  ssize_t ignored = send(saved.fd, &request, sizeof request, MSG_NOSIGNAL);
  (void)ignored;
}

// Before a signal ends the process: a crash while the server has gone
// (inside a GL driver, typically) is the lost display it is; otherwise the
// focus goes back, and the signal ends the process as it would have.
void before_fatal_signal() noexcept {
  if (hung_up(watched_fd.load())) lost_display();
  give_back_raw();
}

int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

// Runs `f` with X errors ignored and waited for, so that a window gone in
// the meantime is no fault: Xlib's default handler would end the process.
template <class F>
void quietly(Display* d, F f) {
  auto old = XSetErrorHandler(ignore_errors);
  f();
  XSync(d, False);
  XSetErrorHandler(old);
}

}  // namespace

bool Desktop::open() {
  display_ = XOpenDisplay(nullptr);
  if (display_) watched_fd = XConnectionNumber(display_);
  return display_;
}

Desktop::~Desktop() {
  restore_signals();
  give_back_focus();
  watched_fd = -1;
  if (display_) XCloseDisplay(display_);
}

bool Desktop::window_manager_runs() const {
  Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  auto named = [&](Window w) -> Window {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Window found = None;
    quietly(display_, [&] {
      if (XGetWindowProperty(display_, w, check, 0, 1, False, XA_WINDOW, &type,
                             &format, &n, &after, &data) == Success &&
          type == XA_WINDOW && format == 32 && n == 1)
        found = Window(*reinterpret_cast<unsigned long*>(data));
    });
    if (data) XFree(data);
    return found;
  };
  Window wm = named(XDefaultRootWindow(display_));
  return wm != None && named(wm) == wm;
}

void Desktop::note_focus() {
  Window focus;
  int revert;
  XGetInputFocus(display_, &focus, &revert);
  saved.fd = XConnectionNumber(display_);
  saved.focus = std::uint32_t(focus);
  saved.revert = std::uint8_t(revert);
  armed = true;
}

void Desktop::soften_focus(Window window) {
  quietly(display_, [&] {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  });
}

void Desktop::give_back_focus() {
  if (!armed.exchange(false)) return;
  Window focus = saved.focus;
  int revert = saved.revert;
  if (focus != None && focus != PointerRoot) {
    XWindowAttributes a;
    bool there = false;
    quietly(display_, [&] {
      there = XGetWindowAttributes(display_, focus, &a) &&
              a.map_state == IsViewable;
    });
    if (!there) {
      focus = PointerRoot;
      revert = RevertToPointerRoot;
    }
  }
  quietly(display_,
          [&] { XSetInputFocus(display_, focus, revert, CurrentTime); });
}

void Desktop::restore_signals() {
  signals_.reset();
}

void Desktop::handle_signals() {
  if (!signals_) signals_ = std::make_unique<FatalSignals>(before_fatal_signal);
}

bool Desktop::gone() const {
  return hung_up(XConnectionNumber(display_));
}

}  // namespace x11
}  // namespace monitor
