// SPDX-License-Identifier: MIT
#include "pc/printer.h"

#include "seam/program.h"

namespace pc::printer {

// Prepares what the printer needs from a frame: an enlarged page of palette indices, the palette
// in 8-bit levels, and a time-stamped file name.
Colours widened(const monitor::Palette& palette) {
  Colours out;
  for (int i = 0; i < 256; ++i) {
    const monitor::Rgb c = palette[i];
    out[i] = {monitor::eight_bit(c.r), monitor::eight_bit(c.g),
              monitor::eight_bit(c.b)};
  }
  return out;
}

Page page(const monitor::Frame& frame) {
  Page p;
  p.index.resize(std::size_t(kPageWidth) * kPageHeight);
  for (int y = 0; y < kPageHeight; ++y) {
    // The division comes first and drops the remainder: page rows 0 to 5 read frame row 0, and row
    // 7 starts at index 1 * 320.
    const std::uint8_t* row = &frame.index[y / kBlockHeight * monitor::kWidth];
    std::uint8_t* out = &p.index[std::size_t(y) * kPageWidth];
    for (int x = 0; x < kPageWidth; ++x) out[x] = row[x / kBlockWidth];
  }
  p.palette = widened(frame.palette);
  return p;
}

std::string name_for(std::time_t when) {
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  char stamp[32];
  // With a four-digit year the stamp takes 18 characters and a null.
  std::strftime(stamp, sizeof stamp, "-%Y-%m-%d-%H%M%S", &local);
  return program::kName + std::string(stamp);
}

}  // namespace pc::printer
