// SPDX-License-Identifier: MIT
// The image encoders, decoded by others and compared with the frame: sixel
// through libsixel's decoder, kitty's payload through base64 and zlib.
#include <gtest/gtest.h>
#include <sixel/sixel.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "monitor/terminal/image.h"
#include "monitor/terminal/kitty.h"
#include "monitor/terminal/sixel.h"

namespace {

using monitor::Frame;
using namespace monitor::terminal;

// Bands of many colours, one entry of them reprogrammed, black dots.
Frame test_frame() {
  Frame f;
  for (int i = 0; i < 256; ++i)
    f.palette[i] = {std::uint8_t(i % 64), std::uint8_t(i * 7 % 64),
                    std::uint8_t(63 - i % 64)};
  f.palette[0] = {0, 0, 0};
  f.palette[15] = {63, 63, 63};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      f.index[y * 320 + x] = std::uint8_t((x / 3 + y / 5 * 11) % 256);
  for (int i = 0; i < 64000; i += 97) f.index[i] = 0;
  return f;
}

struct Rgb {
  int r, g, b;
};

// The colour the frame has at image pixel (x, y) of a w x h image.
Rgb expected(const Frame& f, int w, int h, int x, int y) {
  monitor::Rgb c = f.palette[f.index[(y * 200 / h) * 320 + x * 320 / w]];
  return {monitor::eight_bit(c.r), monitor::eight_bit(c.g),
          monitor::eight_bit(c.b)};
}

const std::pair<int, int> kSizes[] = {
    {320, 240}, {640, 480}, {1280, 1000}, {333, 251}};

TEST(TerminalImages, SixelDecodesToTheFrame) {
  Frame f = test_frame();
  for (auto [w, h] : kSizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::string out;
    append_sixel(out, scaled(f, w, h));
    ASSERT_EQ(out.rfind("\x1bP", 0), 0u);
    unsigned char *pixels = nullptr, *palette = nullptr;
    int dw = 0, dh = 0, ncolors = 0;
    ASSERT_EQ(sixel_decode_raw(reinterpret_cast<unsigned char*>(out.data()),
                               int(out.size()), &pixels, &dw, &dh, &palette,
                               &ncolors, nullptr),
              SIXEL_OK);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_LE(ncolors, 256);
    int wrong = 0;
    for (int y = 0; y < std::min(h, dh); ++y)
      for (int x = 0; x < std::min(w, dw); ++x) {
        const unsigned char* c = &palette[3 * pixels[y * dw + x]];
        Rgb e = expected(f, w, h, x, y);
        // Percentages, rounded: within a unit and a half.
        wrong += std::abs(c[0] - e.r) > 2 || std::abs(c[1] - e.g) > 2 ||
                 std::abs(c[2] - e.b) > 2;
      }
    EXPECT_EQ(wrong, 0);
    free(pixels);
    free(palette);
  }
}

TEST(TerminalImages, SixelRegistersAreNumberedFromZeroAndRounded) {
  Frame f;
  f.index.fill(200);
  for (int i = 0; i < 320; ++i) f.index[i] = 17;
  f.palette[200] = {63, 1, 32};  // 100%, 1.57%: 2, 50.8%: 51
  f.palette[17] = {0, 0, 0};
  std::string out;
  append_sixel(out, scaled(f, 320, 240));
  EXPECT_NE(out.find("#0;2;0;0;0"), std::string::npos) << out.substr(0, 80);
  EXPECT_NE(out.find("#1;2;100;2;51"), std::string::npos) << out.substr(0, 80);
  EXPECT_EQ(out.find("#2;"), std::string::npos);
}

std::string unbase64(const std::string& s) {
  auto v = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, n = 0;
  for (char c : s) {
    if (c == '=') break;
    int x = v(c);
    if (x < 0) ADD_FAILURE() << "not base64: " << int(c);
    bits = bits << 6 | x;
    n += 6;
    if (n >= 8) {
      n -= 8;
      out += char(bits >> n & 0xFF);
    }
  }
  return out;
}

TEST(TerminalImages, KittyDecodesToTheFrame) {
  Frame f = test_frame();
  for (auto [w, h] : kSizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::string out;
    append_kitty(out, scaled(f, w, h));
    // Chunks: ESC _ G [keys] ; data ESC \, m=1 on all but the last.
    std::string data, first_keys;
    std::size_t at = 0, chunks = 0;
    bool last = false;
    while (at < out.size()) {
      ASSERT_EQ(out.compare(at, 3, "\x1b_G"), 0) << at;
      std::size_t semi = out.find(';', at), end = out.find("\x1b\\", at);
      ASSERT_LT(semi, end);
      std::string keys = out.substr(at + 3, semi - at - 3);
      if (chunks++ == 0) first_keys = keys;
      ASSERT_FALSE(last) << "a chunk after the last";
      last = keys.find("m=0") != std::string::npos;
      std::string part = out.substr(semi + 1, end - semi - 1);
      EXPECT_LE(part.size(), 4096u);
      data += part;
      at = end + 2;
    }
    EXPECT_TRUE(last);
    EXPECT_NE(first_keys.find("f=24"), std::string::npos);
    EXPECT_NE(first_keys.find("o=z"), std::string::npos);
    EXPECT_NE(first_keys.find("s=" + std::to_string(w) + ","),
              std::string::npos);
    EXPECT_NE(first_keys.find("v=" + std::to_string(h) + ","),
              std::string::npos);
    std::string packed = unbase64(data);
    std::string rgb(std::size_t(w) * h * 3, '\0');
    uLongf size = rgb.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(rgb.data()), &size,
                         reinterpret_cast<const Bytef*>(packed.data()),
                         packed.size()),
              Z_OK);
    ASSERT_EQ(size, rgb.size());
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto* c =
            reinterpret_cast<const unsigned char*>(&rgb[3 * (y * w + x)]);
        Rgb e = expected(f, w, h, x, y);
        wrong += c[0] != e.r || c[1] != e.g || c[2] != e.b;
      }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
