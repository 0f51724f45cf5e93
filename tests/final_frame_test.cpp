// SPDX-License-Identifier: MIT
// The whole picture, pinned: the orbit from (1, 1) repeats after a known
// number of points, and the picture it has drawn by then is final. Every
// form of the map, and the viewer itself, must reach exactly that picture,
// as recorded by an independent program (final_frame/make_final_frame.cpp).
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orbit/cycle.h"
#include "orbit/map.h"
#include "tests/orbit_frame.h"
#include "tests/pc_fixture.h"

int viewer_main(int argc, char* argv[]);

namespace {

struct Final {
  long points = 0, tail = 0, cycle = 0, black = 0;
  std::uint64_t hash = 0;
};

Final read_fixture() {
  std::ifstream in(FINAL_FRAME_FIXTURE);
  std::map<std::string, std::string> kv;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    kv[key] = value;
  }
  Final f;
  f.points = std::stol(kv.at("points"));
  f.tail = std::stol(kv.at("tail"));
  f.cycle = std::stol(kv.at("cycle"));
  f.black = std::stol(kv.at("black_pixels"));
  f.hash = std::stoull(kv.at("frame_fnv1a64"), nullptr, 16);
  return f;
}

bool same(orbit::Point a, orbit::Point b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(FinalFrame, TheFixtureIsWhole) {
  Final f = read_fixture();
  EXPECT_EQ(f.points, f.tail + f.cycle);
  EXPECT_GT(f.cycle, 0);
  EXPECT_GT(f.black, 10000);
}

TEST(FinalFrame, EveryFormOfTheMapReachesExactlyTheRecordedPicture) {
  const Final f = read_fixture();
  struct Form {
    std::string name;
    orbit::Map map;
  };
  // Every form this processor runs, and the one for this file's own
  // instruction set.
  std::vector<Form> forms{{"this file's", orbit::map}};
  for (const orbit::Form* form : orbit::forms())
    forms.push_back({form->name, form->step});
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    orbit::Point at_tail, at_end;
    orbit_frame::draw(form.map, f.tail, &at_tail);
    auto picture = orbit_frame::draw(form.map, f.points, &at_end);
    EXPECT_TRUE(same(at_end, at_tail)) << "the orbit repeats there";
    EXPECT_EQ(orbit_frame::count(*picture, orbit_frame::kBlack), f.black);
    EXPECT_EQ(orbit_frame::count(*picture, orbit_frame::kWhite),
              64000 - f.black);
    EXPECT_EQ(orbit_frame::fnv1a64(*picture), f.hash);
  }
}

TEST(FinalFrame, EveryFormsLoopFollowsTheSameOrbit) {
  // The benchmark times the forms in loops of their own, the step inlined:
  // the same orbit, to the point where it repeats.
  const Final f = read_fixture();
  orbit::Point at_tail;
  orbit_frame::draw(orbit::map_reference, f.tail, &at_tail);
  for (const orbit::Form* form : orbit::forms())
    EXPECT_TRUE(same(form->follow({1, 1}, f.points), at_tail)) << form->name;
}

class FinalFrameViewer : public PcTest {
 protected:
  // Runs the viewer until a key arrives at its keyboard test before point
  // `points` + 1. A viewer whose orbit repeats sooner (a wrong map's may)
  // stops testing and waits for a key: then one typed on the monitor ends
  // the run, and the test fails instead of waiting for ever.
  bool run_viewer(long points) {
    machine.keyboard.type_at(points + 1, {'q', 0x10});
    std::atomic<bool> done{false};
    std::thread guard([&] {
      if (test::eventually([&] { return done.load(); },
                           std::chrono::seconds(20),
                           std::chrono::milliseconds(10)))
        return;
      stopped = true;
      screen->type({'q', 0x10});
    });
    viewer_main(0, nullptr);
    done = true;
    guard.join();
    return !stopped;
  }

  std::atomic<bool> stopped{false};
};

TEST_F(FinalFrameViewer, TheViewerDrawsItAndItStaysSo) {
  const Final f = read_fixture();
  // A run as long as the orbit, and the longest that a key can end while
  // the viewer still tests the keyboard: the picture has nothing more to
  // gain. (viewer_test.cpp follows it into its rest.)
  const long rest = orbit::points_before_repeat({1, 1}, orbit::map_reference);
  ASSERT_GE(rest, f.points);
  for (long points : {f.points, rest - 1}) {
    ASSERT_TRUE(run_viewer(points))
        << "the viewer stopped testing the keyboard before point " << points;
    monitor::Frame shown = screen->last();
    EXPECT_EQ(orbit_frame::count(shown.index, orbit_frame::kBlack), f.black)
        << points;
    EXPECT_EQ(orbit_frame::fnv1a64(shown.index), f.hash) << points;
  }
  // Short of the end, the tail alone never makes the whole picture.
  ASSERT_TRUE(run_viewer(f.tail));
  EXPECT_LT(orbit_frame::count(screen->last().index, orbit_frame::kBlack),
            f.black);
}

}  // namespace
