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

// Nanoseconds per step along one orbit, best of a few tries: the steps
// depend on each other, so this is the step's latency, as in the viewer.
double ns_per_point(orbit::Map map, long points) {
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    orbit::Point p{1.0f, 1.0f};
    auto t = Clock::now();
    for (long n = 0; n < points; ++n) p = map(p);
    double s = seconds_since(t);
    // Keep the orbit alive so the loop is not optimised away.
    if (p.x == 1234.5f) std::puts("");
    best = std::min(best, s / double(points) * 1e9);
  }
  return best;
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

  constexpr long kPoints = 20'000'000;
  std::printf("map path %s\n", orbit::cpu_has_avx2() ? "avx2" : "sse2");
  double map_ns = ns_per_point(orbit::map, kPoints);
  double reference_ns = ns_per_point(orbit::map_reference, kPoints / 4);
  std::printf("sse2 form ns/point %.1f\n",
              ns_per_point(orbit::map_sse2, kPoints / 4));

  // The loop's rate from the difference of a long and a short run, so that
  // the mode switches and the background fill drop out.
  double best_loop_ns = 1e30;
  for (int run = 0; run < 5; ++run) {
    double long_run = viewer_seconds(kPoints);
    double short_run = viewer_seconds(1000);
    best_loop_ns = std::min(
        best_loop_ns, (long_run - short_run) / double(kPoints - 1000) * 1e9);
  }
  long rss_short = peak_rss_kib();
  viewer_seconds(10 * kPoints);
  long rss_long = peak_rss_kib();

  std::printf("loop points/s %.0f\n", 1e9 / best_loop_ns);
  std::printf("reference ns/point %.1f\n", reference_ns);
  std::printf("peak RSS KiB after %ld points %ld, after %ld more %ld\n",
              6 * kPoints, rss_short, 10 * kPoints, rss_long);
  std::printf("map ns/point %.1f\n", map_ns);
  std::printf("loop/map %.2f\n", map_ns / best_loop_ns);
  std::printf("reference/map %.2f\n", reference_ns / map_ns);
}
