// SPDX-License-Identifier: MIT
// An image as sixels (DEC's six-pixel-high bands): one colour register for
// each palette entry that the image uses, numbered from 0.
#pragma once

#include <string>

#include "monitor/terminal/image.h"

namespace monitor::terminal {

void append_sixel(std::string& out, const Image& img);

}  // namespace monitor::terminal
