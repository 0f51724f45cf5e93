// SPDX-License-Identifier: MIT
// The page's canvas as the monitor, and its key events as the keyboard.
//
// The frame canvas (#screen) holds what the adapter sends: the 320 x 200
// frame, or in mode 03h the cleared 80 x 25 text screen, 720 x 400 as a VGA
// shows text, with the cursor blinking at the top left.
// document.body.dataset.mode says which ("graphics" or "text"). The view
// canvas (#view) shows it in device pixels, at the place fit_picture gives
// for the window: whole blocks where they fill the window nearly as well,
// otherwise each pixel scaled to a whole block and then smoothly down to
// the size, so that every pixel is the same size and its edges blend over
// one device pixel at most.
#include <emscripten.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>

#include "monitor/display.h"
#include "monitor/host_keys.h"
#include "monitor/layout.h"
#include "monitor/window/picture.h"

namespace monitor {
namespace {

// clang-format off
EM_JS(void, page_open, (), {
  const canvas = document.getElementById('screen');
  const view = document.getElementById('view');
  const a = Module.attractor = {canvas, ctx: canvas.getContext('2d'), keys: [],
    view, vctx: view.getContext('2d'), block: document.createElement('canvas')};
  clearInterval(Module.cursorTimer);
  canvas.width = 320;
  canvas.height = 200;
  // The frame canvas into the view, in whole blocks and, where the size
  // is not a whole number of them, smoothly down from the next larger.
  a.present = () => {
    const w = view.width, h = view.height, sw = canvas.width, sh = canvas.height;
    const kx = Math.ceil(w / sw), ky = Math.ceil(h / sh);
    a.vctx.imageSmoothingEnabled = false;
    if (kx * sw === w && ky * sh === h) {
      a.vctx.drawImage(canvas, 0, 0, w, h);
      return;
    }
    const b = a.block;
    if (b.width !== kx * sw || b.height !== ky * sh) {
      b.width = kx * sw;
      b.height = ky * sh;
    }
    const bctx = b.getContext('2d');
    bctx.imageSmoothingEnabled = false;
    bctx.drawImage(canvas, 0, 0, b.width, b.height);
    a.vctx.imageSmoothingEnabled = true;
    a.vctx.imageSmoothingQuality = 'low';  // bilinear: one pixel's blend
    a.vctx.drawImage(b, 0, 0, w, h);
  };
  // The view's place in device pixels, from the window's size in them.
  a.layout = () => {
    const dpr = window.devicePixelRatio || 1;
    // As an int, however large the ratio: page_fit bounds it.
    const side = (css) => Math.min(Math.round(css * dpr) || 0, 0x7FFFFFFF);
    const width = side(innerWidth), height = side(innerHeight);
    const r = _page_fit(width, height) >> 2;
    const [x, y, w, h] = HEAP32.subarray(r, r + 4);
    Object.assign(view.style, {left: `${x / dpr}px`, top: `${y / dpr}px`,
                               width: `${w / dpr}px`, height: `${h / dpr}px`});
    if (view.width !== w || view.height !== h) {
      view.width = w;
      view.height = h;
    }
    a.present();
    // A new ratio (another screen, zoom) without a resize: watch for it.
    if (a.ratio) a.ratio.removeEventListener('change', a.layout);
    a.ratio = matchMedia(`(resolution: ${dpr}dppx)`);
    a.ratio.addEventListener('change', a.layout);
  };
  if (!Module.laidOut) {
    window.addEventListener('resize', () => Module.attractor.layout());
    Module.laidOut = true;
  }
  a.layout();
  a.onkey = (e) => {
    a.keys.push({code: e.code, shift: e.shiftKey, ctrl: e.ctrlKey,
                 alt: e.altKey, caps: e.getModifierState('CapsLock'),
                 num: e.getModifierState('NumLock')});
    if (e.code === 'PrintScreen') a.printDown = true;
    e.preventDefault();  // F5, Tab and the rest are keys for the program
    if (a.wake) a.wake();
  };
  window.addEventListener('keydown', a.onkey);
  // Some systems keep Print Screen's press to themselves and let the page
  // see only its release.
  a.onkeyup = (e) => {
    if (e.code === 'PrintScreen' && !a.printDown) a.onkey(e);
    a.printDown = false;
  };
  window.addEventListener('keyup', a.onkeyup);
  document.body.dataset.mode = 'graphics';
});

EM_JS(void, page_show, (const unsigned char* rgba), {
  const a = Module.attractor;
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, 320 * 200 * 4);
  a.ctx.putImageData(new ImageData(new Uint8ClampedArray(pixels), 320, 200), 0, 0);
  a.present();
});

EM_JS(int, page_next_key, (char* code, int size), {
  const k = Module.attractor.keys.shift();
  if (!k) return -1;
  stringToUTF8(k.code, code, size);
  return (k.shift ? 1 : 0) | (k.ctrl ? 2 : 0) | (k.alt ? 4 : 0) |
         (k.caps ? 8 : 0) | (k.num ? 16 : 0);
});

// Until the page's next key event, or `ms` milliseconds (Infinity: no
// timer at all), with the page idle meanwhile.
EM_ASYNC_JS(void, page_sleep, (double ms), {
  const a = Module.attractor;
  await new Promise((resolve) => {
    const timer = ms < 0x7FFFFFFF ? setTimeout(resolve, ms) : 0;
    a.wake = () => { clearTimeout(timer); resolve(); };
  });
  a.wake = null;
});

EM_JS(void, page_text_mode, (), {
  const a = Module.attractor;
  window.removeEventListener('keydown', a.onkey);
  window.removeEventListener('keyup', a.onkeyup);
  a.canvas.width = 720;
  a.canvas.height = 400;
  a.ctx.fillStyle = '#000';
  a.ctx.fillRect(0, 0, 720, 400);
  let on = true;
  const blink = () => {
    a.ctx.fillStyle = on ? '#aaa' : '#000';
    a.ctx.fillRect(0, 13, 9, 2);  // an underline cursor in cell 0, 0
    on = !on;
    a.present();
  };
  blink();
  Module.cursorTimer = setInterval(blink, 266);
  document.body.dataset.mode = 'text';
});
// clang-format on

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
      const Rgb& c = f.palette[i];
      colour[i] = 0xFF000000u | std::uint32_t(eight_bit(c.b)) << 16 |
                  std::uint32_t(eight_bit(c.g)) << 8 | eight_bit(c.r);  // RGBA
    }
    for (int i = 0; i < kWidth * kHeight; ++i) rgba_[i] = colour[f.index[i]];
    page_show(reinterpret_cast<const unsigned char*>(rgba_.data()));
  }

  std::vector<Key> wait(Clock::time_point deadline) override {
    for (;;) {
      std::vector<Key> keys = typed();
      auto left = deadline - Clock::now();
      if (!keys.empty() || prints_ || left <= Clock::duration::zero())
        return keys;
      page_sleep(std::chrono::duration<double, std::milli>(left).count());
    }
  }

  int print_screens() override { return std::exchange(prints_, 0); }

 private:
  // What the page has seen typed so far.
  std::vector<Key> typed() {
    std::vector<Key> keys;
    char code[32];
    for (int mods; (mods = page_next_key(code, sizeof code)) >= 0;) {
      pc_keyboard::Shifts s;
      s.shift = mods & 1;
      s.ctrl = mods & 2;
      s.alt = mods & 4;
      s.caps_lock = mods & 8;
      s.num_lock = mods & 16;
      if (code == host_keys::kPrintScreen.dom) {
        prints_ += pc_keyboard::prints_screen(s);
        continue;
      }
      const host_keys::HostKey* key = host_keys::by_dom(code);
      if (!key) continue;  // Shift, Control, Alt, Meta, the locks
      if (auto k = host_keys::keystroke(*key, s)) keys.push_back(*k);
    }
    return keys;
  }

  int prints_ = 0;

  std::array<std::uint32_t, kWidth * kHeight> rgba_{};
};

}  // namespace

// The picture's place for the page's script: x, y, width and height. The
// window's size in device pixels is the browser's word times its ratio,
// bounded as every size from outside is, so that no canvas grows past
// what a screen has.
extern "C" EMSCRIPTEN_KEEPALIVE const int* page_fit(int width, int height) {
  static int place[4];
  Rect r = window::place_picture({width, height});
  place[0] = r.x, place[1] = r.y, place[2] = r.w, place[3] = r.h;
  return place;
}

std::unique_ptr<Monitor> open_display(std::string&) {
  return std::make_unique<Canvas>();
}

}  // namespace monitor
