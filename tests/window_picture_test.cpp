// SPDX-License-Identifier: MIT
// The window's picture as the processor draws it: whole blocks exact,
// sharp scaling blended over one device pixel at most, a frame painted over
// another the same as one painted whole, and sizes from outside bounded.
#include "monitor/window/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using monitor::Extent;
using monitor::Frame;
using monitor::Rect;
using monitor::window::ByteOrder;
using monitor::window::Painter;

constexpr std::uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// Black and white: index 0 and 15 of a palette that has only those.
Frame frame_of(bool (*white)(int col, int row)) {
  Frame f;
  f.palette[15] = {63, 63, 63};
  for (int row = 0; row < monitor::kHeight; ++row)
    for (int col = 0; col < monitor::kWidth; ++col)
      f.index[std::size_t(row * monitor::kWidth + col)] =
          white(col, row) ? 15 : 0;
  return f;
}

std::vector<std::uint32_t> paint(const Painter& p, const Frame& f,
                                 const Frame* before = nullptr,
                                 std::vector<std::uint32_t> pixels = {}) {
  pixels.resize(std::size_t(p.size().w) * p.size().h);
  p.paint(f, pixels.data(), p.size().w, before);
  return pixels;
}

TEST(WindowPicture, WholeBlocksAreEachTheirPixelsColourExactly) {
  const Frame f = frame_of([](int c, int r) { return (c + r) % 2 == 0; });
  const Painter p({1280, 1000});  // 4 x 5 blocks
  const auto px = paint(p, f);
  long wrong = 0;
  for (int y = 0; y < 1000; ++y)
    for (int x = 0; x < 1280; ++x)
      wrong += px[std::size_t(y) * 1280 + x] !=
               ((x / 4 + y / 5) % 2 == 0 ? kWhite : kBlack);
  EXPECT_EQ(wrong, 0);
}

// Across the picture, between two logical pixels of different colours, at
// most one device pixel is neither; inside them, every one is exact.
TEST(WindowPicture, SharpScalingBlendsEachEdgeOverOneDevicePixelAtMost) {
  struct Case {
    Extent size;
    bool across;  // columns of alternate colours, else rows
  };
  for (const Case& c : {Case{{1440, 1080}, true}, Case{{1440, 1080}, false},
                        Case{{1024, 768}, true}, Case{{1024, 768}, false},
                        Case{{800, 600}, true}, Case{{800, 600}, false}}) {
    SCOPED_TRACE(std::to_string(c.size.w) + "x" + std::to_string(c.size.h) +
                 (c.across ? " across" : " down"));
    const Frame f = c.across
                        ? frame_of([](int col, int) { return col % 2 == 1; })
                        : frame_of([](int, int row) { return row % 2 == 1; });
    const Painter p(c.size);
    const auto px = paint(p, f);
    const int length = c.across ? c.size.w : c.size.h;
    const int logical = c.across ? monitor::kWidth : monitor::kHeight;
    auto at = [&](int i) {
      return c.across ? px[std::size_t(c.size.h / 2) * c.size.w + i]
                      : px[std::size_t(i) * c.size.w + c.size.w / 2];
    };
    int blended_run = 0, longest = 0, blended = 0;
    for (int i = 0; i < length; ++i) {
      const std::uint32_t v = at(i);
      // A device pixel wholly inside logical pixel k is k's colour.
      const double from = double(i) * logical / length,
                   to = double(i + 1) * logical / length;
      const int k = int(from);
      if (to <= k + 1) {
        EXPECT_EQ(v, k % 2 ? kWhite : kBlack) << i;
      }
      const bool mixed = v != kWhite && v != kBlack;
      blended += mixed;
      blended_run = mixed ? blended_run + 1 : 0;
      longest = std::max(longest, blended_run);
      // Grey only: every channel alike.
      EXPECT_EQ(v >> 16 & 0xFF, v & 0xFF) << i;
    }
    EXPECT_LE(longest, 1);
    // Where some edges fall inside device pixels, those are blended.
    if (length % logical) {
      EXPECT_GT(blended, 0);
    }
  }
}

// Painting only the rows that changed leaves the same pixels as painting
// the whole frame, also when the palette changed under unchanged indices.
TEST(WindowPicture, AFramePaintedOverAnotherIsTheFramePaintedWhole) {
  std::mt19937 random(7);
  Frame a = frame_of([](int c, int r) { return (c * 7 + r * 3) % 5 == 0; });
  a.palette[1] = {10, 20, 30};
  Frame moved = a, recoloured = a;
  for (int i = 0; i < 50; ++i)
    moved.index[random() % moved.index.size()] = std::uint8_t(random() % 2);
  recoloured.palette[15] = {40, 0, 63};
  for (Extent size : {Extent{1280, 1000}, Extent{1440, 1080}, Extent{1, 1},
                      Extent{641, 401}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    const Painter p(size);
    for (const Frame* b : {&moved, &recoloured, &a}) {
      const auto over = paint(p, *b, &a, paint(p, a));
      EXPECT_EQ(over, paint(p, *b));
    }
    // A frame of black over a fresh buffer, which is black already: the
    // same as painting it, save for the byte that no server shows.
    const Frame black = frame_of([](int, int) { return false; });
    auto fresh = paint(p, black, &black);
    for (std::uint32_t& v : fresh) v |= 0xFF000000;
    EXPECT_EQ(fresh, paint(p, black));
  }
}

TEST(WindowPicture, ASwappedByteOrderSwapsEachPixel) {
  Frame f = frame_of([](int, int) { return true; });
  f.palette[15] = {63, 32, 0};  // 255, 130, 0
  const auto native = paint(Painter({320, 200}), f);
  const auto swapped = paint(Painter({320, 200}, ByteOrder::swapped), f);
  EXPECT_EQ(native[0], 0xFFFF8200u);
  EXPECT_EQ(swapped[0], 0x0082FFFFu);
}

// Whatever size a server or a compositor tells of, the picture stays
// within 16384 x 16384 pixels, centred on the window, and at least 1 x 1.
TEST(WindowPicture, SizesFromOutsideAreBounded) {
  using monitor::window::bounded;
  using monitor::window::kLargestSide;
  using monitor::window::place_picture;
  EXPECT_EQ(bounded(0, -3), (Extent{1, 1}));
  EXPECT_EQ(bounded(1LL << 40, 20000), (Extent{kLargestSide, kLargestSide}));
  EXPECT_EQ(bounded(1280, 1024), (Extent{1280, 1024}));
  for (Extent window : {Extent{65535, 65535}, Extent{65535, 1024}, Extent{1, 1},
                        Extent{0, 0}, Extent{1280, 1024}}) {
    SCOPED_TRACE(std::to_string(window.w) + "x" + std::to_string(window.h));
    const Rect r = place_picture(window);
    EXPECT_GE(r.w, 1);
    EXPECT_LE(r.w, kLargestSide);
    EXPECT_LE(r.h, kLargestSide);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    if (window.w >= r.w) {
      EXPECT_LE(std::abs(2 * r.x + r.w - window.w), 1);
    }
    if (window.h >= r.h) {
      EXPECT_LE(std::abs(2 * r.y + r.h - window.h), 1);
    }
  }
  EXPECT_EQ(place_picture({1280, 1024}), (Rect{0, 12, 1280, 1000}));
  // The largest picture is drawn, in bounded memory.
  const Painter p({kLargestSide, kLargestSide});
  EXPECT_EQ(p.size(), (Extent{kLargestSide, kLargestSide}));
}

}  // namespace
