// SPDX-License-Identifier: MIT
// Whether an orbit has come back to a point it passed before.
//
// The map is a pure function of the state, two floats, so once a state
// repeats the orbit goes round the same cycle for ever and nothing it draws
// is new. Brent's method finds that exactly, with one saved point and a step
// count that doubles: each point is compared with the saved one once, and
// the saved point moves up to the current one at each power of two. A cycle
// of L points after a tail of T is found by step 2 max(T + 1, L) + L.
#pragma once

#include <cstdint>
#include <cstring>

#include "orbit/map.h"

namespace orbit {

class Cycle {
 public:
  explicit Cycle(Point start) : saved_(start) {}

  // Takes the orbit's next point: true once it is one the orbit passed.
  bool closed(Point next) {
    if (bits(next) == bits(saved_)) return true;
    if (++steps_ == span_) {
      saved_ = next;
      span_ *= 2;
      steps_ = 0;
    }
    return false;
  }

 private:
  // The same bits are the same state, and so the same future.
  static std::uint64_t bits(Point p) {
    static_assert(sizeof p == sizeof(std::uint64_t));
    std::uint64_t b;
    std::memcpy(&b, &p, sizeof b);
    return b;
  }

  Point saved_;
  std::uint64_t span_ = 1, steps_ = 0;
};

}  // namespace orbit
