// SPDX-License-Identifier: MIT
#include "package/ico.h"

#include <cstddef>

namespace art {
namespace {

void put16(std::string& s, unsigned v) {
  s += char(v & 0xFF);
  s += char(v >> 8 & 0xFF);
}

void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// One image as a device-independent bitmap: its header, with the height of
// the colour and the mask together; the BGRA rows from the bottom up; and
// the 1-bit mask, set where the icon is transparent, its rows padded to 32
// bits. No compression, which every Windows reads.
std::string bitmap(const IconImage& image) {
  const int n = image.size;
  const std::size_t mask_row = (std::size_t(n) + 31) / 32 * 4;
  std::string b;
  put32(b, 40);
  put32(b, std::uint32_t(n));
  put32(b, std::uint32_t(2 * n));
  put16(b, 1);   // planes
  put16(b, 32);  // bits a pixel
  put32(b, 0);   // no compression
  put32(b, std::uint32_t(std::size_t(n) * n * 4 + mask_row * n));
  for (int i = 0; i < 4; ++i) put32(b, 0);  // resolution, palette
  for (int y = n - 1; y >= 0; --y)
    for (int x = 0; x < n; ++x) {
      const std::uint8_t* p = &image.rgba[(std::size_t(y) * n + x) * 4];
      b += {char(p[2]), char(p[1]), char(p[0]), char(p[3])};
    }
  for (int y = n - 1; y >= 0; --y) {
    std::string row(mask_row, '\0');
    for (int x = 0; x < n; ++x)
      if (image.rgba[(std::size_t(y) * n + x) * 4 + 3] == 0)
        row[x / 8] = char(row[x / 8] | 0x80 >> x % 8);
    b += row;
  }
  return b;
}

}  // namespace

std::string ico(const std::vector<IconImage>& images) {
  std::string head, body;
  put16(head, 0);
  put16(head, 1);  // an icon, not a cursor
  put16(head, unsigned(images.size()));
  std::size_t offset = 6 + 16 * images.size();
  for (const IconImage& image : images) {
    std::string b = bitmap(image);
    head += char(image.size & 0xFF);  // 256 is written 0
    head += char(image.size & 0xFF);
    head += {0, 0};  // no palette
    put16(head, 1);
    put16(head, 32);
    put32(head, std::uint32_t(b.size()));
    put32(head, std::uint32_t(offset));
    offset += b.size();
    body += b;
  }
  return head + body;
}

}  // namespace art
