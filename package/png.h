// SPDX-License-Identifier: MIT
// PNG files of 8-bit RGB or RGBA pixels, as the icons and the screenshot
// are written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

// The file of `width` x `height` pixels of `channels` bytes each (3 for
// RGB, 4 for RGBA), row after row from the top.
std::string png(const std::vector<std::uint8_t>& pixels, int width, int height,
                int channels);

}  // namespace art
