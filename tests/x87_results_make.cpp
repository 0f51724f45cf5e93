// SPDX-License-Identifier: MIT
// Writes tests/x87_results.h: what this machine's x87 gives for the test
// operands and for steps of the map. Run on an x86:
//   build/test/tests/x87-results-make > tests/x87_results.h
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "orbit/map.h"
#include "tests/operands.h"
#include "tests/x87_values.h"

namespace {

// Prints a C++ header to standard output: a table of arithmetic results, then a table of map
// steps. Operands are widened to long double, and each result passes through bits and print to
// become a braced initializer, so the order of printing must match the order of the fields in
// X87Arithmetic and X87Step.
static_assert(PC_HAS_X87, "the results are the x87's own");

test::X87Value bits(long double v) {
  test::X87Value x;
  std::memcpy(&x.significand, &v, 8);
  std::memcpy(&x.sign_exponent, reinterpret_cast<char*>(&v) + 8, 2);
  return x;
}

void print(const test::X87Value& v) {
  std::printf("{0x%04" PRIX16 ", 0x%016" PRIX64 "}", v.sign_exponent,
              v.significand);
}

void arithmetic(double a, double b, double c) {
  long double la = a, lb = b, lc = c;
  long double p = la * lb, s = la + lb, ps = la * lb + lc, pp = p * p;
  std::printf("    {0x%016" PRIX64 ", 0x%016" PRIX64 ", 0x%016" PRIX64
              ",\n     ",
              std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b),
              std::bit_cast<std::uint64_t>(c));
  for (long double v : {p, s, ps, pp}) {
    print(bits(v));
    std::printf(", ");
  }
  // The integer is truncated, so -2.75 gives -2. From 1e15 up, and for a NaN, which fails the
  // comparison, 0 is written instead of a conversion that could overflow.
  std::printf("0x%016" PRIX64 ", 0x%08" PRIX32 ", %lld},\n",
              std::bit_cast<std::uint64_t>(test::rounded(double(ps))),
              std::bit_cast<std::uint32_t>(test::rounded(float(ps))),
              std::fabs(ps) < 1e15 ? (long long)ps : 0);
}

}  // namespace

int main() {
  std::printf(
      "// Made by tests/x87_results_make.cpp on an x86 with an x87: do not "
      "edit.\n#pragma once\n\n#include \"tests/x87_values.h\"\n\n"
      "namespace test {\n\n"
      "inline constexpr X87Arithmetic kX87Arithmetic[] = {\n");
  for (const test::EdgeCase& e : test::kEdgeCases) arithmetic(e.a, e.b, e.c);
  test::Operands ops(3);
  for (int i = 0; i < 400; ++i) {
    // Separate declarators fix the order of the draws; as call arguments they could be evaluated
    // in any order.
    double a = ops.next(), b = ops.next(), c = ops.next();
    arithmetic(a, b, c);
  }
  std::printf("};\n\ninline constexpr X87Step kX87Steps[] = {\n");
  // Random points, and the orbit's own first points.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(-1.8f, 1.8f);
  std::vector<orbit::Point> points;
  for (int i = 0; i < 200; ++i)
    points.push_back({test::rounded(coord(rng)), test::rounded(coord(rng))});
  orbit::Point p{1.0f, 1.0f};
  // Each point is stored before the step, so (1, 1) itself is included: 200 + 56 gives 256 rows,
  // above the 250 that the test demands.
  for (int i = 0; i < 56; ++i) points.push_back(p), p = orbit::map_reference(p);
  for (orbit::Point q : points) {
    orbit::Point n = orbit::map_reference(q);
    std::printf(
        "    {0x%08" PRIX32 ", 0x%08" PRIX32 ", 0x%08" PRIX32 ", 0x%08" PRIX32
        "},\n",
        std::bit_cast<std::uint32_t>(q.x), std::bit_cast<std::uint32_t>(q.y),
        std::bit_cast<std::uint32_t>(n.x), std::bit_cast<std::uint32_t>(n.y));
  }
  std::printf("};\n\n}  // namespace test\n");
}
