// SPDX-License-Identifier: MIT
#include "monitor/window/x11_image.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace monitor::window::x11 {

bool Image::can_share(xcb_connection_t* c) {
  // Over TCP (ssh -X) the server's shared memory is another machine's.
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&a),
                  &len) != 0 ||
      a.ss_family != AF_UNIX)
    return false;
  // The library keeps this reply in its own cache and owns it, so it is not freed here as the
  // other replies are.
  const xcb_query_extension_reply_t* ext =
      xcb_get_extension_data(c, &xcb_shm_id);
  return ext && ext->present;
}

Image::Image(xcb_connection_t* c, bool share) : c_(c), share_(share) {}

Image::~Image() {
  release();
}

// Run before each new size and by the destructor, and harmless when nothing is held, since every
// field goes back to its empty state. The server has its own mapping, so this side can unmap at
// once though the detach may still be queued.
void Image::release() {
  if (segment_) xcb_shm_detach(c_, segment_);
  if (mapped_ && sysv_)
    shmdt(pixels_);
  else if (mapped_)
    munmap(pixels_, mapped_);
  segment_ = 0;
  mapped_ = 0;
  pixels_ = nullptr;
  own_.clear();
  // Clearing alone keeps the capacity; this asks for the old picture's memory back before the next
  // is allocated.
  own_.shrink_to_fit();
}

// A memory file passed to the server where it takes one (MIT-SHM 1.2),
// else a System V segment, marked for removal once both have it.
bool Image::share(std::size_t bytes) {
  xcb_shm_query_version_reply_t* v =
      xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr);
  // Version 1.1 goes to System V and 1.2 or 2.0 to the memory file; no reply at all counts as
  // System V.
  const bool by_fd = v && (v->major_version > 1 ||
                           (v->major_version == 1 && v->minor_version >= 2));
  std::free(v);
  const std::uint32_t seg = xcb_generate_id(c_);
  void* p = MAP_FAILED;
  xcb_void_cookie_t attached;
  int id = -1;
  if (by_fd) {
    const int fd = memfd_create("picture", MFD_CLOEXEC);
    if (fd < 0) return false;
    // A new memory file has no length, and touching a mapping beyond its end raises SIGBUS. The
    // bytes it gains are zero, which is the black that resize() promises.
    if (ftruncate(fd, off_t(bytes)) == 0)
      p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      return false;
    }
    // The library closes the descriptor once it is sent, so no path below closes it; the mapping
    // outlives it. The last argument makes the segment read-only for the server.
    attached = xcb_shm_attach_fd_checked(c_, seg, fd, 1);  // takes the fd
  } else {
    id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    attached = xcb_shm_attach_checked(c_, seg, std::uint32_t(id), 1);
  }
  // Waits for the server's answer, so a refusal is dealt with here instead of turning up among the
  // events. It must come before the removal below, as the server attaches by that id.
  xcb_generic_error_t* e = xcb_request_check(c_, attached);
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  if (e) {
    std::free(e);
    if (id >= 0)
      shmdt(p);
    else
      munmap(p, bytes);
    return false;
  }
  // Marked for removal above: it goes once both have detached.
  sysv_ = id >= 0;
  // The fields are set only after the server has accepted, so a failure above leaves the image as
  // release() left it, ready for memory of its own.
  pixels_ = static_cast<std::uint32_t*>(p);
  mapped_ = bytes;
  segment_ = seg;
  return true;
}

bool Image::resize(Extent size) {
  release();
  size_ = size;
  // Widened before multiplying, so the product is not limited to an int: 640 by 480 gives
  // 1,228,800 bytes.
  const std::size_t bytes = std::size_t(size.w) * std::size_t(size.h) * 4;
  if (share_ && share(bytes)) return true;
  share_ = false;  // once refused, not asked again
  try {
    own_.resize(bytes / 4);
  } catch (const std::bad_alloc&) {
    // The pixels stay null although the new size is already stored, so pixels() has to be tested
    // before drawing.
    return false;
  }
  pixels_ = own_.data();
  return true;
}

void Image::prefault() {
  if (!mapped_) return;  // memory of its own is made when it is sized
#ifdef MADV_POPULATE_WRITE
  if (madvise(pixels_, mapped_, MADV_POPULATE_WRITE) == 0) return;
#endif
  const long page = sysconf(_SC_PAGESIZE);
  auto* bytes = reinterpret_cast<volatile std::uint8_t*>(pixels_);
  // One write a page makes the kernel supply it: 300 writes for 1,228,800 bytes in pages of 4096.
  // The value is put back unchanged, and volatile stops the compiler from dropping the loop.
  for (std::size_t at = 0; at < mapped_; at += std::size_t(page))
    bytes[at] = bytes[at];
}

void Image::put(xcb_window_t window, xcb_gcontext_t gc, int x, int y) {
  const auto w = std::uint16_t(size_.w), h = std::uint16_t(size_.h);
  if (segment_) {
    // Only the segment's name and the geometry travel; the server reads the pixels when it gets to
    // the request. No completion event is asked for.
    xcb_shm_put_image(c_, window, gc, w, h, 0, 0, w, h, std::int16_t(x),
                      std::int16_t(y), 24, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                      segment_, 0);
    return;
  }
  // In bands that each fit in one request.
  const std::size_t row = std::size_t(size_.w) * 4;
  const std::size_t most = std::size_t(xcb_get_maximum_request_length(c_)) * 4;
  // The limit comes in 4-byte units, and 64 bytes are left for the request's header. With a limit
  // of 65,535 units, 262,076 bytes remain, or 102 rows of 640 pixels, so 480 rows go as four bands
  // of 102 and one of 72. At least one row, or the loop would never advance.
  const std::size_t rows =
      std::max<std::size_t>(1, (most > 64 ? most - 64 : 0) / row);
  for (std::size_t top = 0; top < std::size_t(size_.h); top += rows) {
    const std::size_t n = std::min(rows, std::size_t(size_.h) - top);
    xcb_put_image(
        c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, w, std::uint16_t(n),
        std::int16_t(x), std::int16_t(y + int(top)), 0, 24,
        std::uint32_t(n * row),
        reinterpret_cast<const std::uint8_t*>(own_.data() + top * size_.w));
  }
}

}  // namespace monitor::window::x11
