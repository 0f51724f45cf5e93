// SPDX-License-Identifier: MIT
// A monitor with no screen: it keeps the last frame it was shown, and types
// what it is told to. For tests and benchmarks.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "seam/monitor.h"

namespace monitor {

class HeadlessScreen {
 public:
  // The last frame shown, and how many have been shown since opening.
  Frame last() const;
  unsigned long frames() const;
  bool open() const;

  // Delivered at once, as a key pressed on a real monitor.
  void type(Key key);
  // Print Screen, pressed.
  void print_screen();

 private:
  friend class Headless;
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
  Frame last_{};
  unsigned long frames_ = 0;
  bool open_ = false;
  std::vector<Key> typed_;
  int print_screens_ = 0;
};

Opener headless(std::shared_ptr<HeadlessScreen> screen,
                Clock::duration period = std::chrono::nanoseconds(14285714));

}  // namespace monitor
