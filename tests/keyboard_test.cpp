// SPDX-License-Identifier: MIT
#include <atomic>
#include <chrono>
#include <thread>

#include <set>
#include <string>

#include "monitor/host_keys.h"
#include "monitor/pc_keyboard.h"
#include "tests/eventually.h"
#include "tests/pc_fixture.h"

namespace {

using monitor::Key;
using monitor::pc_keyboard::keystroke;
using monitor::pc_keyboard::Shifts;

TEST(PcKeyboard, EachKeyTypesWhatTheBiosStores) {
  // Each set holds one shift or lock, so that a case shows the effect of that one alone;
  // caps_shift below holds two because they cancel each other on a letter.
  Shifts none, shift{.shift = true}, ctrl{.ctrl = true}, alt{.alt = true},
      caps{.caps_lock = true}, num{.num_lock = true};
  Shifts caps_shift{.shift = true, .caps_lock = true};
  struct Case {
    std::uint8_t scan;
    Shifts shifts;
    Key key;
  };
  // Ctrl keeps the low five bits of a letter: 'c' is 0x63, which gives 0x03. Caps Lock leaves the
  // digit 1 as it is, and Shift turns the keypad's 5 into a digit just as Num Lock does. A
  // character of 0 marks a key that has only a scan code, and Shift with F1 changes even that,
  // from 0x3B to 0x54.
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
      {0x4C, num, {'5', 0x4C}},   {0x4C, shift, {'5', 0x4C}},
  };
  for (const Case& c : cases) {
    auto k = keystroke(c.scan, c.shifts);
    // This has to stop the test when there is no keystroke, because the next line dereferences it.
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
  // Nor does the keypad's 5 as a cursor key, with Num Lock off (or on and
  // Shift held), where the others move the cursor.
  EXPECT_FALSE(keystroke(0x4C, {}));
  EXPECT_FALSE(keystroke(0x4C, {.shift = true, .num_lock = true}));
}

TEST(PcKeyboard, CharactersMapBackToTheirKeys) {
  using monitor::pc_keyboard::for_char;
  // Both cases of a letter come from one key, so 'q' and 'Q' differ in the character but share
  // scan code 0x10.
  EXPECT_EQ(for_char('q'), (Key{'q', 0x10}));
  EXPECT_EQ(for_char('Q'), (Key{'Q', 0x10}));
  EXPECT_EQ(for_char(0x1B), (Key{0x1B, 0x01}));
  EXPECT_EQ(for_char(0x0D), (Key{0x0D, 0x1C}));
  // A control character maps to the letter's key that types it with Ctrl, here C.
  EXPECT_EQ(for_char(0x03), (Key{0x03, 0x2E}));
  // No key types 0xE9, so the character is kept and the scan code is 0.
  EXPECT_EQ(for_char(0xE9), (Key{0xE9, 0x00}));
}

namespace host_keys = monitor::host_keys;

TEST(HostKeys, EachPhysicalKeyTypesThePcKeyInItsPlace) {
  Shifts none, shift{.shift = true}, num{.num_lock = true}, ctrl{.ctrl = true};
  struct Case {
    std::uint16_t usb;
    const char* dom;
    Shifts shifts;
    Key key;
  };
  // Two host keys may type the same PC key, as Enter and NumpadEnter do. Shift with F10 gives
  // 0x5D, nine after the 0x54 of Shift with F1.
  const Case cases[] = {
      {0x04, "KeyA", none, {'a', 0x1E}},
      {0x1D, "KeyZ", shift, {'Z', 0x2C}},
      {0x14, "KeyQ", ctrl, {0x11, 0x10}},
      {0x1E, "Digit1", none, {'1', 0x02}},
      {0x27, "Digit0", shift, {')', 0x0B}},
      {0x28, "Enter", none, {0x0D, 0x1C}},
      {0x58, "NumpadEnter", none, {0x0D, 0x1C}},
      {0x29, "Escape", none, {0x1B, 0x01}},
      {0x35, "Backquote", shift, {'~', 0x29}},
      {0x64, "IntlBackslash", none, {'\\', 0x2B}},
      {0x3A, "F1", none, {0, 0x3B}},
      {0x43, "F10", shift, {0, 0x5D}},
      {0x44, "F11", none, {0, 0x85}},
      {0x45, "F12", none, {0, 0x86}},
      // The keypad follows Num Lock and Shift; the gray block beside it
      // has the same scan codes but ignores both.
      {0x5F, "Numpad7", none, {0, 0x47}},
      {0x5F, "Numpad7", num, {'7', 0x47}},
      {0x5F, "Numpad7", shift, {'7', 0x47}},
      {0x4A, "Home", num, {0, 0x47}},
      {0x4A, "Home", shift, {0, 0x47}},
      {0x52, "ArrowUp", num, {0, 0x48}},
      {0x4C, "Delete", shift, {0, 0x53}},
      {0x63, "NumpadDecimal", num, {'.', 0x53}},
      {0x55, "NumpadMultiply", none, {'*', 0x37}},
  };
  for (const Case& c : cases) {
    const host_keys::HostKey* by_usb = host_keys::by_usb(c.usb);
    ASSERT_TRUE(by_usb) << c.dom;
    // Compares addresses, not contents: both lookups must lead to the same entry of one table.
    EXPECT_EQ(by_usb, host_keys::by_dom(c.dom)) << c.dom;
    auto k = host_keys::keystroke(*by_usb, c.shifts);
    ASSERT_TRUE(k) << c.dom;
    EXPECT_EQ(*k, c.key) << c.dom;
  }
}

// The gray cursor block types its cursor key whatever Num Lock and Shift
// say: the keypad's scan code with no character, as on the PC.
TEST(HostKeys, TheGrayCursorKeysIgnoreNumLockAndShift) {
  struct Gray {
    std::uint16_t usb;
    const char* dom;
    std::uint8_t scan;
  };
  const Gray keys[] = {
      {0x49, "Insert", 0x52},     {0x4A, "Home", 0x47},
      {0x4B, "PageUp", 0x49},     {0x4C, "Delete", 0x53},
      {0x4D, "End", 0x4F},        {0x4E, "PageDown", 0x51},
      {0x4F, "ArrowRight", 0x4D}, {0x50, "ArrowLeft", 0x4B},
      {0x51, "ArrowDown", 0x50},  {0x52, "ArrowUp", 0x48},
  };
  // Num Lock and Shift are tried singly and together, since on the keypad each alone selects the
  // digits and both together cancel out.
  for (const Gray& g : keys)
    for (Shifts s : {Shifts{}, Shifts{.num_lock = true}, Shifts{.shift = true},
                     Shifts{.shift = true, .num_lock = true}}) {
      SCOPED_TRACE(std::string(g.dom) + (s.shift ? " shift" : "") +
                   (s.num_lock ? " num" : ""));
      const host_keys::HostKey* k = host_keys::by_usb(g.usb);
      ASSERT_TRUE(k);
      EXPECT_EQ(k, host_keys::by_dom(g.dom));
      EXPECT_EQ(host_keys::keystroke(*k, s), (Key{0, g.scan}));
    }
}

TEST(HostKeys, NamesEachKeyOnceAndEveryOneTypesSomething) {
  std::set<std::uint16_t> usages;
  std::set<std::string> codes;
  for (const host_keys::HostKey& k : host_keys::all()) {
    // insert reports false for a value already in the set, so a usage or code listed twice fails
    // here. With a duplicate, a lookup could not tell the two entries apart.
    EXPECT_TRUE(usages.insert(k.usb).second) << k.dom;
    EXPECT_TRUE(codes.insert(std::string(k.dom)).second) << k.dom;
    // The keypad's 5 types nothing while Num Lock is off, so a key passes if it types something in
    // either state.
    EXPECT_TRUE(host_keys::keystroke(k, {}) ||
                host_keys::keystroke(k, {.num_lock = true}))
        << k.dom;
  }
}

TEST(HostKeys, ModifiersAndUnknownKeysAreNotPcKeys) {
  // 0xE0 to 0xE3 are the left Ctrl, Shift, Alt and GUI keys, 0x39 is Caps Lock and 0x53 is Num
  // Lock. They change what other keys type and have no entry of their own.
  for (std::uint32_t usage :
       {0xE0u, 0xE1u, 0xE2u, 0xE3u, 0x39u, 0x53u, 0x00u, 0x1000u})
    EXPECT_FALSE(host_keys::by_usb(usage)) << std::hex << usage;
  // DOM codes are matched with their case, so "keya" does not find "KeyA".
  for (const char* code : {"ShiftLeft", "ControlRight", "AltLeft", "MetaLeft",
                           "CapsLock", "NumLock", "", "keya"})
    EXPECT_FALSE(host_keys::by_dom(code)) << code;
}

using KeyboardBuffer = PcTest;

TEST_F(KeyboardBuffer, HoldsFifteenKeystrokesInOrder) {
  // The characters run from 'a' to 'o' and none is 0, so each keystroke takes one getch to read.
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(machine.keyboard.press({std::uint8_t('a' + i), 0}));
  EXPECT_FALSE(machine.keyboard.press({'z', 0})) << "a full buffer drops keys";
  for (int i = 0; i < 15; ++i) EXPECT_EQ(getch(), 'a' + i);
  // Nothing is left after fifteen reads, so the refused 'z' was not stored either.
  EXPECT_FALSE(kbhit());
}

TEST_F(KeyboardBuffer, KeepsItsOrderAndItsSizeAsItGoesRoundTheRing) {
  // Three in, three out, many times round the 16 slots, so that both ends
  // wrap at every position; then a full buffer that straddles the wrap.
  int next_in = 0, next_out = 0;
  // The letters repeat every 26 keys and the ring every 16 slots, so a stale keystroke left from
  // the previous time round has a different letter from the one expected.
  auto key = [](int n) { return Key{std::uint8_t('a' + n % 26), 0x1E}; };
  // Each round moves both ends on by 3 slots, and 3 shares no factor with 16, so after 16 rounds
  // every slot has been a starting point. All 37 rounds move them 111 slots, which is 15 past
  // where they began.
  for (int round = 0; round < 37; ++round) {
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(machine.keyboard.press(key(next_in++)));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(getch(), key(next_out++).ascii);
    ASSERT_FALSE(kbhit()) << "round " << round;
  }
  // From that position the fifteen keystrokes fill the slot 15 past the start and then the 14 from
  // the start onwards, so they cross the point where the ring closes.
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(machine.keyboard.press(key(next_in++)));
  EXPECT_FALSE(machine.keyboard.press({'!', 0x02}))
      << "a full buffer drops keys";
  for (int i = 0; i < 15; ++i) EXPECT_EQ(getch(), key(next_out++).ascii);
  EXPECT_FALSE(kbhit());
}

TEST_F(KeyboardBuffer, KbhitPeeksAndGetchConsumes) {
  EXPECT_FALSE(kbhit());
  machine.keyboard.press({'x', 0x2D});
  EXPECT_TRUE(kbhit());
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(getch(), 'x');
  EXPECT_FALSE(kbhit());
}

TEST_F(KeyboardBuffer, AnExtendedKeyReadsAsZeroThenItsScanCode) {
  // An extended key is one keystroke in the buffer but two reads: the first getch returns 0 and
  // the second its scan code. The 'b' behind it must come out whole afterwards, so the second read
  // may not take a keystroke of its own.
  machine.keyboard.press({0, 0x48});
  machine.keyboard.press({'b', 0x30});
  EXPECT_EQ(getch(), 0);
  EXPECT_TRUE(kbhit());
  EXPECT_EQ(getch(), 0x48);
  EXPECT_EQ(getch(), 'b');
}

TEST_F(KeyboardBuffer, GetchWaitsForAKey) {
  std::thread later([this] {
    // The delay gives getch time to find the buffer empty and wait. Should the key come first all
    // the same, the test still passes, so its result does not hang on the timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    machine.keyboard.press({'k', 0x25});
  });
  EXPECT_EQ(getch(), 'k');
  // The thread uses the fixture's machine, so it has to end before the test does.
  later.join();
}

// A reader with nothing to read is seen waiting, so that a run with no one
// at the keyboard can tell that the program has come to its getch; once a
// key has come, it no longer is.
TEST_F(KeyboardBuffer, AReaderWithNothingToReadIsSeenWaitingUntilAKeyComes) {
  EXPECT_FALSE(machine.keyboard.awaited());
  // -1 is no character, so it stands for a getch that has not returned yet.
  std::atomic<int> got{-1};
  std::thread reader([&] { got = getch(); });
  // A failure here must not end the test at once: the press and the join below still have to run,
  // because destroying a thread that was not joined terminates the program.
  EXPECT_TRUE(test::eventually([&] { return machine.keyboard.awaited(); }))
      << "the reader was never seen waiting";
  EXPECT_EQ(got, -1);
  machine.keyboard.press({'k', 0x25});
  // The join makes sure that getch has returned and its result is stored before got and awaited
  // are checked.
  reader.join();
  EXPECT_EQ(got, 'k');
  EXPECT_FALSE(machine.keyboard.awaited());
}

}  // namespace
