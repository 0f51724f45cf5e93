// SPDX-License-Identifier: MIT
// One step of the map
//
//   x' = sin(A y) + C sin(A x),   y' = sin(B x) + D sin(B y)
//
// with the arithmetic of the coprocessor: single-precision state, double
// coefficients, each sine's argument formed in extended precision and
// rounded to double, the sines' combination held in extended precision and
// rounded to single when stored.
//
// Every form below computes exactly that; they differ only in speed. The
// reference is the plain form, libm's sine and x87 `long double` (software
// where there is no x87). The fast
// forms compute the four sines together with a vector kernel of their own,
// within 1 ulp of a correctly rounded sine.
#pragma once

#include <cmath>
#include <cstdint>

#include "pc/fpu.h"

namespace orbit {

inline constexpr double kA = 2.879879, kC = 0.765145;
inline constexpr double kB = -0.966918, kD = 0.744728;

struct Point {
  float x, y;
};

// The point after p. A Point goes in and out in one register.
using Map = Point (*)(Point p);

Point map_reference(Point p);
// The same on the software extended format.
Point map_soft(Point p);
// Any x86-64, and a 32-bit x86 with SSE2: SSE2 sines, x87 for the rest.
Point map_sse2(Point p);
// AVX2 and FMA: everything in vector registers, x87 only in the rare cases
// where a rounding lands too close to call without it.
Point map_avx2(Point p);
// The same in double arithmetic with the software extended format for the
// close cases, for machines without an x87: products split in two where
// there is no FMA (WebAssembly), fused where there is (map_double_fma).
Point map_double(Point p);
Point map_double_fma(Point p);

bool cpu_has_avx2();
bool cpu_has_sse2();
bool cpu_has_fma();

// scale * v + offset formed in extended precision and truncated toward
// zero, for the screen mapping. Where |v| >= 2^-23 with a scale of 70 and an
// offset up to 256, the product and the sum are exact in double too, so the
// x87, and its slow switch of rounding mode for the truncation, is needed
// only for tiny v.
inline std::int16_t scaled(float v, float scale, float offset) {
  if (std::fabs(v) >= 0x1p-23f) [[likely]]
    return std::int16_t(double(scale) * double(v) + double(offset));
  return std::int16_t(pc::extended(scale) * v + pc::extended(offset));
}

// The fastest form this processor runs, chosen once at start-up.
extern const Map map;

// The vector sine on its own: out[i] = sin(in[i]) for |in[i]| < 5.1.
using Sin4 = void (*)(const double* in, double* out);
void sin4_sse2(const double* in, double* out);
void sin4_avx2(const double* in, double* out);

// The two roundings of a double form on their own, for tests: the sine
// argument double(ext(coefficient) * point), and float(ext(s1) + ext(c) *
// ext(s2)).
// And the exact errors they decide by: of coefficient * point and of
// c * s (|s| <= 1), each rounded to double.
struct Roundings {
  double (*argument)(float point, double coefficient);
  float (*combination)(double s1, double c, double s2);
  double (*argument_error)(float point, double coefficient);
  double (*product_error)(double c, double s);
};
extern const Roundings avx2_roundings, double_roundings, double_fma_roundings;

}  // namespace orbit
