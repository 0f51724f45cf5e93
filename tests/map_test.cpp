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

// Every fast form this processor runs.
std::vector<const orbit::Form*> fast_forms() {
  std::vector<const orbit::Form*> fast;
  for (const orbit::Form* f : orbit::forms())
    if (f->sine) fast.push_back(f);
  return fast;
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

// What the step's rounding test allows for: each weighted sine within
// kSineError of the sine of the exact product.
TEST(KernelSine, IsWithinItsErrorOfTheSine) {
  // Of doubles across the map's range, the coefficient 1: the doubles on
  // either side of each multiple of pi/2, where the reduction cancels most,
  // and some tiny and awkward values too.
  std::vector<double> xs;
  constexpr int kSteps = 2'000'000;
  for (int i = 0; i <= kSteps; ++i) xs.push_back(-5.1 + 10.2 * i / kSteps);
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
  // And of the map's own: floats times its coefficients, with its weights.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> coord(-1.77f, 1.77f);
  struct Product {
    float point;
    double coefficient, weight;
  };
  std::vector<Product> products;
  for (int i = 0; i < 1'000'000; ++i) {
    float p = test::rounded(coord(rng));
    products.push_back({p, i % 2 ? orbit::kA : orbit::kB,
                        i % 3 == 0   ? 1.0
                        : i % 3 == 1 ? orbit::kC
                                     : orbit::kD});
  }
  for (const orbit::Form* f : fast_forms()) {
    double worst = 0, worst_x = 0;
    for (double x : xs) {
      double e = std::fabs(f->sine(x, 1.0, 1.0) - correctly_rounded_sin(x));
      if (e > worst) worst = e, worst_x = x;
    }
    EXPECT_LE(worst, orbit::kernel::kSineError)
        << f->name << " at " << std::hexfloat << worst_x;
    worst = 0;
    for (const Product& p : products) {
      // The exact product, and its sine, in extended precision.
      long double exact = sinl(static_cast<long double>(p.coefficient) *
                               static_cast<long double>(p.point));
      double e = double(fabsl(f->sine(p.point, p.coefficient, p.weight) -
                              static_cast<long double>(p.weight) * exact));
      if (e > worst) worst = e, worst_x = p.point;
    }
    EXPECT_LE(worst, orbit::kernel::kSineError)
        << f->name << " at " << std::hexfloat << worst_x;
  }
}

// The double forms beside their x87 twins, where this processor has both:
// the same step but for the plain form of the rare steps, on the software
// extended format instead of the x87.
std::vector<std::pair<const orbit::Form*, const orbit::Form*>> twins() {
  std::vector<std::pair<const orbit::Form*, const orbit::Form*>> pairs;
  for (auto [double_name, x87_name] :
       {std::pair{"double", "sse2"}, std::pair{"double fma", "avx2"}}) {
    const orbit::Form *form = nullptr, *x87 = nullptr;
    for (const orbit::Form* f : orbit::forms()) {
      if (std::string(f->name) == double_name) form = f;
      if (std::string(f->name) == x87_name) x87 = f;
    }
    if (form && x87) pairs.push_back({form, x87});
  }
  return pairs;
}

bool same(orbit::Point a, orbit::Point b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(FastMap, DoubleFormsFollowTheSameOrbitAsTheX87AndTheSoftForm) {
  // Point by point, not just pixel by pixel: the same state throughout.
  for (auto [form, x87] : twins()) {
    orbit::Point a{1, 1}, b{1, 1}, s{1, 1};
    long differ = 0, soft_differ = 0;
    for (long n = 0; n < 2'000'000; ++n) {
      a = form->step(a);
      b = x87->step(b);
      s = orbit::map_soft(s);
      differ += !same(a, b);
      soft_differ += !same(a, s);
    }
    EXPECT_EQ(differ, 0) << form->name;
    EXPECT_EQ(soft_differ, 0) << form->name << " against the software form";
  }
}

TEST(FastMap, AgreesWithTheReferenceStepByStepFromRandomPoints) {
  // Random points reach the rare steps that need the plain form far more
  // often than one orbit does.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  for (const orbit::Form* f : fast_forms()) {
    int differ = 0;
    for (int i = 0; i < 1'000'000; ++i) {
      orbit::Point p{coord(rng), coord(rng)};
      differ += !same(orbit::map_reference(p), f->step(p));
    }
    EXPECT_EQ(differ, 0) << f->name;
  }
}

TEST(FastMap, DoubleFormsAgreeWithTheirX87TwinsFromRandomPoints) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  for (auto [form, x87] : twins()) {
    for (int i = 0; i < 1'000'000; ++i) {
      orbit::Point p{coord(rng), coord(rng)};
      ASSERT_TRUE(same(form->step(p), x87->step(p)))
          << form->name << " at " << std::hexfloat << p.x << ", " << p.y;
    }
  }
}

// The fast forms' sines are not libm's: the kernel's own, of the product
// rounded once or not at all where the x87 rounds it twice. Where a
// coordinate's sum lies within their difference of a point halfway between
// two floats, the difference tips its rounding. Random points land there
// about once in 2^28 steps; these are found on purpose: for first terms
// that differ from the reference's, the second term is searched, sorted by
// where it sits between two floats, for the place that puts the sum on a
// halfway point. The first terms are random points, and points whose
// product the x87 rounds twice to another double than once.
#if PC_HAS_X87  // the terms' places are worked out on the x87
// a b rounded once to a double. Where doubles are held at extended
// precision (the x87), a b rounds twice: there, through fma.
double rounded_once(double a, double b) {
#if FLT_EVAL_METHOD == 0
  return a * b;
#else
  return std::fma(a, b, 0.0);
#endif
}

TEST(FastMap, AgreesWithTheReferenceWhereItsOwnSinesWouldTipTheRounding) {
  using ext = pc::extended;
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> coord(-1.77f, 1.77f);
  constexpr long double kUlp = 0x1p-23L;  // of a float in [1, 2)
  auto place = [](long double v) { return v - floorl(v); };
  struct Term {
    long double place;
    float point;
  };
  for (bool y : {false, true}) {
    // x' = sin(A yn) + C sin(A xn), y' = sin(B xn) + D sin(B yn).
    const double k = y ? orbit::kB : orbit::kA, w = y ? orbit::kD : orbit::kC;
    auto x87_argument = [k](float q) {
      return test::rounded(double(ext(k) * ext(q)));
    };
    std::vector<Term> second(1 << 21);
    for (Term& t : second) {
      float q = test::rounded(coord(rng));
      t = {place(ext(w) * ext(std::sin(x87_argument(q))) / kUlp), q};
    }
    std::sort(second.begin(), second.end(),
              [](const Term& a, const Term& b) { return a.place < b.place; });
    // The first terms, and how many of them at least tip a rounding.
    struct First {
      const char* kind;
      int enough;
      std::vector<float> points;
    };
    First random{"random points", 50, {}}, twice{"rounded twice", 5, {}};
    for (int i = 0; i < 400'000; ++i)
      random.points.push_back(test::rounded(coord(rng)));
    // One float in about 2000, taken as they come in a walk through all,
    // of either sign: cheaper than drawing them at random.
    const std::uint32_t low = std::bit_cast<std::uint32_t>(0.25f),
                        high = std::bit_cast<std::uint32_t>(1.77f);
    for (std::uint32_t b = low; b < high; ++b) {
      for (float q : {std::bit_cast<float>(b), -std::bit_cast<float>(b)})
        if (x87_argument(q) != rounded_once(k, q)) twice.points.push_back(q);
    }
    for (const orbit::Form* f : fast_forms()) {
      for (const First& first : {random, twice}) {
        SCOPED_TRACE(std::string(f->name) + (y ? " y, " : " x, ") + first.kind);
        int tipped = 0;
        for (float q : first.points) {
          const double ours = f->sine(q, k, 1.0);
          const double libm = std::sin(x87_argument(q));
          if (ours == libm) continue;
          long double width = fabsl(ext(ours) - ext(libm)) / kUlp;
          long double target = place(0.5L - place(ext(libm) / kUlp));
          auto it = std::lower_bound(
              second.begin(), second.end(), target - width,
              [](const Term& t, long double v) { return t.place < v; });
          for (; it != second.end() && it->place <= target + width; ++it) {
            orbit::Point p =
                y ? orbit::Point{q, it->point} : orbit::Point{it->point, q};
            ext rest = ext(w) * ext(std::sin(x87_argument(it->point)));
            tipped += float(ext(ours) + rest) != float(ext(libm) + rest);
            ASSERT_TRUE(same(f->step(p), orbit::map_reference(p)))
                << std::hexfloat << p.x << ", " << p.y;
          }
        }
        EXPECT_GE(tipped, first.enough) << "the hard cases were reached";
      }
    }
  }
}
#endif

// The screen mapping truncates 70 v + 160 (or + 100) as the extended format
// forms it, though mostly in double: the same next to every whole number,
// and for tiny v, where only the extended format holds the bits that tell
// the sum from the offset.
TEST(ScreenMapping, TruncatesAsTheExtendedFormatDoes) {
  std::vector<float> vs{0.0f,      -0.0f,      0x1p-149f, -0x1p-149f,
                        0x1p-126f, -0x1p-126f, 0x1p-60f,  -0x1p-60f};
  // Either side of 2^-23, where the double path begins, and of the tiny v
  // whose 70 v is half a unit in the last place of the extended offset.
  for (float edge : {0x1p-23f, 0x1p-57f / 70, 0x1p-58f / 70, 0x1p-24f}) {
    for (float v = edge, i = 0; i < 3; ++i, v = std::nextafter(v, 1.0f))
      vs.insert(vs.end(), {v, -v});
    for (float v = edge, i = 0; i < 3; ++i, v = std::nextafter(v, 0.0f))
      vs.insert(vs.end(), {v, -v});
  }
  // Either side of each point whose sum is a whole number.
  for (float offset : {160.0f, 100.0f}) {
    for (int n = -30; n <= 300; ++n) {
      float v = test::rounded(float((n - double(offset)) / 70));
      for (float below = v, above = v, i = 0; i < 3; ++i) {
        below = std::nextafter(below, -10.0f),
        above = std::nextafter(above, 10.0f);
        vs.insert(vs.end(), {below, v, above});
      }
    }
  }
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  for (int i = 0; i < 100'000; ++i) vs.push_back(coord(rng));
  for (const orbit::Form* f : orbit::forms()) {
    for (float offset : {160.0f, 100.0f}) {
      for (float v : vs) {
        ASSERT_EQ(f->screen(v, 70.0f, offset),
                  orbit::scaled_extended(v, 70.0f, offset))
            << f->name << ": 70 * " << std::hexfloat << v << " + " << offset;
      }
    }
  }
}

// Next to whole numbers the sum, held in single, would round onto them:
// the truncation is of the sum as it is (worked out here by hand; exact in
// the extended format), toward zero.
TEST(ScreenMapping, TruncatesTheSumAsItIsNotAsASingleHoldsIt) {
  struct Case {
    float v, offset;
    int at;
  };
  const Case cases[] = {
      {0x1.249248p-1f, 160, 199},  // 199.9999976
      {0x1.24924ap-1f, 160, 200},  // 200.0000018
      {0x1.d41d40p-7f, 160, 160},  // 160.9999999
      {0x1.c1d41cp+0f, 160, 282},  // 282.9999948
      {0x1.c92492p+0f, 100, 224},  // 224.9999988
      {-0x1.715f14p+0f, 100, 0},   // -0.9999919
      {-0x1.715f16p+0f, 100, -1},  // -1.0000002
      {-0x1.6a0ea2p+0f, 100, 0},   // 0.9999955
      {-0x1p-60f, 160, 159},       // 160 - 70 * 2^-60
  };
  for (const orbit::Form* f : orbit::forms())
    for (const Case& c : cases)
      EXPECT_EQ(f->screen(c.v, 70.0f, c.offset), c.at)
          << f->name << ": 70 * " << std::hexfloat << c.v << " + " << c.offset;
}

TEST(FastMap, TheViewerUsesTheFastestFormThisProcessorHas) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(orbit::forms().front(), orbit::cpu_has_avx2() ? &orbit::avx2_form
                                    : orbit::cpu_has_sse2()
                                        ? &orbit::sse2_form
                                        : &orbit::reference_form);
#elif defined(__aarch64__)
  EXPECT_EQ(orbit::forms().front(), &orbit::double_fma_form);
#endif
}

// The step's test of a sum: a settled sum is one that no value within its
// reach rounds to another float than; an unsettled one is one that lies
// near a point halfway between two floats. Sums a little way either side
// of such points, in every setting: spacings of floats from 2^-43 to 2^-22,
// either sign, and the halfway points either side of a power of two, where
// the spacing changes.
TEST(SettledSums, AreOnlyThoseThatNoValueWithinReachRoundsAwayFrom) {
  using orbit::fast::kReach, orbit::fast::kTolerance;
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> unit(1.0f, 2.0f);
  // Floats no smaller than 2^-20, so that the next halfway point lies well
  // beyond the tolerance.
  std::uniform_int_distribution<int> exponent(-20, 0);
  struct Halfway {
    double point;
    const char* where;
  };
  std::vector<Halfway> halfways;
  for (int i = 0; i < 20'000; ++i) {
    float f = std::ldexp(unit(rng), exponent(rng)) * (i % 2 ? -1 : 1);
    float above = std::nextafter(f, 2 * f);
    halfways.push_back({(double(f) + double(above)) / 2, "between floats"});
    float power = std::ldexp(1.0f, exponent(rng)) * (i % 2 ? -1 : 1);
    halfways.push_back(
        {(double(power) + double(std::nextafter(power, 0.0f))) / 2,
         "below a power of two"});
    halfways.push_back(
        {(double(power) + double(std::nextafter(power, 2 * power))) / 2,
         "above a power of two"});
  }
  // Distances from the halfway point, as shares of the tolerance.
  const double shares[] = {0, 1e-6, 0.3, 0.49, 0.51, 0.99, 1.01, 1.5, 3};
  for (const orbit::Form* f : fast_forms()) {
    for (const Halfway& h : halfways) {
      for (double share : shares) {
        for (double side : {-1.0, 1.0}) {
          const double sum = test::rounded(h.point + side * share * kTolerance);
          const bool settled = f->settled(sum);
          auto where = [&] {
            return testing::Message()
                   << f->name << ", " << h.where << " " << std::hexfloat
                   << h.point << ", " << side * share << " of the tolerance";
          };
          if (settled) {
            // Nothing within reach rounds otherwise.
            for (double v : {sum - kReach, sum + kReach})
              ASSERT_EQ(test::rounded(float(v)), test::rounded(float(sum)))
                  << where();
          }
          // Within reach of the halfway point: never settled; half as far
          // again as the tolerance (the sum rounded to a double blurs its
          // edge): settled, or the step would be slow.
          if (share * kTolerance <= kReach) {
            ASSERT_FALSE(settled) << where();
          }
          if (share >= 1.5) {
            ASSERT_TRUE(settled) << where();
          }
        }
      }
    }
    // Near zero, where floats are densest, nothing is settled.
    for (double sum : {0.0, -0.0, 0x1p-60, -0x1p-60, kReach, -kReach})
      EXPECT_FALSE(f->settled(sum)) << f->name << " " << sum;
    EXPECT_TRUE(f->settled(1.25)) << f->name;
  }
}

}  // namespace
