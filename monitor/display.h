// SPDX-License-Identifier: MIT
// The monitor for a real run, chosen by what this machine has: a window
// where there is a graphical display, else the terminal (in the browser, the
// page's canvas).
#pragma once

#include "seam/monitor.h"

namespace monitor {

std::unique_ptr<Monitor> open_display(std::string& why);

}  // namespace monitor
