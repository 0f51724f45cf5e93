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
// reference is the plain form, libm's sine and x87 `long double`. The fast
// forms compute the four sines together with a vector kernel of their own,
// within 1 ulp of a correctly rounded sine.
#pragma once

namespace orbit {

inline constexpr double kA = 2.879879, kC = 0.765145;
inline constexpr double kB = -0.966918, kD = 0.744728;

// Computes the point after (xn, yn) into x and y.
using Map = void (*)(float xn, float yn, float& x, float& y);

void map_reference(float xn, float yn, float& x, float& y);
// Any x86-64: SSE2 sines, x87 for the rest.
void map_sse2(float xn, float yn, float& x, float& y);
// AVX2 and FMA: everything in vector registers, x87 only in the rare cases
// where a rounding lands too close to call without it.
void map_avx2(float xn, float yn, float& x, float& y);

bool cpu_has_avx2();

// The fastest form this processor runs, chosen once at start-up.
extern const Map map;

// The vector sine on its own: out[i] = sin(in[i]) for |in[i]| < 5.1.
using Sin4 = void (*)(const double* in, double* out);
void sin4_sse2(const double* in, double* out);
void sin4_avx2(const double* in, double* out);

// The two roundings of the AVX2 form on their own, for tests: the sine
// argument double(ext(coefficient) * point), and float(ext(s1) + ext(c) *
// ext(s2)).
namespace avx2 {
double argument(float point, double coefficient);
float combination(double s1, double c, double s2);
}  // namespace avx2

}  // namespace orbit
