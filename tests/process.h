// SPDX-License-Identifier: MIT
// Waiting for a child process in tests.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <thread>

// The raw wait status, or nothing if the process is still running after
// `limit`.
inline std::optional<int> wait_status(pid_t pid,
                                      std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The exit status (128 + the signal for one that a signal ended), or
// nothing if the process is still running after `limit`.
inline std::optional<int> wait_exit(pid_t pid,
                                    std::chrono::milliseconds limit) {
  auto status = wait_status(pid, limit);
  if (!status) return std::nullopt;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}
