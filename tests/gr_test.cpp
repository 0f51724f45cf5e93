// SPDX-License-Identifier: MIT
#include <algorithm>
#include <vector>

#include "pc/int10.h"
#include "pc/vga_dac.h"
#include "tests/pc_fixture.h"

using GrTest = PcTest;

TEST_F(GrTest, InitgClearsTheFrameAndLoadsTheDefaultPalette) {
  initg();
  // Colour 9 goes into 46 pixels (x = 0, 7, up to 315) and entry 15 gets a new colour, so that the
  // second initg has both a picture and a palette to undo.
  for (int x = 0; x < 320; x += 7) putpix(x, x % 200, 9);
  setpal(15, 1, 2, 3);
  initg();

  auto frame = video_memory();
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 64000);
  EXPECT_EQ(pc::bios::video_mode(machine), 0x13);
  for (int n = 0; n < 256; ++n)
    EXPECT_EQ(dac_entry(n), pc::vga::dac::kDefaultPalette[n]) << n;
  EXPECT_TRUE(monitor_shows([](const monitor::Frame& f) {
    return f.palette == pc::vga::dac::kDefaultPalette &&
           std::count(f.index.begin(), f.index.end(), 0) == 64000;
  }));
}

// The whole of segment A000h, the frame and the 1536 bytes past it.
std::vector<std::uint8_t> segment_a000() {
  constexpr far_ptr a000 = MK_FP(0xA000, 0);
  // 0x10000 bytes are all that a 16-bit offset can reach, so a stray store within the segment
  // shows up even past the 64000 bytes of the frame.
  std::vector<std::uint8_t> bytes(0x10000);
  for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = a000[i];
  return bytes;
}

TEST_F(GrTest, PutpixStoresAtRowTimes320PlusColumn) {
  for (std::int16_t y : {0, 1, 2, 100, 101, 198, 199})
    for (std::int16_t x : {0, 1, 160, 318, 319}) {
      // Clearing before each pixel leaves exactly one byte that is not 0, hence the count of
      // 0xFFFF zeros. The last pair, 319,199, is offset 63999, the frame's last byte.
      initg();
      putpix(x, y, 7);
      auto bytes = segment_a000();
      EXPECT_EQ(bytes[y * 320 + x], 7) << x << "," << y;
      EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 0xFFFF)
          << x << "," << y;
    }
}

TEST_F(GrTest, PutpixOutsideTheFrameStoresNothingAnywhere) {
  // Rows from 205 (and from -204 down) would wrap a 16-bit offset back into
  // the visible frame: row 205, column 0 is offset 65600, which is 64.
  // Columns past either edge would land on the row beside.
  const std::int16_t outside_rows[] = {
      -32768, -410, -409, -205, -204, -1, 200, 204, 205, 206, 409, 410, 32767};
  const std::int16_t outside_columns[] = {-32768, -321, -320, -1,
                                          320,    321,  640,  32767};
  const std::int16_t inside_rows[] = {0, 1, 199};
  const std::int16_t inside_columns[] = {0, 64, 256, 319};
  initg();
  for (std::int16_t y : outside_rows) {
    // Here the row alone is wrong. Row 204, column 319 would be offset 65599, which wraps to 63,
    // and row -204, column 0 is -65280, which wraps to 256.
    for (std::int16_t x : inside_columns) putpix(x, y, 4);
    for (std::int16_t x : outside_columns) putpix(x, y, 4);
  }
  // Now only the column is wrong: row 0, column 320 would be offset 320, the first pixel of row 1.
  for (std::int16_t y : inside_rows)
    for (std::int16_t x : outside_columns) putpix(x, y, 4);
  auto bytes = segment_a000();
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), 0x10000);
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
  struct Writes final : pc::Ports::Listener {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> seen;
    void out(std::uint16_t p, std::uint8_t v) override {
      seen.emplace_back(p, v);
    }
  } writes;
  // The listener is a local object, so it is taken off again right after setpal. That also keeps
  // other port writes out of the list.
  machine.ports.listen(&writes);
  setpal(1, 63, 0, 0);
  machine.ports.listen(nullptr);

  const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected{
      {0x3C8, 1}, {0x3C9, 63}, {0x3C9, 0}, {0x3C9, 0}};
  EXPECT_EQ(writes.seen, expected);
  EXPECT_EQ(dac_entry(1), (monitor::Rgb{63, 0, 0}));
  // The DAC moves on to the next entry after three components, so a fourth data write would begin
  // to change entry 2.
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
  EXPECT_EQ(pc::bios::video_mode(machine), 0x03);
}
