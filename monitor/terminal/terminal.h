// SPDX-License-Identifier: MIT
// The monitor as the terminal itself: the alternate screen, raw input, and
// the picture drawn with half blocks, two pixels a cell, or sent as an image
// where the terminal shows images.
#pragma once

#include "seam/monitor.h"

namespace monitor {

// On the terminal that standard input and output are. Fails, saying why,
// where they are not one, or where TERM says it cannot show a picture.
std::unique_ptr<Monitor> open_terminal(std::string& why);

// On the terminal open as `in` and `out`, for tests that run one in a
// pseudo-terminal of their own.
std::unique_ptr<Monitor> open_terminal(int in, int out, std::string& why);

}  // namespace monitor
