// SPDX-License-Identifier: MIT
// Measures the program in a pseudo-terminal, as a user meets it:
//   key to exit ms        from a key typed to the process gone, once the
//                         picture stands still: the median and the worst
//                         of a number of runs
//   slow link MODE        through a link that carries 9600 bytes a second,
//                         at 100 x 40 cells: the bytes written until the
//                         picture is final, the bytes the final picture
//                         costs drawn alone on a fresh screen, their
//                         ratio (1 would be no byte wasted), and when the
//                         picture was final
// for half blocks, sixel and kitty images.
//
//   attractor-terminal-bench [--short] [PROGRAM]
// PROGRAM is the viewer to run (the one built beside this by default), so
// that two builds can be compared; --short measures briefly, on a faster
// link, to check that every figure is there.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/terminal/program.h"
#include "tests/terminal/pty.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// When the output reached each size it had.
using Trace = std::vector<std::pair<Clock::time_point, std::size_t>>;

// Waits until the output has not grown for `quiet`, at most `limit`.
bool settle(Pty& pty, std::chrono::milliseconds quiet,
            std::chrono::seconds limit, Trace* trace = nullptr) {
  auto until = Clock::now() + limit;
  std::size_t last = pty.output_size();
  auto since = Clock::now();
  while (Clock::now() < until) {
    std::this_thread::sleep_for(2ms);
    std::size_t now = pty.output_size();
    if (now != last) {
      last = now;
      since = Clock::now();
      if (trace) trace->push_back({since, now});
    } else if (Clock::now() - since >= quiet && now > 0) {
      return true;
    }
  }
  return false;
}

void end(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

struct Mode {
  const char* name;
  const char* term;
  const char* device_attributes;  // none: not answered
  int px_w, px_h;
};
const Mode kHalfBlocks{"half blocks", "xterm-256color", "\x1b[?62;22c", 0, 0};
const Mode kSixel{"sixel", "xterm-256color", "\x1b[?62;4;22c", 1000, 800};
const Mode kKitty{"kitty", "xterm-kitty", "\x1b[?62;22c", 1000, 800};

// Milliseconds from a key to the process gone, once the picture is still.
double key_to_exit(const std::string& program, const Mode& m) {
  Pty pty(100, 30, m.px_w, m.px_h);
  pty.answer_device_attributes(m.device_attributes);
  pid_t pid = pty.spawn({program}, program_environment(m.term));
  if (!settle(pty, 300ms, 20s)) {
    end(pid);
    return -1;
  }
  auto typed = Clock::now();
  pty.type("q");
  int status;
  waitpid(pid, &status, 0);
  return ms_since(typed);
}

struct SlowLink {
  std::size_t to_final = 0, alone = 0;
  double final_s = 0;
};

// Through a link of `rate` bytes a second.
SlowLink slow_link(const std::string& program, const Mode& m, int rate) {
  SlowLink r;
  Pty pty(100, 40, m.px_w, m.px_h);
  pty.answer_device_attributes(m.device_attributes);
  pty.throttle(std::size_t(rate / 100), 10ms);
  auto start = Clock::now();
  pid_t pid = pty.spawn({program}, program_environment(m.term));
  Trace trace;
  if (!settle(pty, 1500ms, 120s, &trace)) {
    end(pid);
    return r;
  }
  // The picture is final at the end of the last frame written.
  std::string out = pty.output();
  constexpr std::string_view kFrameEnd = "\x1b[?2026l";
  std::size_t last = out.rfind(kFrameEnd);
  r.to_final = last == std::string::npos ? 0 : last + kFrameEnd.size();
  for (auto [when, size] : trace)
    if (size >= r.to_final) {
      r.final_s = std::chrono::duration<double>(when - start).count();
      break;
    }
  // The same size again: the picture drawn anew on a cleared screen.
  const std::size_t before = pty.output_size();
  kill(pid, SIGWINCH);
  settle(pty, 1500ms, 120s);
  r.alone = pty.output_size() - before;
  pty.type("q");
  int status;
  waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main(int argc, char* argv[]) {
  bool brief = false;
  std::string program = ATTRACTOR_BINARY;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0)
      brief = true;
    else
      program = argv[i];
  }
  const int runs = brief ? 3 : 25;
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    double t = key_to_exit(program, kHalfBlocks);
    if (t < 0) {
      std::fprintf(stderr, "the picture never stood still\n");
      return 1;
    }
    ms.push_back(t);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("key to exit ms median %.2f, worst %.2f of %d runs\n",
              ms[ms.size() / 2], ms.back(), runs);

  const int rate = brief ? 38400 : 9600;
  for (const Mode* m : {&kHalfBlocks, &kSixel, &kKitty}) {
    SlowLink s = slow_link(program, *m, rate);
    if (s.alone == 0) {
      std::fprintf(stderr, "%s: the picture never stood still\n", m->name);
      return 1;
    }
    std::printf(
        "slow link %s: %zu bytes to the final picture, %zu drawn alone, "
        "ratio %.2f, final at %.1f s (%d B/s)\n",
        m->name, s.to_final, s.alone, double(s.to_final) / double(s.alone),
        s.final_s, rate);
  }
  return 0;
}
