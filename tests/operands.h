// SPDX-License-Identifier: MIT
// Operands for testing the software extended format against the x87: a
// stream of doubles of every kind, and the cases that matter most.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "tests/rounded.h"

namespace test {

// Doubles of every kind the arithmetic meets: ordinary, near 1, huge and
// tiny, subnormal, zeros, and integers give or take an ulp.
class Operands {
 public:
  explicit Operands(unsigned stream) : rng_(stream) {}

  double next() { return rounded(any()); }

 private:
  double any() {
    switch (rng_() % 8) {
      case 0:
        return std::ldexp(unit(), int(rng_() % 60) - 30);
      case 1:
        return 1.0 + unit() * 0x1p-30;
      case 2:
        return std::ldexp(unit(), int(rng_() % 2000) - 1000);
      case 3:
        return std::bit_cast<double>(rng_() & 0x800FFFFFFFFFFFFF);
      case 4:
        return rng_() % 2 ? 0.0 : -0.0;
      case 5: {
        double i = double(int(rng_() % 400) - 200);
        return std::nextafter(i, rng_() % 2 ? 1e9 : -1e9);
      }
      case 6:
        return double(float(unit() * 4));  // a float's worth
      default:
        return std::bit_cast<double>(rng_() & 0xBFFFFFFFFFFFFFFF);
    }
  }

  double unit() {
    double u = std::uniform_real_distribution<double>(1.0, 2.0)(rng_);
    return rng_() % 2 ? u : -u;
  }
  std::mt19937_64 rng_;
};

struct EdgeCase {
  const char* what;
  double a, b, c;  // a * b + c
};

inline constexpr EdgeCase kEdgeCases[] = {
    // Ties at the 64th bit go to even, both ways.
    {"tie down", 1.0, 1.0, 0x1p-64},
    {"tie up", 1.0 + 0x1p-52, 1.0, 0x1p-64},
    {"just past a tie", 1.0, 1.0, 0x1p-64 + 0x1p-116},
    {"product tie", 1.0 + 0x1p-32, 1.0 + 0x1p-32, 0.0},
    // A tie that a bit far below breaks, adding and subtracting: the
    // product is 2^-64 (1 + 2^-63), as 77158673929 * 119537721 is
    // 2^63 + 1.
    {"tie broken far below", 77158673929 * 0x1p-64, 119537721 * 0x1p-63, 1.0},
    {"tie broken far below, subtracting", 77158673929 * 0x1p-65,
     119537721 * 0x1p-63, -1.0},
    // Just below an integer, as the screen mapping truncates it.
    {"below 100", 70.0, -0x1p-40, 100.0},
    {"below 0", 70.0, -0x1p-80, 0.0},
    {"below -5", -1.0, 5.0, -0x1p-70},
    // Tiny values, into double and float subnormals.
    {"double subnormal", 0x1p-1070, 0.75, 0.0},
    {"double subnormal tie", 0x1p-1074, 0.5, 0.0},
    {"float subnormal", 0x1p-140, 1.0 + 0x1p-20, 0.0},
    {"float subnormal tie", 0x1p-149, 1.5, 0.0},
    // Cancellation to nothing and to almost nothing.
    {"x - x", 3.0, 1.0, -3.0},
    {"-0 + -0", -0.0, 1.0, -0.0},
    {"near cancel", 1.0 + 0x1p-52, 1.0 - 0x1p-53, -1.0},
};

}  // namespace test
