// SPDX-License-Identifier: MIT
// The benchmark, run briefly: every line it prints is one it should, every
// figure is a number that makes sense, and each ratio is the one its own
// printed figures give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "orbit/map.h"

namespace {

std::vector<std::string> run_bench() {
  std::vector<std::string> lines;
  FILE* out = popen(EMULATOR_PREFIX "\"" ATTRACTOR_BENCH "\" --short", "r");
  if (!out) return lines;
  std::string text;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  EXPECT_EQ(pclose(out), 0) << text;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The final-frame fixture's orbit, to say where the repeat can be.
std::map<std::string, long> orbit_fixture() {
  std::ifstream in(FINAL_FRAME_FIXTURE);
  std::map<std::string, long> kv;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    long value;
    if (line[0] != '#' && words >> key >> value) kv[key] = value;
  }
  return kv;
}

TEST(Bench, PrintsEveryFigureAndRatiosThatItsFiguresGive) {
  const std::vector<std::string> lines = run_bench();
  ASSERT_FALSE(lines.empty());

  // Each line the benchmark prints, and the figures in it.
  const std::string number = R"(([0-9]+(?:\.[0-9]+)?))";
  const std::map<std::string, std::regex> known{
      {"map path", std::regex(R"(map path (avx2|sse2|x87|double fma|double))")},
      {"sse2", std::regex("sse2 form ns/point " + number)},
      {"double", std::regex("double form ns/point " + number)},
      {"double fma", std::regex("double fma form ns/point " + number)},
      {"reference", std::regex("reference ns/point " + number)},
      {"loop rate", std::regex("loop points/s " + number)},
      {"rss", std::regex("peak RSS KiB after " + number + " points " + number +
                         ", after a run to rest " + number)},
      {"repeat", std::regex("repeat found at point " + number)},
      {"rest", std::regex("rest ms " + number)},
      {"resting", std::regex("resting CPU % of a core " + number)},
      {"limit", std::regex("limit ns/point " + number)},
      {"map", std::regex("map ns/point " + number)},
      {"map/limit", std::regex("map/limit " + number)},
      {"loop/map", std::regex("loop/map " + number)},
      {"reference/map", std::regex("reference/map " + number)},
  };
  std::map<std::string, std::vector<double>> got;
  std::map<std::string, std::string> path;
  std::vector<std::string> order;
  for (const std::string& line : lines) {
    bool matched = false;
    for (const auto& [name, re] : known) {
      std::smatch m;
      if (!std::regex_match(line, m, re)) continue;
      EXPECT_FALSE(got.count(name)) << "printed twice: " << line;
      matched = true;
      order.push_back(name);
      for (std::size_t i = 1; i < m.size(); ++i) {
        if (name == "map path")
          path[name] = m[i];
        else
          got[name].push_back(std::stod(m[i]));
      }
      got[name];
    }
    EXPECT_TRUE(matched) << "a line this test does not know: " << line;
  }
  // Every fast form this processor runs but the viewer's own has a line;
  // the viewer's form has the limit of its chain, if it is a fast one.
  const orbit::Form& fastest = *orbit::forms().front();
  for (const orbit::Form* form : orbit::forms()) {
    if (form == &fastest || !form->follow_chain) continue;
    EXPECT_TRUE(got.count(form->name)) << "not printed: " << form->name;
  }
  for (const auto& [name, re] : known) {
    if (name == "sse2" || name == "double" || name == "double fma") continue;
    if ((name == "limit" || name == "map/limit") && !fastest.follow_chain)
      continue;
    ASSERT_TRUE(got.count(name)) << "not printed: " << name;
  }

  // The figures to compare come last, in this order.
  std::vector<std::string> last{"map", "loop/map", "reference/map"};
  if (fastest.follow_chain) last.insert(last.begin() + 1, "map/limit");
  ASSERT_GE(order.size(), last.size());
  EXPECT_EQ(std::vector<std::string>(order.end() - last.size(), order.end()),
            last);

  EXPECT_EQ(path["map path"], fastest.name);

  const double map_ns = got["map"][0], reference_ns = got["reference"][0];
  const double loop_rate = got["loop rate"][0];
  std::vector<double> times{map_ns, reference_ns};
  for (const char* form : {"sse2", "double", "double fma", "limit"})
    if (!got[form].empty()) times.push_back(got[form][0]);
  for (double ns : times) {
    EXPECT_GT(ns, 0.5) << "no step of the map takes under a nanosecond";
    EXPECT_LT(ns, 1e6);
  }
  EXPECT_GT(loop_rate, 1e3);
  EXPECT_LT(loop_rate, 2e9);

  // The ratios, recomputed from the figures as printed; the slack is what
  // printing each to its last digit can move them.
  const double loop_ns = 1e9 / loop_rate;
  const double loop_map = got["loop/map"][0];
  EXPECT_NEAR(loop_map, map_ns / loop_ns,
              0.005 + loop_map * (0.05 / map_ns + 0.5 / loop_rate) + 1e-9)
      << "loop/map is the loop's rate over the map's";
  if (fastest.follow_chain) {
    const double limit_ns = got["limit"][0], map_limit = got["map/limit"][0];
    EXPECT_NEAR(map_limit, map_ns / limit_ns,
                0.005 + map_limit * (0.05 / map_ns + 0.05 / limit_ns))
        << "map/limit is the map's time over its chain's";
  }
  const double reference_map = got["reference/map"][0];
  EXPECT_NEAR(reference_map, reference_ns / map_ns,
              0.005 + reference_map * (0.05 / map_ns + 0.05 / reference_ns))
      << "reference/map is the reference's time over the map's";

  // Memory: a peak after the loop's runs, and no smaller after more.
  const std::vector<double>& rss = got["rss"];
  EXPECT_GT(rss[0], 0);
  EXPECT_GT(rss[1], 1000) << "KiB, not bytes or MiB";
  EXPECT_GE(rss[2], rss[1]);
  EXPECT_LT(rss[2], 1024 * 1024) << "a gigabyte is no small program";

  // The repeat lies where the viewer's test of the orbit must see it: not
  // before the orbit has gone once round, and, with the distinguished
  // states, within a few thousand points after.
  auto orbit = orbit_fixture();
  const double repeat = got["repeat"][0];
  EXPECT_GE(repeat, orbit.at("points"));
  EXPECT_LE(repeat, orbit.at("points") + 20'000);

  // From the start to the rest: the background, the orbit to the repeat.
  const double rest = got["rest"][0];
  EXPECT_GT(rest, repeat * map_ns * 1e-6 * 0.5) << "ms, for the whole orbit";
  EXPECT_LT(rest, 60'000);

  const double resting = got["resting"][0];
  EXPECT_GE(resting, 0);
  EXPECT_LT(resting, 100) << "at rest, less than a whole core";
}

}  // namespace
