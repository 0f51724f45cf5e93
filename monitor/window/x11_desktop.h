// SPDX-License-Identifier: MIT
// What the window needs to know of an X desktop and to do in it: the atoms
// it speaks with, whether a window manager runs, and, where none does, the
// keyboard focus taken and given back, also when a signal ends the program.
#pragma once

#include <xcb/xcb.h>

#include <memory>

#include "host/fatal_signals.h"

namespace monitor::window::x11 {

struct Atoms {
  xcb_atom_t wm_protocols, wm_delete_window, net_wm_state,
      net_wm_state_fullscreen, net_supporting_wm_check, net_wm_name,
      utf8_string, net_active_window, net_wm_pid, net_wm_bypass_compositor,
      net_wm_icon;
};

// Interns them all in one round trip; false if the server has gone.
bool intern(xcb_connection_t* c, Atoms& atoms);

// An EWMH window manager: the root's _NET_SUPPORTING_WM_CHECK names a
// window that names itself.
bool window_manager_runs(xcb_connection_t* c, xcb_window_t root,
                         const Atoms& atoms);

// The keyboard focus where no window manager looks after it: taken by the
// window and given back where it was, however the program ends.
class Focus {
 public:
  explicit Focus(xcb_connection_t* c);
  ~Focus();  // gives it back
  Focus(const Focus&) = delete;
  Focus& operator=(const Focus&) = delete;

  // Remembers where the focus is now, and from then on until give_back(),
  // every signal whose default action ends the process gives it back
  // first and then ends the process by that signal.
  void note();
  // To `window`, mapped; should the program end without a word (a kill),
  // it falls back to the pointer root rather than to nothing.
  void take(xcb_window_t window);
  // Where note() found it, or to the pointer root if that window has gone;
  // done once this returns.
  void give_back();

 private:
  xcb_connection_t* c_;
  std::unique_ptr<host::FatalSignals> signals_;
};

}  // namespace monitor::window::x11
