// SPDX-License-Identifier: MIT
#include "package/icon_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace art {
namespace {

using monitor::kHeight;
using monitor::kWidth;

// 320 x 200 pixels on a 4:3 screen: each is 1.2 times as tall as wide.
constexpr double kPixelAspect = (3.0 / 4.0) / (double(kHeight) / kWidth);

}  // namespace

Picture::Picture(const monitor::Frame& f) : frame_(f) {
  std::array<int, 256> count{};
  for (auto i : f.index) ++count[i];
  background_ = std::uint8_t(std::max_element(count.begin(), count.end()) -
                             count.begin());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (f.index[y * kWidth + x] != background_) {
        left_ = std::min(left_, x);
        right_ = std::max(right_, x + 1);
        top_ = std::min(top_, y);
        bottom_ = std::max(bottom_, y + 1);
      }
}

double Picture::height() const { return (bottom_ - top_) * kPixelAspect; }

std::optional<Rgba> Picture::at(double u, double v) const {
  if (u < 0 || u >= 1 || v < 0 || v >= 1) return std::nullopt;
  int x = left_ + std::min(int(u * (right_ - left_)), right_ - left_ - 1);
  int y = top_ + std::min(int(v * (bottom_ - top_)), bottom_ - top_ - 1);
  std::uint8_t i = frame_.index[y * kWidth + x];
  if (i == background_) return std::nullopt;
  return colour(i);
}

Rgba Picture::colour(std::uint8_t i) const {
  monitor::Rgb c = frame_.palette[i];
  return {monitor::eight_bit(c.r) / 255.0, monitor::eight_bit(c.g) / 255.0,
          monitor::eight_bit(c.b) / 255.0, 1.0};
}

// The tile, and the attractor centred on it with a margin. Each pixel takes
// 8 x 8 samples. Where many of the picture's pixels fall into one of the
// icon's, its thin lines would fade into grey; so the share of the
// attractor in a pixel counts as its square root.
std::vector<std::uint8_t> draw(const Picture& p, int size) {
  constexpr int kSamples = 8;
  const double margin = size / 10.0, radius = size / 6.0;
  const double scale = std::min((size - 2 * margin) / p.width(),
                                (size - 2 * margin) / p.height());
  const double w = p.width() * scale, h = p.height() * scale;
  const double x0 = (size - w) / 2, y0 = (size - h) / 2;

  // Inside the tile: a square with its corners rounded.
  auto on_tile = [&](double x, double y) {
    double dx = std::max({radius - x, x - (size - radius), 0.0});
    double dy = std::max({radius - y, y - (size - radius), 0.0});
    return dx * dx + dy * dy <= radius * radius;
  };

  std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4);
  for (int py = 0; py < size; ++py)
    for (int px = 0; px < size; ++px) {
      int tile = 0, drawn = 0;
      Rgba ink{0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
          if (!on_tile(x, y)) continue;
          ++tile;
          if (auto c = p.at((x - x0) / w, (y - y0) / h)) {
            ++drawn;
            ink = {ink.r + c->r, ink.g + c->g, ink.b + c->b, 1};
          }
        }
      std::uint8_t* out = &rgba[(std::size_t(py) * size + px) * 4];
      if (tile == 0) continue;
      Rgba bg = p.background();
      double t = std::sqrt(double(drawn) / tile);
      auto mix = [&](double b, double sum) {
        double c = drawn ? sum / drawn : b;
        return std::uint8_t(std::lround((b + (c - b) * t) * 255));
      };
      out[0] = mix(bg.r, ink.r);
      out[1] = mix(bg.g, ink.g);
      out[2] = mix(bg.b, ink.b);
      out[3] = std::uint8_t(std::lround(255.0 * tile / (kSamples * kSamples)));
    }
  return rgba;
}

}  // namespace art
