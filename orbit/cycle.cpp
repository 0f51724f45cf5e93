// SPDX-License-Identifier: MIT
#include "orbit/cycle.h"

namespace orbit {

namespace {

constexpr std::uint64_t kTop = std::uint64_t(1) << 63;

// Where a hash goes in the table: its own bits below the bar are not mixed
// enough for that, so mixed once more.
std::size_t slot(std::uint64_t hash) {
  return std::size_t((hash * 0xC2B2AE3D27D4EB4F) >> (64 - Cycle::kSlotBits));
}

}  // namespace

Cycle::Cycle(Point start) : saved_(bits(start)) {
  const std::uint64_t hash = saved_ * kMix;
  if (hash < bar_) insert(hash);
}

bool Cycle::distinguished(std::uint64_t b) {
  if (--left_ == 0) resave(b);
  const std::uint64_t hash = b * kMix;
  if (seen(hash)) return true;
  if (count_ == kSlots / 2) {
    tighten();
    if (hash >= bar_) return false;
  }
  insert(hash);
  return false;
}

bool Cycle::seen(std::uint64_t hash) {
  for (std::size_t i = slot(hash); table_[i] != 0; i = (i + 1) % kSlots)
    if (table_[i] == (hash | kTop)) return true;
  return false;
}

void Cycle::insert(std::uint64_t hash) {
  std::size_t i = slot(hash);
  while (table_[i] != 0) i = (i + 1) % kSlots;
  table_[i] = hash | kTop;
  ++count_;
}

void Cycle::tighten() {
  bar_ /= 2;
  const std::array<std::uint64_t, kSlots> old = table_;
  table_.fill(0);
  count_ = 0;
  for (std::uint64_t entry : old)
    if (entry != 0 && (entry & ~kTop) < bar_) insert(entry & ~kTop);
}

long points_before_repeat(Point start, Map map) {
  Cycle cycle(start);
  long n = 1;
  for (Point p = start; !cycle.closed(p = map(p));) ++n;
  return n;
}

}  // namespace orbit
