// SPDX-License-Identifier: MIT
// The real program where the machine will not let it start: one line that
// says why, and status 1, never an abort.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/terminal/program.h"

namespace {

using namespace std::chrono_literals;

struct Outcome {
  std::optional<int> status;
  std::string err;
};

// The program with no display and no terminal, its standard error read,
// and `limit` set on it as `ulimit` would.
Outcome run_limited(int resource, rlim_t limit) {
  auto env = program_environment("", "");
  std::vector<std::string> words{ATTRACTOR_BINARY};  // an emulator's too
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  int err[2];
  if (pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // Between fork and exec only system calls: the test has threads. The
    // process limit holds for a user, not for root.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    rlimit r{limit, limit};
    setrlimit(resource, &r);
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(err[1]);
  Outcome o;
  o.status = wait_exit(pid, 10s);
  if (!o.status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  char buf[4096];
  for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
    o.err.append(buf, std::size_t(n));
  close(err[0]);
  return o;
}

TEST(StartUp, NoThreadToBeHadIsOneLineAndStatusOne) {
#if defined(EMULATED) || defined(SANITIZED)
  GTEST_SKIP() << "the emulator or the sanitizer needs threads of its own";
#endif
  // The display's thread is the program's first: with the user's processes
  // capped at the one it is, there is none to be had.
  Outcome o = run_limited(RLIMIT_NPROC, 1);
  // A build in a folder that the user nobody may not enter (a root's
  // private temporary folder, say) cannot be run as nobody at all.
  if (geteuid() == 0 && o.status == 127)
    GTEST_SKIP() << "the user nobody may not enter the build's folder";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "attractor: cannot start the display: Resource temporarily "
            "unavailable\n");
}

}  // namespace
