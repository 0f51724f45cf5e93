// SPDX-License-Identifier: MIT
// Mode 13h graphics: 320 x 200 pixels, one byte of palette index each.
//
// initg first; putpix and setpal only while mode 13h is set; doneg last.
// Only the low byte of a colour, index or component counts.
#pragma once

#include <cstdint>

#include "pc/dos.h"

namespace gr {

// The mode 13h frame: row after row, at the start of segment A000h.
inline constexpr far_ptr kFrame = MK_FP(0xA000, 0);

}  // namespace gr

// Video mode 13h: the screen turns black, the palette is the default one.
void initg();

// Video mode 03h: 80 x 25 colour text, cleared.
void doneg();

// Column x, row y, from the top-left corner; off-screen pixels are ignored.
// Inline: a program may draw a point at every step of its loop.
inline void putpix(std::int16_t x, std::int16_t y, std::int16_t color) {
  if (x < 0 || x >= 320 || y < 0 || y >= 200) return;
  gr::kFrame[std::uint16_t(y * 320 + x)] = std::uint8_t(color);
}

// Palette entry n gets red r, green g and blue b, 6 bits each.
void setpal(std::int16_t n, std::int16_t r, std::int16_t g, std::int16_t b);
