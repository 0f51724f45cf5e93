// SPDX-License-Identifier: MIT
#include "pc/soft_extended.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace pc {

namespace {

#ifdef __SIZEOF_INT128__
using u128 = unsigned __int128;
#else
// Where the compiler has no 128-bit integer (32-bit x86), the few of its
// operations that the rounding needs, on two halves.
class u128 {
 public:
  constexpr u128(std::uint64_t lo = 0) : hi_(0), lo_(lo) {}
  explicit constexpr operator std::uint64_t() const { return lo_; }
  explicit constexpr operator bool() const { return hi_ | lo_; }

  friend constexpr u128 operator<<(u128 a, int n) {
    if (n == 0) return a;
    if (n >= 128) return 0;
    if (n >= 64) return {a.lo_ << (n - 64), 0};
    return {a.hi_ << n | a.lo_ >> (64 - n), a.lo_ << n};
  }
  friend constexpr u128 operator>>(u128 a, int n) {
    if (n == 0) return a;
    if (n >= 128) return 0;
    if (n >= 64) return {0, a.hi_ >> (n - 64)};
    return {a.hi_ >> n, a.lo_ >> n | a.hi_ << (64 - n)};
  }
  friend constexpr u128 operator&(u128 a, u128 b) {
    return {a.hi_ & b.hi_, a.lo_ & b.lo_};
  }
  friend constexpr u128 operator+(u128 a, u128 b) {
    std::uint64_t lo = a.lo_ + b.lo_;
    return {a.hi_ + b.hi_ + (lo < a.lo_), lo};
  }
  friend constexpr u128 operator-(u128 a, u128 b) {
    return {a.hi_ - b.hi_ - (a.lo_ < b.lo_), a.lo_ - b.lo_};
  }
  // The full product of two 64-bit halves, from four 32-bit products.
  friend constexpr u128 operator*(u128 a, u128 b) {
    const std::uint64_t m32 = 0xFFFFFFFF;
    std::uint64_t a0 = a.lo_ & m32, a1 = a.lo_ >> 32;
    std::uint64_t b0 = b.lo_ & m32, b1 = b.lo_ >> 32;
    std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    std::uint64_t mid = (p00 >> 32) + (p01 & m32) + (p10 & m32);
    return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32),
            (mid << 32) | (p00 & m32)};
  }
  u128& operator>>=(int n) { return *this = *this >> n; }
  u128& operator<<=(int n) { return *this = *this << n; }
  u128& operator++() { return *this = *this + 1; }
  friend constexpr bool operator==(u128 a, u128 b) {
    return a.hi_ == b.hi_ && a.lo_ == b.lo_;
  }
  friend constexpr bool operator>(u128 a, u128 b) {
    return a.hi_ != b.hi_ ? a.hi_ > b.hi_ : a.lo_ > b.lo_;
  }

 private:
  constexpr u128(std::uint64_t hi, std::uint64_t lo) : hi_(hi), lo_(lo) {}
  std::uint64_t hi_, lo_;
};
#endif

int top_bit(u128 v) {
  std::uint64_t hi = std::uint64_t(v >> 64);
  return hi ? 127 - std::countl_zero(hi)
            : 63 - std::countl_zero(std::uint64_t(v));
}

// A magnitude m * 2^e, plus `sticky` if the exact value is a little more
// than that, rounded to `bits` significant bits with no bit below 2^min_lsb:
// the result is q * 2^lsb.
struct Rounded {
  u128 q;
  int lsb;
};

Rounded round(u128 m, int e, bool sticky, int bits, int min_lsb) {
  int lsb = e + top_bit(m) - bits + 1;
  if (lsb < min_lsb) lsb = min_lsb;
  int shift = lsb - e;
  if (shift <= 0) return {m << -shift, lsb};  // exact: fewer bits than room
  if (shift >= 128) {
    // All of m is below the last bit kept: it rounds up only from more than
    // half of that bit, which a 128-bit m can reach only when shift is 128.
    const u128 half = u128(1) << 127;
    bool up = shift == 128 && (m > half || (m == half && sticky));
    return {u128(up), lsb};
  }
  u128 q, rem, half;
  q = m >> shift;
  rem = m & ((u128(1) << shift) - 1);
  half = u128(1) << (shift - 1);
  if (rem > half || (rem == half && (sticky || (q & 1)))) ++q;
  return {q, lsb};
}

constexpr int kExtendedMinLsb = -16445;  // the x87's smallest denormal

}  // namespace

struct Rounding {
  static SoftExtended make(bool negative, u128 m, int e, bool sticky) {
    SoftExtended r;
    r.negative_ = negative;
    if (m == 0) return r;
    Rounded q = round(m, e, sticky, 64, kExtendedMinLsb);
    if (q.q == 0) return r;
    // Normalise: a carry out of the top makes 65 bits, exactly 2^64.
    int t = top_bit(q.q);
    if (t > 63) {
      q.q >>= t - 63;
      q.lsb += t - 63;
    } else if (t < 63) {  // only below the normal range
      q.q <<= 63 - t;
      q.lsb -= 63 - t;
    }
    r.significand_ = std::uint64_t(q.q);
    r.exponent_ = q.lsb;
    return r;
  }
};

SoftExtended::SoftExtended(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  negative_ = b >> 63;
  int biased = int(b >> 52 & 0x7FF);
  std::uint64_t fraction = b & 0x000FFFFFFFFFFFFF;
  if (biased == 0x7FF || (biased == 0 && fraction == 0)) return;  // 0
  std::uint64_t m = biased ? fraction | 1ull << 52 : fraction;
  int e = (biased ? biased : 1) - 1075;
  int shift = std::countl_zero(m);
  significand_ = m << shift;
  exponent_ = e - shift;
}

SoftExtended operator*(SoftExtended a, SoftExtended b) {
  bool negative = a.negative_ != b.negative_;
  if (a.significand_ == 0 || b.significand_ == 0)
    return Rounding::make(negative, 0, 0, false);
  u128 m = u128(a.significand_) * b.significand_;
  return Rounding::make(negative, m, a.exponent_ + b.exponent_, false);
}

SoftExtended operator+(SoftExtended a, SoftExtended b) {
  if (b.significand_ == 0) {
    // x + 0 is x; -0 + -0 is -0 and +0 + -0 is +0.
    if (a.significand_ == 0) a.negative_ = a.negative_ && b.negative_;
    return a;
  }
  if (a.significand_ == 0) return b;
  // a is the larger in magnitude.
  if (a.exponent_ < b.exponent_ ||
      (a.exponent_ == b.exponent_ && a.significand_ < b.significand_))
    std::swap(a, b);
  // Both with 62 bits of room below, so that what b loses to the alignment
  // lies far under the 64 bits kept.
  constexpr int kRoom = 62;
  u128 big = u128(a.significand_) << kRoom;
  int e = a.exponent_ - kRoom;
  int d = a.exponent_ - b.exponent_;
  u128 small;
  bool sticky = false;
  if (d >= 126) {
    small = 0;
    sticky = true;
  } else {
    u128 s = u128(b.significand_) << kRoom;
    small = s >> d;
    sticky = d > 0 && (s & ((u128(1) << d) - 1)) != 0;
  }
  if (a.negative_ == b.negative_)
    return Rounding::make(a.negative_, big + small, e, sticky);
  // Subtracting: a sticky b is a little more than `small`, so the difference
  // is a little less than big - small: one less, and a little more.
  u128 diff = big - small - (sticky ? 1 : 0);
  if (diff == 0 && !sticky) return SoftExtended{};  // exactly zero: +0
  return Rounding::make(a.negative_, diff, e, sticky);
}

SoftExtended::operator double() const {
  if (significand_ == 0) return negative_ ? -0.0 : 0.0;
  Rounded q = round(significand_, exponent_, false, 53, -1074);
  double v = std::ldexp(double(std::uint64_t(q.q)), q.lsb);
  return negative_ ? -v : v;
}

SoftExtended::operator float() const {
  if (significand_ == 0) return negative_ ? -0.0f : 0.0f;
  Rounded q = round(significand_, exponent_, false, 24, -149);
  float v = float(std::ldexp(double(std::uint64_t(q.q)), q.lsb));
  return negative_ ? -v : v;
}

SoftExtended::operator long long() const {
  if (significand_ == 0 || exponent_ <= -64) return 0;
  std::uint64_t m =
      exponent_ >= 0 ? significand_ << exponent_ : significand_ >> -exponent_;
  return negative_ ? -(long long)m : (long long)m;
}

}  // namespace pc
