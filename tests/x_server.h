// SPDX-License-Identifier: MIT
// X servers of the tests' own, and the programs started on them: every one
// ended when the test process ends, however it ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

// Every process started here, ended when this one ends however it ends, so
// that no program or X server outlives a failed test.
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

// The program's environment: this one's, less any display. Under
// AddressSanitizer the program loads the system's GL driver, which keeps
// allocations until exit and is unloaded before the leak check can name it,
// so leak checking is left to the in-process tests.
inline std::vector<std::string> environment_without_display() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("ASAN_OPTIONS=", 0) == 0) s += ":detect_leaks=0";
    if (s.rfind("DISPLAY=", 0) && s.rfind("WAYLAND_DISPLAY=", 0))
      env.push_back(s);
  }
  return env;
}

// An X server of the tests' own: Xvfb, or Xephyr nested in one (which can
// be resized with xrandr), started with -noreset as a user's is, so that
// the server keeps its state when the last client leaves.
class XServer {
 public:
  struct Options {
    int w = 1280, h = 1024;
    bool nested = false;
  };

  explicit XServer(Options o) : options_(o) {
    if (o.nested) {
      host_ = std::make_unique<XServer>(Options{o.w + 640, o.h + 360, false});
      if (host_->name().empty()) return;
    }
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string size = std::to_string(o.w) + "x" + std::to_string(o.h);
    std::vector<std::string> argv;
    if (o.nested)
      argv = {"Xephyr", "-screen", size + "x24", "-resizeable"};
    else
      argv = {"Xvfb", "-screen", "0", size + "x24"};
    for (const char* a : {"-displayfd", "", "-nolisten", "tcp", "-noreset"})
      argv.push_back(*a ? a : std::to_string(fds[1]));
    auto env = environment_without_display();
    if (host_) env.push_back("DISPLAY=" + host_->name());
    pid_ = spawn(argv, env);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~XServer() { stop(); }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    host_.reset();
  }

  const std::string& name() const { return name_; }

 private:
  Options options_;
  std::unique_ptr<XServer> host_;
  pid_t pid_ = -1;
  std::string name_;
};
