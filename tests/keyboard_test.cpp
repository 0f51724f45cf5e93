#include <thread>

#include "monitor/pc_keyboard.h"
#include "tests/pc_fixture.h"

namespace {

using monitor::Key;
using monitor::pc_keyboard::keystroke;
using monitor::pc_keyboard::Shifts;

TEST(PcKeyboard, EachKeyTypesWhatTheBiosStores) {
  Shifts none, shift{.shift = true}, ctrl{.ctrl = true}, alt{.alt = true},
      caps{.caps_lock = true}, num{.num_lock = true};
  Shifts caps_shift{.shift = true, .caps_lock = true};
  struct Case {
    std::uint8_t scan;
    Shifts shifts;
    Key key;
  };
  const Case cases[] = {
      {0x1E, none, {'a', 0x1E}},  {0x1E, shift, {'A', 0x1E}},
      {0x1E, caps, {'A', 0x1E}},  {0x1E, caps_shift, {'a', 0x1E}},
      {0x2E, ctrl, {0x03, 0x2E}}, {0x1E, alt, {0x00, 0x1E}},
      {0x02, none, {'1', 0x02}},  {0x03, shift, {'@', 0x03}},
      {0x02, caps, {'1', 0x02}},  {0x01, none, {0x1B, 0x01}},
      {0x1C, none, {0x0D, 0x1C}}, {0x0E, none, {0x08, 0x0E}},
      {0x0F, none, {0x09, 0x0F}}, {0x0F, shift, {0x00, 0x0F}},
      {0x39, none, {' ', 0x39}},  {0x3B, none, {0x00, 0x3B}},
      {0x44, none, {0x00, 0x44}}, {0x3B, shift, {0x00, 0x54}},
      {0x57, none, {0x00, 0x85}}, {0x58, none, {0x00, 0x86}},
      {0x48, none, {0x00, 0x48}}, {0x50, none, {0x00, 0x50}},
      {0x4B, none, {0x00, 0x4B}}, {0x4D, none, {0x00, 0x4D}},
      {0x53, none, {0x00, 0x53}}, {0x47, num, {'7', 0x47}},
  };
  for (const Case& c : cases) {
    auto k = keystroke(c.scan, c.shifts);
    ASSERT_TRUE(k) << std::hex << int(c.scan);
    EXPECT_EQ(*k, c.key) << std::hex << int(c.scan);
  }
}

TEST(PcKeyboard, ModifiersAndLocksTypeNothing) {
  // Ctrl, left Shift, right Shift, Alt, Caps, Num and Scroll Lock.
  for (std::uint8_t scan : {0x1D, 0x2A, 0x36, 0x38, 0x3A, 0x45, 0x46, 0x00})
    for (Shifts s : {Shifts{}, Shifts{.shift = true}, Shifts{.ctrl = true}})
      EXPECT_FALSE(keystroke(scan, s)) << std::hex << int(scan);
  EXPECT_FALSE(keystroke(0xFF, {}));
}

TEST(PcKeyboard, CharactersMapBackToTheirKeys) {
  using monitor::pc_keyboard::for_char;
  EXPECT_EQ(for_char('q'), (Key{'q', 0x10}));
  EXPECT_EQ(for_char('Q'), (Key{'Q', 0x10}));
  EXPECT_EQ(for_char(0x1B), (Key{0x1B, 0x01}));
  EXPECT_EQ(for_char(0x0D), (Key{0x0D, 0x1C}));
  EXPECT_EQ(for_char(0x03), (Key{0x03, 0x2E}));
  EXPECT_EQ(for_char(0xE9), (Key{0xE9, 0x00}));
}

using KeyboardBuffer = PcTest;

TEST_F(KeyboardBuffer, HoldsFifteenKeystrokesInOrder) {
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(pc::keyboard::press({std::uint8_t('a' + i), 0}));
  EXPECT_FALSE(pc::keyboard::press({'z', 0})) << "a full buffer drops keys";
  for (int i = 0; i < 15; ++i) EXPECT_EQ(getch(), 'a' + i);
  EXPECT_FALSE(kbhit());
}

TEST_F(KeyboardBuffer, KbhitPeeksAndGetchConsumes) {
  EXPECT_FALSE(kbhit());
  pc::keyboard::press({'x', 0x2D});
  EXPECT_TRUE(kbhit());
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(getch(), 'x');
  EXPECT_FALSE(kbhit());
}

TEST_F(KeyboardBuffer, AnExtendedKeyReadsAsZeroThenItsScanCode) {
  pc::keyboard::press({0, 0x48});
  pc::keyboard::press({'b', 0x30});
  EXPECT_EQ(getch(), 0);
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(getch(), 0x48);
  EXPECT_EQ(getch(), 'b');
}

TEST_F(KeyboardBuffer, GetchWaitsForAKey) {
  std::thread later([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pc::keyboard::press({'k', 0x25});
  });
  EXPECT_EQ(getch(), 'k');
  later.join();
}

}  // namespace
