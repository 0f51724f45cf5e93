// SPDX-License-Identifier: MIT
// The fast step, for the instruction set of the file that includes it.
//
// The x87 rounds each sine's argument twice (the product to 64 bits, then
// to 53), takes libm's sine of it, and holds the weighted sum in 64 bits
// until it rounds it to single. Here all of it is double, and the sines are
// the kernel's: the sum lies within kReach of the x87's. So where both ends
// of a stretch twice as wide either side of it round to the same float, so
// does the x87's sum: on all but a few steps in a million (9 of the
// 1,311,231 before the orbit from (1, 1) repeats). On those, the step is
// the plain form's, libm's sines and the extended format.
//
// The test is no link in the chain from one point to the next: the
// rounding is the result, the test only decides whether to keep it, and
// the processor goes on with the result while it tests.
#pragma once

#include <cstdint>

#include "orbit/map.h"
#include "orbit/sine_kernel.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace orbit::fast {

// How far the sum here can lie from the x87's: each sine within kSineError
// of the sine of the exact product c p (the tests check it); libm's within
// a unit in the last place (2^-53) of the sine of the x87's argument, which
// lies within 2^-50 of c p for |c p| < 8 (half a unit in the last place,
// and a little for the first rounding); the second sine weighted by C or D;
// the sum's own rounding (2^-52 for |sum| < 2), and the x87's (2^-62).
inline constexpr double kReach =
    (1 + kC) * (kernel::kSineError + 0x1p-50 + 0x1p-53) + 0x1p-52 + 0x1p-62;
static_assert(kD < kC);
// Twice that, so that no decision rests on the count's last term.
inline constexpr double kTolerance = 2 * kReach;

#if ORBIT_VECTORS
// Everything here is compiled for the instruction set of the file that
// includes it, so nothing may be shared between files.
namespace {

using kernel::both;
using kernel::v2d;
typedef float v2f __attribute__((vector_size(8)));

[[gnu::always_inline]] inline v2f narrow(v2d d) {
#if defined(__SSE2__)
  return __builtin_bit_cast(
      v2f, _mm_cvtsd_f64(_mm_castps_pd(_mm_cvtpd_ps((__m128d)d))));
#else
  return __builtin_convertvector(d, v2f);
#endif
}

// x' = sin(A y) + C sin(A x) and y' = sin(B x) + D sin(B y), in double:
// lane by lane, the terms from (y, x) and the weighted ones from (x, y).
// (All four in one 256-bit register would take fewer instructions but more
// time: the wider conversion and the crossing between its halves are links
// in the chain.)
[[gnu::always_inline]] inline v2d sums(Point p) {
  v2d xy = __builtin_convertvector(v2f{p.x, p.y}, v2d), yx{xy[1], xy[0]};
  return kernel::sine<false>(yx, v2d{kA, kB}, both(1)) +
         kernel::sine<true>(xy, v2d{kA, kB}, v2d{kC, kD});
}

// True if every value within kTolerance of each lane of `sum` rounds to the
// same float: as rounding is monotonic, if the two ends of that stretch do.
// Either side of a power of two and near zero alike.
[[gnu::always_inline]] inline bool settled(v2d sum) {
#if defined(__SSE2__)
  __m128i low = _mm_castps_si128(_mm_cvtpd_ps((__m128d)(sum - kTolerance)));
  __m128i high = _mm_castps_si128(_mm_cvtpd_ps((__m128d)(sum + kTolerance)));
#if defined(__SSE4_1__)
  // The upper halves are zero in both.
  __m128i differ = _mm_xor_si128(low, high);
  return _mm_testz_si128(differ, differ);
#else
  return (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(low, high))) & 3) ==
         3;
#endif
#else
  typedef std::int32_t v2i __attribute__((vector_size(8)));
  auto same = (v2i)narrow(sum - kTolerance) == (v2i)narrow(sum + kTolerance);
  return (same[0] & same[1]) != 0;
#endif
}

// The plain form, for the steps that are not settled. Never inlined: its
// x87 code and libm calls in the viewer's loop would have the compiler keep
// the point in memory from one step to the next. The point comes back as
// the bits of a double, in a vector register under either calling
// convention.
template <Point (*kExact)(Point)>
ORBIT_RARE double exactly(float x, float y) {
  return __builtin_bit_cast(double, kExact({x, y}));
}

// The step: `kExact` is the plain form, for the steps that are not settled.
template <Point (*kExact)(Point)>
[[gnu::always_inline]] inline Point step(Point p) {
  const v2d sum = sums(p);
  v2f next = narrow(sum);
  if (!settled(sum)) [[unlikely]]
    next = __builtin_bit_cast(v2f, exactly<kExact>(p.x, p.y));
  return {next[0], next[1]};
}

// The pieces of a form as the tests and the benchmark take them: the step
// inlined into a loop, as the viewer has it; the same loop with the chain
// alone, untested; one weighted sine as the step computes it; the test on
// a sum.
template <Point (*kExact)(Point)>
Point follow(Point p, long steps) {
  for (long n = 0; n < steps; ++n) p = step<kExact>(p);
  return p;
}

inline Point follow_chain(Point p, long steps) {
  for (long n = 0; n < steps; ++n) {
    v2f next = narrow(sums(p));
    p = {next[0], next[1]};
  }
  return p;
}

inline double sine(double point, double coefficient, double weight) {
  return kernel::sine<true>(both(point), both(coefficient), both(weight))[0];
}

inline bool settled_sum(double sum) {
  return settled(both(sum));
}

inline std::int16_t screen(float v, float scale, float offset) {
  return scaled(v, scale, offset);
}

template <Point (*kExact)(Point)>
constexpr Form form(const char* name, Map map) {
  return {name, map, follow<kExact>, follow_chain, sine, settled_sum, screen};
}

}  // namespace
#endif
}  // namespace orbit::fast

namespace orbit {
namespace {

// The step for the instruction set of this file: the fastest form that it
// can hold. The viewer's loop is built once for each such set, and the one
// for this processor runs (viewer/forms.cpp). Not always inline, as the
// steps are: tests take its address.
inline Point map(Point p) {
#if defined(__x86_64__) || defined(__i386__)
#if ORBIT_VECTORS
  return fast::step<map_reference>(p);
#else
  return map_reference(p);
#endif
#else
  // No x87 here: the software extended format for the rare steps.
  return fast::step<map_soft>(p);
#endif
}

}  // namespace
}  // namespace orbit
