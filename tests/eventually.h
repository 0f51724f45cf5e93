// SPDX-License-Identifier: MIT
// Waiting in tests for something the program does: polled with a deadline,
// never a fixed sleep that a slow or loaded machine outlasts.
#pragma once

#include <chrono>
#include <thread>

namespace test {

// How many times as long the program takes to react here as on a quiet
// machine: more under an emulator or a sanitizer (set by the build).
inline constexpr int kSlowdown = TIMING_SLOWDOWN;

// A limit as it holds on a quiet machine, stretched for this one.
constexpr std::chrono::milliseconds stretched(std::chrono::milliseconds limit) {
  return limit * kSlowdown;
}

// Polls `ok` until it holds, and says whether it did before `limit`
// (stretched) passed. The limit is no estimate of how long it takes: only a
// fault should ever reach it.
template <class Pred>
bool eventually(
    Pred ok, std::chrono::milliseconds limit = std::chrono::seconds(10),
    std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + stretched(limit);
  for (;;) {
    if (ok()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(every);
  }
}

}  // namespace test
