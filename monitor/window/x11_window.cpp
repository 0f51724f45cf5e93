// SPDX-License-Identifier: MIT
// The window on X, through XCB: on the user's monitor (x11_screen), full
// screen as a window manager means it (_NET_WM_STATE_FULLSCREEN), or on a
// bare server a plain window the monitor's size that follows it and gives
// the focus back (x11_desktop). The picture is drawn by the processor
// (picture) and put in shared memory or plainly (x11_image); the black
// round it is the window's own background. Nothing here can crash when
// the server goes: every reply may be missing, and a connection in error
// is the lost display.
#include "monitor/window/x11_window.h"

#include <signal.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "monitor/window/events.h"
#include "monitor/window/keys.h"
#include "monitor/window/lost.h"
#include "monitor/window/picture.h"
#include "monitor/window/x11_connection.h"
#include "monitor/window/x11_desktop.h"
#include "monitor/window/x11_image.h"
#include "monitor/window/x11_screen.h"
#include "seam/icon.h"
#include "seam/program.h"

namespace monitor::window {
namespace {

constexpr Clock::duration kPeriod =
    std::chrono::nanoseconds(1'000'000'000 / 70);

// 8 bits a colour in a 32-bit pixel, red highest: what the picture is.
const xcb_visualtype_t* true_colour(const xcb_setup_t* setup,
                                    const xcb_screen_t& screen) {
  bool thirty_two = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem;
       xcb_format_next(&f))
    if (f.data->depth == 24 && f.data->bits_per_pixel == 32) thirty_two = true;
  if (!thirty_two) return nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem;
       xcb_depth_next(&d)) {
    if (d.data->depth != 24) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem;
         xcb_visualtype_next(&v))
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
          v.data->red_mask == 0xFF0000 && v.data->green_mask == 0xFF00 &&
          v.data->blue_mask == 0xFF)
        return v.data;
  }
  return nullptr;
}

class X11Window final : public Monitor {
 public:
  ~X11Window() override {
    if (c_) {
      focus_.reset();  // while the window is still there to be left
      image_.reset();
      xcb_disconnect(c_);
    }
    if (old_sigpipe_ != SIG_ERR) signal(SIGPIPE, old_sigpipe_);
  }

  bool open(const char* display, std::string& why) {
    if (!wake_.ok()) {
      why = "cannot open a window: no event descriptor";
      return false;
    }
    // A write to a server that has gone would raise SIGPIPE and end the
    // program without a word; ignored, the write fails and the loss is
    // seen. From the connection's first request on: a server can go while
    // it is on its way.
    old_sigpipe_ = signal(SIGPIPE, SIG_IGN);
    int screen_number = 0;
    c_ = x11::connect(display, screen_number, why);
    if (!c_) return false;
    x11::prefetch_extensions(c_);
    xcb_prefetch_extension_data(c_, &xcb_shm_id);
    const xcb_setup_t* setup = xcb_get_setup(c_);
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && roots.rem; ++i)
      xcb_screen_next(&roots);
    if (!roots.rem) {
      why = "cannot open a window: the display has no such screen";
      return false;
    }
    screen_ = roots.data;
    const xcb_visualtype_t* visual = true_colour(setup, *screen_);
    if (!visual) {
      why = "cannot open a window: the display has no 24-bit colour";
      return false;
    }
    order_ = (setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) ==
                     (std::endian::native == std::endian::little)
                 ? ByteOrder::native
                 : ByteOrder::swapped;
    if (!x11::intern(c_, atoms_)) lost_display();
    bare_ = !x11::window_manager_runs(c_, screen_->root, atoms_);
    const Rect area = x11::users_monitor(
        c_, *screen_, x11::monitors(c_, *screen_),
        x11::focused_window(c_, *screen_, atoms_.net_active_window));
    if (xcb_connection_has_error(c_)) lost_display();

    make_window(*visual, area);
    image_ = std::make_unique<x11::Image>(c_, x11::Image::can_share(c_));
    if (bare_) {
      follow_the_screen();
      focus_ = std::make_unique<x11::Focus>(c_);
      focus_->note();
    }
    x_ = area.x;
    y_ = area.y;
    width_ = area.w;
    height_ = area.h;
    place();
    xcb_map_window(c_, window_);
    // On a bare server the window is viewable once mapped: the focus in
    // the same breath, so that no key goes elsewhere meanwhile (and again
    // once it is seen mapped, should something have held the map back).
    if (focus_) focus_->take(window_);
    xcb_flush(c_);
    if (xcb_connection_has_error(c_)) lost_display();
    return true;
  }

  Clock::duration refresh_period() const override { return kPeriod; }

  void show(const Frame& f) override {
    last_ = f;
    shown_ = true;
    paint();
    if (exposed_) put();
  }

  std::vector<Key> wait(Clock::time_point deadline) override {
    std::vector<Key> keys;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        handle(*e, keys);
        std::free(e);
      }
      if (xcb_connection_has_error(c_)) lost_display();
      if (!keys.empty() || prints_) return keys;
      // Once the picture is up: the keys are wanted only from then on.
      if (!blank_ && exposed_ && !keymap_asked_) {
        load_keymap();
        continue;
      }
      xcb_flush(c_);
      if (wake_.wait(xcb_get_file_descriptor(c_), deadline) !=
          Wake::Event::readable)
        return keys;
    }
  }

  int print_screens() override { return std::exchange(prints_, 0); }

  void wake() override { wake_.signal(); }

 private:
  void make_window(const xcb_visualtype_t& visual, const Rect& area) {
    window_ = xcb_generate_id(c_);
    std::uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL |
                         XCB_CW_EVENT_MASK | XCB_CW_COLORMAP | XCB_CW_CURSOR;
    const xcb_colormap_t colormap = xcb_generate_id(c_);
    xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap, screen_->root,
                        visual.visual_id);
    const std::uint32_t values[] = {
        0,  // black: the margins round the picture, drawn by the server
        0,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
            XCB_EVENT_MASK_KEY_PRESS,
        colormap, blank_cursor()};
    xcb_create_window(c_, 24, window_, screen_->root, std::int16_t(area.x),
                      std::int16_t(area.y), std::uint16_t(area.w),
                      std::uint16_t(area.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual.visual_id, mask, values);
    name_window(area);
    gc_ = xcb_generate_id(c_);
    const std::uint32_t black_no_exposures[] = {0, 0};
    xcb_create_gc(c_, gc_, window_,
                  XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                  black_no_exposures);
  }

  // No pointer over the picture: a cursor of one transparent pixel.
  xcb_cursor_t blank_cursor() {
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, pixmap, screen_->root, 1, 1);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    const std::uint32_t zero = 0;
    xcb_create_gc(c_, gc, pixmap, XCB_GC_FOREGROUND, &zero);
    const xcb_rectangle_t all{0, 0, 1, 1};
    xcb_poly_fill_rectangle(c_, pixmap, gc, 1, &all);
    xcb_free_gc(c_, gc);
    const xcb_cursor_t cursor = xcb_generate_id(c_);
    xcb_create_cursor(c_, cursor, pixmap, pixmap, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c_, pixmap);
    return cursor;
  }

  void property(xcb_atom_t name, xcb_atom_t type, std::uint8_t format,
                std::uint32_t n, const void* data) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, name, type, format,
                        n, data);
  }

  // What the window manager and the desktop are told of the window: its
  // names, its place, how it is closed, that it is full screen. (The
  // application's identity and icon belong here too.)
  void name_window(const Rect& area) {
    const std::uint32_t length = std::uint32_t(std::strlen(program::kName));
    property(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, program::kName);
    property(atoms_.net_wm_name, atoms_.utf8_string, 8, length, program::kName);
    // Its class is the application's ID, by which a desktop finds its
    // entry; and its icon for the taskbar, at each size the build drew.
    std::string wm_class = std::string(program::kName) + '\0' + program::kAppId;
    property(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
             std::uint32_t(wm_class.size() + 1), wm_class.c_str());
    std::vector<std::uint32_t> icon;
    for (const program::Icon& i : program::icons()) {
      icon.push_back(std::uint32_t(i.size));
      icon.push_back(std::uint32_t(i.size));
      icon.insert(icon.end(), i.argb, i.argb + i.size * i.size);
    }
    property(atoms_.net_wm_icon, XCB_ATOM_CARDINAL, 32,
             std::uint32_t(icon.size()), icon.data());
    property(atoms_.wm_protocols, XCB_ATOM_ATOM, 32, 1,
             &atoms_.wm_delete_window);
    const std::uint32_t pid = std::uint32_t(getpid());
    property(atoms_.net_wm_pid, XCB_ATOM_CARDINAL, 32, 1, &pid);
    // WM_NORMAL_HINTS: the place and size are the user's (the monitor's).
    std::uint32_t hints[18] = {1 | 2, std::uint32_t(area.x),
                               std::uint32_t(area.y), std::uint32_t(area.w),
                               std::uint32_t(area.h)};
    property(XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    // WM_HINTS: it takes the keyboard focus, and starts shown.
    const std::uint32_t wm_hints[9] = {1 | 2, 1, 1};
    property(XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wm_hints);
    if (!bare_)
      property(atoms_.net_wm_state, XCB_ATOM_ATOM, 32, 1,
               &atoms_.net_wm_state_fullscreen);
    // A compositor may show a full-screen window straight, uncomposited.
    const std::uint32_t bypass = 1;
    property(atoms_.net_wm_bypass_compositor, XCB_ATOM_CARDINAL, 32, 1,
             &bypass);
  }

  // On a bare server the window is sized by hand, so it watches the
  // screen for a new size (xrandr, a nested server resized).
  void follow_the_screen() {
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_query_extension_reply_t* randr =
        xcb_get_extension_data(c_, &xcb_randr_id);
    if (randr && randr->present) {
      randr_event_ = randr->first_event;
      xcb_randr_select_input(c_, screen_->root,
                             XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
    }
  }

  // Onto the monitor that now holds the window's centre.
  void follow_monitors() {
    auto ms = x11::monitors(c_, *screen_);
    int at = x11::monitor_at(ms, x_ + width_ / 2, y_ + height_ / 2);
    const Rect& m = ms[std::size_t(at < 0 ? 0 : at)];
    const std::uint32_t values[] = {std::uint32_t(m.x), std::uint32_t(m.y),
                                    std::uint32_t(m.w), std::uint32_t(m.h)};
    xcb_configure_window(c_, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y |
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
  }

  // For the window's size as it is now.
  void place() {
    picture_ = place_picture({width_, height_});
    painter_.emplace(Extent{picture_.w, picture_.h}, order_);
    margins_ = true;
    image_->resize(painter_->size());  // or none, with no memory to be had
    image_->prefault();
    painted_ = {};  // a new image is black, as a frame of black is
    blank_ = true;
    paint();
  }

  void paint() {
    if (!shown_ || !image_->pixels()) return;
    if (painter_->paint(last_, image_->pixels(), image_->stride(), &painted_))
      blank_ = false;
    painted_ = last_;
  }

  // Nothing while the picture is black: so is the window's background.
  void put() {
    if (!shown_ || !image_->pixels() || blank_) return;
    if (margins_) {
      // Black round the picture: a server need not repaint the background
      // of a window that shrank (Xephyr does not).
      const Rect& p = picture_;
      const auto w = std::uint16_t(width_);
      const xcb_rectangle_t bands[] = {
          {0, 0, w, std::uint16_t(std::max(0, p.y))},
          {0, std::int16_t(p.y + p.h), w,
           std::uint16_t(std::max(0, height_ - p.y - p.h))},
          {0, std::int16_t(p.y), std::uint16_t(std::max(0, p.x)),
           std::uint16_t(p.h)},
          {std::int16_t(p.x + p.w), std::int16_t(p.y),
           std::uint16_t(std::max(0, width_ - p.x - p.w)), std::uint16_t(p.h)}};
      xcb_poly_fill_rectangle(c_, window_, gc_, 4, bands);
      margins_ = false;
    }
    image_->put(window_, gc_, picture_.x, picture_.y);
    xcb_flush(c_);
  }

  void handle(const xcb_generic_event_t& e, std::vector<Key>& keys) {
    const std::uint8_t type = e.response_type & 0x7F;
    switch (type) {
      case 0:  // an error: a window gone meanwhile, say; nothing to end on
        return;
      case XCB_EXPOSE:
        if (reinterpret_cast<const xcb_expose_event_t&>(e).count == 0) {
          exposed_ = true;
          put();
        }
        return;
      case XCB_CONFIGURE_NOTIFY: {
        const auto& c =
            reinterpret_cast<const xcb_configure_notify_event_t&>(e);
        if (c.window == screen_->root) return follow_monitors();
        if (c.window != window_) return;
        x_ = c.x;
        y_ = c.y;
        if (c.width == width_ && c.height == height_) return;
        width_ = c.width;
        height_ = c.height;
        place();  // and an exposure follows, the old contents forgotten
        return;
      }
      case XCB_MAP_NOTIFY:
        if (focus_) focus_->take(window_);
        return;
      case XCB_UNMAP_NOTIFY:
        exposed_ = false;
        return;
      case XCB_KEY_PRESS: {
        const auto& k = reinterpret_cast<const xcb_key_press_event_t&>(e);
        if (!keymap_asked_) load_keymap();
        pc_keyboard::Shifts s;
        s.shift = k.state & XCB_MOD_MASK_SHIFT;
        s.caps_lock = k.state & XCB_MOD_MASK_LOCK;
        s.ctrl = k.state & XCB_MOD_MASK_CONTROL;
        s.alt = k.state & XCB_MOD_MASK_1;
        s.num_lock = k.state & XCB_MOD_MASK_2;
        if (keys_.print_screen(k.detail))
          prints_ += pc_keyboard::prints_screen(s);
        else if (auto key = keys_.keystroke(k.detail, s))
          keys.push_back(*key);
        return;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(e);
        if (m.type == atoms_.wm_protocols && m.format == 32 &&
            m.data.data32[0] == atoms_.wm_delete_window)
          keys.push_back({0x1B, pc_keyboard::scan::kEsc});  // a close
        return;
      }
    }
    if (randr_event_ && type == randr_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY)
      follow_monitors();
  }

  // Which keycode is which key, from the server's keymap.
  void load_keymap() {
    keymap_asked_ = true;
    if (!xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS,
                                     nullptr, nullptr, nullptr, nullptr))
      return;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c_);
    xkb_context* context = xkb_context_new(xkb_context_flags(
        XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context || device < 0) {
      if (context) xkb_context_unref(context);
      return;
    }
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    if (xkb_keymap* keymap = xkb_x11_keymap_new_from_device(
            context, c_, device, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
      keys_ = KeyTable(keymap);
      xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
  }

  xcb_connection_t* c_ = nullptr;
  const xcb_screen_t* screen_ = nullptr;
  x11::Atoms atoms_{};
  ByteOrder order_ = ByteOrder::native;
  bool bare_ = false;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::uint8_t randr_event_ = 0;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  Rect picture_{};
  std::optional<Painter> painter_;
  std::unique_ptr<x11::Image> image_;
  std::unique_ptr<x11::Focus> focus_;  // on a bare server
  Frame last_{}, painted_{};  // the last shown, and what the image holds
  bool shown_ = false, exposed_ = false, keymap_asked_ = false;
  bool margins_ = true;  // to be made black again
  bool blank_ = true;    // the image is black all over
  KeyTable keys_;
  int prints_ = 0;  // Print Screen presses not yet told
  Wake wake_;
  sighandler_t old_sigpipe_ = SIG_ERR;
};

}  // namespace

std::unique_ptr<Monitor> open_x11(const char* display, std::string& why) {
  auto w = std::make_unique<X11Window>();
  if (!w->open(display, why)) return nullptr;
  return w;
}

}  // namespace monitor::window
