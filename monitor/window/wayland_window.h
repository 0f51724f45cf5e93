// SPDX-License-Identifier: MIT
// The window on a Wayland compositor (WAYLAND_DISPLAY).
#pragma once

#include "seam/monitor.h"

namespace monitor::window {

std::unique_ptr<Monitor> open_wayland(std::string& why);

}  // namespace monitor::window
