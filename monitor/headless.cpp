// SPDX-License-Identifier: MIT
#include "monitor/headless.h"

#include <utility>

namespace monitor {

// Joins a Monitor to a HeadlessScreen that the caller holds too: one side shows frames and waits
// for input, the other reads frames and types keys. Their common state sits in the screen under
// its one mutex, and typing, Print Screen and wake change it before they notify the waiting side.
// The shared pointer keeps the screen alive, so the last frame can still be read after the monitor
// is gone.
class Headless final : public Monitor {
 public:
  Headless(std::shared_ptr<HeadlessScreen> s, Clock::duration period)
      : screen_(std::move(s)), period_(period) {
    std::lock_guard lock(screen_->mutex_);
    screen_->open_ = true;
    // Only the count starts over: keys typed before opening stay queued for the first wait.
    screen_->frames_ = 0;
  }

  ~Headless() override {
    std::lock_guard lock(screen_->mutex_);
    screen_->open_ = false;
  }

  Clock::duration refresh_period() const override { return period_; }

  void show(const Frame& frame) override {
    std::lock_guard lock(screen_->mutex_);
    screen_->last_ = frame;
    ++screen_->frames_;
  }

  std::vector<Key> wait(Clock::time_point deadline) override {
    std::unique_lock lock(screen_->mutex_);
    screen_->woken_.wait_until(lock, deadline, [this] {
      // Tested before sleeping too, so input that came early ends the wait at once. A pending
      // Print Screen goes on doing so until print_screens takes the count.
      return screen_->wake_ || !screen_->typed_.empty() ||
             screen_->print_screens_;
    });
    screen_->wake_ = false;
    return std::exchange(screen_->typed_, {});
  }

  int print_screens() override {
    std::lock_guard lock(screen_->mutex_);
    return std::exchange(screen_->print_screens_, 0);
  }

  void wake() override {
    std::lock_guard lock(screen_->mutex_);
    screen_->wake_ = true;
    screen_->woken_.notify_all();
  }

 private:
  std::shared_ptr<HeadlessScreen> screen_;
  Clock::duration period_;
};

Frame HeadlessScreen::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

unsigned long HeadlessScreen::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

bool HeadlessScreen::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void HeadlessScreen::type(Key key) {
  std::lock_guard lock(mutex_);
  typed_.push_back(key);
  woken_.notify_all();
}

void HeadlessScreen::print_screen() {
  std::lock_guard lock(mutex_);
  ++print_screens_;
  woken_.notify_all();
}

Opener headless(std::shared_ptr<HeadlessScreen> screen,
                Clock::duration period) {
  return [screen, period](std::string&) -> std::unique_ptr<Monitor> {
    return std::make_unique<Headless>(screen, period);
  };
}

}  // namespace monitor
