// SPDX-License-Identifier: MIT
// The map in double arithmetic, exact to the x87's bit.
//
// The x87 rounds twice where double arithmetic rounds once: a product of a
// float and a double to 64 bits and then to 53, a sum to 64 bits and then to
// 24. The two agree unless the value lies within a hair of a point halfway
// between two results of the final rounding. The exact error of each
// product and sum is at hand (fused multiply-add where the processor has
// it, Dekker's split product where it has not, Knuth's two-sum for sums),
// so that case is recognised, and only then is `Ext`, the extended format
// itself, asked. It comes about once in a few thousand steps. The vector
// sines may differ from libm's in the last place; where that could tip a
// coordinate's rounding, the step is the plain form's.
//
// Included once per instruction set, like the vector sine: with FMA
// (__FMA__ on x86, always on aarch64) the error of a product is one fused
// operation, without it (SSE2, WebAssembly) a split product. Both give the
// same exact error, so both variants take the same decisions.
#pragma once

#include <cstdint>

#include "orbit/map.h"
#include "orbit/map_plain.h"

#if defined(__FMA__) || defined(__aarch64__)
#define ORBIT_FUSED 1
#else
#define ORBIT_FUSED 0
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace orbit::double_form {
namespace {

#if ORBIT_FUSED
// a * b + c with one rounding, lane by lane.
template <class V>
inline V fused(V a, V b, V c) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (sizeof(V) == 32)
    return (V)_mm256_fmadd_pd((__m256d)a, (__m256d)b, (__m256d)c);
  else
    return (V)_mm_fmadd_pd((__m128d)a, (__m128d)b, (__m128d)c);
#else
  V r;
  for (unsigned i = 0; i < sizeof(V) / sizeof(double); ++i)
    r[i] = __builtin_fma(a[i], b[i], c[i]);
  return r;
#endif
}
#define MADD(a, b, c) ::orbit::double_form::fused(a, b, c)
#else
#define MADD(a, b, c) ((a) * (b) + (c))
#endif

}  // namespace
}  // namespace orbit::double_form

#include "orbit/sine_kernel.h"

namespace orbit::double_form {
namespace {

using kernel::splat;
using kernel::v4d;
using kernel::v4l;
typedef double v2d __attribute__((vector_size(16)));
typedef std::int64_t v2l __attribute__((vector_size(16)));
typedef float v2f __attribute__((vector_size(8)));

inline v2d both(double d) {
  return v2d{d, d};
}

template <class V>
inline V abs(V v) {
  using L = decltype(v < v);
  return (V)((L)v & 0x7FFFFFFFFFFFFFFF);
}

// True if any lane of a comparison's result is set.
inline bool any(v4l m) {
#ifdef __AVX__
  return !_mm256_testz_si256((__m256i)m, (__m256i)m);
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}
inline bool any(v2l m) {
#ifdef __SSE4_1__
  return !_mm_testz_si128((__m128i)m, (__m128i)m);
#else
  return (m[0] | m[1]) != 0;
#endif
}

// Veltkamp's split of a constant: hi holds its leading 26 bits, hi + lo is
// the constant exactly, and each part times a 26-bit number is exact.
struct Split {
  double hi, lo;
};
constexpr Split split(double c) {
  double t = c * 134217729.0;  // 2^27 + 1
  double hi = t - (t - c);
  return {hi, c - hi};
}

// Where rounding the exact product p + e to 64 bits could land on a point
// halfway between two doubles: |e| within 2^-11 of half an ulp of p. The
// x87's second rounding then breaks the tie to even, which may not be the
// side the exact product lies on. (Just above a power of two the doubles
// below are twice as dense, but that midpoint needs no test: a product that
// rounds to the power of two lies above it, and the even neighbour of the
// tie is the power of two itself.)
inline v4l product_hazard(v4d p, v4d e) {
  v4d scale = (v4d)((v4l)p & 0x7FF0000000000000);  // 2^exponent(p)
  return abs(e) >= scale * splat(0x1p-53 - 0x1p-64);
}

// The exact error of p, the rounded product of a float and a constant:
// point * coefficient - p.
inline v4d argument_errors(v4d point, v4d coefficient, v4d p,
                           const Split (&cs)[4]) {
#if ORBIT_FUSED
  (void)cs;
  return MADD(point, coefficient, -p);
#else
  // Dekker's product of a float, which needs no split of its own, and a
  // split constant: each partial product is exact, and so is each step.
  (void)coefficient;
  v4d ch{cs[0].hi, cs[1].hi, cs[2].hi, cs[3].hi};
  v4d cl{cs[0].lo, cs[1].lo, cs[2].lo, cs[3].lo};
  return (point * ch - p) + point * cl;
#endif
}

// The products in double, and in `hazard` the lanes where the x87's two
// roundings might give another double.
inline v4d products(v4d point, v4d coefficient, const Split (&cs)[4],
                    v4l& hazard) {
  v4d p = point * coefficient;
  hazard = product_hazard(p, argument_errors(point, coefficient, p, cs));
  return p;
}

// The exact error of ph, the rounded product of a constant and any double
// up to 1 in size: c * s - ph.
inline v2d product_errors(v2d c, v2d s, v2d ph, Split c0, Split c1) {
#if ORBIT_FUSED
  (void)c0, (void)c1;
  return MADD(c, s, -ph);
#else
  // Dekker's product, s split at run time like the constants.
  (void)c;
  v2d t = s * both(134217729.0);
  v2d sh = t - (t - s), sl = s - sh;
  v2d chi{c0.hi, c1.hi}, clo{c0.lo, c1.lo};
  return ((chi * sh - ph) + chi * sl + clo * sh) + clo * sl;
#endif
}

// double(Ext(coefficient) * Ext(point)) where the lane is unsure.
template <class Ext>
inline v4d redo_products(v4d p, v4d point, v4d coefficient, v4l hazard) {
  for (int i = 0; i < 4; ++i)
    if (hazard[i]) p[i] = double(Ext(coefficient[i]) * Ext(point[i]));
  return p;
}

// Out of line, so that the common path keeps everything in registers.
template <class Ext>
[[gnu::noinline, gnu::cold]] v2f exact_combinations(v2d s1, v2d c, v2d s2) {
  return v2f{float(Ext(s1[0]) + Ext(c[0]) * Ext(s2[0])),
             float(Ext(s1[1]) + Ext(c[1]) * Ext(s2[1]))};
}

// float(Ext(s1) + Ext(c) * Ext(s2)) for two lanes, or `unsure` where it
// cannot tell.
inline v2f combinations(v2d s1, v2d c, v2d s2, Split c0, Split c1,
                        bool& unsure) {
  v2d ph = c * s2;
  v2d pl = product_errors(c, s2, ph, c0, c1);
  // Knuth's two-sum: sh + its error is s1 + ph exactly.
  v2d sh = s1 + ph;
  v2d back = sh - s1;
  v2d lo = ((s1 - (sh - back)) + (ph - back)) + pl;
#ifdef __SSE2__
  v2f f =
      __builtin_bit_cast(v2f, _mm_cvtsd_f64(_mm_castps_pd(_mm_cvtpd_ps(sh))));
#else
  v2f f = __builtin_convertvector(sh, v2f);
#endif
  v2d fd = __builtin_convertvector(f, v2d);
  // The distance from f to the value, and the spacing of floats at f.
  v2d d = abs((sh - fd) + lo);
  v2d scale = (v2d)((v2l)fd & 0x7FF0000000000000);  // 2^exponent(f)
  v2d u = scale * both(0x1p-23);
  // f rounds sh, which is off from the value by lo, and the x87's value is
  // off by up to 2^-64 of the product and of the sum: within that of a
  // halfway point, either may round to the other side. The halfway point a
  // quarter of the spacing away is the one below a power of two.
  // And the kernel's sines may be two units in their last place from
  // libm's, which moves the value by up to 2^-51 (|s1| + |c s2|), even where
  // the two nearly cancel: within that, the sines themselves are in doubt.
  v2d tolerance =
      MADD(both(0x1p-50), abs(sh), MADD(both(2.0), abs(lo), both(0x1p-60)));
  tolerance = MADD(both(0x1p-50), abs(s1) + abs(ph), tolerance);
  unsure = any((abs(MADD(u, both(-0.5), d)) < tolerance) |
               (abs(MADD(u, both(-0.25), d)) < tolerance));
  return f;
}

// The step as the plain form takes it, libm's sines and all, for the rare
// ones whose rounding the fast step cannot settle. Out of line.
template <class Ext>
[[gnu::noinline, gnu::cold]] Point plain_step(Point p) {
  return map_plain<Ext>(p);
}

inline constexpr Split kSplitA = split(kA), kSplitB = split(kB),
                       kSplitC = split(kC), kSplitD = split(kD);

template <class Ext>
Point step_with_unsure_products(Point p);

template <class Ext, bool kUnsureProducts>
inline Point step(Point p) {
  // Lanes: sin(A y) and sin(B x), the first terms of the new x and y, then
  // sin(A x) and sin(B y), the terms that C and D weigh.
  typedef float v4f __attribute__((vector_size(16)));
#ifdef __SSE2__
  // Intrinsics rather than __builtin_shufflevector, which g++ has only from
  // version 12.
  __m128 xy = _mm_castpd_ps(_mm_set_sd(__builtin_bit_cast(double, p)));
  v4f yxxy = (v4f)_mm_shuffle_ps(xy, xy, _MM_SHUFFLE(1, 0, 0, 1));
#else
  v4f yxxy{p.y, p.x, p.x, p.y};
#endif
#ifdef __AVX__
  const v4d point = (v4d)_mm256_cvtps_pd((__m128)yxxy);
#else
  const v4d point = __builtin_convertvector(yxxy, v4d);
#endif
  const v4d coefficient{kA, kB, kA, kB};
  static constexpr Split kSplits[4] = {kSplitA, kSplitB, kSplitA, kSplitB};
  // The sines' quadrants straight from the point, alongside the product.
  // (Adding and taking away 1.5 * 2^52 rounds to the nearest whole number.)
  const v4d quarter_turns{kA * kernel::kTwoOverPi, kB * kernel::kTwoOverPi,
                          kA * kernel::kTwoOverPi, kB * kernel::kTwoOverPi};
#ifdef __AVX__
  v4d k = (v4d)_mm256_round_pd((__m256d)(point * quarter_turns),
                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
#else
  v4d k = (point * quarter_turns + splat(kernel::kShifter)) -
          splat(kernel::kShifter);
#endif
  v4l hazard;
  v4d a = products(point, coefficient, kSplits, hazard);
  if constexpr (kUnsureProducts)
    a = redo_products<Ext>(a, point, coefficient, hazard);
  else if (any(hazard)) [[unlikely]]
    return step_with_unsure_products<Ext>(p);
  v4d s = kernel::sin4(a, k);
  bool unsure;
  v2f f = combinations(v2d{s[0], s[1]}, v2d{kC, kD}, v2d{s[2], s[3]}, kSplitC,
                       kSplitD, unsure);
  if (unsure) [[unlikely]]
    return plain_step<Ext>(p);
  return __builtin_bit_cast(Point, f);
}

// The rare step again, out of line, so that the common one keeps
// everything in registers.
template <class Ext>
[[gnu::noinline, gnu::cold]] Point step_with_unsure_products(Point p) {
  return step<Ext, true>(p);
}

template <class Ext>
inline Point step(Point p) {
  return step<Ext, false>(p);
}

template <class Ext>
inline double argument(float point, double coefficient) {
  Split s[4];
  for (Split& x : s) x = split(coefficient);
  v4l hazard;
  v4d p = products(splat(point), splat(coefficient), s, hazard);
  return redo_products<Ext>(p, splat(point), splat(coefficient), hazard)[0];
}
// The exact errors on their own, for tests.
inline double argument_error(float point, double coefficient) {
  Split s[4];
  for (Split& x : s) x = split(coefficient);
  return argument_errors(splat(point), splat(coefficient),
                         splat(coefficient * double(point)), s)[0];
}

inline double product_error(double c, double s) {
  Split cs = split(c);
  return product_errors(both(c), both(s), both(c * s), cs, cs)[0];
}

template <class Ext>
inline float combination(double s1, double c, double s2) {
  Split cs = split(c);
  bool unsure;
  float f =
      combinations(v2d{s1, s1}, v2d{c, c}, v2d{s2, s2}, cs, cs, unsure)[0];
  return unsure
             ? exact_combinations<Ext>(v2d{s1, s1}, v2d{c, c}, v2d{s2, s2})[0]
             : f;
}

}  // namespace
}  // namespace orbit::double_form
