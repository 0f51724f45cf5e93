// SPDX-License-Identifier: MIT
// The program's icon as its window gets it: at each size the attractor's
// black ink on the white tile, with the tile's round corners transparent,
// each pixel 0xAARRGGBB with its colour not premultiplied. On Windows,
// attractor.exe's icon resource holds the same pixels at each size.
#include "seam/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

TEST(Icon, EachSizeIsTheAttractorOnAWhiteTileWithRoundCorners) {
  auto icons = program::icons();
  ASSERT_GE(icons.size(), 2u);
  int smaller = 0;
  for (const program::Icon& icon : icons) {
    const int n = icon.size;
    SCOPED_TRACE(n);
    EXPECT_GT(n, smaller) << "not smallest first";
    smaller = n;
    auto at = [&](int x, int y) { return icon.argb[y * n + x]; };
    // The corner pixels lie off the round tile but for a sliver.
    for (int x : {0, n - 1})
      for (int y : {0, n - 1})
        EXPECT_LT(at(x, y) >> 24, 0x40u) << "a corner is not cut";
    EXPECT_EQ(at(n / 2, 0), 0xFFFFFFFFu) << "the tile's edge is not white";
    long ink = 0;
    for (int i = 0; i < n * n; ++i) {
      std::uint32_t p = icon.argb[i];
      std::uint32_t alpha = p >> 24, colour = p & 0xFFFFFF;
      // Ink: opaque, grey and darker than the middle.
      std::uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      ink += alpha == 0xFF && r == g && g == b && r < 0x80;
      // Only the tile's edge is partly transparent, and it is white.
      if (alpha != 0 && alpha != 0xFF) {
        EXPECT_EQ(colour, 0xFFFFFFu) << "pixel " << i << ": " << std::hex << p;
      }
    }
    EXPECT_GT(ink, n) << "hardly any black ink";
  }
}

// What each pixel of an icon is: off the tile (' '), the tile's partly
// transparent edge ('+'), the white tile ('.'), light ink (':'), ink ('#').
char kind(std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24, red = argb >> 16 & 0xFF;
  if (alpha < 0x40) return ' ';
  if (alpha < 0xFF) return '+';
  return red < 0x80 ? '#' : red < 0xF0 ? ':' : '.';
}

// The 48-pixel icon against a picture of it, pixel kind by pixel kind:
// the attractor's shape, 4:3 as the screen showed it, centred on the white
// tile. A few pixels may differ in their rounding between machines.
TEST(Icon, At48PixelsIsThePictureOfItKeptHere) {
  std::ifstream in(ICON_48_FIXTURE);
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);
  ASSERT_EQ(expected.size(), 48u) << ICON_48_FIXTURE;
  const program::Icon* icon = nullptr;
  for (const program::Icon& i : program::icons())
    if (i.size == 48) icon = &i;
  ASSERT_TRUE(icon);
  int differ = 0;
  std::string drawn;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      const char k = kind(icon->argb[y * 48 + x]);
      drawn += k;
      differ += k != expected[y].at(std::size_t(x));
    }
    drawn += '\n';
  }
  EXPECT_LE(differ, 48 * 48 / 50) << "pixels unlike the picture; drawn:\n"
                                  << drawn;
}

#ifdef _WIN32
// The pixels of the icon that `module` holds at size x size, as 0xAARRGGBB.
std::vector<std::uint32_t> resource_icon(HMODULE module, int size) {
  HICON icon = static_cast<HICON>(LoadImageW(
      module, MAKEINTRESOURCEW(PROGRAM_ICON), IMAGE_ICON, size, size, 0));
  if (!icon) return {};
  ICONINFO info{};
  std::vector<std::uint32_t> pixels(std::size_t(size) * size);
  if (GetIconInfo(icon, &info)) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    if (GetDIBits(dc, info.hbmColor, 0, UINT(size), pixels.data(), &bi,
                  DIB_RGB_COLORS) != size)
      pixels.clear();
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  DestroyIcon(icon);
  return pixels;
}

TEST(Icon, AttractorExeHoldsTheSamePixelsAtEachSize) {
  std::string path = ATTRACTOR_EXE;
  for (char& c : path)
    if (c == '/') c = '\\';
  HMODULE exe =
      LoadLibraryExA(path.c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_TRUE(exe) << path;
  for (const program::Icon& icon : program::icons()) {
    SCOPED_TRACE(icon.size);
    std::vector<std::uint32_t> pixels = resource_icon(exe, icon.size);
    ASSERT_EQ(pixels.size(), std::size_t(icon.size) * icon.size);
    long differ = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
      differ += pixels[i] != icon.argb[i];
    EXPECT_EQ(differ, 0) << "pixels that differ";
  }
  FreeLibrary(exe);
}
#endif

}  // namespace
