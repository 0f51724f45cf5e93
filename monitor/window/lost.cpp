// SPDX-License-Identifier: MIT
#include "monitor/window/lost.h"

#include <unistd.h>

#include "host/fatal_signals.h"
#include "seam/program.h"

namespace monitor::window {

void lost_display() {
  // The display went because a signal is ending the process (it gave the
  // focus back and closed the connection): the signal ends it.
  while (host::FatalSignals::ending()) pause();
  static constexpr char kMessage[] = ": lost the connection to the display\n";
  ssize_t ignored =
      write(STDERR_FILENO, program::kName, sizeof program::kName - 1);
  ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  _exit(1);
}

}  // namespace monitor::window
