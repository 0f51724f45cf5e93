// SPDX-License-Identifier: MIT
// The software extended format against the x87, bit for bit.
#include "pc/soft_extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "tests/operands.h"
#include "tests/rounded.h"

namespace {

using pc::SoftExtended;

// The soft value as the x87 holds it: exact, as every soft value is one.
long double x87(SoftExtended s) {
  // The sign goes on after scaling, so that a zero significand with the sign set gives -0, which
  // same() tells from +0.
  long double v = ldexpl((long double)s.significand(), s.exponent());
  return s.negative() ? -v : v;
}

// Ten bytes are the whole x87 value; the rest of a long double is padding, which may differ
// between equal values.
bool same(long double a, long double b) {
  // Compare the 80 bits, so that -0 and +0 differ.
  return std::memcmp(&a, &b, 10) == 0;
}

TEST(SoftExtended, ProductsAndSumsRoundAsTheX87Does) {
  test::Operands ops(1);
  long differ = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    double a = ops.next(), b = ops.next(), c = ops.next();
    SoftExtended sa(a), sb(b), sc(c);
    long double la = a, lb = b, lc = c;
    // Single operations, and chains that feed rounded results on.
    SoftExtended p = sa * sb, s = sa + sb, ps = sa * sb + sc, pp = p * p;
    // Each operation rounds to a 64-bit significand, so lps rounds twice: the product, then the
    // sum.
    long double lp = la * lb, ls = la + lb, lps = la * lb + lc, lpp = lp * lp;
    differ += !same(x87(p), lp) + !same(x87(s), ls) + !same(x87(ps), lps) +
              !same(x87(pp), lpp);
    if (differ && differ < 5)
      ADD_FAILURE() << std::hexfloat << a << " " << b << " " << c;
  }
  EXPECT_EQ(differ, 0);
}

TEST(SoftExtended, ConversionsRoundAsTheX87Does) {
  test::Operands ops(2);
  long differ = 0;
  for (int i = 0; i < 2'000'000; ++i) {
    double a = ops.next(), b = ops.next();
    SoftExtended s = SoftExtended(a) * SoftExtended(b) + SoftExtended(b);
    // The cast on a alone carries the whole expression into long double.
    long double l = (long double)a * b + b;
    differ += std::bit_cast<std::uint64_t>(double(s)) !=
              std::bit_cast<std::uint64_t>(double(l));
    // Straight from extended to float: by way of double it would round twice and could land on a
    // neighbouring float.
    differ += std::bit_cast<std::uint32_t>(float(s)) !=
              std::bit_cast<std::uint32_t>(float(l));
    // A cast beyond the range of long long is undefined; 1e15 lies far below its limit, about
    // 9.2e18.
    if (std::fabs(l) < 1e15) differ += (long long)s != (long long)l;
  }
  EXPECT_EQ(differ, 0);
}

TEST(SoftExtended, EdgeCasesThatMatter) {
  for (const test::EdgeCase& c : test::kEdgeCases) {
    SCOPED_TRACE(c.what);
    SoftExtended s = SoftExtended(c.a) * SoftExtended(c.b) + SoftExtended(c.c);
    long double l = (long double)c.a * c.b + c.c;
    EXPECT_TRUE(same(x87(s), l));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(double(s)),
              std::bit_cast<std::uint64_t>(double(l)));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(float(s)),
              std::bit_cast<std::uint32_t>(float(l)));
    // No range guard here, so a * b + c of every edge case must fit long long.
    EXPECT_EQ((long long)s, (long long)l);
  }
}

}  // namespace
