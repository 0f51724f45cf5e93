// SPDX-License-Identifier: MIT
#include "package/png.h"

#include <zlib.h>

#include <cstddef>

namespace art {
namespace {

// Appends v high byte first, the order PNG uses for its integers: 320 goes out as 00 00 01 40.
void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift & 0xFF);
}

// The length counts the data alone, but the checksum covers the type as well, so the two are
// joined before either is written. `type` must have at least four characters.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, std::uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                 uInt(body.size()))));
}

}  // namespace

// Every row unfiltered, deflated at the best compression.
std::string png(const std::vector<std::uint8_t>& pixels, int width, int height,
                int channels) {
  const std::size_t row = std::size_t(width) * channels;
  std::string raw;
  raw.reserve((row + 1) * height);
  for (int y = 0; y < height; ++y) {
    // Each row starts with its filter type, 0 for none, which is the extra byte per row in the
    // reserve above.
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&pixels[y * row]), row);
  }
  // The worst case for this input; compress2 replaces it with the length really used, and the
  // resize below cuts the unused tail.
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  packed.resize(packed_size);

  std::string header;
  put32(header, std::uint32_t(width));
  put32(header, std::uint32_t(height));
  // 8 bits a channel, RGB or RGBA; deflate, the standard filters, no
  // interlace.
  header += std::string{8, char(channels == 4 ? 6 : 2), 0, 0, 0};
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace art
