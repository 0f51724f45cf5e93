// SPDX-License-Identifier: MIT
// The picture's pixels on their way to an X server: in memory that the
// server shares (MIT-SHM) where it can reach this process's memory, else
// sent in the requests themselves (ssh -X, a server without the
// extension).
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "monitor/layout.h"

namespace monitor::window::x11 {

class Image {
 public:
  // Whether shared memory can be tried at all with this server: the
  // extension is there and the connection is local.
  static bool can_share(xcb_connection_t* c);

  Image(xcb_connection_t* c, bool share);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Room for `size` pixels, black; false if there is none to be had.
  bool resize(Extent size);
  // Makes the memory's pages now, while there is time, rather than as the
  // first picture is drawn.
  void prefault();
  std::uint32_t* pixels() { return pixels_; }
  std::ptrdiff_t stride() const { return size_.w; }
  bool shared() const { return segment_ != 0; }

  // The whole image to (x, y) of `window`, 24 bits deep.
  void put(xcb_window_t window, xcb_gcontext_t gc, int x, int y);

 private:
  void release();
  bool share(std::size_t bytes);

  xcb_connection_t* c_;
  bool share_;
  Extent size_{0, 0};
  std::uint32_t* pixels_ = nullptr;
  std::size_t mapped_ = 0;          // bytes of shared memory, if any
  std::uint32_t segment_ = 0;       // the server's name for it
  bool sysv_ = false;               // a System V segment, not a memory file
  std::vector<std::uint32_t> own_;  // where nothing is shared
};

}  // namespace monitor::window::x11
