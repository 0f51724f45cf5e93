// SPDX-License-Identifier: MIT
// The VGA BIOS default palette for 256-colour mode, 6-bit components.
#include <array>
#include <cstddef>

#include "pc/vga_dac.h"

namespace pc::vga::dac {
namespace {

using monitor::Rgb;

// 0-15: the sixteen CGA colours.
constexpr std::array<Rgb, 16> kCga{{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

// 16-31: a grey ramp.
constexpr std::array<std::uint8_t, 16> kGrey{0,  5,  8,  11, 14, 17, 20, 24,
                                             28, 32, 36, 40, 45, 50, 56, 63};

// 32-247: nine colour wheels of 24 hues each, from blue through magenta, red,
// yellow and green back to blue. Each wheel steps between five levels; the
// wheels go high, medium and low intensity, each at high, medium and low
// saturation.
constexpr std::array<std::array<std::uint8_t, 5>, 9> kWheelLevels{{
    {0, 16, 31, 47, 63},
    {31, 39, 47, 55, 63},
    {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},
    {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},
    {8, 10, 12, 14, 16},
    {11, 12, 13, 15, 16},
}};

// Which level each of red, green and blue takes at each hue of a wheel.
constexpr std::array<std::array<std::uint8_t, 3>, 24> kWheel{{
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
    {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
    {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
    {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
}};

// 248-255 stay black.
constexpr monitor::Palette build() {
  monitor::Palette p{};
  std::size_t n = 0;
  for (const Rgb& c : kCga) p[n++] = c;
  for (std::uint8_t g : kGrey) p[n++] = {g, g, g};
  for (const auto& level : kWheelLevels)
    for (const auto& hue : kWheel)
      p[n++] = {level[hue[0]], level[hue[1]], level[hue[2]]};
  return p;
}

}  // namespace

const monitor::Palette kDefaultPalette = build();

}  // namespace pc::vga::dac
