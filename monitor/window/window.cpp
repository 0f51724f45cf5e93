// SPDX-License-Identifier: MIT
// Which window: on Wayland where WAYLAND_DISPLAY names a compositor, even
// where DISPLAY names an X server too (Xwayland, in a Wayland session:
// there the picture would be scaled by the compositor, not drawn in the
// output's own pixels); on X where only DISPLAY is set. Only a desktop that
// the environment names: the framebuffer of a machine reached over SSH is
// not the user's screen.
#include "monitor/window/window.h"

#include <cstdlib>

#include "monitor/window/wayland_window.h"
#include "monitor/window/x11_window.h"

namespace monitor {

std::unique_ptr<Monitor> open_window(std::string& why) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x11 = std::getenv("DISPLAY");
  if (wayland && *wayland) {
    if (auto m = window::open_wayland(why)) return m;
    if (!x11 || !*x11) return nullptr;
    // The X server of the same session, if the compositor is not there.
    std::string on_x;
    if (auto m = window::open_x11(x11, on_x)) return m;
    why += "; " + on_x;
    return nullptr;
  }
  if (x11 && *x11) return window::open_x11(x11, why);
  why = "no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return nullptr;
}

}  // namespace monitor
