// SPDX-License-Identifier: MIT
// The software extended format against results recorded on an x87, so that
// machines without one check it too; and, where there is one, the record
// against the x87 itself.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "orbit/map.h"
#include "pc/fpu.h"
#include "pc/soft_extended.h"
#include "tests/x87_results.h"

namespace {

using pc::SoftExtended;
using test::x87_value;

TEST(SoftExtended, GivesTheResultsRecordedOnTheX87) {
  ASSERT_GT(std::size(test::kX87Arithmetic), 400u);
  for (const test::X87Arithmetic& r : test::kX87Arithmetic) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << r.a << " " << r.b << " " << r.c);
    SoftExtended a(std::bit_cast<double>(r.a)), b(std::bit_cast<double>(r.b)),
        c(std::bit_cast<double>(r.c));
    SoftExtended p = a * b, ps = a * b + c;
    EXPECT_EQ(x87_value(p), r.product);
    EXPECT_EQ(x87_value(a + b), r.sum);
    EXPECT_EQ(x87_value(ps), r.product_sum);
    EXPECT_EQ(x87_value(p * p), r.product_squared);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(double(ps)), r.product_sum_double);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(float(ps)), r.product_sum_float);
    if (std::fabs(double(ps)) < 1e15) {
      EXPECT_EQ((long long)ps, r.product_sum_integer);
    }
  }
}

TEST(SoftExtended, StepsTheMapAsRecordedOnTheX87) {
  ASSERT_GT(std::size(test::kX87Steps), 250u);
  for (const test::X87Step& s : test::kX87Steps) {
    orbit::Point n =
        orbit::map_soft({std::bit_cast<float>(s.x), std::bit_cast<float>(s.y)});
    EXPECT_EQ(std::bit_cast<std::uint32_t>(n.x), s.next_x) << std::hex << s.x;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(n.y), s.next_y) << std::hex << s.y;
  }
}

#if PC_HAS_X87

test::X87Value bits(long double v) {
  test::X87Value x;
  std::memcpy(&x.significand, &v, 8);
  std::memcpy(&x.sign_exponent, reinterpret_cast<char*>(&v) + 8, 2);
  return x;
}

// A record that is not what the x87 gives would make the tests above prove
// nothing on the machines that rely on it.
TEST(X87, GivesTheRecordedResults) {
  for (const test::X87Arithmetic& r : test::kX87Arithmetic) {
    long double a = std::bit_cast<double>(r.a), b = std::bit_cast<double>(r.b),
                c = std::bit_cast<double>(r.c);
    long double p = a * b;
    EXPECT_EQ(bits(p), r.product);
    EXPECT_EQ(bits(a + b), r.sum);
    EXPECT_EQ(bits(a * b + c), r.product_sum);
    EXPECT_EQ(bits(p * p), r.product_squared);
  }
  for (const test::X87Step& s : test::kX87Steps) {
    orbit::Point n = orbit::map_reference(
        {std::bit_cast<float>(s.x), std::bit_cast<float>(s.y)});
    EXPECT_EQ(std::bit_cast<std::uint32_t>(n.x), s.next_x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(n.y), s.next_y);
  }
}

// A host that starts programs at 53-bit precision rounds every product to a
// double's width; the reset gives the x87 back its 64 bits.
TEST(X87, ResetGivesBackSixtyFourBitPrecision) {
  const unsigned short doubles = 0x027F;  // 53 bits, Windows's default
  asm volatile("fldcw %0" : : "m"(doubles));
  volatile long double one = 1.0L, tiny = 0x1p-60L;  // 1 + 2^-60: 61 bits
  const long double narrow = one + tiny;
  pc::reset_coprocessor();
  const long double wide = one + tiny;
  unsigned short control;
  asm volatile("fnstcw %0" : "=m"(control));
  EXPECT_EQ(control, 0x037F);
  EXPECT_EQ(narrow, 1.0L) << "53-bit precision was set";
  EXPECT_EQ(wide, 1.0L + 0x1p-60L);
}

#endif

}  // namespace
