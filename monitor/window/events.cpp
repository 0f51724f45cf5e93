// SPDX-License-Identifier: MIT
#include "monitor/window/events.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace monitor::window {

Wake::Wake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wake::~Wake() {
  if (fd_ >= 0) close(fd_);
}

void Wake::signal() {
  const std::uint64_t one = 1;
  ssize_t ignored = write(fd_, &one, sizeof one);
  (void)ignored;
}

Wake::Event Wake::wait(int fd, Clock::time_point deadline) {
  for (;;) {
    // Rounded up: 0.4 ms left polls for 1 ms, where truncation would give 0 and spin until the
    // deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p[2] = {{fd, POLLIN, 0}, {fd_, POLLIN, 0}};
    const int n = poll(p, 2, left.count() > 0 ? int(left.count()) : 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Event::timeout;
    }
    if (p[1].revents & POLLIN) {
      std::uint64_t count;
      // Reading resets the counter to zero, so three signals before a wait make one wake; left
      // unread, they would end later polls at once.
      ssize_t ignored = read(fd_, &count, sizeof count);
      (void)ignored;
      return Event::woken;
    }
    if (n > 0 && p[0].revents) return Event::readable;
    // Measured before the poll, so one that times out is followed by a last look with zero
    // timeout.
    if (left.count() <= 0) return Event::timeout;
  }
}

}  // namespace monitor::window
