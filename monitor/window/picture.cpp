// SPDX-License-Identifier: MIT
#include "monitor/window/picture.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace monitor::window {
namespace {

std::uint32_t swap_bytes(std::uint32_t v) {
  return v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

// Each of the four bytes on its own, so that any order of them blends
// alike: `w` of 256 parts of b, the rest of a, rounded.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t even =
      ((a & 0x00FF00FF) * v + (b & 0x00FF00FF) * w + 0x00800080) >> 8;
  const std::uint32_t odd =
      (a >> 8 & 0x00FF00FF) * v + (b >> 8 & 0x00FF00FF) * w + 0x00800080;
  return (even & 0x00FF00FF) | (odd & 0xFF00FF00);
}

std::array<std::uint32_t, 256> colours(const Palette& palette,
                                       ByteOrder order) {
  std::array<std::uint32_t, 256> colour;
  for (std::size_t i = 0; i < 256; ++i) {
    const Rgb c = palette[i];
    const std::uint32_t v = 0xFF000000u | std::uint32_t(eight_bit(c.r)) << 16 |
                            std::uint32_t(eight_bit(c.g)) << 8 | eight_bit(c.b);
    colour[i] = order == ByteOrder::native ? v : swap_bytes(v);
  }
  return colour;
}

}  // namespace

Extent bounded(long long w, long long h) {
  auto side = [](long long v) {
    return int(std::clamp<long long>(v, 1, kLargestSide));
  };
  return {side(w), side(h)};
}

Rect place_picture(Extent window) {
  const Extent b = bounded(window.w, window.h);
  Rect r = fit_picture(b.w, b.h);
  // Centred on the window itself, whatever part of it the bound left.
  r.x = int((std::max<long long>(window.w, r.w) - r.w) / 2);
  r.y = int((std::max<long long>(window.h, r.h) - r.h) / 2);
  return r;
}

Painter::Painter(Extent size, ByteOrder order)
    : size_(bounded(size.w, size.h)), order_(order) {
  const Extent source = sharp_source({0, 0, size_.w, size_.h});
  columns_ = steps(size_.w, kWidth, source.w);
  rows_ = steps(size_.h, kHeight, source.h);
}

// Linear scaling samples the whole-block source at each device pixel's
// centre: at (2i + 1) / 2 * source / length - 1/2 source pixels, in exact
// integers here. Only where that falls between two source pixels of
// different logical pixels is anything blended.
std::vector<Painter::Step> Painter::steps(int length, int logical, int source) {
  std::vector<Step> s(static_cast<std::size_t>(length));
  const long long k = source / logical, twice = 2LL * length;
  for (int i = 0; i < length; ++i) {
    const long long at = (2LL * i + 1) * source - length;  // >= 0
    const long long i0 = at / twice,
                    i1 = std::min<long long>(i0 + 1, source - 1);
    const auto c0 = std::uint16_t(i0 / k), c1 = std::uint16_t(i1 / k);
    const auto w =
        std::uint16_t(c0 == c1 ? 0 : ((at % twice) * 256 + length) / twice);
    if (w == 0)
      s[std::size_t(i)] = {c0, c0, 0};
    else if (w == 256)
      s[std::size_t(i)] = {c1, c1, 0};
    else
      s[std::size_t(i)] = {c0, c1, w};
  }
  return s;
}

bool Painter::paint(const Frame& frame, std::uint32_t* pixels,
                    std::ptrdiff_t stride, const Frame* before) const {
  // A row is the same where each pixel's colour is: by its index, where
  // the palette is the same, else colour by colour.
  std::array<std::uint32_t, 256> colour_before;
  const bool same_palette = before && before->palette == frame.palette;
  if (before) colour_before = colours(before->palette, order_);
  const std::array<std::uint32_t, 256> colour = colours(frame.palette, order_);
  auto same = [&](int row) {
    const std::size_t at = std::size_t(row) * kWidth;
    if (same_palette)
      return std::memcmp(&frame.index[at], &before->index[at], kWidth) == 0;
    for (std::size_t i = at; i < at + kWidth; ++i)
      if (colour[frame.index[i]] != colour_before[before->index[i]])
        return false;
    return true;
  };
  const std::size_t w = std::size_t(size_.w);
  auto across = [&](int row, std::uint32_t* out) {
    const std::uint8_t* src = &frame.index[std::size_t(row) * kWidth];
    for (std::size_t x = 0; x < w; ++x) {
      const Step& c = columns_[x];
      const std::uint32_t a = colour[src[c.first]];
      out[x] = c.weight ? blend(a, colour[src[c.second]], c.weight) : a;
    }
  };
  std::vector<std::uint32_t> lower;
  bool changed = false;
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    const Step& r = rows_[y];
    std::uint32_t* out = pixels + std::ptrdiff_t(y) * stride;
    if (before && same(r.first) && same(r.second)) continue;
    changed = true;
    const bool as_before = y > 0 && rows_[y - 1].first == r.first &&
                           rows_[y - 1].second == r.second &&
                           rows_[y - 1].weight == r.weight;
    if (as_before) {
      std::memcpy(out, out - stride, w * sizeof *out);
      continue;
    }
    across(r.first, out);
    if (!r.weight) continue;
    lower.resize(w);
    across(r.second, lower.data());
    for (std::size_t x = 0; x < w; ++x)
      out[x] = blend(out[x], lower[x], r.weight);
  }
  return changed;
}

}  // namespace monitor::window
