// SPDX-License-Identifier: MIT
// Whether an orbit has come back to a point it passed before.
//
// The map is a pure function of the state, two floats, so once a state
// repeats the orbit goes round the same cycle for ever and nothing it draws
// is new. A cycle of L states after a tail of T first comes back at step
// T + L. Two ways see it, both exact: states are compared whole.
//
// Distinguished states: those whose hash falls below a bar, about one in
// 1024 at first, are kept in a table. The first of them on the cycle is met
// again one round later, so the cycle is seen on average 1024 steps after
// it first comes back. The table has room for kSlots / 2 states; when that
// is full, the bar halves and the states above it leave, so the memory
// stays bounded for any orbit and the wait grows with its length only
// beyond a million or two states.
//
// Brent's method, for a cycle too short to hold a distinguished state: one
// saved state, moved up to the current one at each power of two; it sees
// the cycle by step 2 max(T + 1, L) + L.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orbit/map.h"

namespace orbit {

class Cycle {
 public:
  explicit Cycle(Point start);

  // Takes the orbit's next point: true once it is one the orbit passed.
  // Always inline: the viewer's loop is built once per instruction set,
  // and no copy of this may be shared between them.
  [[gnu::always_inline]] bool closed(Point next) {
    const std::uint64_t b = bits(next);
    if (b == saved_) return true;
    if (b * kMix < bar_) [[unlikely]]
      return distinguished(b);
    if (--left_ == 0) [[unlikely]]
      resave(b);
    return false;
  }

  static constexpr int kSlotBits = 12;
  static constexpr std::size_t kSlots = std::size_t(1) << kSlotBits;

 private:
  // The same bits are the same state, and so the same future. On x86-64
  // moved out of the vector register by an instruction that g++ cannot see
  // through: it would otherwise carry the point from step to step in the
  // general register, moving it back for every step.
  [[gnu::always_inline]] static std::uint64_t bits(Point p) {
#if defined(__x86_64__)
    typedef float v2f __attribute__((vector_size(8)));
    const double both = __builtin_bit_cast(double, v2f{p.x, p.y});
    std::uint64_t b;
#if defined(__AVX__)
    asm("vmovq %1, %0" : "=r"(b) : "x"(both));
#else
    asm("movq %1, %0" : "=r"(b) : "x"(both));
#endif
    return b;
#else
    return std::uint64_t(__builtin_bit_cast(std::uint32_t, p.x)) |
           std::uint64_t(__builtin_bit_cast(std::uint32_t, p.y)) << 32;
#endif
  }

  // The hash: a multiplication by an odd number, so that no two states
  // share one.
  static constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15;

  // Brent's: the saved state moves up to this one, twice as far.
  void resave(std::uint64_t b) {
    saved_ = b;
    span_ *= 2;
    left_ = span_;
  }
  ORBIT_RARE bool distinguished(std::uint64_t b);
  bool seen(std::uint64_t hash);
  void insert(std::uint64_t hash);
  void tighten();

  std::uint64_t saved_;
  // Brent's: the saved state's span, and the steps left of it.
  std::uint64_t span_ = 1, left_ = 1;
  std::uint64_t bar_ = std::uint64_t(1) << 54;
  std::size_t count_ = 0;
  // The distinguished states' hashes, with the top bit set (none below the
  // bar has it) so that an empty slot, 0, is no state's.
  std::array<std::uint64_t, kSlots> table_{};
};

// How many points of the orbit from `start` come before the first that the
// test above finds it passed: what the viewer draws before it rests.
long points_before_repeat(Point start, Map map);

}  // namespace orbit
