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

// s1 + c s2 rounded to single, two lanes at once, as near as double
// arithmetic gets it; true in the result where the x87's roundings might
// have given the other neighbour.
inline __m128 combine(__m128d s1, __m128d c, __m128d s2, bool& unsure) {
  __m128d ph = _mm_mul_pd(c, s2);
  __m128d pl = _mm_fmsub_pd(c, s2, ph);
  __m128d sh = _mm_add_pd(s1, ph);
  __m128d back = _mm_sub_pd(sh, s1);
  __m128d lo = _mm_add_pd(
      _mm_add_pd(_mm_sub_pd(s1, _mm_sub_pd(sh, back)), _mm_sub_pd(ph, back)),
      pl);
  __m128 f = _mm_cvtpd_ps(sh);
  const __m128d abs_mask =
      _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  __m128d d =
      _mm_and_pd(_mm_add_pd(_mm_sub_pd(sh, _mm_cvtps_pd(f)), lo), abs_mask);
  // The spacing of floats at f, from f's exponent.
  __m128 scale = _mm_and_ps(f, _mm_castsi128_ps(_mm_set1_epi32(0x7F800000)));
  __m128d u = _mm_mul_pd(_mm_cvtps_pd(scale), _mm_set1_pd(0x1p-23));
  // f rounds sh, which is off from the value by lo, and the x87's value is
  // off by up to 2^-64: within that of a halfway point either may round
  // the other way.
  __m128d tolerance =
      _mm_fmadd_pd(_mm_set1_pd(0x1p-50), _mm_and_pd(sh, abs_mask),
                   _mm_fmadd_pd(_mm_set1_pd(2.0), _mm_and_pd(lo, abs_mask),
                                _mm_set1_pd(0x1p-60)));
  __m128d off_half =
      _mm_and_pd(_mm_sub_pd(d, _mm_mul_pd(u, _mm_set1_pd(0.5))), abs_mask);
  __m128d off_quarter =
      _mm_and_pd(_mm_sub_pd(d, _mm_mul_pd(u, _mm_set1_pd(0.25))), abs_mask);
  __m128d near = _mm_or_pd(_mm_cmplt_pd(off_half, tolerance),
                           _mm_cmplt_pd(off_quarter, tolerance));
  unsure = _mm_movemask_pd(near) != 0;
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
  // Lanes: sin(A y) and sin(B x), the first terms of the new x and y, then
  // sin(A x) and sin(B y), the terms that C and D weigh. Intrinsics rather
  // than __builtin_shufflevector, which g++ has only from version 12.
  __m128 xy = _mm_castpd_ps(_mm_set_sd(std::bit_cast<double>(p)));
  __m128 yxxy = _mm_shuffle_ps(xy, xy, _MM_SHUFFLE(1, 0, 0, 1));
  const v4d point = (v4d)_mm256_cvtps_pd(yxxy);
  const v4d coefficient{kA, kB, kA, kB};
  // The sines' quadrants straight from the point, alongside the product.
  const v4d quarter_turns{kA * kernel::kTwoOverPi, kB * kernel::kTwoOverPi,
                          kA * kernel::kTwoOverPi, kB * kernel::kTwoOverPi};
  v4d k = (v4d)_mm256_round_pd((__m256d)(point * quarter_turns),
                               _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256d s = (__m256d)kernel::sin4(arguments(point, coefficient), k);
  bool unsure;
  __m128 f = combine(_mm256_castpd256_pd128(s), _mm_setr_pd(kC, kD),
                     _mm256_extractf128_pd(s, 1), unsure);
  if (unsure) [[unlikely]] {
    double t[4];
    _mm256_storeu_pd(t, s);
    return {float(ext(t[0]) + ext(kC) * ext(t[2])),
            float(ext(t[1]) + ext(kD) * ext(t[3]))};
  }
  return std::bit_cast<Point>(_mm_cvtsd_f64(_mm_castps_pd(f)));
}

namespace avx2 {

double argument(float point, double coefficient) {
  return arguments(kernel::splat(point), kernel::splat(coefficient))[0];
}

float combination(double s1, double c, double s2) {
  bool unsure;
  __m128 f = combine(_mm_set1_pd(s1), _mm_set1_pd(c), _mm_set1_pd(s2), unsure);
  return unsure ? float(ext(s1) + ext(c) * ext(s2)) : _mm_cvtss_f32(f);
}

}  // namespace avx2

}  // namespace orbit
