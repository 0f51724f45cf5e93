// SPDX-License-Identifier: MIT
// An image in the kitty graphics protocol: 24-bit RGB, deflated, in base64
// chunks of 4096 bytes; it replaces the image shown before, and the cursor
// stays where it was.
#pragma once

#include <string>

#include "monitor/terminal/image.h"

namespace monitor::terminal {

void append_kitty(std::string& out, const Image& img);

}  // namespace monitor::terminal
