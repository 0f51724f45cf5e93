// SPDX-License-Identifier: MIT
#include "pc/keyboard.h"

#include "pc/crt.h"

namespace pc {

bool Keyboard::press(monitor::Key key) {
  if (!put(key)) return false;
#ifndef __EMSCRIPTEN__
  // Through the lock, so that a reader between its test and its sleep
  // cannot miss this.
  { std::lock_guard lock(waiting_); }
  arrived_.notify_all();
#endif
  return true;
}

#ifdef __EMSCRIPTEN__
void Keyboard::breathe() {
  crt_.breathe();
}
#endif

monitor::Key Keyboard::take() {
  unsigned h = head_.load(std::memory_order_relaxed);
  awaiting_ = tail_.load(std::memory_order_acquire) == h;
#ifdef __EMSCRIPTEN__
  // No other thread can press a key meanwhile: the page must.
  while (tail_.load(std::memory_order_acquire) == h) crt_.idle();
#else
  // Asleep on a condition variable, not on the atomic's own futex:
  // ThreadSanitizer holds a signal back until its thread makes a call that
  // it intercepts, so a handler (a terminal's resize or SIGTERM) that lands
  // on this thread would otherwise wait for a key.
  if (tail_.load(std::memory_order_acquire) == h) {
    std::unique_lock lock(waiting_);
    arrived_.wait(lock,
                  [&] { return tail_.load(std::memory_order_acquire) != h; });
  }
#endif
  awaiting_ = false;
  monitor::Key key = ring_[h];
  head_.store((h + 1) % kSlots, std::memory_order_release);
  return key;
}

}  // namespace pc
