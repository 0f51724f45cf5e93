// SPDX-License-Identifier: MIT
// The window on an X server (DISPLAY).
#pragma once

#include "seam/monitor.h"

namespace monitor::window {

std::unique_ptr<Monitor> open_x11(const char* display, std::string& why);

}  // namespace monitor::window
