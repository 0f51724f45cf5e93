// SPDX-License-Identifier: MIT
// Mode 13h graphics: 320 x 200 pixels, one byte of palette index each.
//
// initg first; putpix and setpal only while mode 13h is set; doneg last.
// Only the low byte of a colour, index or component counts.
#pragma once

#include <cstdint>

// Video mode 13h: the screen turns black, the palette is the default one.
void initg();

// Video mode 03h: 80 x 25 colour text, cleared.
void doneg();

// Column x, row y, from the top-left corner; off-screen pixels are ignored.
void putpix(std::int16_t x, std::int16_t y, std::int16_t color);

// Palette entry n gets red r, green g and blue b, 6 bits each.
void setpal(std::int16_t n, std::int16_t r, std::int16_t g, std::int16_t b);
