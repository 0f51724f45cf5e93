// Measures the map step, the reference form of the same arithmetic, and the
// viewer's real loop, in one run so that they can be compared as ratios.
//
// The last three lines are the figures that matter:
//   map ns/point       the map step as the viewer runs it
//   loop/map           the loop's rate over the map's: what polling the
//                      keyboard and plotting cost (1 = nothing)
//   reference/map      libm sines and x87 arithmetic, over the fast step
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "monitor/headless.h"
#include "orbit/map.h"
#include "pc/crt.h"
#include "pc/keyboard.h"

int viewer_main();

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
  viewer_main();
  return seconds_since(t);
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main() {
  auto screen = std::make_shared<monitor::HeadlessScreen>();
  pc::crt::plug(monitor::headless(screen));

  constexpr long kPoints = 5'000'000, kLoopPoints = 20'000'000;
  std::printf("map path %s\n", orbit::cpu_has_avx2() ? "avx2" : "sse2");

  // Each figure is the best of several tries, and the tries are taken in
  // turns, so that a busy spell on a shared machine weighs on all alike.
  double map_ns = 1e30, reference_ns = 1e30, sse2_ns = 1e30, loop_ns = 1e30;
  for (int run = 0; run < 7; ++run) {
    // The form the viewer runs, chosen at start-up.
    map_ns = std::min(
        map_ns,
        ns_per_point([](orbit::Point p) { return orbit::map(p); }, kPoints));
    reference_ns =
        std::min(reference_ns, ns_per_point(orbit::map_reference, kPoints));
    sse2_ns = std::min(sse2_ns, ns_per_point(orbit::map_sse2, kPoints));
    // The loop's rate from the difference of a long and a short run, so
    // that the mode switches and the background fill drop out.
    double long_run = viewer_seconds(kLoopPoints);
    double short_run = viewer_seconds(1000);
    loop_ns = std::min(
        loop_ns, (long_run - short_run) / double(kLoopPoints - 1000) * 1e9);
  }
  long rss_short = peak_rss_kib();
  viewer_seconds(10 * kLoopPoints);
  long rss_long = peak_rss_kib();

  std::printf("sse2 form ns/point %.1f\n", sse2_ns);
  std::printf("reference ns/point %.1f\n", reference_ns);
  std::printf("loop points/s %.0f\n", 1e9 / loop_ns);
  std::printf("peak RSS KiB after %ld points %ld, after %ld more %ld\n",
              7 * kLoopPoints, rss_short, 10 * kLoopPoints, rss_long);
  std::printf("map ns/point %.1f\n", map_ns);
  std::printf("loop/map %.2f\n", map_ns / loop_ns);
  std::printf("reference/map %.2f\n", reference_ns / map_ns);
}
