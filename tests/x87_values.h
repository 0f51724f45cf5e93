// SPDX-License-Identifier: MIT
// Results of the x87 recorded as bits, so that machines without one can
// check the software extended format against them.
#pragma once

#include <cstdint>

#include "pc/soft_extended.h"

namespace test {

// An 80-bit extended value as the x87 stores it.
struct X87Value {
  std::uint16_t sign_exponent;  // the sign, then the biased exponent
  std::uint64_t significand;    // with its leading bit explicit
  bool operator==(const X87Value&) const = default;
};

inline X87Value x87_value(const pc::SoftExtended& s) {
  std::uint64_t m = s.significand();
  // Biased by 16383, for a significand read as 1.63 bits; denormals and
  // zero, with no leading bit, have exponent 0.
  int biased = m >> 63 ? s.exponent() + 63 + 16383 : 0;
  return {std::uint16_t((s.negative() ? 0x8000 : 0) | biased), m};
}

// For each operand triple: a b, a + b, a b + c and (a b)^2, then a b + c
// converted to double, float and (where below 1e15) an integer.
struct X87Arithmetic {
  std::uint64_t a, b, c;  // the doubles' bits
  X87Value product, sum, product_sum, product_squared;
  std::uint64_t product_sum_double;
  std::uint32_t product_sum_float;
  long long product_sum_integer;
};

// One step of the map from (x, y), as floats' bits.
struct X87Step {
  std::uint32_t x, y, next_x, next_y;
};

}  // namespace test
