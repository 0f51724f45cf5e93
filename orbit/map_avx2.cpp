// AVX2 and FMA: the whole step in vector registers.
//
// The x87 rounds twice where this rounds once: a product of a float and a
// double to 64 bits and then to 53, a sum to 64 bits and then to 24. The
// two agree unless the value lies within a hair of a point halfway between
// two results of the final rounding. With FMA the exact error of each
// product and sum is at hand, so that case is recognised, and only then is
// the x87 asked. It comes about once in a few thousand steps.
#include <immintrin.h>

#define MADD(a, b, c) \
  ((v4d)_mm256_fmadd_pd((__m256d)(a), (__m256d)(b), (__m256d)(c)))
#include <bit>
#include <cmath>

#include "orbit/map.h"
#include "orbit/sine_kernel.h"
#include "pc/fpu.h"

namespace orbit {

using ext = pc::extended;
using kernel::v4d;
using kernel::v4l;

namespace {

// True where rounding the exact product p + e to 64 bits could land on a
// point halfway between two doubles: |e| within 2^-12 ulp of half an ulp,
// or p a power of two, below which the doubles are twice as dense.
inline bool products_need_x87(v4d p, v4d e) {
  v4l pb = (v4l)p;
  v4d scale = (v4d)(pb & 0x7FF0000000000000);  // 2^exponent(p)
  v4d near = scale * kernel::splat(0x1p-53 - 0x1p-64);
  v4d abs_e = (v4d)((v4l)e & 0x7FFFFFFFFFFFFFFF);
  v4l hazard = (abs_e >= near) | ((pb & 0x000FFFFFFFFFFFFF) == 0);
  return !_mm256_testz_si256((__m256i)hazard, (__m256i)hazard);
}

// s1 + c s2 rounded to single, as near as double arithmetic gets it; sets
// `unsure` where the x87's roundings might have given the other neighbour.
inline float combine(double s1, double c, double s2, bool& unsure) {
  double ph = c * s2;
  double pl = std::fma(c, s2, -ph);
  double sh = s1 + ph;
  double back = sh - s1;
  double lo = ((s1 - (sh - back)) + (ph - back)) + pl;
  float f = float(sh);
  double d = std::fabs((sh - double(f)) + lo);
  // The spacing of floats at f, from f's exponent.
  double u = double(std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) &
                                         0x7F800000u)) *
             0x1p-23;
  // f rounds sh, which is off from the value by lo, and the x87's value is
  // off by up to 2^-64: within that of a halfway point either may round
  // the other way.
  double tolerance = 0x1p-60 + 0x1p-50 * std::fabs(sh) + 2 * std::fabs(lo);
  unsure |=
      std::fabs(d - 0.5 * u) < tolerance || std::fabs(d - 0.25 * u) < tolerance;
  return f;
}

// double(ext(coefficient) * point), lane by lane.
inline v4d arguments(v4d point, v4d coefficient) {
  v4d p = point * coefficient;
  v4d e =
      (v4d)_mm256_fmsub_pd((__m256d)point, (__m256d)coefficient, (__m256d)p);
  if (products_need_x87(p, e)) [[unlikely]] {
    for (int i = 0; i < 4; ++i)
      p[i] = double(ext(coefficient[i]) * ext(point[i]));
  }
  return p;
}

}  // namespace

void sin4_avx2(const double* in, double* out) {
  v4d s = kernel::sin4(v4d{in[0], in[1], in[2], in[3]});
  for (int i = 0; i < 4; ++i) out[i] = s[i];
}

Point map_avx2(Point p) {
  typedef float v2f __attribute__((vector_size(8)));
  typedef float v4f __attribute__((vector_size(16)));
  // Stay in the register the point came in: y, x, x, y.
  v2f xy = std::bit_cast<v2f>(p);
  v4f yxxy = __builtin_shufflevector(xy, xy, 1, 0, 0, 1);
  const v4d point = __builtin_convertvector(yxxy, v4d);
  const v4d coefficient{kA, kA, kB, kB};
  // The sines' quadrants straight from the point, alongside the product.
  const v4d quarter_turns{kA * kernel::kTwoOverPi, kA * kernel::kTwoOverPi,
                          kB * kernel::kTwoOverPi, kB * kernel::kTwoOverPi};
  v4d shifted = MADD(point, quarter_turns, kernel::splat(kernel::kShifter));
  v4d s = kernel::sin4(arguments(point, coefficient), shifted);
  bool unsure = false;
  float fx = combine(s[0], kC, s[1], unsure);
  float fy = combine(s[2], kD, s[3], unsure);
  if (unsure) [[unlikely]] {
    fx = float(ext(s[0]) + ext(kC) * ext(s[1]));
    fy = float(ext(s[2]) + ext(kD) * ext(s[3]));
  }
  return {fx, fy};
}

namespace avx2 {

double argument(float point, double coefficient) {
  return arguments(kernel::splat(point), kernel::splat(coefficient))[0];
}

float combination(double s1, double c, double s2) {
  bool unsure = false;
  float f = combine(s1, c, s2, unsure);
  return unsure ? float(ext(s1) + ext(c) * ext(s2)) : f;
}

}  // namespace avx2

}  // namespace orbit
