#include "orbit/map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/fpu.h"
#include "tests/rounded.h"

namespace {

struct Form {
  std::string name;
  orbit::Map map;
  orbit::Sin4 sin4;
};

// Every fast form this processor can run.
std::vector<Form> fast_forms() {
  std::vector<Form> forms;
  if (orbit::cpu_has_sse2())
    forms.push_back({"sse2", orbit::map_sse2, orbit::sin4_sse2});
  if (orbit::cpu_has_avx2())
    forms.push_back({"avx2", orbit::map_avx2, orbit::sin4_avx2});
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
  return double(sinl(static_cast<long double>(x)));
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

TEST(FastMap, TheViewerUsesTheFastestFormThisProcessorHas) {
  EXPECT_EQ(orbit::map, orbit::cpu_has_avx2()   ? orbit::map_avx2
                        : orbit::cpu_has_sse2() ? orbit::map_sse2
                                                : orbit::map_reference);
}

}  // namespace

namespace {

using ext = pc::extended;

using test::rounded;

// The AVX2 form rounds once where the x87 rounds twice, and asks the x87
// where that could matter. Drive it into those places on purpose.
TEST(Avx2Roundings, ArgumentsMatchTheX87EvenWhereItRoundsTwice) {
  if (!orbit::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  int twice = 0;  // cases where rounding twice differs from once
  for (int i = 0; i < 2'000'000; ++i) {
    float p = rounded(coord(rng));
    for (double c : {orbit::kA, orbit::kB}) {
      double x87 = rounded(double(ext(c) * ext(p)));
      // Rounded once, as an x87 with 64-bit registers cannot.
      twice += x87 != std::fma(c, double(p), 0.0);
      ASSERT_EQ(orbit::avx2::argument(p, c), x87) << p << " * " << c;
    }
  }
  EXPECT_GT(twice, 100) << "the hard cases were reached";
}

TEST(Avx2Roundings, CombinationsMatchTheX87NextToHalfwayPoints) {
  if (!orbit::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 rng(13);
  std::uniform_real_distribution<double> sine(-1.0, 1.0);
  std::uniform_int_distribution<int> nudge(-40, 40);
  int hard = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    double c = i % 2 ? orbit::kC : orbit::kD;
    double s2 = rounded(sine(rng));
    // Aim s1 + c s2 at the point halfway between two floats, give or take
    // a few units in the last place of a double.
    float f = rounded(float(rounded(sine(rng) + rounded(c * s2))));
    double half = rounded((double(f) + double(std::nextafter(f, 10.0f))) / 2);
    double s1 = rounded(half - rounded(c * s2));
    for (int n = nudge(rng); n > 0; --n) s1 = std::nextafter(s1, 10.0);
    for (int n = nudge(rng); n > 0; --n) s1 = std::nextafter(s1, -10.0);
    if (std::fabs(s1) > 1) continue;
    float x87 = rounded(float(ext(s1) + ext(c) * ext(s2)));
    hard += x87 != rounded(float(rounded(s1 + rounded(c * s2))));
    ASSERT_EQ(orbit::avx2::combination(s1, c, s2), x87)
        << std::hexfloat << s1 << " + " << c << " * " << s2 << " -> " << x87;
  }
  EXPECT_GT(hard, 100) << "the hard cases were reached";
}

}  // namespace
