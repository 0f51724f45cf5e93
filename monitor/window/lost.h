// SPDX-License-Identifier: MIT
// The display gone: the X server or the Wayland compositor the window was
// on has closed the connection.
#pragma once

namespace monitor::window {

// Ends the process with status 1 and one line on standard error, at once:
// nothing of the window is left to tidy. Async-signal-safe.
[[noreturn]] void lost_display();

}  // namespace monitor::window
