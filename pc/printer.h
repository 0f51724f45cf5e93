// SPDX-License-Identifier: MIT
// The printer, as today's printer is: a PNG file in the user's pictures
// folder (on the web page, a download).
//
// It prints the picture at the shape the monitor gave it: each of the
// 320 x 200 pixels a block of 5 x 6, 1600 x 1200 in all, 4:3 as the screen
// was, in indexed colour with the palette the picture was shown in, so that
// the file holds the frame exactly and stays small. Each print is a new
// file named for the moment it was made; none is ever overwritten, and one
// that cannot be written whole leaves nothing behind.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "seam/monitor.h"

namespace pc::printer {

inline constexpr int kBlockWidth = 5, kBlockHeight = 6;
inline constexpr int kPageWidth = monitor::kWidth * kBlockWidth;
inline constexpr int kPageHeight = monitor::kHeight * kBlockHeight;

// Red, green and blue on the 0-255 scale, as the monitors widen the DAC's
// 6-bit levels.
using Colours = std::array<std::array<std::uint8_t, 3>, 256>;
Colours widened(const monitor::Palette& palette);

struct Page {
  std::vector<std::uint8_t> index;  // row after row
  Colours palette;
};

Page page(const monitor::Frame& frame);

// The page as the bytes of a PNG file, with the program's name and version
// as its Software text; empty, with `why` set, where it cannot be made.
// (Not in the browser, which encodes the page itself.)
std::vector<std::uint8_t> png(const Page& page, std::string& why);

// The file's name without its extension for a print made at `when`:
// the program's name and the local date and time, attractor-YYYY-MM-DD-HHMMSS.
std::string name_for(std::time_t when);

// Prints the frame, and says in one line on standard error where the file
// went, or why there is none; the program runs on either way. In the
// browser the file is a download.
void print(const monitor::Frame& frame);

}  // namespace pc::printer
