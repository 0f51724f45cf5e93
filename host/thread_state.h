// SPDX-License-Identifier: MIT
// Whether a thread of this process computes or sleeps, from Linux's /proc:
// how a headless run tells that the viewer has come to rest, since its loop
// makes no system call until it waits in getch.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace host {

// The scheduler's state of thread `tid`: 'R' while it runs or could, 'S'
// while it sleeps waiting for something, '?' if it cannot be read.
inline char thread_state(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat{std::istreambuf_iterator<char>(f), {}};
  auto name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size()
             ? '?'
             : stat[name_end + 2];
}

}  // namespace host
