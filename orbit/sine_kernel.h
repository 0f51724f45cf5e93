// SPDX-License-Identifier: MIT
// The sines of the map's arguments, lane by lane in vectors of two or four
// doubles, included once per instruction set: fused multiply-adds where the
// target has them (FMA on x86, always on aarch64), a product and a sum
// where it has not.
//
// For |c p| < 5.1, the range of the map's arguments, one reduction by pi
// leaves r = c p - k pi with k in -2..2 and |r| at most pi/2 (and a hair:
// k is rounded from p c/pi, not from the product itself). Then
// sin(c p) = (-1)^k (r + r z P(z)), z = r^2, with P of degree 7: an odd
// polynomial of degree 17, within 2.5e-19 of the sine on [-pi/2, pi/2], in
// Estrin's order so that the chain from r is five operations long.
//
// What the map needs of these sines is a small absolute error, not the
// last bit: the step decides each coordinate's rounding with room for far
// more (orbit/step.h). Without a second piece of pi and without carrying
// the rounding errors along, each is within kSineError of the sine of the
// exact product c p (observed: within half of it); the tests check that.
#pragma once

#include <cstdint>

#if defined(__FMA__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace orbit::kernel {

// The largest difference from the sine of c p, weight included.
inline constexpr double kSineError = 0x1p-50;

// Each file that includes this compiles it for its own instruction set, so
// nothing here may be shared between files.
namespace {

typedef double v2d __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));

// d in every lane of V.
template <class V>
inline constexpr V lanes(double d) {
  V v{};
  for (unsigned i = 0; i < sizeof v / sizeof d; ++i) v[i] = d;
  return v;
}
inline constexpr auto both = lanes<v2d>;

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
#if defined(__AVX__)
inline v4d madd(v4d a, v4d b, v4d c) {
  return (v4d)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
}
#endif
#else
inline constexpr bool kFused = false;
template <class V>
inline V madd(V a, V b, V c) {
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
inline constexpr double kP0 = -0x1.5555555555555p-3, kP1 = 0x1.11111111110c2p-7,
                        kP2 = -0x1.a01a01a014683p-13,
                        kP3 = 0x1.71de3a526f445p-19,
                        kP4 = -0x1.ae6454be43d0cp-26,
                        kP5 = 0x1.6123c7af4da85p-33,
                        kP6 = -0x1.ae4232a0ed1a6p-41,
                        kP7 = 0x1.8811085f1baf8p-49;

// w sin(c p), lane by lane, for |c p| < 5.1 and |w| <= 1. With kWeighted
// false, w is 1 and not multiplied.
template <bool kWeighted, class V>
inline V sine(V point, V coefficient, V w) {
  using L = decltype(point < point);
  auto all = lanes<V>;
  // k from the point, beside the product: the nearest whole number to
  // p c/pi, in the low bits of 1.5 * 2^52 + k.
  V shifted = madd(point, coefficient * all(kOneOverPi), all(kShifter));
  V k = shifted - all(kShifter);
  // The product rounded once; then c p - k pi with k pi to the nearest
  // double, which is exact: both are multiples of 2^-52 once |c p| > 1,
  // and the difference is below 2.
  V r = madd(k, all(-kPi), point * coefficient);
  // (-1)^k, as the sign bit of the odd k's.
  L odd = (L)shifted << 63;
  V z = r * r, z2 = z * z, z4 = z2 * z2;
  V p = madd(
      z4, madd(z2, madd(z, all(kP7), all(kP6)), madd(z, all(kP5), all(kP4))),
      madd(z2, madd(z, all(kP3), all(kP2)), madd(z, all(kP1), all(kP0))));
  V wr = kWeighted ? w * r : r;
  return madd((V)((L)(wr * z) ^ odd), p, (V)((L)wr ^ odd));
}

}  // namespace
}  // namespace orbit::kernel
