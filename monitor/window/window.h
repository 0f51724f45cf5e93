// SPDX-License-Identifier: MIT
// The monitor as a full-screen window on a graphical desktop.
#pragma once

#include "seam/monitor.h"

namespace monitor {

std::unique_ptr<Monitor> open_window(std::string& why);

}  // namespace monitor
