// SPDX-License-Identifier: MIT
// A keystroke that arrives just before the program's n-th keyboard test
// from now (1 = the next), so that a run stops after an exact number of
// them: for the tests and the benchmark.
#pragma once

#include "pc/keyboard.h"

namespace test {

class KeyAfterPolls final : public pc::Keyboard::Watcher {
 public:
  // Set on `keyboard` while it lasts.
  KeyAfterPolls(pc::Keyboard& keyboard, unsigned long long polls,
                monitor::Key key)
      : keyboard_(keyboard), key_(key) {
    keyboard_.watch(polls, this);
  }
  ~KeyAfterPolls() { keyboard_.watch(0, nullptr); }

  KeyAfterPolls(const KeyAfterPolls&) = delete;
  KeyAfterPolls& operator=(const KeyAfterPolls&) = delete;

  void rung(pc::Keyboard& keyboard) override { keyboard.press(key_); }

 private:
  pc::Keyboard& keyboard_;
  monitor::Key key_;
};

}  // namespace test
