// SPDX-License-Identifier: MIT
// Waiting on a display's connection: until it has something to read, the
// monitor is woken from another thread, or a deadline passes.
#pragma once

#include "seam/monitor.h"

namespace monitor::window {

class Wake {
 public:
  Wake();
  ~Wake();
  Wake(const Wake&) = delete;
  Wake& operator=(const Wake&) = delete;

  bool ok() const { return fd_ >= 0; }
  // From any thread.
  void signal();

  enum class Event { readable, woken, timeout };
  // Until `fd` is readable (or hung up), signal() is called, or `deadline`.
  // A signal() before the wait makes it return at once; either way it is
  // used up.
  Event wait(int fd, Clock::time_point deadline);

 private:
  int fd_ = -1;
};

}  // namespace monitor::window
