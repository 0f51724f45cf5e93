// SPDX-License-Identifier: MIT
#include "monitor/window/x11_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace monitor::window::x11 {
namespace {

// For the signal handlers, which may run on any thread: set before `armed`.
struct Saved {
  int fd = -1;  // the connection's socket
  std::uint32_t focus = XCB_INPUT_FOCUS_POINTER_ROOT;
  std::uint8_t revert = XCB_INPUT_FOCUS_POINTER_ROOT;
};
Saved saved;
std::atomic<bool> armed{false};  // the focus is to be given back
static_assert(std::atomic<bool>::is_always_lock_free);

// SetInputFocus written straight onto the socket, as the process ends:
// the library is not async-signal-safe, send(2) is. Native byte order, as
// the library announced at set-up.
void give_back_raw() noexcept {
  if (!armed.exchange(false)) return;
  // The other thread may still be writing: from now on it writes into
  // nothing (and reads an end, a lost display that the signal ends), so
  // that no focus of its own follows this one onto the connection.
  const int fd = dup(saved.fd);
  if (fd < 0) return;
  const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nowhere >= 0) {
    dup2(nowhere, saved.fd);
    close(nowhere);
  }
  struct {
    std::uint8_t opcode = XCB_SET_INPUT_FOCUS, revert;
    std::uint16_t length = 3;  // in 4-byte units
    std::uint32_t focus, time = XCB_CURRENT_TIME;
  } request;
  static_assert(sizeof request == 12);
  request.revert = saved.revert;
  request.focus = saved.focus;
  if (send(fd, &request, sizeof request, MSG_NOSIGNAL) != sizeof request)
    return;
  // A server drops what a client sent last if it finds the client gone
  // before it has read it: so, no more to send, and then until the server
  // has read to the end and closed its side, or a quarter of a second.
  shutdown(fd, SHUT_WR);
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 50) < 0 && errno != EINTR) return;
    if (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) return;
    char discard[512];
    if ((p.revents & POLLIN) &&
        recv(fd, discard, sizeof discard, MSG_DONTWAIT) == 0)
      return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 +
            (now.tv_nsec - start.tv_nsec) / 1'000'000 >
        250)
      return;
  }
}

}  // namespace

bool intern(xcb_connection_t* c, Atoms& atoms) {
  struct Name {
    xcb_atom_t Atoms::*atom;
    const char* name;
  };
  static const Name names[] = {
      {&Atoms::wm_protocols, "WM_PROTOCOLS"},
      {&Atoms::wm_delete_window, "WM_DELETE_WINDOW"},
      {&Atoms::net_wm_state, "_NET_WM_STATE"},
      {&Atoms::net_wm_state_fullscreen, "_NET_WM_STATE_FULLSCREEN"},
      {&Atoms::net_supporting_wm_check, "_NET_SUPPORTING_WM_CHECK"},
      {&Atoms::net_wm_name, "_NET_WM_NAME"},
      {&Atoms::utf8_string, "UTF8_STRING"},
      {&Atoms::net_active_window, "_NET_ACTIVE_WINDOW"},
      {&Atoms::net_wm_pid, "_NET_WM_PID"},
      {&Atoms::net_wm_bypass_compositor, "_NET_WM_BYPASS_COMPOSITOR"},
      {&Atoms::net_wm_icon, "_NET_WM_ICON"},
  };
  constexpr std::size_t n = std::size(names);
  xcb_intern_atom_cookie_t cookies[n];
  for (std::size_t i = 0; i < n; ++i)
    cookies[i] = xcb_intern_atom(
        c, 0, std::uint16_t(std::strlen(names[i].name)), names[i].name);
  bool all = true;
  for (std::size_t i = 0; i < n; ++i) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, cookies[i], nullptr);
    all = all && r;
    atoms.*names[i].atom = r ? r->atom : XCB_NONE;
    std::free(r);
  }
  return all;
}

bool window_manager_runs(xcb_connection_t* c, xcb_window_t root,
                         const Atoms& atoms) {
  auto named = [&](xcb_window_t w) -> xcb_window_t {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, w, atoms.net_supporting_wm_check,
                         XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    xcb_window_t found = XCB_NONE;
    if (r && r->type == XCB_ATOM_WINDOW && r->format == 32 &&
        xcb_get_property_value_length(r) == 4)
      found = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
    std::free(r);
    return found;
  };
  const xcb_window_t wm = named(root);
  return wm != XCB_NONE && named(wm) == wm;
}

Focus::Focus(xcb_connection_t* c) : c_(c) {}

Focus::~Focus() {
  give_back();
}

void Focus::note() {
  xcb_get_input_focus_reply_t* r =
      xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
  saved.fd = xcb_get_file_descriptor(c_);
  saved.focus = r ? r->focus : std::uint32_t(XCB_INPUT_FOCUS_POINTER_ROOT);
  saved.revert = r ? r->revert_to : std::uint8_t(XCB_INPUT_FOCUS_POINTER_ROOT);
  std::free(r);
  armed = true;
  if (!signals_) signals_ = std::make_unique<host::FatalSignals>(give_back_raw);
}

void Focus::take(xcb_window_t window) {
  // Not once it is being given back, by a signal on another thread.
  if (!armed) return;
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window,
                      XCB_CURRENT_TIME);
}

void Focus::give_back() {
  signals_.reset();
  if (!armed.exchange(false)) return;
  xcb_window_t focus = saved.focus;
  std::uint8_t revert = saved.revert;
  if (focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT) {
    // Only to a window still there: one that has gone, or is unmapped,
    // would leave the focus nowhere.
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        c_, xcb_get_window_attributes(c_, focus), nullptr);
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) {
      focus = XCB_INPUT_FOCUS_POINTER_ROOT;
      revert = XCB_INPUT_FOCUS_POINTER_ROOT;
    }
    std::free(a);
  }
  xcb_set_input_focus(c_, revert, focus, XCB_CURRENT_TIME);
  // Done before the connection closes: a server may drop the last requests
  // of a client that has gone.
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

}  // namespace monitor::window::x11
