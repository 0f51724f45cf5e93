// SPDX-License-Identifier: MIT
// The image encoders, decoded by others and compared with the frame: sixel
// through libsixel's decoder, kitty's payload through base64 and zlib.
#include <gtest/gtest.h>
#include <sixel/sixel.h>
#include <zlib.h>

#include <cstdlib>
#include <set>
#include <string>

#include "monitor/terminal/image.h"
#include "monitor/terminal/kitty.h"
#include "monitor/terminal/sixel.h"
#include "orbit/map.h"
#include "tests/orbit_frame.h"
#include "tests/sharp_picture.h"

namespace {

using monitor::Frame;
using namespace monitor::terminal;
using sharp_picture::Rgb;

// Bands of many colours (`entries` of them), one entry reprogrammed, black
// dots.
Frame many_colours(int entries = 256) {
  Frame f;
  for (int i = 0; i < 256; ++i)
    f.palette[i] = {std::uint8_t(i % 64), std::uint8_t(i * 7 % 64),
                    std::uint8_t(63 - i % 64)};
  f.palette[0] = {0, 0, 0};
  f.palette[15] = {63, 63, 63};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      f.index[y * 320 + x] = std::uint8_t((x / 3 + y / 5 * 11) % entries);
  for (int i = 0; i < 64000; i += 97) f.index[i] = 0;
  return f;
}

// The attractor, black on white, as the program shows it.
Frame attractor() {
  Frame f;
  f.palette[15] = {63, 63, 63};
  f.index = *orbit_frame::draw(orbit::map, 300'000);
  return f;
}

Rgb colour_of(const Frame& f, int col, int row) {
  monitor::Rgb c = f.palette[f.index[row * 320 + col]];
  return {monitor::eight_bit(c.r), monitor::eight_bit(c.g),
          monitor::eight_bit(c.b)};
}

// All that a source makes.
std::string all_of(Source& s) {
  std::string out;
  for (std::size_t before = 0; s.more(out); before = out.size())
    EXPECT_LT(out.size() - before, 1u << 20) << "a piece of a MB or more";
  return out;
}

struct Decoded {
  int w = 0, h = 0;
  std::vector<Rgb> pixels;
  int colours = 0;
  Rgb at(int x, int y) const { return pixels[std::size_t(y) * w + x]; }
};

Decoded decode_sixel(std::string& out) {
  Decoded d;
  unsigned char *pixels = nullptr, *palette = nullptr;
  EXPECT_EQ(out.rfind("\x1bP", 0), 0u);
  EXPECT_EQ(sixel_decode_raw(reinterpret_cast<unsigned char*>(out.data()),
                             int(out.size()), &pixels, &d.w, &d.h, &palette,
                             &d.colours, nullptr),
            SIXEL_OK);
  for (int i = 0; pixels && i < d.w * d.h; ++i) {
    const unsigned char* c = &palette[3 * pixels[i]];
    d.pixels.push_back({c[0], c[1], c[2]});
  }
  free(pixels);
  free(palette);
  return d;
}

struct Size {
  int w, h;
};
// Whole blocks, and scales that are not whole, and odd ones.
const Size kSizes[] = {{320, 200},  {640, 600}, {320, 240},
                       {1000, 750}, {333, 251}, {1291, 968}};

// Percentages, rounded: within a unit and a half.
constexpr int kSixelTolerance = 2;

TEST(TerminalImages, SixelDecodesToTheFrameSharp) {
  struct Case {
    const char* name;
    Frame frame;
    int registers;
  };
  const Case cases[] = {
      {"the attractor in a VT340's 16 registers", attractor(), 16},
      {"the attractor in xterm's 1024", attractor(), 1024},
      // As many as libsixel's decoder holds.
      {"8 colours in 256 registers", many_colours(8), 256},
  };
  for (const Case& c : cases)
    for (auto [w, h] : kSizes) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(w) + "x" +
                   std::to_string(h));
      std::string out = all_of(*sixel(Image(c.frame, w, h), c.registers));
      Decoded d = decode_sixel(out);
      ASSERT_EQ(d.w, w);
      ASSERT_EQ(d.h, h);
      EXPECT_LE(d.colours, c.registers);
      auto cmp = sharp_picture::compare(
          {0, 0, w, h}, [&](int x, int y) { return d.at(x, y); },
          [&](int col, int row) { return colour_of(c.frame, col, row); },
          kSixelTolerance);
      EXPECT_TRUE(cmp.exact()) << cmp;
    }
}

TEST(TerminalImages, WhereRegistersAreTooFewTheEdgesAreTheNearestSide) {
  // All 256 entries shown, 256 registers: none left for mixes; each edge
  // then shows one of the colours it lies between.
  Frame f = many_colours();
  std::string out = all_of(*sixel(Image(f, 333, 251), 256));
  Decoded d = decode_sixel(out);
  ASSERT_EQ(d.w, 333);
  auto cmp = sharp_picture::compare(
      {0, 0, 333, 251}, [&](int x, int y) { return d.at(x, y); },
      [&](int col, int row) { return colour_of(f, col, row); },
      kSixelTolerance);
  EXPECT_EQ(cmp.wrong_inside + cmp.wrong_edge, 0) << cmp;
}

TEST(TerminalImages, SixelPaddingIsBlackAndThePictureAfterIt) {
  Frame f = attractor();
  std::string out = all_of(*sixel(Image(f, 320 + 7, 240 + 5, 7, 5), 256));
  Decoded d = decode_sixel(out);
  ASSERT_EQ(d.w, 327);
  ASSERT_EQ(d.h, 245);
  int lit = 0;
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      if (x < 7 || y < 5) lit += !(d.at(x, y) == Rgb{0, 0, 0});
  EXPECT_EQ(lit, 0);
  auto cmp = sharp_picture::compare(
      {0, 0, 320, 240}, [&](int x, int y) { return d.at(x + 7, y + 5); },
      [&](int col, int row) { return colour_of(f, col, row); },
      kSixelTolerance);
  EXPECT_TRUE(cmp.exact()) << cmp;
}

TEST(TerminalImages, SixelRegistersAreNumberedFromZeroAndRounded) {
  Frame f;
  f.index.fill(200);
  for (int i = 0; i < 320; ++i) f.index[i] = 17;
  f.palette[200] = {63, 1, 32};  // 100%, 1.57%: 2, 50.8%: 51
  f.palette[17] = {0, 0, 0};
  std::string out = all_of(*sixel(Image(f, 320, 200), 256));
  EXPECT_NE(out.find("#0;2;0;0;0"), std::string::npos) << out.substr(0, 80);
  EXPECT_NE(out.find("#1;2;100;2;51"), std::string::npos) << out.substr(0, 80);
  EXPECT_EQ(out.find("#2;"), std::string::npos);
}

// Base64 as it must be, or a failure: whole groups of four, padding only
// at the end and as much as the last group's bytes need, and the bits
// that padding leaves unused zero.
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
  if (s.size() % 4 != 0) {
    ADD_FAILURE() << "not whole groups of four: " << s.size();
    return out;
  }
  const std::size_t padding = s.size() - std::min(s.find('='), s.size());
  if (padding > 2 ||
      s.find_first_not_of('=', s.size() - padding) != std::string::npos) {
    ADD_FAILURE() << "padding not at the end: " << s.substr(s.size() - 4);
    return out;
  }
  std::uint32_t bits = 0;
  int n = 0;
  for (std::size_t i = 0; i < s.size() - padding; ++i) {
    const int x = v(s[i]);
    if (x < 0) {
      ADD_FAILURE() << "not base64: " << int(s[i]);
      return out;
    }
    bits = bits << 6 | std::uint32_t(x);
    n += 6;
    if (n >= 8) {
      n -= 8;
      out += char(bits >> n & 0xFF);
    }
  }
  EXPECT_EQ(bits & ((1u << n) - 1), 0u) << "bits left over";
  return out;
}

TEST(TerminalImages, KittyDecodesToTheFrameSharp) {
  std::set<std::size_t> tails;  // of the payloads, in bytes past whole groups
  for (const Frame& f : {attractor(), many_colours()})
    for (const Size& wh : kSizes) {
      // Named, not bound: a lambda below reads the width.
      const int w = wh.w, h = wh.h;
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      std::string out = all_of(*kitty(Image(f, w, h), 3, 4));
      // Chunks: ESC _ G [keys] ; data ESC \, m=1 on all but the last.
      std::string packed, first_keys;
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
        // Each chunk base64 of its own, all but the last of 3072 bytes.
        std::string part = unbase64(out.substr(semi + 1, end - semi - 1));
        if (last) {
          EXPECT_LE(part.size(), 3072u);
        } else {
          EXPECT_EQ(part.size(), 3072u) << "chunk " << chunks;
        }
        packed += part;
        at = end + 2;
      }
      EXPECT_TRUE(last);
      for (std::string key : {"f=24,", "o=z,", "X=3,", "Y=4,"})
        EXPECT_NE(first_keys.find(key), std::string::npos) << key;
      EXPECT_NE(first_keys.find("s=" + std::to_string(w) + ","),
                std::string::npos);
      EXPECT_NE(first_keys.find("v=" + std::to_string(h) + ","),
                std::string::npos);
      // One zlib stream, all of the payload and nothing after it.
      std::string rgb(std::size_t(w) * h * 3, '\0');
      uLongf size = rgb.size();
      uLong used = packed.size();
      ASSERT_EQ(
          uncompress2(reinterpret_cast<Bytef*>(rgb.data()), &size,
                      reinterpret_cast<const Bytef*>(packed.data()), &used),
          Z_OK);
      ASSERT_EQ(size, rgb.size());
      EXPECT_EQ(used, packed.size()) << "bytes after the stream";
      tails.insert(packed.size() % 3);
      auto cmp = sharp_picture::compare(
          {0, 0, w, h},
          [&](int x, int y) {
            const auto* c = reinterpret_cast<const unsigned char*>(
                &rgb[3 * (std::size_t(y) * w + x)]);
            return Rgb{c[0], c[1], c[2]};
          },
          [&](int col, int row) { return colour_of(f, col, row); });
      EXPECT_TRUE(cmp.exact()) << cmp;
    }
  // Between them the cases pad each way base64 can.
  EXPECT_EQ(tails.size(), 3u);
}

}  // namespace
