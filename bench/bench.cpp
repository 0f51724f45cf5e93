// SPDX-License-Identifier: MIT
// Measures the map step, the other forms of the same arithmetic, the step's
// dependent chain alone, and the viewer's real loop, in one run so that
// they can be compared as ratios.
//
// Then where the orbit from (1, 1) comes back to a point it passed, how
// long the viewer takes from its start to its rest on the final picture,
// and the processor time the whole process takes while it rests. The last
// four lines are the figures that matter:
//   map ns/point       the map step as the viewer runs it: inlined into a
//                      loop built for the instructions of its form
//   map/limit          the step over its dependent chain alone (the
//                      reduction, the polynomial, the sum and the rounding,
//                      in the same loop): what being exact costs
//   loop/map           the loop's rate over the map's: what polling the
//                      keyboard and plotting cost (1 = nothing)
//   reference/map      libm sines and x87 arithmetic, over the fast step
//
// With --short it measures briefly, for a test to check that the figures
// are all there and make sense; they are too brief to be figures to trust.
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "monitor/headless.h"
#include "orbit/cycle.h"
#include "orbit/map.h"
#include "pc/machine.h"

int viewer_main(int argc, char* argv[]);

namespace {

using Clock = std::chrono::steady_clock;
using Follow = orbit::Point (*)(orbit::Point p, long steps);

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Nanoseconds per step along one orbit: the steps depend on each other, so
// this is the step's latency, as in the viewer.
double ns_per_point(Follow follow, long points) {
  auto t = Clock::now();
  orbit::Point p = follow({1.0f, 1.0f}, points);
  double s = seconds_since(t);
  // Keep the orbit alive so the loop is not optimised away.
  if (p.x == 1234.5f) std::puts("");
  return s / double(points) * 1e9;
}

// Seconds for the whole viewer, start to end, stopped by a key that arrives
// at the keyboard test before point `points` + 1.
double viewer_seconds(pc::Machine& machine, long points) {
  machine.keyboard.type_at(points + 1, {'q', 0x10});
  auto t = Clock::now();
  viewer_main(0, nullptr);
  return seconds_since(t);
}

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Rest {
  double ms;           // from the viewer's start to its rest
  double cpu_percent;  // then, the process's, as a share of one core
};

// Runs the viewer, left alone, until it has found the repeat and waits for
// a key; then the process's processor time over `span` of wall time.
Rest rest(monitor::HeadlessScreen& screen, std::chrono::milliseconds span) {
  const auto start = Clock::now();
  std::thread viewer([] { viewer_main(0, nullptr); });
  clockid_t viewer_clock;
  pthread_getcpuclockid(viewer.native_handle(), &viewer_clock);
  // At rest once the viewer's own clock stands still, and it has drawn
  // (before that it waits a moment for the monitor). Looked at often, so
  // that the last moment it moved is known to a tenth of a millisecond.
  // (In whole nanoseconds: a double from the x87 would never equal the
  // one stored before it.)
  long long used = 0;
  auto moved = start;
  while (used < 1'000'000 ||
         Clock::now() - moved < std::chrono::milliseconds(100)) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    timespec t{};
    clock_gettime(viewer_clock, &t);
    const long long now = t.tv_sec * 1'000'000'000LL + t.tv_nsec;
    if (now != used) used = now, moved = Clock::now();
  }
  const double ms =
      std::chrono::duration<double, std::milli>(moved - start).count();
  double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  auto t = Clock::now();
  std::this_thread::sleep_for(span);
  double percent =
      (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) / seconds_since(t) * 100;
  screen.type({'q', 0x10});
  viewer.join();
  return {ms, percent};
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A figure: the best of its tries.
struct Timed {
  const char* line;  // what it is printed as, before " ns/point"
  Follow follow;
  double ns = 1e30;
};

}  // namespace

int main(int argc, char** argv) {
  const bool brief = argc == 2 && std::string_view(argv[1]) == "--short";
  if (argc > 1 && !brief) {
    std::fprintf(stderr, "usage: %s [--short]\n", argv[0]);
    return 2;
  }
  auto screen = std::make_shared<monitor::HeadlessScreen>();
  // Refreshed every millisecond while the loop is timed, so that a run
  // waits at most that long for the adapter's last refresh.
  pc::Machine machine{monitor::headless(screen, std::chrono::milliseconds(1))};

  const long points = brief ? 100'000 : 5'000'000;
  const int runs = brief ? 2 : 7, tries = 3;
  // The form the viewer runs, the fastest here.
  const orbit::Form& fastest = *orbit::forms().front();
  std::printf("map path %s\n", fastest.name);
  // The loop is timed over the points it draws before the repeat, after
  // which it would wait for a key that the keyboard test never brings.
  const long repeat = orbit::points_before_repeat({1, 1}, fastest.step);
  // All of them even when brief: the loop's figure is the difference of two
  // runs, and a shorter long run can be lost in the start-up's jitter on a
  // busy machine (a negative rate).
  const long loop_points = repeat - 1;

  // The other fast forms that this processor runs, as machines with fewer
  // instructions run them: without AVX2 (SSE2), without an x87 (the double
  // forms); the plain form; the chain of the viewer's form alone.
  std::vector<Timed> others;
  for (const orbit::Form* form : orbit::forms())
    if (form != &fastest && form->follow_chain)
      others.push_back({form->name, form->follow});
  Timed reference{"reference", orbit::reference_form.follow};
  Timed limit{"limit", fastest.follow_chain};
  Timed map{"map", fastest.follow};
  std::vector<Timed*> each;
  for (Timed& t : others) each.push_back(&t);
  each.push_back(&reference);
  if (limit.follow) each.push_back(&limit);
  each.push_back(&map);

  // Each figure is the best of several tries, and the tries are taken in
  // turns, so that a busy spell on a shared machine weighs on all alike.
  double long_run = 1e30, short_run = 1e30;
  for (int run = 0; run < runs; ++run) {
    for (Timed* t : each)
      t->ns = std::min(t->ns, ns_per_point(t->follow, points));
    // The loop's rate from the difference of the shortest long and short
    // runs, so that the mode switches, the background fill and the wait for
    // the adapter's last refresh drop out. A run can be no longer than the
    // tens of milliseconds before the repeat, so it takes several tries.
    for (int i = 0; i < tries; ++i) {
      long_run = std::min(long_run, viewer_seconds(machine, loop_points));
      short_run = std::min(short_run, viewer_seconds(machine, 1000));
    }
  }
  double loop_ns = (long_run - short_run) / double(loop_points - 1000) * 1e9;
  long rss_short = peak_rss_kib();
  machine.crt.plug(monitor::headless(screen));  // at its usual 70 Hz
  const Rest resting =
      rest(*screen, std::chrono::milliseconds(brief ? 250 : 2000));
  long rss_long = peak_rss_kib();

  for (const Timed& t : others)
    std::printf("%s form ns/point %.1f\n", t.line, t.ns);
  std::printf("reference ns/point %.1f\n", reference.ns);
  std::printf("loop points/s %.0f\n", 1e9 / loop_ns);
  std::printf("peak RSS KiB after %ld points %ld, after a run to rest %ld\n",
              runs * tries * loop_points, rss_short, rss_long);
  std::printf("repeat found at point %ld\n", repeat);
  std::printf("rest ms %.1f\n", resting.ms);
  std::printf("resting CPU %% of a core %.2f\n", resting.cpu_percent);
  if (limit.follow) std::printf("limit ns/point %.1f\n", limit.ns);
  std::printf("map ns/point %.1f\n", map.ns);
  if (limit.follow) std::printf("map/limit %.2f\n", map.ns / limit.ns);
  std::printf("loop/map %.2f\n", map.ns / loop_ns);
  std::printf("reference/map %.2f\n", reference.ns / map.ns);
}
