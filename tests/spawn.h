// SPDX-License-Identifier: MIT
// Starting child processes in tests and benchmarks: with an environment of
// their own and nothing of the runner's open, and every one of them ended
// when this process ends, however it ends, so that no program or server
// outlives a failed test. X servers among them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

inline std::vector<pid_t>& spawned() {
  static std::vector<pid_t> pids;
  static bool registered = [] {
    std::atexit([] {
      for (pid_t p : spawned()) kill(p, SIGKILL);
    });
    return true;
  }();
  (void)registered;
  return pids;
}

// Standard output and error to `out_fd` and `err_fd`, else to /dev/null;
// -1 if it cannot be started.
inline pid_t spawn(const std::vector<std::string>& argv,
                   const std::vector<std::string>& env, int out_fd = -1,
                   int err_fd = -1) {
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Nothing of the test runner's: a child holding its output open would
  // keep it waiting.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (err_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, err_fd, 2);
  else
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  spawned().push_back(pid);
  return pid;
}

// An X server, `argv` its command and arguments, started to tell the
// display it chose (-displayfd): its name (":N"), or empty if it said none
// within 10 s. `pid` gets the process.
inline std::string start_x_server(std::vector<std::string> argv,
                                  const std::vector<std::string>& env,
                                  pid_t& pid) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  argv.insert(argv.end(), {"-displayfd", std::to_string(fds[1])});
  pid = spawn(argv, env);
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(fds[0]);
  return number.empty() ? std::string() : ":" + number;
}
