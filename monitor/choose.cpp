// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "monitor/display.h"
#include "monitor/terminal/terminal.h"
#include "monitor/window/window.h"

namespace monitor {

// A window where there is a graphical display; else the terminal, where the
// program runs in one; else nothing, and the reasons for both.
std::unique_ptr<Monitor> open_display(std::string& why) {
  std::string no_window, no_terminal;
  if (auto m = open_window(no_window)) return m;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    if (auto m = open_terminal(no_terminal)) return m;
  } else {
    no_terminal = "standard input and output are not a terminal";
  }
  why = "nothing to show the picture on: " + no_window + "; " + no_terminal;
  return nullptr;
}

}  // namespace monitor
