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
// where there is no x87). The fast forms (orbit/step.h) compute the four
// sines together in double arithmetic and ask the plain form only on the
// rare steps where that could round otherwise.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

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
// The fast forms, the rare steps the reference's: any x86-64, and a 32-bit
// x86 with SSE2; and with AVX2 and FMA.
Point map_sse2(Point p);
Point map_avx2(Point p);
// The same with the software extended format for the rare steps, for
// machines without an x87: without FMA (WebAssembly), and with it
// (aarch64).
Point map_double(Point p);
Point map_double_fma(Point p);

// A form of the step, as the tests and the benchmark take it.
struct Form {
  const char* name;
  Map step;
  // `steps` steps of the orbit from p, the step inlined into the loop as
  // the viewer has it.
  Point (*follow)(Point p, long steps);
  // The fast forms only (null for the plain ones): the same loop with the
  // step's dependent chain alone, nothing tested and so not exact; the
  // step's weighted sine, weight * sin(coefficient * point), |weight| <= 1;
  // and its test of a coordinate's sum in double, true where the float
  // that the x87's sum rounds to is certain to be the one that this sum
  // rounds to.
  Point (*follow_chain)(Point p, long steps);
  double (*sine)(double point, double coefficient, double weight);
  bool (*settled)(double sum);
  // The screen mapping, scaled() below, as the viewer's loop for this form
  // has it.
  std::int16_t (*screen)(float v, float scale, float offset);
};
extern const Form reference_form, soft_form, sse2_form, avx2_form, double_form,
    double_fma_form;

// Every form that this processor runs and this build has, the fastest
// first: the one the viewer runs.
const std::vector<const Form*>& forms();

bool cpu_has_avx2();
bool cpu_has_sse2();
bool cpu_has_fma();

// What the viewer's loop calls only rarely: out of line, and on x86-64
// with the calling convention of Windows, under which the callee keeps
// xmm6 to xmm15. g++ counts on that only where it has compiled the callee
// before the loop (the same part of a link-time build): elsewhere it takes
// the call to clobber every vector register, and the loop's point is saved
// around it, in the rare path. And g++ weighs every block of the viewer's
// loop alike, rare or not, as it sees the loop as far colder than the
// screen's fill before it: each such call that the point crosses counts
// against a register as much as keeping the point in memory does. So what
// needs no call is inline instead (scaled_extended on the x87).
#if defined(__x86_64__) && !defined(_WIN32)
#define ORBIT_RARE [[gnu::noinline, gnu::cold, gnu::ms_abi]]
#else
#define ORBIT_RARE [[gnu::noinline, gnu::cold]]
#endif

// scale * v + offset formed in extended precision and truncated toward
// zero, for the screen mapping. Where |v| >= 2^-23 with a scale of 70 and an
// offset up to 256, the product and the sum are exact in double too, so the
// extended format is needed only for tiny v. Always inline: the viewer's
// loop is built once per instruction set, and no copy of any of this may be
// shared between them.
namespace {
[[gnu::always_inline]] inline std::int16_t scaled_extended(float v, float scale,
                                                           float offset) {
  return std::int16_t(pc::extended(scale) * v + pc::extended(offset));
}
}  // namespace
#if !PC_HAS_X87
// The same out of line, where the extended format is software. On the x87
// it is inline, on registers apart from the vector unit's (see ORBIT_RARE).
ORBIT_RARE std::int16_t scaled_soft(float v, float scale, float offset);
#endif
[[gnu::always_inline]] inline std::int16_t scaled(float v, float scale,
                                                  float offset) {
  // |v| >= 2^-23, from the bits (the sign shifted out): integer work, which
  // the viewer's loop, busy in its vector unit, has room for.
  if ((__builtin_bit_cast(std::uint32_t, v) << 1) >= (0x34000000u << 1))
      [[likely]] {
#if defined(__FMA__)
    // The same, the product being exact: one instruction less.
    return std::int16_t(__builtin_fma(scale, v, offset));
#else
    return std::int16_t(double(scale) * double(v) + double(offset));
#endif
  }
#if PC_HAS_X87
  return scaled_extended(v, scale, offset);
#else
  return scaled_soft(v, scale, offset);
#endif
}

}  // namespace orbit

// `orbit::map`, the step for the instruction set of the including file.
#include "orbit/step.h"
