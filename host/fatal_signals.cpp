// SPDX-License-Identifier: MIT
#include "host/fatal_signals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace host {
namespace {

// Those whose default action ends the process, but SIGKILL, which no
// handler sees.
std::vector<int> make_list() {
  std::vector<int> s = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,
                        SIGABRT, SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV,
                        SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGSTKFLT,
                        SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                        SIGPWR,  SIGSYS};
  for (int r = SIGRTMIN; r <= SIGRTMAX; ++r) s.push_back(r);
  return s;
}

const std::vector<int>& list() {
  static const std::vector<int> l = make_list();
  return l;
}

constexpr int kMaxSignal = 65;
std::atomic<void (*)() noexcept> restore_hook{nullptr};
// What each signal did before, for the destructor to put back.
struct sigaction previous[kMaxSignal];
std::atomic<bool> installed[kMaxSignal];
std::atomic<bool> ending_now{false};

void on_fatal(int sig) {
  // Until the signal ends the process, the interrupted code goes on: a
  // fault re-runs its instruction, and a blocked signal waits for return.
  int saved_errno = errno;
  ending_now = true;
  if (auto restore = restore_hook.load()) restore();
  // The default action, then the signal once more: it is blocked until
  // this handler returns, and then ends the process. A fault raises itself
  // again on return as well.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

}  // namespace

FatalSignals::FatalSignals(void (*restore)() noexcept) {
  restore_hook = restore;
  for (int s : list()) {
    if (s >= kMaxSignal) continue;
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) != 0) continue;  // glibc keeps some
    if (now.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_fatal;
    sa.sa_flags = SA_ONSTACK;  // a stack overflow still gets its restore
    sigfillset(&sa.sa_mask);
    previous[s] = now;
    if (sigaction(s, &sa, nullptr) == 0) installed[s] = true;
  }
}

bool FatalSignals::ending() {
  return ending_now.load();
}

FatalSignals::~FatalSignals() {
  for (int s : list())
    if (s < kMaxSignal && installed[s].exchange(false))
      sigaction(s, &previous[s], nullptr);
  restore_hook = nullptr;
}

}  // namespace host
