#include <vector>

#include "pc/int10.h"
#include "pc/vga_dac.h"
#include "tests/pc_fixture.h"

using GrTest = PcTest;

TEST_F(GrTest, InitgClearsTheFrameAndLoadsTheDefaultPalette) {
  initg();
  for (int x = 0; x < 320; x += 7) putpix(x, x % 200, 9);
  setpal(15, 1, 2, 3);
  initg();

  auto frame = video_memory();
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 64000);
  EXPECT_EQ(pc::bios::video_mode(), 0x13);
  for (int n = 0; n < 256; ++n)
    EXPECT_EQ(dac_entry(n), pc::vga::dac::kDefaultPalette[n]) << n;
  EXPECT_TRUE(monitor_shows([](const monitor::Frame& f) {
    return f.palette == pc::vga::dac::kDefaultPalette &&
           std::count(f.index.begin(), f.index.end(), 0) == 64000;
  }));
}

TEST_F(GrTest, DefaultPaletteIsTheVgaOne) {
  struct Case {
    int n;
    monitor::Rgb rgb;
  };
  const Case cases[] = {
      {0, {0, 0, 0}},      {1, {0, 0, 42}},     {6, {42, 21, 0}},
      {15, {63, 63, 63}},  {16, {0, 0, 0}},     {23, {24, 24, 24}},
      {31, {63, 63, 63}},  {32, {0, 0, 63}},    {40, {63, 0, 0}},
      {55, {0, 16, 63}},   {56, {31, 31, 63}},  {80, {45, 45, 63}},
      {104, {0, 0, 28}},   {128, {14, 14, 28}}, {152, {20, 20, 28}},
      {176, {0, 0, 16}},   {200, {8, 8, 16}},   {224, {11, 11, 16}},
      {247, {11, 12, 16}}, {248, {0, 0, 0}},    {255, {0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::vga::dac::kDefaultPalette[c.n], c.rgb) << c.n;
}

TEST_F(GrTest, PutpixStoresAtRowTimes320PlusColumn) {
  struct Case {
    std::int16_t x, y;
    unsigned offset;
  };
  for (Case c : {Case{0, 0, 0}, Case{319, 199, 63999}, Case{5, 1, 325}}) {
    initg();
    putpix(c.x, c.y, 7);
    auto frame = video_memory();
    EXPECT_EQ(frame[c.offset], 7) << c.x << "," << c.y;
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 63999);
  }
}

TEST_F(GrTest, PutpixOutsideTheFrameChangesNothing) {
  initg();
  const std::pair<std::int16_t, std::int16_t> outside[] = {
      {-1, 0},     {320, 0},   {-1, 199},   {320, 199}, {0, -1},
      {319, -1},   {0, 200},   {319, 200},  {-1, -1},   {320, 200},
      {-32768, 0}, {32767, 0}, {0, -32768}, {0, 32767}, {205, 204},
  };
  for (auto [x, y] : outside) putpix(x, y, 4);
  auto frame = video_memory();
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 64000);
}

TEST_F(GrTest, OnlyTheLowByteOfTheColourCounts) {
  initg();
  const std::pair<std::int16_t, std::uint8_t> cases[] = {
      {271, 15}, {256, 0}, {-1, 255}, {-256, 0}, {0x7F0F, 0x0F}};
  std::int16_t x = 0;
  for (auto [color, stored] : cases) {
    putpix(x, 0, color);
    EXPECT_EQ(video_memory()[x], stored) << color;
    ++x;
  }
}

TEST_F(GrTest, SetpalMakesFourPortWritesAndFillsTheEntry) {
  initg();
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  pc::io::set_tap(
      [&](std::uint16_t p, std::uint8_t v) { writes.emplace_back(p, v); });
  setpal(1, 63, 0, 0);
  pc::io::set_tap(nullptr);

  const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected{
      {0x3C8, 1}, {0x3C9, 63}, {0x3C9, 0}, {0x3C9, 0}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(dac_entry(1), (monitor::Rgb{63, 0, 0}));
  EXPECT_EQ(dac_entry(2), pc::vga::dac::kDefaultPalette[2]);
  EXPECT_TRUE(monitor_shows([](const monitor::Frame& f) {
    return f.palette[1] == monitor::Rgb{63, 0, 0};
  }));
}

TEST_F(GrTest, TheMonitorShowsEachStoredPixelWithoutBeingAsked) {
  initg();
  putpix(100, 50, 15);
  EXPECT_TRUE(monitor_shows(
      [](const monitor::Frame& f) { return f.index[50 * 320 + 100] == 15; }));
}

TEST_F(GrTest, DonegTurnsTheMonitorOff) {
  initg();
  EXPECT_TRUE(screen->open());
  doneg();
  EXPECT_FALSE(screen->open());
  EXPECT_EQ(pc::bios::video_mode(), 0x03);
}
