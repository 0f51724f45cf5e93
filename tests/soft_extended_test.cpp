// The software extended format against the x87, bit for bit.
#include "pc/soft_extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "tests/rounded.h"

namespace {

using pc::SoftExtended;

// The soft value as the x87 holds it: exact, as every soft value is one.
long double x87(SoftExtended s) {
  long double v = ldexpl((long double)s.significand(), s.exponent());
  return s.negative() ? -v : v;
}

bool same(long double a, long double b) {
  // Compare the 80 bits, so that -0 and +0 differ.
  return std::memcmp(&a, &b, 10) == 0;
}

// Doubles of every kind the arithmetic meets: ordinary, near 1, huge and
// tiny, subnormal, zeros, and integers give or take an ulp.
class Operands {
 public:
  explicit Operands(unsigned stream) : rng_(stream) {}

  double next() { return test::rounded(any()); }

 private:
  double any() {
    switch (rng_() % 8) {
      case 0:
        return std::ldexp(unit(), int(rng_() % 60) - 30);
      case 1:
        return 1.0 + unit() * 0x1p-30;
      case 2:
        return std::ldexp(unit(), int(rng_() % 2000) - 1000);
      case 3:
        return std::bit_cast<double>(rng_() & 0x800FFFFFFFFFFFFF);
      case 4:
        return rng_() % 2 ? 0.0 : -0.0;
      case 5: {
        double i = double(int(rng_() % 400) - 200);
        return std::nextafter(i, rng_() % 2 ? 1e9 : -1e9);
      }
      case 6:
        return double(float(unit() * 4));  // a float's worth
      default:
        return std::bit_cast<double>(rng_() & 0xBFFFFFFFFFFFFFFF);
    }
  }

  double unit() {
    double u = std::uniform_real_distribution<double>(1.0, 2.0)(rng_);
    return rng_() % 2 ? u : -u;
  }
  std::mt19937_64 rng_;
};

TEST(SoftExtended, ProductsAndSumsRoundAsTheX87Does) {
  Operands ops(1);
  long differ = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    double a = ops.next(), b = ops.next(), c = ops.next();
    SoftExtended sa(a), sb(b), sc(c);
    long double la = a, lb = b, lc = c;
    // Single operations, and chains that feed rounded results on.
    SoftExtended p = sa * sb, s = sa + sb, ps = sa * sb + sc, pp = p * p;
    long double lp = la * lb, ls = la + lb, lps = la * lb + lc, lpp = lp * lp;
    differ += !same(x87(p), lp) + !same(x87(s), ls) + !same(x87(ps), lps) +
              !same(x87(pp), lpp);
    if (differ && differ < 5)
      ADD_FAILURE() << std::hexfloat << a << " " << b << " " << c;
  }
  EXPECT_EQ(differ, 0);
}

TEST(SoftExtended, ConversionsRoundAsTheX87Does) {
  Operands ops(2);
  long differ = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    double a = ops.next(), b = ops.next();
    SoftExtended s = SoftExtended(a) * SoftExtended(b) + SoftExtended(b);
    long double l = (long double)a * b + b;
    differ += std::bit_cast<std::uint64_t>(double(s)) !=
              std::bit_cast<std::uint64_t>(double(l));
    differ += std::bit_cast<std::uint32_t>(float(s)) !=
              std::bit_cast<std::uint32_t>(float(l));
    if (std::fabs(l) < 1e15) differ += (long long)s != (long long)l;
  }
  EXPECT_EQ(differ, 0);
}

TEST(SoftExtended, EdgeCasesThatMatter) {
  struct Case {
    const char* what;
    double a, b, c;  // a * b + c
  };
  const Case cases[] = {
      // Ties at the 64th bit go to even, both ways.
      {"tie down", 1.0, 1.0, 0x1p-64},
      {"tie up", 1.0 + 0x1p-52, 1.0, 0x1p-64},
      {"just past a tie", 1.0, 1.0, 0x1p-64 + 0x1p-116},
      {"product tie", 1.0 + 0x1p-32, 1.0 + 0x1p-32, 0.0},
      // A tie that a bit far below breaks, adding and subtracting: the
      // product is 2^-64 (1 + 2^-63), as 77158673929 * 119537721 is
      // 2^63 + 1.
      {"tie broken far below", 77158673929 * 0x1p-64, 119537721 * 0x1p-63, 1.0},
      {"tie broken far below, subtracting", 77158673929 * 0x1p-65,
       119537721 * 0x1p-63, -1.0},
      // Just below an integer, as the screen mapping truncates it.
      {"below 100", 70.0, -0x1p-40, 100.0},
      {"below 0", 70.0, -0x1p-80, 0.0},
      {"below -5", -1.0, 5.0, -0x1p-70},
      // Tiny values, into double and float subnormals.
      {"double subnormal", 0x1p-1070, 0.75, 0.0},
      {"double subnormal tie", 0x1p-1074, 0.5, 0.0},
      {"float subnormal", 0x1p-140, 1.0 + 0x1p-20, 0.0},
      {"float subnormal tie", 0x1p-149, 1.5, 0.0},
      // Cancellation to nothing and to almost nothing.
      {"x - x", 3.0, 1.0, -3.0},
      {"-0 + -0", -0.0, 1.0, -0.0},
      {"near cancel", 1.0 + 0x1p-52, 1.0 - 0x1p-53, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoftExtended s = SoftExtended(c.a) * SoftExtended(c.b) + SoftExtended(c.c);
    long double l = (long double)c.a * c.b + c.c;
    EXPECT_TRUE(same(x87(s), l));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(double(s)),
              std::bit_cast<std::uint64_t>(double(l)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(float(s)),
              std::bit_cast<std::uint32_t>(float(l)));
    EXPECT_EQ((long long)s, (long long)l);
  }
}

}  // namespace
