// SPDX-License-Identifier: MIT
// What the window needs from an X desktop beyond SDL: whether a window
// manager runs, the keyboard focus to give back where none does, and
// whether the server has gone, all on a connection of its own.
#pragma once

#include <X11/Xlib.h>

#include <memory>

#include "monitor/fatal_signals.h"

namespace monitor::x11 {

class Desktop {
 public:
  // Connects to the display SDL will use; false if that cannot be done.
  bool open();
  ~Desktop();

  // An EWMH window manager: the root's _NET_SUPPORTING_WM_CHECK names a
  // window that names itself.
  bool window_manager_runs() const;

  // Remembers where the keyboard focus is, before a window takes it.
  void note_focus();
  // Once `window` has the focus: if the program ends without a word (a
  // kill), the focus falls back to the pointer, not to nothing.
  void soften_focus(Window window);
  // Puts the focus back where note_focus found it, or on the pointer root
  // if that window has gone. Does nothing unless note_focus ran.
  void give_back_focus();

  // Until restore_signals() or the destructor, every signal whose default
  // action ends the process gives the focus back first and then ends it by
  // that signal; a crash while the server has gone (inside a GL driver,
  // typically) is reported as the lost display it is.
  void handle_signals();
  void restore_signals();

  // The server has closed the connection.
  bool gone() const;

 private:
  Display* display_ = nullptr;
  std::unique_ptr<FatalSignals> signals_;
};

}  // namespace monitor::x11

namespace monitor {

// Ends the process with status 1 and one line on stderr: the display the
// window was on, X or Wayland, has gone. Async-signal-safe.
[[noreturn]] void lost_display();

}  // namespace monitor
