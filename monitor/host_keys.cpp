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
constexpr std::string_view kDigitCodes[] = {
    "Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
    "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
constexpr std::string_view kFunctionCodes[] = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};

// The rest, as the USB usage table orders them.
constexpr HostKey kOthers[] = {
    {0x28, "Enter", 0x1C},
    {0x29, "Escape", 0x01},
    {0x2A, "Backspace", 0x0E},
    {0x2B, "Tab", 0x0F},
    {0x2C, "Space", 0x39},
    {0x2D, "Minus", 0x0C},
    {0x2E, "Equal", 0x0D},
    {0x2F, "BracketLeft", 0x1A},
    {0x30, "BracketRight", 0x1B},
    {0x31, "Backslash", 0x2B},
    {0x33, "Semicolon", 0x27},
    {0x34, "Quote", 0x28},
    {0x35, "Backquote", 0x29},
    {0x36, "Comma", 0x33},
    {0x37, "Period", 0x34},
    {0x38, "Slash", 0x35},
    {0x49, "Insert", 0x52, true},
    {0x4A, "Home", 0x47, true},
    {0x4B, "PageUp", 0x49, true},
    {0x4C, "Delete", 0x53, true},
    {0x4D, "End", 0x4F, true},
    {0x4E, "PageDown", 0x51, true},
    {0x4F, "ArrowRight", 0x4D, true},
    {0x50, "ArrowLeft", 0x4B, true},
    {0x51, "ArrowDown", 0x50, true},
    {0x52, "ArrowUp", 0x48, true},
    {0x54, "NumpadDivide", 0x35},
    {0x55, "NumpadMultiply", 0x37},
    {0x56, "NumpadSubtract", 0x4A},
    {0x57, "NumpadAdd", 0x4E},
    {0x58, "NumpadEnter", 0x1C},
    {0x59, "Numpad1", 0x4F},
    {0x5A, "Numpad2", 0x50},
    {0x5B, "Numpad3", 0x51},
    {0x5C, "Numpad4", 0x4B},
    {0x5D, "Numpad5", 0x4C},
    {0x5E, "Numpad6", 0x4D},
    {0x5F, "Numpad7", 0x47},
    {0x60, "Numpad8", 0x48},
    {0x61, "Numpad9", 0x49},
    {0x62, "Numpad0", 0x52},
    {0x63, "NumpadDecimal", 0x53},
    {0x64, "IntlBackslash", 0x2B},  // the key left of Z on ISO keyboards
};

std::vector<HostKey> make_table() {
  std::vector<HostKey> t;
  // Letters and digits where the US layout has them, as the BIOS's own
  // table says; F1-F10 are consecutive, F11 and F12 came later.
  for (int i = 0; i < 26; ++i)
    t.push_back({std::uint16_t(0x04 + i), kLetterCodes[i],
                 pc_keyboard::for_char(std::uint8_t('a' + i)).scan});
  for (int i = 0; i < 10; ++i)
    t.push_back({std::uint16_t(0x1E + i), kDigitCodes[i],
                 pc_keyboard::for_char(std::uint8_t(kDigitCodes[i][5])).scan});
  for (int i = 0; i < 12; ++i)
    t.push_back({std::uint16_t(0x3A + i), kFunctionCodes[i],
                 std::uint8_t(i < 10 ? 0x3B + i : 0x57 + i - 10)});
  t.insert(t.end(), std::begin(kOthers), std::end(kOthers));
  return t;
}

const std::vector<HostKey>& table() {
  static const std::vector<HostKey> t = make_table();
  return t;
}

}  // namespace

std::span<const HostKey> all() {
  return table();
}

const HostKey* by_usb(std::uint32_t usage) {
  static const auto index = [] {
    std::array<const HostKey*, 0x100> by{};
    for (const HostKey& k : table()) by[k.usb] = &k;
    return by;
  }();
  return usage < index.size() ? index[usage] : nullptr;
}

const HostKey* by_dom(std::string_view code) {
  for (const HostKey& k : table())
    if (k.dom == code) return &k;
  return nullptr;
}

std::optional<Key> keystroke(const HostKey& key, pc_keyboard::Shifts s) {
  if (key.gray_cursor) s.shift = s.num_lock = false;
  return pc_keyboard::keystroke(key.scan, s);
}

}  // namespace monitor::host_keys
