// SPDX-License-Identifier: MIT
#include "monitor/terminal/kitty.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace monitor::terminal {
namespace {

std::string base64(const unsigned char* p, std::size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < n ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
  return out;
}

}  // namespace

void append_kitty(std::string& out, const Image& img) {
  std::vector<unsigned char> rgb(img.index.size() * 3);
  for (std::size_t i = 0; i < img.index.size(); ++i) {
    const Rgb& c = img.palette[img.index[i]];
    rgb[3 * i] = eight_bit(c.r);
    rgb[3 * i + 1] = eight_bit(c.g);
    rgb[3 * i + 2] = eight_bit(c.b);
  }
  uLongf packed_size = compressBound(rgb.size());
  std::vector<unsigned char> packed(packed_size);
  compress2(packed.data(), &packed_size, rgb.data(), rgb.size(), 1);
  std::string data = base64(packed.data(), packed_size);
  constexpr std::size_t kChunk = 4096;
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    bool more = at + kChunk < data.size();
    out += "\x1b_G";
    if (at == 0) {
      char head[96];
      std::snprintf(head, sizeof head, "a=T,f=24,o=z,s=%d,v=%d,i=1,q=2,C=1,",
                    img.w, img.h);
      out += head;
    }
    out += more ? "m=1;" : "m=0;";
    out.append(data, at, kChunk);
    out += "\x1b\\";
  }
}

}  // namespace monitor::terminal
