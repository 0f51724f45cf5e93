// SPDX-License-Identifier: MIT
#include "monitor/window/wayland_buffers.h"

#include <sys/mman.h>
#include <unistd.h>

namespace monitor::window {
namespace {

// Gives each of two buffers shared memory of its own and keeps track of which the compositor
// holds. A buffer from free_one is the caller's until it sets busy; the release event clears busy
// again through the Buffer pointer given to the listener. That pointer leads into buffers_, so a
// Buffers object must stay at one address while its wl_buffers live.
void on_release(void* data, wl_buffer*) {
  static_cast<Buffers::Buffer*>(data)->busy = false;
}
const wl_buffer_listener kReleased = {on_release};

}  // namespace

Buffers::~Buffers() {
  release();
}

void Buffers::release() {
  for (Buffer& b : buffers_) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.memory) munmap(b.memory, bytes_);
    b = {};
  }
  bytes_ = 0;
}

// Each in a pool of its own: a pool's size is a 32-bit number, and one
// buffer of the largest size takes a gigabyte.
bool Buffers::make(wl_shm* shm, Extent size) {
  // Comes before bytes_ changes: the old memory has to be unmapped with its old length.
  release();
  size_ = size;
  bytes_ = std::size_t(size.w) * std::size_t(size.h) * 4;
  for (Buffer& b : buffers_) {
    const int fd = memfd_create("window", MFD_CLOEXEC);
    if (fd < 0) {
      release();
      return false;
    }
    void* p = MAP_FAILED;
    if (ftruncate(fd, off_t(bytes_)) == 0)
      p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      release();
      return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(bytes_));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, size.w, size.h, size.w * 4,
                                         WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and the mapping outlives the descriptor.
    wl_shm_pool_destroy(pool);
    close(fd);
    b.memory = p;
    b.pixels = static_cast<std::uint32_t*>(p);
    wl_buffer_add_listener(b.buffer, &kReleased, &b);
  }
  return true;
}

Buffers::Buffer* Buffers::free_one() {
  for (Buffer& b : buffers_)
    if (b.buffer && !b.busy) return &b;
  return nullptr;
}

}  // namespace monitor::window
