// SPDX-License-Identifier: MIT
// Measures the map step, the reference form of the same arithmetic, and the
// viewer's real loop, in one run so that they can be compared as ratios.
//
// Then where the orbit from (1, 1) comes back to a point it passed, and the
// processor time the whole process takes while the viewer rests on the
// final picture. The last three lines are the figures that matter:
//   map ns/point       the map step as the viewer runs it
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

#include "monitor/headless.h"
#include "orbit/cycle.h"
#include "orbit/map.h"
#include "pc/crt.h"
#include "pc/keyboard.h"

int viewer_main(int argc, char* argv[]);

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Nanoseconds per step along one orbit: the steps depend on each other, so
// this is the step's latency, as in the viewer.
// Every form through a plain function pointer, as the viewer calls the map,
// and kept from being specialised for any one of them: the empty asm hides
// which function the pointer holds, from g++ and clang alike (clang has no
// noipa).
__attribute__((noinline)) double ns_per_point(orbit::Map map, long points) {
  asm volatile("" : "+r"(map));
  orbit::Point p{1.0f, 1.0f};
  auto t = Clock::now();
  for (long n = 0; n < points; ++n) p = map(p);
  double s = seconds_since(t);
  // Keep the orbit alive so the loop is not optimised away.
  if (p.x == 1234.5f) std::puts("");
  return s / double(points) * 1e9;
}

// Seconds for the whole viewer, start to end, stopped by a key that arrives
// at the keyboard test before point `points` + 1.
double viewer_seconds(long points) {
  pc::keyboard::press_after_polls(points + 1, {'q', 0x10});
  auto t = Clock::now();
  viewer_main(0, nullptr);
  return seconds_since(t);
}

// How many points the viewer draws before it finds that the next one is a
// point it passed: its loop, without the screen.
long points_before_repeat() {
  orbit::Point p{1.0f, 1.0f};
  orbit::Cycle cycle(p);
  long n = 1;
  while (!cycle.closed(p = orbit::map(p))) ++n;
  return n;
}

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The process's processor time over `span` of wall time once the viewer,
// left alone, has found the repeat and waits for a key: as a
// percentage of one core.
double resting_cpu_percent(monitor::HeadlessScreen& screen,
                           std::chrono::milliseconds span) {
  std::thread viewer([] { viewer_main(0, nullptr); });
  clockid_t viewer_clock;
  pthread_getcpuclockid(viewer.native_handle(), &viewer_clock);
  // At rest once the viewer's own clock stands still, after the tens of
  // milliseconds that the orbit up to the repeat takes.
  for (double before = 0, now = 0; now < 0.01 || now - before > 1e-3;) {
    before = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    now = cpu_seconds(viewer_clock);
  }
  double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  auto t = Clock::now();
  std::this_thread::sleep_for(span);
  double percent =
      (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) / seconds_since(t) * 100;
  screen.type({'q', 0x10});
  viewer.join();
  return percent;
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The form the viewer runs here.
const char* map_path() {
  if (orbit::cpu_has_avx2()) return "avx2";
  if (orbit::cpu_has_sse2()) return "sse2";
  if (PC_HAS_X87) return "x87";
  return orbit::cpu_has_fma() ? "double fma" : "double";
}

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
  pc::crt::plug(monitor::headless(screen, std::chrono::milliseconds(1)));

  const long points = brief ? 100'000 : 5'000'000;
  const int runs = brief ? 2 : 7, tries = 3;
  std::printf("map path %s\n", map_path());
  // The loop is timed over the points it draws before the repeat, after
  // which it would wait for a key that the keyboard test never brings.
  const long repeat = points_before_repeat();
  const long loop_points = brief ? 100'000 : repeat - 1;

  // Each figure is the best of several tries, and the tries are taken in
  // turns, so that a busy spell on a shared machine weighs on all alike.
  double map_ns = 1e30, reference_ns = 1e30, sse2_ns = 1e30;
  double long_run = 1e30, short_run = 1e30;
  // The double forms, as machines without an x87 run them.
  [[maybe_unused]] double double_ns = 1e30;
  double double_fma_ns = 1e30;
  for (int run = 0; run < runs; ++run) {
    // The form the viewer runs, chosen at start-up.
    map_ns = std::min(
        map_ns,
        ns_per_point([](orbit::Point p) { return orbit::map(p); }, points));
    reference_ns =
        std::min(reference_ns, ns_per_point(orbit::map_reference, points));
#if defined(__x86_64__) || defined(__i386__)
    if (orbit::cpu_has_sse2())
      sse2_ns = std::min(sse2_ns, ns_per_point(orbit::map_sse2, points));
#endif
    // The loop's rate from the difference of the shortest long and short
    // runs, so that the mode switches, the background fill and the wait for
    // the adapter's last refresh drop out. A run can be no longer than the
    // tens of milliseconds before the repeat, so it takes several tries.
    for (int i = 0; i < tries; ++i) {
      long_run = std::min(long_run, viewer_seconds(loop_points));
      short_run = std::min(short_run, viewer_seconds(1000));
    }
#ifndef __aarch64__
    double_ns = std::min(double_ns, ns_per_point(orbit::map_double, points));
#endif
    if (orbit::cpu_has_fma())
      double_fma_ns =
          std::min(double_fma_ns, ns_per_point(orbit::map_double_fma, points));
  }
  double loop_ns = (long_run - short_run) / double(loop_points - 1000) * 1e9;
  long rss_short = peak_rss_kib();
  pc::crt::plug(monitor::headless(screen));  // at its usual 70 Hz
  double resting = resting_cpu_percent(
      *screen, std::chrono::milliseconds(brief ? 250 : 2000));
  long rss_long = peak_rss_kib();

  if (orbit::cpu_has_sse2()) std::printf("sse2 form ns/point %.1f\n", sse2_ns);
#ifndef __aarch64__  // where every processor has FMA, only the fused form
  std::printf("double form ns/point %.1f\n", double_ns);
#endif
  if (orbit::cpu_has_fma())
    std::printf("double fma form ns/point %.1f\n", double_fma_ns);
  std::printf("reference ns/point %.1f\n", reference_ns);
  std::printf("loop points/s %.0f\n", 1e9 / loop_ns);
  std::printf("peak RSS KiB after %ld points %ld, after a run to rest %ld\n",
              runs * tries * loop_points, rss_short, rss_long);
  std::printf("repeat found at point %ld\n", repeat);
  std::printf("resting CPU %% of a core %.2f\n", resting);
  std::printf("map ns/point %.1f\n", map_ns);
  std::printf("loop/map %.2f\n", map_ns / loop_ns);
  std::printf("reference/map %.2f\n", reference_ns / map_ns);
}
