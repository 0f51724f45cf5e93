// SPDX-License-Identifier: MIT
// Draws the program's icon from its own picture: runs the viewer on a
// headless monitor until the attractor is final, then writes the frame,
// cropped to the attractor and shaped as a 4:3 monitor shows it, on a white
// tile with round corners, as PNG files.
//
//   attractor-icon DIR SIZE...   writes DIR/SIZExSIZE/apps/attractor.png
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "monitor/headless.h"
#include "monitor/thread_state.h"
#include "pc/crt.h"
#include "seam/program.h"

int viewer_main(int argc, char* argv[]);

namespace {

using monitor::kHeight;
using monitor::kWidth;

// 320 x 200 pixels on a 4:3 screen: each is 1.2 times as tall as wide.
constexpr double kPixelAspect = (3.0 / 4.0) / (double(kHeight) / kWidth);

// The viewer's final picture, or nothing if it never comes. Once the orbit
// repeats, the viewer stops computing and sleeps in getch until a key: the
// loop before makes no system call, so a viewer found asleep for 100 ms on
// end, after its first frame was shown, is there.
std::optional<monitor::Frame> picture() {
  auto screen = std::make_shared<monitor::HeadlessScreen>();
  pc::crt::plug(monitor::headless(screen, std::chrono::milliseconds(1)));
  std::atomic<pid_t> tid{0};
  std::thread viewer([&] {
    tid = gettid();
    viewer_main(0, nullptr);
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (int asleep = 0; asleep < 10;) {
    if (std::chrono::steady_clock::now() > until) {
      viewer.detach();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool resting =
        tid != 0 && screen->frames() > 0 && monitor::thread_state(tid) == 'S';
    asleep = resting ? asleep + 1 : 0;
  }
  screen->type({'q', 0x10});
  viewer.join();
  return screen->last();
}

struct Rgba {
  double r, g, b, a;
};

// The frame as colours, the background being the colour of most pixels,
// and the smallest box holding every other pixel.
class Picture {
 public:
  explicit Picture(const monitor::Frame& f) : frame_(f) {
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

  bool empty() const { return right_ <= left_; }
  // The box's size on screen, in pixel widths.
  double width() const { return right_ - left_; }
  double height() const { return (bottom_ - top_) * kPixelAspect; }

  // The attractor's colour at (u, v) of the box, each from 0 to 1, or
  // nothing where the background is.
  std::optional<Rgba> at(double u, double v) const {
    if (u < 0 || u >= 1 || v < 0 || v >= 1) return std::nullopt;
    int x = left_ + std::min(int(u * (right_ - left_)), right_ - left_ - 1);
    int y = top_ + std::min(int(v * (bottom_ - top_)), bottom_ - top_ - 1);
    std::uint8_t i = frame_.index[y * kWidth + x];
    if (i == background_) return std::nullopt;
    return colour(i);
  }
  Rgba background() const { return colour(background_); }

 private:
  Rgba colour(std::uint8_t i) const {
    monitor::Rgb c = frame_.palette[i];
    return {monitor::eight_bit(c.r) / 255.0, monitor::eight_bit(c.g) / 255.0,
            monitor::eight_bit(c.b) / 255.0, 1.0};
  }

  const monitor::Frame& frame_;
  std::uint8_t background_ = 0;
  int left_ = kWidth, right_ = 0, top_ = kHeight, bottom_ = 0;
};

// The icon at size x size: the tile, and the attractor centred on it with a
// margin. Each pixel takes 8 x 8 samples. Where many of the picture's pixels
// fall into one of the icon's, its thin lines would fade into grey; so the
// share of the attractor in a pixel counts as its square root.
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

void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, std::uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                 body.size())));
}

// An 8-bit RGBA PNG, every row unfiltered.
std::string png(const std::vector<std::uint8_t>& rgba, int size) {
  std::string raw;
  for (int y = 0; y < size; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(&rgba[std::size_t(y) * size * 4]),
               std::size_t(size) * 4);
  }
  uLongf packed_size = compressBound(raw.size());
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
  packed.resize(packed_size);

  std::string header;
  put32(header, std::uint32_t(size));
  put32(header, std::uint32_t(size));
  // 8 bits a channel, RGBA; deflate, the standard filters, no interlace.
  header += std::string{8, 6, 0, 0, 0};
  std::string out = "\x89PNG\r\n\x1a\n";
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", "");
  return out;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR SIZE...\n", argv[0]);
    return 2;
  }
  std::optional<monitor::Frame> frame = picture();
  if (!frame) {
    std::fprintf(stderr, "%s: the viewer never came to rest\n", argv[0]);
    std::_Exit(1);
  }
  Picture p(*frame);
  if (p.empty()) {
    std::fprintf(stderr, "%s: the viewer drew nothing\n", argv[0]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    int size = std::atoi(argv[i]);
    if (size < 8 || size > 1024) {
      std::fprintf(stderr, "%s: not an icon size: %s\n", argv[0], argv[i]);
      return 2;
    }
    std::string s = std::to_string(size);
    auto dir = std::filesystem::path(argv[1]) / (s + "x" + s) / "apps";
    std::filesystem::create_directories(dir);
    auto file = dir / (std::string(program::kName) + ".png");
    std::ofstream out(file, std::ios::binary);
    out << png(draw(p, size), size);
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.c_str());
      return 1;
    }
  }
  return 0;
}
