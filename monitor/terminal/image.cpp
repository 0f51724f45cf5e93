// SPDX-License-Identifier: MIT
#include "monitor/terminal/image.h"

#include <cmath>
#include <cstdint>

namespace monitor::terminal {
namespace {

// The frame pixels a kind of one axis covers, with their weights.
struct Tap {
  int at;
  float weight;
};
// Turns kind `k` of one axis into the frame pixels it covers, returning how many entries of `out`
// are filled: 0, 1 or 2. With 320 frame pixels, kind 5 gives pixel 5 alone and kind 325 gives
// pixels 5 and 6, whose weights add up to 1.
int taps(int k, int frame, const std::vector<float>& weight, int levels,
         Tap out[2]) {
  // Tested first: read as an edge, this kind would name frame pixel `frame`, one past the last.
  if (k == 2 * frame - 1) return 0;  // the padding
  if (k < frame) {
    out[0] = {k, 1.0f};
    return 1;
  }
  float wt = weight[std::size_t(k)];
  // Only one share is rounded and the other is what remains, so the sum stays 1: with 4 levels,
  // 0.6 becomes 0.5 and 0.5.
  if (levels > 0) wt = std::round(wt * float(levels)) / float(levels);
  out[0] = {k - frame, wt};
  out[1] = {k - frame + 1, 1 - wt};
  return 2;
}

}  // namespace

Image::Axis Image::axis(int device, int pad, int frame) {
  Axis a;
  const std::int64_t span = device - pad;  // device pixels of the picture
  a.kind.resize(std::size_t(device));
  a.weight.assign(std::size_t(2 * frame), 1.0f);
  a.used.assign(std::size_t(2 * frame), false);
  for (int x = 0; x < device; ++x) {
    int k = 2 * frame - 1;
    if (x >= pad) {
      // Device pixel d covers [d, d + 1) device pixels, which is
      // [d * frame, (d + 1) * frame) / span frame pixels.
      const std::int64_t d = x - pad, start = d * frame;
      // Whole-number arithmetic keeps edges exact. For 1000 device pixels over 320, d = 2 ends at
      // 960, within 1000, so it is kind 0; d = 3 runs from 960 to 1280, so it is kind 320 with
      // weight 40 / 320 = 0.125.
      const std::int64_t i = start / span;
      if ((d + 1) * frame <= (i + 1) * span) {
        k = int(i);
      } else {
        k = frame + int(i);
        // Each edge lies inside one device pixel at most, so no other pixel overwrites this
        // weight.
        a.weight[std::size_t(k)] = float((i + 1) * span - start) / frame;
      }
    }
    a.kind[std::size_t(x)] = k;
    a.used[std::size_t(k)] = true;
  }
  return a;
}

Image::Image(const Frame& f, int w, int h, int pad_x, int pad_y)
    : index_(f.index), palette_(f.palette) {
  for (int i = 0; i < 256; ++i) rgb_[std::size_t(i)] = rgb8(f.palette[i]);
  Axis columns = axis(w, pad_x, kWidth), rows = axis(h, pad_y, kHeight);
  column_kind_ = std::move(columns.kind);
  row_kind_ = std::move(rows.kind);
  column_used_ = std::move(columns.used);
  row_used_ = std::move(rows.used);
  column_weight_ = std::move(columns.weight);
  row_weight_ = std::move(rows.weight);
  kinds_x_ = 2 * kWidth;
  const std::size_t n = std::size_t(kinds_x_) * 2 * kHeight;
  colour_.assign(n, Rgb8{0, 0, 0});
  entry_.assign(n, -1);
  main_entry_.assign(n, -1);
  for (int k = 0; k < int(n); ++k) {
    // Kinds on no device pixel keep black and -1.
    if (!shown(k)) continue;
    Tap tx[2], ty[2];
    const int nx = taps(k % kinds_x_, kWidth, column_weight_, 0, tx);
    const int ny = taps(k / kinds_x_, kHeight, row_weight_, 0, ty);
    if (nx == 0 || ny == 0) continue;  // the padding: black
    int first = -1;
    bool same = true;
    float best = -1;
    for (int a = 0; a < ny; ++a)
      for (int c = 0; c < nx; ++c) {
        const int e = index_[std::size_t(ty[a].at) * kWidth + tx[c].at];
        const float wt = ty[a].weight * tx[c].weight;
        if (first < 0) first = e;
        // Compares entries, not colours: two entries of equal colour still count as a mix.
        same &= e == first;
        // Strictly greater, so on a tie the upper or left pixel wins.
        if (wt > best) best = wt, main_entry_[std::size_t(k)] = std::int16_t(e);
      }
    if (same) entry_[std::size_t(k)] = std::int16_t(first);
    // mix() reads the weights, `kinds_x_` and `rgb_`, which must therefore be set before this
    // loop.
    colour_[std::size_t(k)] = same ? rgb_[std::size_t(first)] : mix(k, 0);
  }
}

Rgb8 Image::mix(int kind, int levels) const {
  Tap tx[2], ty[2];
  // Padding on either axis gives no taps, so the sums stay 0 and the result is black.
  const int nx = taps(kind % kinds_x_, kWidth, column_weight_, levels, tx);
  const int ny = taps(kind / kinds_x_, kHeight, row_weight_, levels, ty);
  float r = 0, g = 0, b = 0;
  for (int a = 0; a < ny; ++a)
    for (int c = 0; c < nx; ++c) {
      const Rgb8 v = rgb_[index_[std::size_t(ty[a].at) * kWidth + tx[c].at]];
      const float wt = ty[a].weight * tx[c].weight;
      r += wt * v.r;
      g += wt * v.g;
      b += wt * v.b;
    }
  return {std::uint8_t(std::lround(r)), std::uint8_t(std::lround(g)),
          std::uint8_t(std::lround(b))};
}

}  // namespace monitor::terminal
