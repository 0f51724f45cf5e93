// SPDX-License-Identifier: MIT
#include "monitor/host_keys.h"

#include <array>
#include <vector>

namespace monitor::host_keys {
namespace {

// The names that a loop makes below.
constexpr std::string_view kLetterCodes[] = {
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI",
    "KeyJ", "KeyK", "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR",
    "KeyS", "KeyT", "KeyU", "KeyV", "KeyW", "KeyX", "KeyY", "KeyZ"};
// In the order of the USB usages, so 0 comes last. make_table reads the digit itself from index 5
// of each name, so the names must keep this form.
constexpr std::string_view kDigitCodes[] = {
    "Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
    "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
constexpr std::string_view kFunctionCodes[] = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
// XKB's names for the same keys: the letters by row and column.
constexpr std::string_view kLetterNames[] = {
    "AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08",
    "AC07", "AC08", "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04",
    "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
// Parallel to kDigitCodes: AE10 is the 0 key, at index 9.
constexpr std::string_view kDigitNames[] = {"AE01", "AE02", "AE03", "AE04",
                                            "AE05", "AE06", "AE07", "AE08",
                                            "AE09", "AE10"};
constexpr std::string_view kFunctionNames[] = {"FK01", "FK02", "FK03", "FK04",
                                               "FK05", "FK06", "FK07", "FK08",
                                               "FK09", "FK10", "FK11", "FK12"};

// The rest, as the USB usage table orders them.
constexpr HostKey kOthers[] = {
    {0x28, "Enter", "RTRN", 0x1C},
    {0x29, "Escape", "ESC", 0x01},
    {0x2A, "Backspace", "BKSP", 0x0E},
    {0x2B, "Tab", "TAB", 0x0F},
    {0x2C, "Space", "SPCE", 0x39},
    {0x2D, "Minus", "AE11", 0x0C},
    {0x2E, "Equal", "AE12", 0x0D},
    {0x2F, "BracketLeft", "AD11", 0x1A},
    {0x30, "BracketRight", "AD12", 0x1B},
    {0x31, "Backslash", "BKSL", 0x2B},
    {0x33, "Semicolon", "AC10", 0x27},
    {0x34, "Quote", "AC11", 0x28},
    {0x35, "Backquote", "TLDE", 0x29},
    {0x36, "Comma", "AB08", 0x33},
    {0x37, "Period", "AB09", 0x34},
    {0x38, "Slash", "AB10", 0x35},
    {0x49, "Insert", "INS", 0x52, true},
    {0x4A, "Home", "HOME", 0x47, true},
    {0x4B, "PageUp", "PGUP", 0x49, true},
    {0x4C, "Delete", "DELE", 0x53, true},
    {0x4D, "End", "END", 0x4F, true},
    {0x4E, "PageDown", "PGDN", 0x51, true},
    {0x4F, "ArrowRight", "RGHT", 0x4D, true},
    {0x50, "ArrowLeft", "LEFT", 0x4B, true},
    {0x51, "ArrowDown", "DOWN", 0x50, true},
    {0x52, "ArrowUp", "UP", 0x48, true},
    {0x54, "NumpadDivide", "KPDV", 0x35},
    {0x55, "NumpadMultiply", "KPMU", 0x37},
    {0x56, "NumpadSubtract", "KPSU", 0x4A},
    {0x57, "NumpadAdd", "KPAD", 0x4E},
    {0x58, "NumpadEnter", "KPEN", 0x1C},
    {0x59, "Numpad1", "KP1", 0x4F},
    {0x5A, "Numpad2", "KP2", 0x50},
    {0x5B, "Numpad3", "KP3", 0x51},
    {0x5C, "Numpad4", "KP4", 0x4B},
    {0x5D, "Numpad5", "KP5", 0x4C},
    {0x5E, "Numpad6", "KP6", 0x4D},
    {0x5F, "Numpad7", "KP7", 0x47},
    {0x60, "Numpad8", "KP8", 0x48},
    {0x61, "Numpad9", "KP9", 0x49},
    {0x62, "Numpad0", "KP0", 0x52},
    {0x63, "NumpadDecimal", "KPDL", 0x53},
    {0x64, "IntlBackslash", "LSGT",
     0x2B},  // the key left of Z on ISO keyboards
};

// Joins the parallel arrays by index and computes usage and scan code for each key. For i = 0 the
// first loop gives usage 0x04, "KeyA", "AC01" and scan 0x1E, which for_char finds as the key that
// types 'a'.
std::vector<HostKey> make_table() {
  std::vector<HostKey> t;
  // Letters and digits where the US layout has them, as the BIOS's own
  // table says; F1-F10 are consecutive, F11 and F12 came later.
  for (int i = 0; i < 26; ++i)
    t.push_back({std::uint16_t(0x04 + i), kLetterCodes[i], kLetterNames[i],
                 pc_keyboard::for_char(std::uint8_t('a' + i)).scan});
  // for_char passes over the keypad, so '1' gives 0x02 from the digit row and not the keypad's
  // 0x4F.
  for (int i = 0; i < 10; ++i)
    t.push_back({std::uint16_t(0x1E + i), kDigitCodes[i], kDigitNames[i],
                 pc_keyboard::for_char(std::uint8_t(kDigitCodes[i][5])).scan});
  // F10 (i = 9) gets 0x3B + 9 = 0x44, while F11 (i = 10) starts again at 0x57.
  for (int i = 0; i < 12; ++i)
    t.push_back({std::uint16_t(0x3A + i), kFunctionCodes[i], kFunctionNames[i],
                 std::uint8_t(i < 10 ? 0x3B + i : 0x57 + i - 10)});
  t.insert(t.end(), std::begin(kOthers), std::end(kOthers));
  return t;
}

// Built at the first call and never changed afterwards, so the pointers and spans handed out below
// stay valid while the program runs.
const std::vector<HostKey>& table() {
  static const std::vector<HostKey> t = make_table();
  return t;
}

}  // namespace

std::span<const HostKey> all() {
  return table();
}

// The index is filled once from the table, with nullptr left where no key has the usage, as at
// 0x32. Every usb value in the table must stay below 0x100, since it is used as a subscript
// unchecked; the caller's usage is checked, and a larger one gives nullptr.
const HostKey* by_usb(std::uint32_t usage) {
  static const auto index = [] {
    std::array<const HostKey*, 0x100> by{};
    for (const HostKey& k : table()) by[k.usb] = &k;
    return by;
  }();
  return usage < index.size() ? index[usage] : nullptr;
}

// A linear search with an exact, case-sensitive match. Print Screen is not in the table, so
// "PrintScreen" gives nullptr here and a backend has to compare with kPrintScreen itself.
const HostKey* by_dom(std::string_view code) {
  for (const HostKey& k : table())
    if (k.dom == code) return &k;
  return nullptr;
}

std::optional<Key> keystroke(const HostKey& key, pc_keyboard::Shifts s) {
  // Changes only the local copy of the shifts. With Num Lock on, the gray Home key (scan 0x47)
  // thus gives 0x4700, where Numpad7 with the same scan code gives 0x4737, the character 7. Ctrl
  // and Alt still count, so Ctrl with gray Home gives 0x7700.
  if (key.gray_cursor) s.shift = s.num_lock = false;
  return pc_keyboard::keystroke(key.scan, s);
}

}  // namespace monitor::host_keys
