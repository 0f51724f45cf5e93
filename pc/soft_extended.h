// SPDX-License-Identifier: MIT
// The x87's 80-bit extended format in software, for machines without an
// x87: a sign, a 64-bit significand with its leading bit explicit, and an
// exponent. Products and sums round to nearest, ties to even, at 64 bits;
// conversions to double and float round the same way, subnormals included;
// conversion to an integer truncates toward zero.
//
// Only what the viewer's arithmetic uses: no division, no infinities or
// NaNs (a double that is one converts to zero), and an exponent range that
// no product or sum of doubles can leave.
#pragma once

#include <cstdint>

namespace pc {

class SoftExtended {
 public:
  constexpr SoftExtended() = default;
  SoftExtended(double d);  // exact, as the x87 loads a double
  SoftExtended(float f) : SoftExtended(double(f)) {}

  friend SoftExtended operator*(SoftExtended a, SoftExtended b);
  friend SoftExtended operator+(SoftExtended a, SoftExtended b);
  friend SoftExtended operator-(SoftExtended a) {
    a.negative_ = !a.negative_;
    return a;
  }

  explicit operator double() const;
  explicit operator float() const;
  explicit operator long long() const;  // toward zero
  explicit operator int() const { return int(static_cast<long long>(*this)); }
  explicit operator std::int16_t() const {
    return std::int16_t(static_cast<long long>(*this));
  }

  // The value is (-1)^negative * significand * 2^exponent; zero has a
  // significand of 0, any other value one with bit 63 set.
  bool negative() const { return negative_; }
  int exponent() const { return exponent_; }
  std::uint64_t significand() const { return significand_; }

 private:
  bool negative_ = false;
  int exponent_ = 0;
  std::uint64_t significand_ = 0;

  friend struct Rounding;
};

}  // namespace pc
