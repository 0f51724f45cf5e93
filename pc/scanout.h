// SPDX-License-Identifier: MIT
// What the adapter sends down the cable each refresh: the mode 13h frame
// from video memory and the DAC's palette, sent on only when it changed.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "pc/machine.h"
#include "seam/monitor.h"

namespace pc {

inline constexpr std::uint32_t kFrameStart = 0xA0000;

inline void scan_out(const Machine& machine, monitor::Frame& f) {
  for (std::uint32_t i = 0; i < f.index.size(); ++i)
    f.index[i] = machine.memory.peek(kFrameStart + i);
  f.palette = machine.dac.entries();
}

// The frame on the monitor and the one just scanned, so that a refresh of
// a still picture costs one compare and no upload. On the heap: a frame is
// 64 KiB, too much for a thread's stack.
class Scanout {
 public:
  explicit Scanout(const Machine& machine) : machine_(machine) {}

  // The first frame, sent whatever it holds.
  void first(monitor::Monitor& screen) {
    scan_out(machine_, *shown_);
    screen.show(*shown_);
  }

  // Sends the frame if it changed; whether it did.
  bool refresh(monitor::Monitor& screen) {
    if (shows_what_is_there()) return false;
    scan_out(machine_, *fresh_);
    screen.show(*fresh_);
    std::swap(fresh_, shown_);
    return true;
  }

 private:
  // In place and eight bytes at a time, so that a still picture costs 8000
  // loads per refresh and no stores. Video memory is read as the bytes it
  // is written as, through relaxed atomics that are plain moves on x86.
  bool shows_what_is_there() const {
    static_assert(sizeof shown_->index % 8 == 0 && kFrameStart % 8 == 0);
    const std::uint8_t* shown = shown_->index.data();
    const auto* vram = reinterpret_cast<const std::uint64_t*>(
        machine_.memory.bytes() + kFrameStart);  // memory is aligned to 8
    for (std::size_t i = 0; i < shown_->index.size() / 8; ++i) {
      std::uint64_t now = __atomic_load_n(&vram[i], __ATOMIC_RELAXED), was;
      std::memcpy(&was, shown + 8 * i, 8);
      if (now != was) return false;
    }
    return machine_.dac.entries() == shown_->palette;
  }

  const Machine& machine_;
  std::unique_ptr<monitor::Frame> shown_ = std::make_unique<monitor::Frame>();
  std::unique_ptr<monitor::Frame> fresh_ = std::make_unique<monitor::Frame>();
};

}  // namespace pc
