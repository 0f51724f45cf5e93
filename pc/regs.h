// SPDX-License-Identifier: MIT
// The 8086's general registers as a software interrupt sees them.
#pragma once

#include <cstdint>

namespace pc {

struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;

  std::uint8_t ah() const { return ax >> 8; }
  std::uint8_t al() const { return ax & 0xFF; }
  void set_ah(std::uint8_t v) { ax = std::uint16_t((v << 8) | al()); }
  void set_al(std::uint8_t v) { ax = std::uint16_t((ax & 0xFF00) | v); }
};

}  // namespace pc
