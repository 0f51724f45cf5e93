// SPDX-License-Identifier: MIT
// An image in the kitty graphics protocol, made as it goes out: 24-bit RGB,
// deflated, in base64 chunks of 4096 bytes. It replaces the image shown
// before, lies `offset_x` x `offset_y` pixels into the cursor's cell, and
// the cursor stays where it was.
#pragma once

#include <memory>
#include <string>

#include "monitor/terminal/image.h"
#include "monitor/terminal/output.h"

namespace monitor::terminal {

std::unique_ptr<Source> kitty(Image img, int offset_x = 0, int offset_y = 0);

// Deletes the image, and frees it.
inline constexpr char kKittyDelete[] = "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";

}  // namespace monitor::terminal
