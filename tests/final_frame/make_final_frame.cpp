// SPDX-License-Identifier: MIT
// Remakes final_frame.txt beside it: follows the orbit from (1, 1) until it
// repeats, and writes how many points it has and what the picture holds
// when every one of them is drawn, which is all it will ever hold.
//
// Written apart from the program on purpose, in the plainest C++: float
// state, long double (the x87's extended format) for every intermediate,
// libm's sin, so that a fault in the program's own forms of the map cannot
// also be here.
//
// From the top of the source tree:
//   g++ -std=c++20 -O2 -ffp-contract=off -o /tmp/make_final_frame
//     tests/final_frame/make_final_frame.cpp
//   /tmp/make_final_frame > tests/final_frame/final_frame.txt
// (the build makes it too, and a test checks that it still gives the same)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct P {
  float x, y;
  bool operator==(const P&) const = default;
};

P step(P p) {
  const double a = 2.879879, c = 0.765145, b = -0.966918, d = 0.744728;
  const float xn = p.x, yn = p.y;
  long double sin_ay = std::sin(double(a * (long double)yn));
  long double sin_ax = std::sin(double(a * (long double)xn));
  long double sin_bx = std::sin(double(b * (long double)xn));
  long double sin_by = std::sin(double(b * (long double)yn));
  return {float(sin_ay + c * sin_ax), float(sin_bx + d * sin_by)};
}

// 70 v + offset in extended precision, truncated toward zero.
int screen(float v, float offset) {
  return int(70.0L * v + (long double)offset);
}

}  // namespace

int main() {
  const P start{1.0f, 1.0f};

  // Brent's cycle finding: the length of the cycle, then where it begins.
  long power = 1, cycle = 1;
  P tortoise = start, hare = step(start);
  while (!(tortoise == hare)) {
    if (power == cycle) {
      tortoise = hare;
      power *= 2;
      cycle = 0;
    }
    hare = step(hare);
    ++cycle;
  }
  P lead = start;
  for (long i = 0; i < cycle; ++i) lead = step(lead);
  long tail = 0;
  P trail = start;
  while (!(trail == lead)) {
    trail = step(trail);
    lead = step(lead);
    ++tail;
  }
  const long points = tail + cycle;  // every distinct point of the orbit

  std::vector<std::uint8_t> frame(320 * 200, 15);
  P p = start;
  for (long n = 0; n < points; ++n) {
    int col = screen(p.x, 160.0f), row = screen(p.y, 100.0f);
    if (col >= 0 && col < 320 && row >= 0 && row < 200)
      frame[row * 320 + col] = 0;
    p = step(p);
  }
  long black = 0;
  std::uint64_t hash = 0xCBF29CE484222325;  // FNV-1a, 64 bits
  for (std::uint8_t v : frame) {
    black += v == 0;
    hash = (hash ^ v) * 0x100000001B3;
  }

  std::printf(
      "# The orbit from (1, 1) and its final picture; made by "
      "make_final_frame.cpp.\n");
  std::printf("points %ld\n", points);
  std::printf("tail %ld\n", tail);
  std::printf("cycle %ld\n", cycle);
  std::printf("black_pixels %ld\n", black);
  std::printf("frame_fnv1a64 %016llx\n", (unsigned long long)hash);
}
