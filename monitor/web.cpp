// The page's canvas as the monitor, and its key events as the keyboard.
//
// The canvas holds the 320 x 200 frame; the page's style stretches it to
// 4:3 without smoothing. Mode 03h turns it into the cleared 80 x 25 text
// screen, 720 x 400 as a VGA shows text, with the cursor blinking at the
// top left. document.body.dataset.mode says which ("graphics" or "text").
#include <emscripten.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "monitor/display.h"
#include "monitor/pc_keyboard.h"

namespace monitor {
namespace {

// clang-format off
EM_JS(void, page_open, (), {
  const canvas = document.getElementById('screen');
  const a = Module.attractor = {canvas, ctx: canvas.getContext('2d'), keys: []};
  clearInterval(Module.cursorTimer);
  canvas.width = 320;
  canvas.height = 200;
  a.onkey = (e) => {
    a.keys.push({code: e.code, shift: e.shiftKey, ctrl: e.ctrlKey,
                 alt: e.altKey, caps: e.getModifierState('CapsLock'),
                 num: e.getModifierState('NumLock')});
    e.preventDefault();  // F5, Tab and the rest are keys for the program
  };
  window.addEventListener('keydown', a.onkey);
  document.body.dataset.mode = 'graphics';
});

EM_JS(void, page_show, (const unsigned char* rgba), {
  const a = Module.attractor;
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, 320 * 200 * 4);
  a.ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels), 320, 200), 0, 0);
});

EM_JS(int, page_next_key, (char* code, int size), {
  const k = Module.attractor.keys.shift();
  if (!k) return -1;
  stringToUTF8(k.code, code, size);
  return (k.shift ? 1 : 0) | (k.ctrl ? 2 : 0) | (k.alt ? 4 : 0) |
         (k.caps ? 8 : 0) | (k.num ? 16 : 0);
});

EM_JS(void, page_text_mode, (), {
  const a = Module.attractor;
  window.removeEventListener('keydown', a.onkey);
  a.canvas.width = 720;
  a.canvas.height = 400;
  a.ctx.fillStyle = '#000';
  a.ctx.fillRect(0, 0, 720, 400);
  let on = true;
  const blink = () => {
    a.ctx.fillStyle = on ? '#aaa' : '#000';
    a.ctx.fillRect(0, 13, 9, 2);  // an underline cursor in cell 0, 0
    on = !on;
  };
  blink();
  Module.cursorTimer = setInterval(blink, 266);
  document.body.dataset.mode = 'text';
});
// clang-format on

// The PC scan code for a DOM key code, or 0 for keys that type nothing
// (Shift, Control, Alt, Meta, the locks).
std::uint8_t scan_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key"))
    return pc_keyboard::for_char(std::uint8_t(std::tolower(code[3]))).scan;
  if (code.size() == 6 && code.starts_with("Digit"))
    return pc_keyboard::for_char(std::uint8_t(code[5])).scan;
  if (code.size() >= 2 && code[0] == 'F' && std::isdigit(code[1])) {
    int n = std::atoi(code.data() + 1);
    if (n >= 1 && n <= 10) return std::uint8_t(0x3A + n);
    if (n == 11) return 0x57;
    if (n == 12) return 0x58;
  }
  struct Named {
    std::string_view code;
    std::uint8_t scan;
  };
  static constexpr Named kNamed[] = {
      {"Escape", 0x01},
      {"Minus", 0x0C},
      {"Equal", 0x0D},
      {"Backspace", 0x0E},
      {"Tab", 0x0F},
      {"BracketLeft", 0x1A},
      {"BracketRight", 0x1B},
      {"Enter", 0x1C},
      {"Semicolon", 0x27},
      {"Quote", 0x28},
      {"Backquote", 0x29},
      {"Backslash", 0x2B},
      {"IntlBackslash", 0x2B},
      {"Comma", 0x33},
      {"Period", 0x34},
      {"Slash", 0x35},
      {"NumpadMultiply", 0x37},
      {"Space", 0x39},
      {"Numpad7", 0x47},
      {"Home", 0x47},
      {"Numpad8", 0x48},
      {"ArrowUp", 0x48},
      {"Numpad9", 0x49},
      {"PageUp", 0x49},
      {"NumpadSubtract", 0x4A},
      {"Numpad4", 0x4B},
      {"ArrowLeft", 0x4B},
      {"Numpad5", 0x4C},
      {"Numpad6", 0x4D},
      {"ArrowRight", 0x4D},
      {"NumpadAdd", 0x4E},
      {"Numpad1", 0x4F},
      {"End", 0x4F},
      {"Numpad2", 0x50},
      {"ArrowDown", 0x50},
      {"Numpad3", 0x51},
      {"PageDown", 0x51},
      {"Numpad0", 0x52},
      {"Insert", 0x52},
      {"NumpadDecimal", 0x53},
      {"Delete", 0x53},
      {"NumpadEnter", 0x1C},
      {"NumpadDivide", 0x35},
  };
  for (const Named& n : kNamed)
    if (n.code == code) return n.scan;
  return 0;
}

bool is_gray_cursor_key(std::string_view code) {
  for (std::string_view c :
       {"Home", "ArrowUp", "PageUp", "ArrowLeft", "ArrowRight", "End",
        "ArrowDown", "PageDown", "Insert", "Delete"})
    if (c == code) return true;
  return false;
}

class Canvas final : public Monitor {
 public:
  Canvas() { page_open(); }
  ~Canvas() override { page_text_mode(); }

  Clock::duration refresh_period() const override {
    return std::chrono::milliseconds(16);
  }

  void show(const Frame& f) override {
    std::array<std::uint32_t, 256> colour;
    for (int i = 0; i < 256; ++i) {
      auto w = [](std::uint8_t v) { return std::uint32_t(v << 2 | v >> 4); };
      const Rgb& c = f.palette[i];
      colour[i] = 0xFF000000u | w(c.b) << 16 | w(c.g) << 8 | w(c.r);  // RGBA
    }
    for (int i = 0; i < kWidth * kHeight; ++i) rgba_[i] = colour[f.index[i]];
    page_show(reinterpret_cast<const unsigned char*>(rgba_.data()));
  }

  // The page has no one to wait for: what was typed so far, at once.
  std::vector<Key> wait(Clock::time_point) override {
    std::vector<Key> keys;
    char code[32];
    for (int mods; (mods = page_next_key(code, sizeof code)) >= 0;) {
      std::string_view c(code);
      std::uint8_t scan = scan_code(c);
      if (!scan) continue;
      pc_keyboard::Shifts s;
      s.shift = (mods & 1) && !is_gray_cursor_key(c);
      s.ctrl = mods & 2;
      s.alt = mods & 4;
      s.caps_lock = mods & 8;
      s.num_lock = (mods & 16) && !is_gray_cursor_key(c);
      if (auto k = pc_keyboard::keystroke(scan, s)) keys.push_back(*k);
    }
    return keys;
  }

 private:
  std::array<std::uint32_t, kWidth * kHeight> rgba_{};
};

}  // namespace

std::unique_ptr<Monitor> open_display(std::string&) {
  return std::make_unique<Canvas>();
}

}  // namespace monitor
