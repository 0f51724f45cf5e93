// SPDX-License-Identifier: MIT
// The window's pixels on Wayland: two buffers in shared memory, so that one
// can be drawn while the compositor still shows the other.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "monitor/layout.h"
#include "seam/monitor.h"

namespace monitor::window {

class Buffers {
 public:
  struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;     // the compositor has it
    bool cleared = false;  // black all over since made
    void* memory = nullptr;
    Frame painted{};  // what its picture shows: black, as a frame of black
  };

  Buffers() = default;
  ~Buffers();
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;

  // Two buffers of `size` pixels, in place of any before; false if there
  // is no memory for them.
  bool make(wl_shm* shm, Extent size);
  Extent size() const { return size_; }
  std::ptrdiff_t stride() const { return size_.w; }

  // One that the compositor does not hold, or nullptr.
  Buffer* free_one();

 private:
  void release();

  Extent size_{0, 0};
  std::size_t bytes_ = 0;  // of each
  Buffer buffers_[2];
};

}  // namespace monitor::window
