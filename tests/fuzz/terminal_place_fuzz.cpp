// SPDX-License-Identifier: MIT
// What the environment and the terminal say of its size, however absurd:
// the environment's choice and the queries it makes, the cells drawn
// within the bounds, and an image, where there is one, within the text
// area, the largest sixel image and what hardware has.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "monitor/layout.h"
#include "monitor/terminal/place.h"
#include "monitor/terminal/probe.h"

using namespace monitor;
using namespace monitor::terminal;

namespace {

// Reads the next int from the input, or 0 past its end.
struct Reader {
  const std::uint8_t* data;
  std::size_t size, at = 0;
  int next() {
    int v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    at += 4;
    return v;
  }
  std::optional<Size> size_or_none() {
    const int flag = next();
    Size s{next(), next()};
    if (flag & 1) return s;
    return std::nullopt;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Reader in{data, size};
  // The environment: each variable one of a few values, by a byte.
  static const char* const kTerms[] = {
      "",     "dumb",         "xterm-256color", "xterm-kitty",
      "foot", "screen.xterm", "tmux-256color",  "mlterm"};
  const int env_bits = in.next();
  auto env = [&](const char* name) -> std::string {
    const std::string n = name;
    if (n == "TERM") return kTerms[env_bits & 7];
    if (n == "KITTY_WINDOW_ID") return env_bits & 8 ? "1" : "";
    if (n == "TERM_PROGRAM") return env_bits & 16 ? "WezTerm" : "";
    if (n == "TMUX") return env_bits & 32 ? "/tmp/t,1,0" : "";
    if (n == "STY") return env_bits & 64 ? "1.pts" : "";
    return "";
  };
  const Choice choice = by_environment(env);
  (void)queries(choice);
  (void)size_queries(choice);

  Replies r;
  r.device_attributes = in.next() & 0xFF;
  r.sixel = in.next() & 1;
  r.kitty = in.next() & 1;
  r.text_area = in.size_or_none();
  r.cell = in.size_or_none();
  r.sixel_max = in.size_or_none();
  if (int f = in.next(); f & 1) r.colour_registers = in.next();
  const Graphics graphics = terminal::graphics(choice, r);

  WindowSize ws{in.next(), in.next(), in.next(), in.next()};
  const Geometry g = geometry(ws, r);
  if (g.cols < 1 || g.rows < 1 || g.cols > kMaxCols || g.rows > kMaxRows)
    __builtin_trap();
  if (g.cell && (g.cell->w < 1 || g.cell->h < 1 || g.cell->w > kMaxCell ||
                 g.cell->h > kMaxCell))
    __builtin_trap();
  if (g.registers < 0 || g.registers > kMaxRegisters) __builtin_trap();
  (void)cell_shape(g);
  if (auto p = image_place(g, graphics)) {
    if (p->w < 320 || p->h < 200 || p->w > kMaxSide || p->h > kMaxSide ||
        p->pad_x < 0 || p->pad_y < 0 || p->col < 0 || p->row < 0 ||
        p->col >= g.cols || p->row >= g.rows)
      __builtin_trap();
    if (g.sixel_max && graphics == Graphics::sixel &&
        (p->w > g.sixel_max->w || p->h > g.sixel_max->h))
      __builtin_trap();
  }
  return 0;
}
