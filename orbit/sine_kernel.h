// SPDX-License-Identifier: MIT
// The sines of the map's arguments, lane by lane in vectors of two
// doubles, included once per instruction set: fused multiply-adds where the
// target has them (FMA on x86, always on aarch64), a product and a sum
// where it has not.
//
// For |c p| < 5.1, the range of the map's arguments, one reduction by pi
// leaves r = c p - k pi with k in -2..2 and |r| at most pi/2 (and a hair:
// k is rounded from p c/pi, not from the product itself). Then
// sin(c p) = (-1)^k (r + r z P(z)), z = r^2, with P of degree 6: an odd
// polynomial of degree 15, within 1.2e-16 of the sine on [-pi/2, pi/2], in
// Estrin's order so that the chain from r is five operations long (as with
// degree 17, which gains nothing that the map needs).
//
// What the map needs of these sines is a small absolute error, not the
// last bit: the step decides each coordinate's rounding with room for far
// more (orbit/step.h). Without a second piece of pi and without carrying
// the rounding errors along, each is within kSineError of the sine of the
// exact product c p (5.4e-16 at most, as measured); the tests check that.
#pragma once

#include <cstdint>

#if defined(__FMA__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

// Vectors of doubles: SSE2 on an x86 (a 32-bit x86 file built without it
// has the x87 form of the map alone), the vector unit of any other target.
#if defined(__SSE2__) || !(defined(__x86_64__) || defined(__i386__))
#define ORBIT_VECTORS 1
#else
#define ORBIT_VECTORS 0
#endif

namespace orbit::kernel {

// The largest difference from the sine of c p, weight included.
inline constexpr double kSineError = 0x1p-50;

#if ORBIT_VECTORS
// Each file that includes this compiles it for its own instruction set, so
// nothing here may be shared between files.
namespace {

typedef double v2d __attribute__((vector_size(16)));
typedef std::int64_t v2l __attribute__((vector_size(16)));

inline constexpr v2d both(double d) {
  return v2d{d, d};
}

#if defined(__FMA__) || defined(__aarch64__)
inline constexpr bool kFused = true;
// a * b + c with one rounding, lane by lane.
inline v2d madd(v2d a, v2d b, v2d c) {
#if defined(__FMA__)
  return (v2d)_mm_fmadd_pd((__m128d)a, (__m128d)b, (__m128d)c);
#else
  return (v2d)vfmaq_f64((float64x2_t)c, (float64x2_t)a, (float64x2_t)b);
#endif
}
#else
inline constexpr bool kFused = false;
inline v2d madd(v2d a, v2d b, v2d c) {
  return a * b + c;
}
#endif

// pi to the nearest double, and 1/pi.
inline constexpr double kPi = __builtin_bit_cast(double, 0x400921FB54442D18ull);
inline constexpr double kOneOverPi =
    __builtin_bit_cast(double, 0x3FD45F306DC9C883ull);
// Adding 1.5 * 2^52 rounds to a whole number and leaves it in the low bits
// of the sum; taking it away again leaves the whole number.
inline constexpr double kShifter = 0x1.8p52;

// P(z), fitted to (sin r - r) / r^3 for the least absolute error of the
// sine, each coefficient rounded before the next was fitted.
inline constexpr double kP0 = -0x1.5555555555412p-3, kP1 = 0x1.1111111106d2ap-7,
                        kP2 = -0x1.a01a01987bd9dp-13,
                        kP3 = 0x1.71de37860f154p-19,
                        kP4 = -0x1.ae63326e27779p-26,
                        kP5 = 0x1.60e1e5112a1c1p-33,
                        kP6 = -0x1.9e8d5817322eep-41;

// The constants of the reduction and the polynomial, each in both lanes of
// its row.
enum Row { kRowShifter, kRowMinusPi, kRowP0 };
alignas(16) inline constexpr double kRows[][2] = {
    {kShifter, kShifter}, {-kPi, -kPi}, {kP0, kP0}, {kP1, kP1}, {kP2, kP2},
    {kP3, kP3},           {kP4, kP4},   {kP5, kP5}, {kP6, kP6}};

// w sin(c p), lane by lane, for |c p| < 5.1 and |w| <= 1. With kWeighted
// false, w is 1 and not multiplied.
template <bool kWeighted>
inline v2d sine(v2d point, v2d coefficient, v2d w) {
  const double(*rows)[2] = kRows;
#if defined(__AVX__)
  // Read from memory as operands of the multiply-adds themselves: g++
  // would otherwise load each constant into a register first, an
  // instruction apiece, which the viewer's loop, with its own work beside
  // the step, cannot spare. Hidden, so that g++ cannot see the values;
  // anew for each sine, as a read that both share is one that g++ keeps in
  // a register for the second.
  asm volatile("" : "+r"(rows));
#endif
  auto row = [rows](int i) {
    v2d v;
    __builtin_memcpy(&v, rows[i], sizeof v);
    return v;
  };
  auto p = [&row](int i) { return row(kRowP0 + i); };
  // k from the point, beside the product: the nearest whole number to
  // p c/pi, in the low bits of 1.5 * 2^52 + k.
  v2d shifted = madd(point, coefficient * kOneOverPi, row(kRowShifter));
  v2d k = shifted - row(kRowShifter);
  // The product rounded once; then c p - k pi with k pi to the nearest
  // double, which is exact: both are multiples of 2^-52 once |c p| > 1,
  // and the difference is below 2.
  v2d r = madd(k, row(kRowMinusPi), point * coefficient);
  // (-1)^k, as the sign bit of the odd k's.
  v2l odd = (v2l)shifted << 63;
  v2d z = r * r, z2 = z * z, z4 = z2 * z2;
  v2d poly = madd(z4, madd(z2, p(6), madd(z, p(5), p(4))),
                  madd(z2, madd(z, p(3), p(2)), madd(z, p(1), p(0))));
  v2d wr = kWeighted ? w * r : r;
  return madd((v2d)((v2l)(wr * z) ^ odd), poly, (v2d)((v2l)wr ^ odd));
}

}  // namespace
#endif
}  // namespace orbit::kernel
