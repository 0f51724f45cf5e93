// SPDX-License-Identifier: MIT
// Whatever a terminal sends, in whatever pieces and at whatever moments:
// keys and replies come out, each byte is looked at a bounded number of
// times (libFuzzer's time limit says so for long inputs), and what the
// replies say is never negative.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "monitor/terminal/input.h"

using namespace monitor;
using namespace monitor::terminal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Input in;
  Replies replies;
  std::vector<Key> keys;
  Clock::time_point now{};
  in.expect_replies(now + std::chrono::seconds(5));
  // A byte of timing, then a piece of up to 255 bytes, again and again:
  // the timing byte says how much later the piece comes, and whether the
  // input is first left idle.
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t when = data[i++];
    now += std::chrono::milliseconds(when & 0x7F) * 20;
    if (when & 0x80) in.idle(now, keys, replies);
    std::size_t n = 0;
    if (i < size) {
      n = data[i++];
      n = std::min(n, size - i);
    }
    in.feed(std::string_view(reinterpret_cast<const char*>(data + i), n), now,
            keys, replies);
    i += n;
  }
  in.idle(now + std::chrono::seconds(10), keys, replies);
  for (const Key& k : keys)
    if (k.ascii == 0 && k.scan == 0) __builtin_trap();
  auto negative = [](const std::optional<Size>& s) {
    return s && (s->w < 0 || s->h < 0);
  };
  if (negative(replies.text_area) || negative(replies.cell) ||
      negative(replies.sixel_max) ||
      (replies.colour_registers && *replies.colour_registers < 0) ||
      replies.device_attributes < 0)
    __builtin_trap();
  return 0;
}
