// SPDX-License-Identifier: MIT
// The picture as the window shows it full screen: placed by the window's
// own rule and centred on black.
#pragma once

#include <cstdint>
#include <vector>

#include "seam/monitor.h"

namespace art {

// The screen, `width` x `height`, as 8-bit RGB row after row; empty where
// the picture's pixels there are not whole blocks of the screen's, which
// would need the window's blending.
std::vector<std::uint8_t> screenshot(const monitor::Frame& f, int width,
                                     int height);

}  // namespace art
