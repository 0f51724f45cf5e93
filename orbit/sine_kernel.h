// SPDX-License-Identifier: MIT
// The vector sine, included once per instruction set. Before including,
// define MADD(a, b, c) as a * b + c: fused where the target has FMA, two
// roundings where it has not. Either way the result is faithful.
//
// Valid for |x| < 5.1, the range of the map's arguments, so the reduction
// needs no large-argument path: x = k pi/2 + r with |k| <= 3 and |r| <=
// pi/4, pi/2 in three 33-bit pieces (152 bits in all) so that even the
// doubles nearest a multiple of pi/2 keep full relative precision in r. Then
// the minimax polynomials for sine and cosine on [-pi/4, pi/4], and the
// quadrant picks one and its sign.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <bit>
#include <cstdint>

namespace orbit::kernel {
// Each file that includes this compiles it for its own instruction set, so
// nothing here may be shared between files.
namespace {

typedef double v4d __attribute__((vector_size(32)));
typedef std::int64_t v4l __attribute__((vector_size(32)));

// __builtin_bit_cast: the web build's C++ library has no std::bit_cast.
constexpr double bits(std::uint64_t b) {
  return __builtin_bit_cast(double, b);
}

inline constexpr double kTwoOverPi = bits(0x3FE45F306DC9C883);
inline constexpr double kPio2_1 = bits(0x3FF921FB54400000);   // first 33 bits
inline constexpr double kPio2_2 = bits(0x3DD0B4611A600000);   // next 33
inline constexpr double kPio2_3 = bits(0x3BA3198A2E000000);   // next 33
inline constexpr double kPio2_3t = bits(0x397B839A252049C1);  // the rest
// pi/2 as three doubles, for the fused reduction.
inline constexpr double kPio2 = bits(0x3FF921FB54442D18);
inline constexpr double kPio2Tail = bits(0x3C91A62633145C07);
inline constexpr double kPio2Tail2 = bits(0xB91F1976B7ED8FBC);
// Adding and subtracting 1.5 * 2^52 rounds to the nearest integer and
// leaves it in the low bits of the sum.
inline constexpr double kShifter = 0x1.8p52;

inline constexpr double kS1 = bits(0xBFC5555555555549),
                        kS2 = bits(0x3F8111111110F8A6),
                        kS3 = bits(0xBF2A01A019C161D5),
                        kS4 = bits(0x3EC71DE357B1FE7D),
                        kS5 = bits(0xBE5AE5E68A2B9CEB),
                        kS6 = bits(0x3DE5D93A5ACFD57C);
inline constexpr double kC1 = bits(0x3FA555555555554C),
                        kC2 = bits(0xBF56C16C16C15177),
                        kC3 = bits(0x3EFA01A019CB1590),
                        kC4 = bits(0xBE927E4F809C52AD),
                        kC5 = bits(0x3E21EE9EBDB4B1C4),
                        kC6 = bits(0xBDA8FAE9BE8838D4);

inline v4d splat(double d) {
  return v4d{d, d, d, d};
}

// sin(hi + lo) and cos(hi + lo) for |hi| <= pi/4 + a little and |lo| a few
// units in the last place of hi at most; then the quadrant picks one and
// its sign. lo enters through the derivatives, to the order that matters.
inline v4d finish(v4d hi, v4d lo, v4l quadrant) {
  v4d z = hi * hi;
  v4d z2 = z * z;
  v4d z4 = z2 * z2;
  // sin = hi + hi z (S1 + z S2 + ... + z^5 S6) + lo cos(hi), the
  // polynomial in Estrin's order to keep the chain short.
  v4d sp = MADD(z2, MADD(z, splat(kS4), splat(kS3)),
                MADD(z, splat(kS2), splat(kS1))) +
           z4 * MADD(z, splat(kS6), splat(kS5));
  v4d hz = splat(0.5) * z;
  v4d lo_cos = lo * MADD(z, MADD(z, splat(1.0 / 24), splat(-0.5)), splat(1.0));
  v4d s = hi + MADD(hi * z, sp, lo_cos);
  // cos = 1 - z/2 + z^2 (C1 + ... + z^5 C6) - lo sin(hi), with 1 - z/2 in
  // two parts for the last bit.
  v4d cq = MADD(z2, MADD(z, splat(kC4), splat(kC3)),
                MADD(z, splat(kC2), splat(kC1))) +
           z4 * MADD(z, splat(kC6), splat(kC5));
  v4d lo_sin = lo * hi * MADD(z, splat(-1.0 / 6), splat(1.0));
  v4d one_hz = splat(1.0) - hz;
  v4d c = one_hz + MADD(z2, cq, ((splat(1.0) - one_hz) - hz) - lo_sin);

  // Quadrant 0: sin r, 1: cos r, 2: -sin r, 3: -cos r.
  v4l negate = (quadrant & 2) << 62;
#ifdef __AVX__
  v4d pick =
      (v4d)_mm256_blendv_pd((__m256d)s, (__m256d)c, (__m256d)(quadrant << 63));
  return (v4d)((v4l)pick ^ negate);
#else
  v4l odd = -(quadrant & 1);
  return (v4d)((((v4l)s & ~odd) | ((v4l)c & odd)) ^ negate);
#endif
}

// sin(x) given a whole number k near x * 2/pi: any k whose remainder
// x - k pi/2 is within pi/4 or a hair beyond will do.
inline v4d sin4(v4d x, v4d k) {
  v4l quadrant = (v4l)(k + splat(kShifter));
#ifdef __FMA__
  // x - k * double(pi/2) is exact: both are multiples of 2^-53 and the
  // difference is below 1.
  // What is left of k pi/2 is below 2e-16, a few units in the last place
  // of the remainder at most, and goes in as lo.
  v4d hi = MADD(k, splat(-kPio2), x);
  v4d lo = MADD(k, splat(-kPio2Tail), k * splat(-kPio2Tail2));
#else
  v4d r1 = x - k * splat(kPio2_1);  // exact: k * kPio2_1 has 35 bits
  v4d w = k * splat(kPio2_2);       // exact, likewise
  v4d hi = r1 - w;                  // and its rounding error, exactly:
  v4d back = hi - r1;
  v4d err = (r1 - (hi - back)) - (w + back);
  v4d lo = (err - k * splat(kPio2_3)) - k * splat(kPio2_3t);
#endif
  return finish(hi, lo, quadrant);
}

inline v4d sin4(v4d x) {
  return sin4(x, MADD(x, splat(kTwoOverPi), splat(kShifter)) - splat(kShifter));
}

}  // namespace
}  // namespace orbit::kernel
