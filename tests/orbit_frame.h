// SPDX-License-Identifier: MIT
// The picture that an orbit draws, made as the viewer makes it, for tests to
// compare whole: every pixel, black where a point landed, white elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "orbit/map.h"
#include "seam/monitor.h"

namespace orbit_frame {

using Picture = decltype(monitor::Frame::index);

inline constexpr std::uint8_t kWhite = 15, kBlack = 0;

// Calls `plot(n, i)` for each of the first `points` points of the orbit
// from (1, 1) under `map` that lands on the screen, n its number and i its
// pixel; gives the point after them.
template <class Plot>
orbit::Point follow(orbit::Map map, long points, Plot plot) {
  orbit::Point p{1.0f, 1.0f};
  for (long n = 0; n < points; ++n) {
    int col = orbit::scaled(p.x, 70.0f, 160.0f);
    int row = orbit::scaled(p.y, 70.0f, 100.0f);
    if (col >= 0 && col < monitor::kWidth && row >= 0 && row < monitor::kHeight)
      plot(n, row * monitor::kWidth + col);
    p = map(p);
  }
  return p;
}

// The first `points` points of the orbit on white; `next`, if given, gets
// the point after them. On the heap: 64 KB.
inline std::unique_ptr<Picture> draw(orbit::Map map, long points,
                                     orbit::Point* next = nullptr) {
  auto picture = std::make_unique<Picture>();
  picture->fill(kWhite);
  const orbit::Point after =
      follow(map, points, [&](long, int i) { (*picture)[i] = kBlack; });
  if (next) *next = after;
  return picture;
}

// For each pixel, the number of the first of those points that lands on
// it, or -1 where none does: the order in which the picture fills in.
inline std::vector<long> first_drawn(orbit::Map map, long points) {
  std::vector<long> first(monitor::kWidth * monitor::kHeight, -1);
  follow(map, points, [&](long n, int i) {
    if (first[i] < 0) first[i] = n;
  });
  return first;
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
