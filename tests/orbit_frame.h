// SPDX-License-Identifier: MIT
// The picture that an orbit draws, made as the viewer makes it, for tests to
// compare whole: every pixel, black where a point landed, white elsewhere.
#pragma once

#include <cstdint>
#include <memory>

#include "orbit/map.h"
#include "seam/monitor.h"

namespace orbit_frame {

using Picture = decltype(monitor::Frame::index);

inline constexpr std::uint8_t kWhite = 15, kBlack = 0;

// The first `points` points of the orbit from (1, 1) under `map` on white;
// `next`, if given, gets the point after them. On the heap: 64 KB.
inline std::unique_ptr<Picture> draw(orbit::Map map, long points,
                                     orbit::Point* next = nullptr) {
  auto picture = std::make_unique<Picture>();
  picture->fill(kWhite);
  orbit::Point p{1.0f, 1.0f};
  for (long n = 0; n < points; ++n) {
    int col = orbit::scaled(p.x, 70.0f, 160.0f);
    int row = orbit::scaled(p.y, 70.0f, 100.0f);
    if (col >= 0 && col < monitor::kWidth && row >= 0 && row < monitor::kHeight)
      (*picture)[row * monitor::kWidth + col] = kBlack;
    p = map(p);
  }
  if (next) *next = p;
  return picture;
}

// FNV-1a, 64 bits, over the picture's bytes row after row.
inline std::uint64_t fnv1a64(const Picture& picture) {
  std::uint64_t h = 0xCBF29CE484222325;
  for (std::uint8_t v : picture) h = (h ^ v) * 0x100000001B3;
  return h;
}

inline long count(const Picture& picture, std::uint8_t index) {
  long n = 0;
  for (std::uint8_t v : picture) n += v == index;
  return n;
}

// How many pixels differ, so that a failure says how far off a picture is.
inline long differing(const Picture& a, const Picture& b) {
  long n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

}  // namespace orbit_frame
