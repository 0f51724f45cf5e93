// SPDX-License-Identifier: MIT
// Waiting for a child process in tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "tests/eventually.h"

// The raw wait status, or nothing if the process is still running after
// `limit` (stretched for a slow build; 0 asks without waiting).
inline std::optional<int> wait_status(pid_t pid,
                                      std::chrono::milliseconds limit) {
  std::optional<int> status;
  test::eventually(
      [&] {
        int s;
        if (waitpid(pid, &s, WNOHANG) == pid) status = s;
        return status.has_value();
      },
      limit, std::chrono::milliseconds(2));
  return status;
}

// The exit status (128 + the signal for one that a signal ended), or
// nothing if the process is still running after `limit`.
inline std::optional<int> wait_exit(pid_t pid,
                                    std::chrono::milliseconds limit) {
  auto status = wait_status(pid, limit);
  if (!status) return std::nullopt;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

// Nothing while `pid` runs, else its exit status as wait_exit gives it (-1
// once reaped); it stays unreaped, for a later wait.
inline std::optional<int> peek_exit(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return -1;
  if (info.si_pid == 0) return std::nullopt;
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

// Whether the user nobody may read `path`. As root, whom permissions do not
// stop, a test that must be stopped by them runs the program as nobody;
// what the program needs must then be within nobody's reach.
inline bool nobody_may_read(const char* path) {
  const pid_t pid = fork();
  if (pid == 0)  // only system calls: the test has threads
    _exit(setgid(65534) == 0 && setuid(65534) == 0 && access(path, R_OK) == 0
              ? 0
              : 1);
  return pid > 0 && wait_exit(pid, std::chrono::seconds(10)) == 0;
}
