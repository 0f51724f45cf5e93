// SPDX-License-Identifier: MIT
// The window monitor: full screen as the desktop means it.
//
// Where a window manager or a Wayland compositor runs, SDL's desktop full
// screen asks it for the full-screen state, above its panels. On a bare X
// server nothing would honour that, and the window is a borderless one the
// size of the screen instead, which follows the screen's size and gives the
// keyboard focus back when it goes. The frame becomes a 320 x 200 texture,
// drawn into the rectangle fit_picture gives for the renderer's output in
// physical pixels: whole blocks straight, otherwise sharp (sharp_source).
// Once made, the window is kept for the life of the process (see `kept`).
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "monitor/host_keys.h"
#include "monitor/layout.h"
#include "monitor/pc_keyboard.h"
#include "monitor/window.h"
#include "monitor/x11_desktop.h"
#include "seam/program.h"

namespace monitor {
namespace {

// SDL's scan codes are the USB usages that the key table is indexed by.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_RETURN == 0x28 &&
              SDL_SCANCODE_F1 == 0x3A && SDL_SCANCODE_NONUSBACKSLASH == 0x64);

// Xlib's own handler for a lost connection exits through atexit handlers
// while the program's thread is still drawing; end cleanly instead.
int on_lost_display(Display*) {
  lost_display();
}

std::uint32_t argb(Rgb c) {
  return 0xFF000000u | std::uint32_t(eight_bit(c.r)) << 16 |
         std::uint32_t(eight_bit(c.g)) << 8 | eight_bit(c.b);
}

class Window final : public Monitor {
 public:
  ~Window() override {
    if (desktop_) desktop_->give_back_focus();
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
    // A window that could not be made leaves signals as they were, for the
    // terminal that may be tried next.
    if (old_sigpipe_ != SIG_ERR) signal(SIGPIPE, old_sigpipe_);
  }

  bool open(std::string& why) {
    XSetIOErrorHandler(on_lost_display);
    // Signals keep their usual meaning; SDL would turn them into a quit.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A close is a window event alone; a quit then means the display went.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A full-screen window has no decorations to draw, and libdecor would
    // say on stderr that it found no plugins to draw them with.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    // Only a desktop that the environment names: the framebuffer of a
    // machine reached over SSH is not the user's screen.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string drivers;
    if (x11 && *x11) drivers = "x11";
    if (wayland && *wayland)
      drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
      why = "no graphical display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    // A write to a display that has gone would raise SIGPIPE and end the
    // program without a word; ignored, the write fails and Xlib reports
    // the loss. Nothing else here writes to a pipe or a socket.
    old_sigpipe_ = signal(SIGPIPE, SIG_IGN);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(),
                            SDL_HINT_DEFAULT);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // X first, as SDL tries it first; its crash handler from the start, so
    // that a server gone in the middle of SDL's or the GL driver's setting
    // up is told as such.
    if (x11 && *x11) {
      desktop_.emplace();
      if (desktop_->open())
        desktop_->handle_signals();
      else
        desktop_.reset();
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      if (desktop_ && desktop_->gone()) return fail(why);
      why = std::string("no graphical display: cannot open ") +
            (x11 && *x11 ? x11 : wayland) + " (" + SDL_GetError() + ")";
      return false;
    }
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) {
      desktop_.reset();
    } else {
      if (!desktop_) return fail(why);
      bare_x_ = !desktop_->window_manager_runs();
    }

    SDL_Rect desk;
    if (SDL_GetDisplayBounds(0, &desk) != 0) return fail(why);
    // Hidden until its renderer exists: an OpenGL renderer replaces a
    // window made without SDL_WINDOW_OPENGL by a new one, and a key or a
    // close sent to the first would be lost with it.
    std::uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= bare_x_ ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ =
        SDL_CreateWindow(program::kName, desk.x, desk.y, desk.w, desk.h, flags);
    if (!window_) return fail(why);
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) return fail(why);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                 SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    if (!texture_) return fail(why);
    wake_event_ = SDL_RegisterEvents(1);
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput();

    if (bare_x_) follow_the_root();
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
      period_ = std::chrono::nanoseconds(1'000'000'000 / mode.refresh_rate);
    show_window();
    return true;
  }

  // Showing the window and hiding it again is all the desktop sees of the
  // monitor's opening and closing.
  void show_window() {
    if (desktop_) desktop_->handle_signals();
    if (bare_x_) desktop_->note_focus();
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    if (bare_x_) {
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if (SDL_GetWindowWMInfo(window_, &info))
        desktop_->soften_focus(info.info.x11.window);
    }
    place();
  }

  void hide_window() {
    SDL_HideWindow(window_);
    // Once the window is unmapped: nothing of SDL's can take the focus back
    // to it after that.
    if (desktop_) {
      desktop_->give_back_focus();
      desktop_->restore_signals();
    }
  }

  Clock::duration refresh_period() const override { return period_; }

  void show(const Frame& f) override {
    std::array<std::uint32_t, 256> colour;
    for (int i = 0; i < 256; ++i) colour[i] = argb(f.palette[i]);
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(
          static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* src = &f.index[y * kWidth];
      for (int x = 0; x < kWidth; ++x) row[x] = colour[src[x]];
    }
    SDL_UnlockTexture(texture_);
    present();
  }

  std::vector<Key> wait(Clock::time_point deadline) override {
    std::vector<Key> keys;
    bool woken = false;
    SDL_Event e;
    // Until a key, a wake or the deadline.
    while (keys.empty() && !woken) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        if (!SDL_PollEvent(&e)) break;
      } else if (!SDL_WaitEventTimeout(&e, int(left.count()))) {
        continue;
      }
      if (e.type == wake_event_) woken = true;
      handle(e, keys);
    }
    return keys;
  }

  void wake() override {
    SDL_Event e{};
    e.type = wake_event_;
    SDL_PushEvent(&e);
  }

 private:
  bool fail(std::string& why) {
    if (desktop_ && desktop_->gone())
      why = "lost the connection to the display";
    else
      why = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }

  // On a bare X server the window is sized by hand, so it watches the root
  // window for the screen's new size (xrandr, a nested server resized).
  void follow_the_root() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info)) return;
    Display* d = info.info.x11.display;
    root_ = XDefaultRootWindow(d);
    XWindowAttributes a;
    XGetWindowAttributes(d, root_, &a);
    XSelectInput(d, root_, a.your_event_mask | StructureNotifyMask);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }

  void screen_resized(const XConfigureEvent& c) {
    SDL_SetWindowPosition(window_, 0, 0);
    SDL_SetWindowSize(window_, c.width, c.height);
  }

  // For the renderer's output as it is now, in physical pixels.
  void place() {
    int w, h;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return;
    Rect r = fit_picture(w, h);
    target_ = {r.x, r.y, r.w, r.h};
    Extent source = sharp_source(r);
    if (scaled_) SDL_DestroyTexture(scaled_);
    scaled_ = nullptr;
    if (source == Extent{r.w, r.h} || !SDL_RenderTargetSupported(renderer_))
      return;
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                SDL_TEXTUREACCESS_TARGET, source.w, source.h);
    if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  }

  // Whole blocks straight from the frame's texture; otherwise whole blocks
  // into the larger texture, and that scaled down linearly.
  void present() {
    if (scaled_) {
      SDL_SetRenderTarget(renderer_, scaled_);
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, scaled_ ? scaled_ : texture_, nullptr, &target_);
    SDL_RenderPresent(renderer_);
  }

  void handle(const SDL_Event& e, std::vector<Key>& keys) {
    switch (e.type) {
      case SDL_QUIT:
        // Not a close (that is a window event): the display has gone, as
        // SDL tells of a Wayland compositor that went away.
        lost_display();
      case SDL_SYSWMEVENT: {
        const XEvent& x = e.syswm.msg->msg.x11.event;
        if (x.type == ConfigureNotify && x.xconfigure.window == root_)
          screen_resized(x.xconfigure);
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            keys.push_back({0x1B, pc_keyboard::scan::kEsc});
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            place();
            present();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            present();
            break;
        }
        break;
      case SDL_KEYDOWN:
        if (auto k = translate(e.key.keysym)) keys.push_back(*k);
        break;
    }
  }

  static std::optional<Key> translate(const SDL_Keysym& k) {
    const host_keys::HostKey* key = host_keys::by_usb(k.scancode);
    if (!key) return std::nullopt;
    pc_keyboard::Shifts s;
    s.shift = k.mod & KMOD_SHIFT;
    s.ctrl = k.mod & KMOD_CTRL;
    s.alt = k.mod & KMOD_ALT;
    s.caps_lock = k.mod & KMOD_CAPS;
    s.num_lock = k.mod & KMOD_NUM;
    return host_keys::keystroke(*key, s);
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;  // the frame, 320 x 200
  SDL_Texture* scaled_ = nullptr;   // the frame in whole blocks, or none
  SDL_Rect target_{0, 0, kWidth, kHeight};
  std::uint32_t wake_event_ = SDL_FIRSTEVENT;
  std::optional<x11::Desktop> desktop_;  // on X alone
  bool bare_x_ = false;
  sighandler_t old_sigpipe_ = SIG_ERR;  // X with no window manager
  ::Window root_ = 0;
  Clock::duration period_ = std::chrono::nanoseconds(1'000'000'000 / 70);
};

// The window and SDL, once made, are kept for the life of the process:
// closing the monitor hides the window and gives the focus back, and a
// later mode switch shows it again. Tearing down a GL driver (a software
// one's thread pool, its libraries) takes longer than all the rest of the
// run's end, and the system frees it at exit anyway.
Window* kept = nullptr;

class Shown final : public Monitor {
 public:
  explicit Shown(Window& w) : w_(w) {}
  ~Shown() override { w_.hide_window(); }
  Clock::duration refresh_period() const override {
    return w_.refresh_period();
  }
  void show(const Frame& f) override { w_.show(f); }
  std::vector<Key> wait(Clock::time_point deadline) override {
    return w_.wait(deadline);
  }
  void wake() override { w_.wake(); }

 private:
  Window& w_;
};

}  // namespace

std::unique_ptr<Monitor> open_window(std::string& why) {
  if (kept) {
    kept->show_window();
  } else {
    auto w = std::make_unique<Window>();
    if (!w->open(why)) return nullptr;
    kept = w.release();
  }
  return std::make_unique<Shown>(*kept);
}

}  // namespace monitor
