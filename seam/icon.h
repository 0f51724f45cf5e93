// SPDX-License-Identifier: MIT
// The program's icon, for a window to show in a taskbar or a switcher: the
// desktop's own icon, drawn by the build from the program's picture.
//
// On Windows it is the icon resource of attractor.exe, PROGRAM_ICON; on X
// and Wayland a window gives the pixels itself (_NET_WM_ICON), or names
// the icon through program::kAppId (seam/program.h).
#pragma once

#define PROGRAM_ICON 1

#ifndef RC_INVOKED
#include <cstdint>
#include <span>

namespace program {

struct Icon {
  int size;  // width and height in pixels
  // size x size pixels, row after row from the top, each 0xAARRGGBB with
  // its colour not premultiplied by its alpha (as _NET_WM_ICON has them).
  const std::uint32_t* argb;
};

// The icon at the sizes from 16 to 64 pixels that the build draws, smallest
// first. From the library program_icon, which the build makes.
std::span<const Icon> icons();

}  // namespace program
#endif
