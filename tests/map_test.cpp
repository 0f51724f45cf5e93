// SPDX-License-Identifier: MIT
#include "orbit/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/fpu.h"
#include "pc/soft_extended.h"
#include "tests/rounded.h"

namespace {

struct Form {
  std::string name;
  orbit::Map map;
  orbit::Sin4 sin4;
};

// Every fast form this processor can run. The double forms compute their
// sines with the same kernel as the x87 forms of the same instruction set.
std::vector<Form> fast_forms() {
  std::vector<Form> forms;
#if defined(__x86_64__) || defined(__i386__)
  if (orbit::cpu_has_sse2()) {
    forms.push_back({"sse2", orbit::map_sse2, orbit::sin4_sse2});
    forms.push_back({"double", orbit::map_double, orbit::sin4_sse2});
  }
  if (orbit::cpu_has_avx2())
    forms.push_back({"avx2", orbit::map_avx2, orbit::sin4_avx2});
  if (orbit::cpu_has_fma())
    forms.push_back({"double fma", orbit::map_double_fma, orbit::sin4_avx2});
#else
  // Its sine, the same kernel compiled for this processor, is not on its own.
  forms.push_back({"double fma", orbit::map_double_fma, nullptr});
#endif
  return forms;
}

// Distance in ulps between two doubles of the same sign.
std::int64_t ulps(double a, double b) {
  auto key = [](double d) {
    auto i = std::bit_cast<std::int64_t>(d);
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
  };
  return std::llabs(key(a) - key(b));
}

double correctly_rounded_sin(double x) {
#ifdef _WIN32
  // mingw's sinl is the x87's fsin, which reduces by a pi of 66 bits and so
  // is off near multiples of pi/2. Reduce first, by pi/2 to 126 bits, and
  // take the sine or cosine of what is left, within pi/4.
  const long double p1 = 0x3243f6a8885a308dp-61L;  // 62 bits: k p1 is exact
  const long double p2 = 0x313198a2e0370734p-125L;
  long double k = nearbyintl(x / p1);
  long double r = (x - k * p1) - k * p2;
  switch (int(k) & 3) {
    case 0:
      return double(sinl(r));
    case 1:
      return double(cosl(r));
    case 2:
      return double(-sinl(r));
    default:
      return double(-cosl(r));
  }
#else
  return double(sinl(static_cast<long double>(x)));
#endif
}

TEST(VectorSine, IsWithinOneUlpOfTheCorrectlyRoundedSine) {
  std::vector<double> xs;
  constexpr int kSteps = 2'000'000;
  for (int i = 0; i <= kSteps; ++i) xs.push_back(-5.1 + 10.2 * i / kSteps);
  // The doubles on either side of each multiple of pi/2, where the
  // reduction cancels most, and some tiny and awkward values.
  for (int k = -3; k <= 3; ++k) {
    double m = double(k * 1.5707963267948966192313216916397514L);
    for (double d = m, j = 0; j < 4; ++j) {
      xs.push_back(d);
      xs.push_back(std::nextafter(m, 10 * j - 20));
      d = std::nextafter(d, 10.0);
    }
  }
  for (double d : {0.0, -0.0, 1e-300, -1e-300, 0x1p-1022, 1e-9, 0.785398,
                   0.7853981633974483, 2.356194490192345, 5.0999999})
    xs.push_back(d);

  for (const Form& f : fast_forms()) {
    if (!f.sin4) continue;
    std::int64_t worst = 0;
    double worst_x = 0;
    for (std::size_t i = 0; i + 4 <= xs.size(); i += 4) {
      double out[4];
      f.sin4(&xs[i], out);
      for (int j = 0; j < 4; ++j) {
        std::int64_t u = ulps(out[j], correctly_rounded_sin(xs[i + j]));
        if (u > worst) worst = u, worst_x = xs[i + j];
      }
    }
    EXPECT_LE(worst, 1) << f.name << " at " << worst_x;
  }
}

TEST(FastMap, DoubleFormsFollowTheSameOrbitAsTheX87AndTheSoftForm) {
  // Point by point, not just pixel by pixel: the same state throughout.
  struct Pair {
    std::string name;
    orbit::Map form, x87;
  };
  std::vector<Pair> pairs;
  if (orbit::cpu_has_sse2())
    pairs.push_back({"double", orbit::map_double, orbit::map_sse2});
  if (orbit::cpu_has_avx2())
    pairs.push_back({"double fma", orbit::map_double_fma, orbit::map_avx2});
  for (const Pair& f : pairs) {
    orbit::Point a{1, 1}, b{1, 1}, s{1, 1};
    long differ = 0, soft_differ = 0;
    for (long n = 0; n < 2'000'000; ++n) {
      a = f.form(a);
      b = f.x87(b);
      s = orbit::map_soft(s);
      differ +=
          std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b);
      soft_differ +=
          std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(s);
    }
    EXPECT_EQ(differ, 0) << f.name;
    EXPECT_EQ(soft_differ, 0) << f.name << " against the software form";
  }
}

TEST(FastMap, AgreesWithTheReferenceStepByStepFromRandomPoints) {
  // Random points reach the rare roundings that need the x87 far more often
  // than one orbit does.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  for (const Form& f : fast_forms()) {
    int differ = 0;
    for (int i = 0; i < 1'000'000; ++i) {
      float xn = coord(rng), yn = coord(rng);
      auto [rx, ry] = orbit::map_reference({xn, yn});
      auto [fx, fy] = f.map({xn, yn});
      differ +=
          std::bit_cast<std::uint32_t>(rx) !=
              std::bit_cast<std::uint32_t>(fx) ||
          std::bit_cast<std::uint32_t>(ry) != std::bit_cast<std::uint32_t>(fy);
    }
    EXPECT_EQ(differ, 0) << f.name;
  }
}

TEST(FastMap, DoubleFormsAgreeWithTheirX87TwinsFromRandomPoints) {
  // Same sines, so every bit of every step must agree: map_double with
  // map_sse2, map_double_fma with map_avx2.
  std::vector<std::pair<orbit::Map, orbit::Map>> pairs;
#if defined(__x86_64__) || defined(__i386__)
  if (orbit::cpu_has_sse2())
    pairs.push_back({orbit::map_double, orbit::map_sse2});
  if (orbit::cpu_has_avx2())
    pairs.push_back({orbit::map_double_fma, orbit::map_avx2});
#endif
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  for (auto [form, x87] : pairs) {
    for (int i = 0; i < 1'000'000; ++i) {
      orbit::Point p{coord(rng), coord(rng)};
      ASSERT_EQ(std::bit_cast<std::uint64_t>(form(p)),
                std::bit_cast<std::uint64_t>(x87(p)))
          << std::hexfloat << p.x << ", " << p.y;
    }
  }
}

// The fast forms' sines are within a unit in the last place of libm's,
// which the reference uses, and not always equal. Where a coordinate's sum
// lies within that difference of a point halfway between two floats, the
// difference tips its rounding. Random points land there about once in 2^28
// steps; these are found on purpose: for sines of the first term that differ
// from libm's, the second term is searched, sorted by where it sits between
// two floats, for the place that puts the sum on a halfway point.
#if PC_HAS_X87  // the terms' places are worked out on the x87
TEST(FastMap, AgreesWithTheReferenceWhereItsOwnSinesWouldTipTheRounding) {
  using ext = pc::extended;
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> coord(-1.77f, 1.77f);
  constexpr long double kUlp = 0x1p-23L;  // of a float in [1, 2)
  auto place = [](long double v) { return v - floorl(v); };
  auto bits = [](orbit::Point p) { return std::bit_cast<std::uint64_t>(p); };
  struct Term {
    long double place;
    float point;
  };
  for (bool y : {false, true}) {
    // x' = sin(A yn) + C sin(A xn), y' = sin(B xn) + D sin(B yn).
    const double k = y ? orbit::kB : orbit::kA, w = y ? orbit::kD : orbit::kC;
    std::vector<Term> second(1 << 21);
    for (Term& t : second) {
      float q = test::rounded(coord(rng));
      double s = std::sin(double(ext(k) * ext(q)));
      t = {place(ext(w) * ext(s) / kUlp), q};
    }
    std::sort(second.begin(), second.end(),
              [](const Term& a, const Term& b) { return a.place < b.place; });
    for (const Form& f : fast_forms()) {
      if (!f.sin4) continue;
      SCOPED_TRACE(f.name + (y ? " y" : " x"));
      int tipped = 0;
      for (int i = 0; i < 1'500'000; ++i) {
        const float q = test::rounded(coord(rng));
        double a = test::rounded(double(ext(k) * ext(q))), in[4] = {a, a, a, a},
               out[4];
        f.sin4(in, out);
        const double libm = std::sin(a);
        if (out[0] == libm) continue;
        long double width = fabsl(ext(out[0]) - ext(libm)) / kUlp;
        long double target = place(0.5L - place(ext(libm) / kUlp));
        auto it = std::lower_bound(
            second.begin(), second.end(), target - width,
            [](const Term& t, long double v) { return t.place < v; });
        for (; it != second.end() && it->place <= target + width; ++it) {
          orbit::Point p =
              y ? orbit::Point{q, it->point} : orbit::Point{it->point, q};
          double s2 = std::sin(double(ext(k) * ext(it->point)));
          ext rest = ext(w) * ext(s2);
          tipped += float(ext(out[0]) + rest) != float(ext(libm) + rest);
          ASSERT_EQ(bits(f.map(p)), bits(orbit::map_reference(p)))
              << std::hexfloat << p.x << ", " << p.y;
        }
      }
      EXPECT_GT(tipped, 10) << "the hard cases were reached";
    }
  }
}
#endif

TEST(FastMap, TheViewerUsesTheFastestFormThisProcessorHas) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(orbit::map, orbit::cpu_has_avx2()   ? orbit::map_avx2
                        : orbit::cpu_has_sse2() ? orbit::map_sse2
                                                : orbit::map_reference);
#elif defined(__aarch64__)
  EXPECT_EQ(orbit::map, orbit::map_double_fma);
#else
  EXPECT_EQ(orbit::map, orbit::map_double);
#endif
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
namespace {

using ext = pc::extended;
using soft = pc::SoftExtended;
using test::rounded;

struct Rounder {
  std::string name;
  const orbit::Roundings* r;
};

// Every form that rounds once in double and must tell the hard cases.
std::vector<Rounder> rounders() {
  std::vector<Rounder> all;
  if (orbit::cpu_has_sse2())
    all.push_back({"double", &orbit::double_roundings});
  if (orbit::cpu_has_fma())
    all.push_back({"double fma", &orbit::double_fma_roundings});
  if (orbit::cpu_has_avx2()) all.push_back({"avx2", &orbit::avx2_roundings});
  return all;
}

double x87_argument(float p, double c) {
  return rounded(double(ext(c) * ext(p)));
}

// The x87's product and the software one for (p, c), which must be one,
// against each form; returns whether rounding once gives another double.
bool check_argument(float p, double c) {
  double x87 = x87_argument(p, c);
  EXPECT_EQ(rounded(double(soft(c) * soft(p))), x87);
  for (const Rounder& f : rounders())
    EXPECT_EQ(f.r->argument(p, c), x87)
        << f.name << ": " << std::hexfloat << p << " * " << c;
  // Rounded once, as an x87 with 64-bit registers cannot.
  return x87 != std::fma(c, double(p), 0.0);
}

// The errors that the detectors go by are exact, with FMA and without: an
// error merely too large would only send every step to the slow path.
// a b rounded once to a double. Where doubles are held at extended
// precision (the x87), a b rounds twice: there, through fma.
[[maybe_unused]] double rounded_once(double a, double b) {
#if FLT_EVAL_METHOD == 0
  return a * b;
#else
  return std::fma(a, b, 0.0);
#endif
}

// a b less a b rounded once, exactly. mingw's fma goes through the x87's
// 64 bits and is not exact: there, where doubles are the SSE unit's,
// Dekker's product instead.
double product_error(double a, double b) {
#ifdef _WIN32
  auto split = [](double v, double& hi, double& lo) {
    double t = 134217729.0 * v;  // 2^27 + 1
    hi = t - (t - v);
    lo = v - hi;
  };
  double ah, al, bh, bl, p = a * b;
  split(a, ah, al);
  split(b, bh, bl);
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
#else
  return std::fma(a, b, -rounded_once(a, b));
#endif
}

TEST(DoubleRoundings, ProductErrorsAreExact) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  std::uniform_real_distribution<double> sine(-1.0, 1.0), any(-3.0, 3.0);
  for (int i = 0; i < 200'000 && !testing::Test::HasFailure(); ++i) {
    float p = rounded(coord(rng));
    double c = i % 3 == 0 ? orbit::kA : i % 3 == 1 ? orbit::kB : any(rng);
    double s = i % 7 ? rounded(sine(rng)) : std::ldexp(1.0, -int(i % 60));
    double cs = i % 2 ? orbit::kC : orbit::kD;
    double argument = rounded(product_error(c, double(p)));
    double product = rounded(product_error(cs, s));
    for (const Rounder& f : rounders()) {
      EXPECT_EQ(f.r->argument_error(p, c), argument)
          << f.name << ": " << std::hexfloat << p << " * " << c;
      EXPECT_EQ(f.r->product_error(cs, s), product)
          << f.name << ": " << std::hexfloat << cs << " * " << s;
    }
  }
}

// The form rounds once where the x87 rounds twice, and asks the extended
// format where that could matter. Drive it into those places on purpose.
TEST(DoubleRoundings, ArgumentsMatchTheX87EvenWhereItRoundsTwice) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  int twice = 0;  // cases where rounding twice differs from once
  for (int i = 0; i < 1'000'000 && !testing::Test::HasFailure(); ++i) {
    float p = rounded(coord(rng));
    for (double c : {orbit::kA, orbit::kB}) twice += check_argument(p, c);
  }
  EXPECT_GT(twice, 100) << "the hard cases were reached";
}

TEST(DoubleRoundings, ArgumentsMatchTheX87NextToPowersOfTwo) {
  // Products aimed at the halfway points on either side of a power of two,
  // where the spacing of doubles changes: any coefficient will do here.
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> coord(0.3f, 1.8f);
  std::uniform_int_distribution<int> exponent(-3, 3), nudge(-2, 2);
  int twice = 0;
  for (int i = 0; i < 1'000'000 && !testing::Test::HasFailure(); ++i) {
    float p = rounded(coord(rng) * (i % 2 ? 1 : -1));
    double power = std::ldexp(1.0, exponent(rng));
    double mid = i % 4 < 2 ? power - std::ldexp(power, -54)   // below
                           : power + std::ldexp(power, -53);  // above
    double c = rounded(mid / p);
    for (int n = nudge(rng); n != 0; n += n > 0 ? -1 : 1)
      c = std::nextafter(c, n > 0 ? 10.0 : -10.0);
    twice += check_argument(p, c);
  }
  EXPECT_GT(twice, 100) << "the hard cases were reached";
}

TEST(DoubleRoundings, CombinationsMatchTheX87NextToHalfwayPoints) {
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> sine(-1.0, 1.0);
  std::uniform_int_distribution<int> nudge(-40, 40), exponent(-12, 0);
  int hard = 0, below_powers = 0;
  for (int i = 0; i < 1'000'000 && !testing::Test::HasFailure(); ++i) {
    double c = i % 2 ? orbit::kC : orbit::kD;
    double s2 = rounded(sine(rng));
    // Aim s1 + c s2 at the point halfway between two floats, give or take
    // a few units in the last place of a double: a float's spacing apart,
    // or, below a power of two, where the spacing halves.
    double half;
    if (i % 4 == 3) {
      float f = std::ldexp(1.0f, exponent(rng)) * (sine(rng) < 0 ? -1 : 1);
      half = rounded((double(f) + double(std::nextafter(f, 0.0f))) / 2);
    } else {
      float f = rounded(float(rounded(sine(rng) + rounded(c * s2))));
      half = rounded((double(f) + double(std::nextafter(f, 10.0f))) / 2);
    }
    double s1 = rounded(half - rounded(c * s2));
    for (int n = nudge(rng); n > 0; --n) s1 = std::nextafter(s1, 10.0);
    for (int n = nudge(rng); n > 0; --n) s1 = std::nextafter(s1, -10.0);
    if (std::fabs(s1) > 1) continue;
    float x87 = rounded(float(ext(s1) + ext(c) * ext(s2)));
    EXPECT_EQ(rounded(float(soft(s1) + soft(c) * soft(s2))), x87);
    bool differs = x87 != rounded(float(rounded(s1 + rounded(c * s2))));
    hard += differs;
    below_powers += differs && i % 4 == 3;
    for (const Rounder& f : rounders())
      EXPECT_EQ(f.r->combination(s1, c, s2), x87)
          << f.name << ": " << std::hexfloat << s1 << " + " << c << " * " << s2
          << " -> " << x87;
  }
  EXPECT_GT(hard, 100) << "the hard cases were reached";
  EXPECT_GT(below_powers, 20) << "below powers of two too";
}

}  // namespace
#endif
