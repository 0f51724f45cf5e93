// What the adapter sends down the cable each refresh: the mode 13h frame
// from video memory and the DAC's palette, sent on only when it changed.
#pragma once

#include <memory>
#include <utility>

#include "seam/monitor.h"
#include "pc/memory.h"
#include "pc/vga_dac.h"

namespace pc {

inline void scan_out(monitor::Frame& f) {
  constexpr std::uint32_t kFrameStart = 0xA0000;
  for (std::uint32_t i = 0; i < f.index.size(); ++i)
    f.index[i] = peek(kFrameStart + i);
  f.palette = vga::dac::entries();
}

// The frame on the monitor and the one just scanned, so that a refresh of
// a still picture costs one compare and no upload. On the heap: a frame is
// 64 KiB, too much for a thread's stack.
class Scanout {
 public:
  // The first frame, sent whatever it holds.
  void first(monitor::Monitor& screen) {
    scan_out(*shown_);
    screen.show(*shown_);
  }

  void refresh(monitor::Monitor& screen) {
    scan_out(*fresh_);
    if (*fresh_ == *shown_) return;
    screen.show(*fresh_);
    std::swap(fresh_, shown_);
  }

 private:
  std::unique_ptr<monitor::Frame> shown_ = std::make_unique<monitor::Frame>();
  std::unique_ptr<monitor::Frame> fresh_ = std::make_unique<monitor::Frame>();
};

}  // namespace pc
