// SPDX-License-Identifier: MIT
// The window's keys from an XKB keymap: by where each key sits, as the
// keymap names it, whichever keycodes the server numbers them with.
#include "monitor/window/keys.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <optional>

namespace {

using monitor::Key;
using monitor::pc_keyboard::Shifts;
using monitor::window::KeyTable;

// The US keymap as a server with `rules` builds it: "evdev" numbers keys
// as the kernel does (plus 8), as every X server today and every Wayland
// compositor; "base" as the X servers before them did.
struct Keymap {
  explicit Keymap(const char* rules) {
    context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{rules, "pc105", "us", "", ""};
    keymap =
        xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  ~Keymap() {
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
  }
  xkb_context* context;
  xkb_keymap* keymap;
};

TEST(WindowKeys, EachKeyByItsPlaceWhateverItsKeycode) {
  Shifts none, shift{.shift = true}, num{.num_lock = true};
  struct Case {
    const char* rules;
    std::uint32_t keycode;
    Shifts shifts;
    std::optional<Key> key;
  };
  const Case cases[] = {
      {"evdev", 38, none, Key{'a', 0x1E}},
      {"evdev", 52, shift, Key{'Z', 0x2C}},
      {"evdev", 36, none, Key{0x0D, 0x1C}},   // Return
      {"evdev", 104, none, Key{0x0D, 0x1C}},  // the keypad's Enter
      {"evdev", 110, num, Key{0, 0x47}},      // Home ignores Num Lock
      {"evdev", 79, num, Key{'7', 0x47}},     // the keypad's 7 does not
      {"evdev", 94, none, Key{'\\', 0x2B}},   // left of Z on ISO keyboards
      {"evdev", 95, none, Key{0, 0x85}},      // F11
      {"evdev", 50, none, std::nullopt},      // Shift alone
      {"evdev", 107, none, std::nullopt},     // Print Screen
      {"evdev", 133, none, std::nullopt},     // the Windows key
      {"base", 97, none, Key{0, 0x47}},       // Home, where "base" has it
      {"base", 110, none, std::nullopt},      // Pause there
      {"base", 38, none, Key{'a', 0x1E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rules) + " " + std::to_string(c.keycode));
    Keymap k(c.rules);
    ASSERT_TRUE(k.keymap);
    EXPECT_EQ(KeyTable(k.keymap).keystroke(c.keycode, c.shifts), c.key);
  }
}

// Every key of the PC's has its name in a standard keymap: a name spelt
// wrong would leave its key dead in the window alone.
TEST(WindowKeys, EveryHostKeyIsInAStandardKeymap) {
  Keymap k("evdev");
  ASSERT_TRUE(k.keymap);
  for (const auto& key : monitor::host_keys::all())
    EXPECT_NE(xkb_keymap_key_by_name(k.keymap, std::string(key.xkb).c_str()),
              XKB_KEYCODE_INVALID)
        << key.dom;
}

TEST(WindowKeys, AKeycodeBeyondTheKeymapIsNoKey) {
  Keymap k("evdev");
  ASSERT_TRUE(k.keymap);
  const KeyTable t(k.keymap);
  for (std::uint32_t code : {0u, 7u, 0xFFFFu, 0xFFFFFFFFu})
    EXPECT_EQ(t.keystroke(code, {}), std::nullopt) << code;
}

}  // namespace
