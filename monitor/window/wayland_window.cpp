// SPDX-License-Identifier: MIT
// The window on Wayland: an xdg-shell toplevel, full screen on the output
// that the compositor chooses (the one the user is on), activated so that
// the keyboard comes with it. The picture is drawn by the processor
// (picture) into shared-memory buffers (wayland_buffers) of the output's
// own pixels, the surface's buffer scale that of the outputs it is on.
// Every wait for the compositor is bounded; the compositor gone is the
// lost display, and libwayland says nothing of its own.
#include "monitor/window/wayland_window.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "monitor/window/events.h"
#include "monitor/window/keys.h"
#include "monitor/window/lost.h"
#include "monitor/window/picture.h"
#include "monitor/window/wayland_buffers.h"
#include "seam/program.h"
#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace monitor::window {
namespace {

// Turns compositor events into changes of the window's members, and the last frame shown into
// committed buffers. Events are handled inside dispatch, which open runs through roundtrip and the
// caller through wait; the static listener tables pass them on to the object. A frame goes from
// show into last_ and through draw into a free buffer, and a change of size, scale or output draws
// that same frame again. Presses gather in keys_ and prints_ until they are fetched. Nothing is
// drawn before both a configure event and a first show, so wait has to be called for the window to
// appear.
constexpr Clock::duration kPeriod =
    std::chrono::nanoseconds(1'000'000'000 / 70);
// How long the compositor has to answer before it counts as not there.
constexpr auto kAnswerTime = std::chrono::seconds(5);
// No output has a scale beyond this; a larger one is not believed.
constexpr std::int32_t kLargestScale = 16;

void quiet(const char*, va_list) {}

// The registry's number is kept in name because it is all that a removal tells. The scale stays 1
// until a scale event, which an output of version 1 never sends.
struct Output {
  wl_output* output;
  std::uint32_t name;
  std::int32_t scale = 1;
};

class WaylandWindow final : public Monitor {
 public:
  // The buffers go first, since wl_buffer_destroy needs the connection still open. The checks let
  // this run after an open that failed at any step.
  ~WaylandWindow() override {
    buffers_.reset();
    if (keymap_) xkb_keymap_unref(keymap_);
    if (state_) xkb_state_unref(state_);
    if (xkb_) xkb_context_unref(xkb_);
    if (display_) wl_display_disconnect(display_);
    if (old_sigpipe_ != SIG_ERR) signal(SIGPIPE, old_sigpipe_);
  }

  // Returns true before anything can be seen: the size comes with the first configure event, which
  // a later dispatch handles. On false the object holds whatever was made so far, for the
  // destructor to undo.
  bool open(std::string& why) {
    // Must not be null, as the messages below append it; open_window comes here only where the
    // variable is set and not empty.
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!wake_.ok()) {
      why = "cannot open a window: no event descriptor";
      return false;
    }
    wl_log_set_handler_client(quiet);
    display_ = wl_display_connect(nullptr);
    if (!display_) {
      why = std::string("cannot connect to the Wayland compositor ") + name +
            ": " + std::strerror(errno);
      return false;
    }
    // With the default handling, a write to a closed socket could end the process; ignored, it
    // comes back as an error. The former handler is kept for the destructor.
    old_sigpipe_ = signal(SIGPIPE, SIG_IGN);
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &kRegistry, this);
    // The globals, then what they tell of themselves on binding (the
    // outputs' scales, the seat's keyboard).
    for (int i = 0; i < 2; ++i)
      if (!roundtrip()) {
        why = std::string("cannot open a window: the Wayland compositor ") +
              name + " did not answer within " +
              std::to_string(kAnswerTime.count()) + " s";
        return false;
      }
    // Only these three are required. Without a seat no keys come, and without the activation
    // global activate() does nothing.
    if (!compositor_ || !shm_ || !shell_) {
      why = std::string("cannot open a window: the Wayland compositor ") +
            name + " has no " +
            (!compositor_ ? "wl_compositor"
             : !shm_      ? "wl_shm"
                          : "xdg_wm_base");
      return false;
    }
    surface_ = wl_compositor_create_surface(compositor_);
    wl_surface_add_listener(surface_, &kSurface, this);
    xdg_surface_ = xdg_wm_base_get_xdg_surface(shell_, surface_);
    xdg_surface_add_listener(xdg_surface_, &kXdgSurface, this);
    toplevel_ = xdg_surface_get_toplevel(xdg_surface_);
    xdg_toplevel_add_listener(toplevel_, &kToplevel, this);
    // The application's identity and icon belong here too.
    xdg_toplevel_set_title(toplevel_, program::kName);
    // The application's ID, by which the compositor finds its desktop entry
    // and so its icon.
    xdg_toplevel_set_app_id(toplevel_, program::kAppId);
    xdg_toplevel_set_fullscreen(toplevel_, nullptr);  // the compositor's choice
    // xdg-shell wants this first commit to have no buffer: the compositor answers it with a
    // configure event, and a buffer may be attached only after that one is acknowledged.
    wl_surface_commit(surface_);
    wl_display_flush(display_);
    return true;
  }

  // A fixed figure, not the output's own rate: 1'000'000'000 / 70 in whole numbers is 14285714 ns,
  // about 14.3 ms.
  Clock::duration refresh_period() const override { return kPeriod; }

  // The copy in last_ is what later redraws use. A frame shown before the first configure event is
  // only stored, and that event then draws it.
  void show(const Frame& f) override {
    last_ = f;
    shown_ = true;
    draw();
  }

  // Returns at the first key or Print Screen, or on a wake or the deadline, then perhaps with no
  // keys. Events that bring neither, such as a buffer's release, only go round the loop again.
  std::vector<Key> wait(Clock::time_point deadline) override {
    keys_.clear();
    for (;;) {
      const Wake::Event e = dispatch(deadline);
      if (pending_) draw();  // a buffer has come back
      if (!keys_.empty() || prints_ || e != Wake::Event::readable)
        return std::move(keys_);
    }
  }

  // Hands over the count and sets it to 0, so that each press is told once. Until this is called,
  // wait returns after every dispatch, because prints_ stays set.
  int print_screens() override { return std::exchange(prints_, 0); }

  void wake() override { wake_.signal(); }

 private:
  // Reads and handles what has come, waiting until something has, or a
  // wake, or the deadline.
  Wake::Event dispatch(Clock::time_point deadline) {
    // prepare_read fails while events are still queued, so these are handled first. Once it
    // succeeds, it must be matched by exactly one read_events or cancel_read, which is why each
    // way out below has one of them.
    while (wl_display_prepare_read(display_) != 0)
      if (wl_display_dispatch_pending(display_) < 0) lost_display();
    // EAGAIN means only that the socket is full for now: what is left stays queued for a later
    // flush.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      lost_display();
    }
    const Wake::Event e = wake_.wait(wl_display_get_fd(display_), deadline);
    if (e == Wake::Event::readable) {
      if (wl_display_read_events(display_) < 0) lost_display();
    } else {
      wl_display_cancel_read(display_);
    }
    // read_events only queues what it read; the listeners run here.
    if (wl_display_dispatch_pending(display_) < 0) lost_display();
    return e;
  }

  // A round trip, within the time the compositor has to answer.
  bool roundtrip() {
    bool done = false;
    wl_callback* sync = wl_display_sync(display_);
    static const wl_callback_listener kDone = {
        [](void* data, wl_callback*, std::uint32_t) {
          *static_cast<bool*>(data) = true;
        }};
    wl_callback_add_listener(sync, &kDone, &done);
    // dispatch comes back after any event or wake, not just the awaited one, so the loop tests
    // done again and passes the same end time each turn, which keeps the total within kAnswerTime.
    const auto until = Clock::now() + kAnswerTime;
    while (!done && Clock::now() < until) dispatch(until);
    if (!done) return false;
    wl_callback_destroy(sync);
    return true;
  }

  // The scale of the outputs the surface is on, or of all before it is on
  // any: the largest, so that no output shows it enlarged.
  std::int32_t scale() const {
    // With outputs of scale 1 and 2, the result is 2 before the surface has entered either, 1 when
    // it is on the first alone, and 2 when it is on both.
    std::int32_t s = 1;
    for (const Output& o : outputs_) {
      const bool on = std::find(entered_.begin(), entered_.end(), o.output) !=
                      entered_.end();
      if (on || entered_.empty()) s = std::max(s, o.scale);
    }
    return std::clamp(s, 1, kLargestScale);
  }

  // A new frame, size or scale: drawn into a free buffer and committed.
  void draw() {
    // Listeners may call draw at any time, even before there is a size or a frame. It only flushes
    // and never dispatches, so it cannot run a listener from within a listener.
    if (!configured_ || !shown_) return;
    const std::int32_t s = scale();
    // Widened to 64 bits before multiplying, so a huge configured size cannot overflow. A logical
    // 1920 x 1080 at scale 2 becomes 3840 x 2160 device pixels.
    const Extent device =
        bounded(std::int64_t(width_) * s, std::int64_t(height_) * s);
    // Only the device size counts: going from 1920 x 1080 at scale 2 to 3840 x 2160 at scale 1
    // keeps the buffers. picture_ and painter_ are set only here, so they fit buffers_ whenever it
    // is set; if make fails it is null, and the next draw tries again.
    if (!buffers_ || buffers_->size() != device) {
      buffers_.reset(new Buffers);
      if (!buffers_->make(shm_, device)) {
        buffers_.reset();
        return;
      }
      picture_ = place_picture(device);
      // wl_shm's pixels are little-endian, whatever this machine is.
      painter_.emplace(Extent{picture_.w, picture_.h},
                       std::endian::native == std::endian::little
                           ? ByteOrder::native
                           : ByteOrder::swapped);
    }
    Buffers::Buffer* b = buffers_->free_one();
    // The release event only clears busy, so wait has to see pending_ and call draw again. Frames
    // shown in between replace last_, and only the newest is drawn.
    if (!b) {
      pending_ = true;  // drawn when one comes back
      return;
    }
    pending_ = false;
    // The painter writes only inside picture_, so the borders around it are filled here, once for
    // each buffer.
    if (!b->cleared) {
      std::fill_n(b->pixels, std::size_t(device.w) * std::size_t(device.h),
                  0xFF000000u);
      b->cleared = true;
    }
    // The stride is in pixels, not bytes. Rows are compared with what this buffer holds, not with
    // the frame last shown: after A in one buffer and B in the other, drawing C into the first
    // compares it with A.
    painter_->paint(last_,
                    b->pixels +
                        std::ptrdiff_t(picture_.y) * buffers_->stride() +
                        picture_.x,
                    buffers_->stride(), &b->painted);
    b->painted = last_;
    wl_surface_set_buffer_scale(surface_, s);
    wl_surface_attach(surface_, b->buffer, 0, 0);
    // The whole surface, even if few rows were painted: those rows differ from this buffer's older
    // content, while the compositor last showed the other buffer.
    wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    b->busy = true;
    wl_surface_commit(surface_);
    wl_display_flush(display_);
    if (!activated_) activate();
  }

  // The keyboard focus with the window: by the token the launcher gave, or
  // one of the window's own.
  void activate() {
    // Set before anything else, so activation is tried once, after the first commit that carries a
    // picture.
    activated_ = true;
    if (!activation_) return;
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
        token && *token) {
      xdg_activation_v1_activate(activation_, token, surface_);
      // A token is meant for one activation; removing it keeps programs started from here from
      // inheriting it.
      unsetenv("XDG_ACTIVATION_TOKEN");
      return;
    }
    xdg_activation_token_v1* t =
        xdg_activation_v1_get_activation_token(activation_);
    static const xdg_activation_token_v1_listener kToken = {
        [](void* data, xdg_activation_token_v1* t, const char* token) {
          auto* self = static_cast<WaylandWindow*>(data);
          xdg_activation_v1_activate(self->activation_, token, self->surface_);
          xdg_activation_token_v1_destroy(t);
        }};
    // The token arrives as a later event, so the activation itself happens in the listener during
    // some later dispatch.
    xdg_activation_token_v1_add_listener(t, &kToken, this);
    xdg_activation_token_v1_set_surface(t, surface_);
    xdg_activation_token_v1_commit(t);
  }

  // Takes ownership of fd and closes it on every path. The mapping stays valid after the close.
  void keymap(std::uint32_t format, int fd, std::uint32_t size) {
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
      close(fd);
      return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) return;
    if (!xkb_) {
      // Made at the first keymap and kept for later ones. The flags leave out the default include
      // paths and the environment's names, so the result depends on the compositor's text alone.
      xkb_ = xkb_context_new(xkb_context_flags(
          XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
      if (xkb_) xkb_context_set_log_level(xkb_, XKB_LOG_LEVEL_CRITICAL);
    }
    // strnlen stops at the terminating zero, or at the end of the mapping if there is none.
    xkb_keymap* km =
        xkb_ ? xkb_keymap_new_from_buffer(
                   xkb_, static_cast<const char*>(text),
                   strnlen(static_cast<const char*>(text), size),
                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
             : nullptr;
    munmap(text, size);
    // The old keymap and state are dropped only once the new text has compiled, so a bad keymap
    // leaves the previous one working.
    if (!km) return;
    if (keymap_) xkb_keymap_unref(keymap_);
    if (state_) xkb_state_unref(state_);
    keymap_ = km;
    state_ = xkb_state_new(km);
    table_ = KeyTable(km);
  }

  // Only presses count, and none before a keymap has come. Escape, for example, is 1 to the kernel
  // and 9 to XKB, hence the 8 added below.
  void key(std::uint32_t code, std::uint32_t state) {
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !state_) return;
    // The call gives -1 for a modifier that the keymap lacks, so only a value above 0 counts as
    // on.
    auto on = [&](const char* mod) {
      return xkb_state_mod_name_is_active(state_, mod,
                                          XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    pc_keyboard::Shifts s;
    s.shift = on(XKB_MOD_NAME_SHIFT);
    s.caps_lock = on(XKB_MOD_NAME_CAPS);
    s.ctrl = on(XKB_MOD_NAME_CTRL);
    s.alt = on(XKB_MOD_NAME_ALT);
    s.num_lock = on(XKB_MOD_NAME_NUM);
    // The kernel's key codes, which XKB numbers from 8.
    if (table_.print_screen(code + 8))
      prints_ += pc_keyboard::prints_screen(s);
    else if (auto k = table_.keystroke(code + 8, s))
      keys_.push_back(*k);
  }

  static const wl_registry_listener kRegistry;
  static const wl_output_listener kOutput;
  static const wl_surface_listener kSurface;
  static const xdg_wm_base_listener kShell;
  static const xdg_surface_listener kXdgSurface;
  static const xdg_toplevel_listener kToplevel;
  static const wl_seat_listener kSeat;
  static const wl_keyboard_listener kKeyboard;

  static WaylandWindow& self(void* data) {
    return *static_cast<WaylandWindow*>(data);
  }

  void global(wl_registry* r, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    // Binds at the lower of the offered version and the one handled here: wl_output offered at 4
    // is bound at 2. Raising a limit needs listener entries for the events it adds, as libwayland
    // aborts on a null one.
    auto bind = [&](const wl_interface* i, std::uint32_t most) {
      return wl_registry_bind(r, name, i, std::min(version, most));
    };
    const std::string_view what = interface;
    if (what == wl_compositor_interface.name) {
      compositor_ =
          static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (what == wl_shm_interface.name) {
      shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (what == xdg_wm_base_interface.name) {
      shell_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
      xdg_wm_base_add_listener(shell_, &kShell, this);
    } else if (what == xdg_activation_v1_interface.name) {
      activation_ = static_cast<xdg_activation_v1*>(
          bind(&xdg_activation_v1_interface, 1));
    } else if (what == wl_seat_interface.name && !seat_) {
      seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
      wl_seat_add_listener(seat_, &kSeat, this);
    } else if (what == wl_output_interface.name) {
      auto* o = static_cast<wl_output*>(bind(&wl_output_interface, 2));
      outputs_.push_back({o, name});
      // The listener is given the window, not the Output, because the vector moves its entries as
      // it grows.
      wl_output_add_listener(o, &kOutput, this);
    }
  }

  void global_remove(std::uint32_t name) {
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it)
      if (it->name == name) {
        // A pointer left in entered_ would match no output and yet keep the list from being empty,
        // so scale() could not fall back to the other outputs.
        std::erase(entered_, it->output);
        wl_output_destroy(it->output);
        outputs_.erase(it);
        draw();
        return;
      }
  }

  wl_display* display_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* shell_ = nullptr;
  xdg_activation_v1* activation_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  std::vector<Output> outputs_;
  std::vector<wl_output*> entered_;
  wl_surface* surface_ = nullptr;
  xdg_surface* xdg_surface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  std::int32_t width_ = 0, height_ = 0;  // logical, as configured
  // From the toplevel's configure event, held until the xdg_surface's own configure event
  // completes the set.
  std::int32_t next_width_ = 0, next_height_ = 0;
  bool configured_ = false, shown_ = false, pending_ = false,
       activated_ = false;
  // On the heap, so that the addresses given to the release listeners hold.
  std::unique_ptr<Buffers> buffers_;
  Rect picture_{};
  std::optional<Painter> painter_;
  Frame last_{};
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  KeyTable table_;
  std::vector<Key> keys_;
  int prints_ = 0;  // Print Screen presses not yet told
  Wake wake_;
  sighandler_t old_sigpipe_ = SIG_ERR;
};

const wl_registry_listener WaylandWindow::kRegistry = {
    [](void* d, wl_registry* r, std::uint32_t name, const char* interface,
       std::uint32_t version) { self(d).global(r, name, interface, version); },
    [](void* d, wl_registry*, std::uint32_t name) {
      self(d).global_remove(name);
    }};

const wl_output_listener WaylandWindow::kOutput = {
    [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t,
       std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {},
    [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t,
       std::int32_t) {},
    [](void* d, wl_output*) { self(d).draw(); },  // its scale is final now
    [](void* d, wl_output* o, std::int32_t factor) {
      // Only stored; the done event that follows redraws once the output's changes are complete.
      for (Output& out : self(d).outputs_)
        if (out.output == o) out.scale = factor;
    },
    nullptr,
    nullptr};

const wl_surface_listener WaylandWindow::kSurface = {
    [](void* d, wl_surface*, wl_output* o) {
      self(d).entered_.push_back(o);
      self(d).draw();
    },
    [](void* d, wl_surface*, wl_output* o) {
      std::erase(self(d).entered_, o);
      self(d).draw();
    }};

const xdg_wm_base_listener WaylandWindow::kShell = {
    [](void*, xdg_wm_base* shell, std::uint32_t serial) {
      // A compositor may treat a window that leaves its pings unanswered as hung.
      xdg_wm_base_pong(shell, serial);
    }};

const xdg_surface_listener WaylandWindow::kXdgSurface = {
    [](void* d, xdg_surface* s, std::uint32_t serial) {
      WaylandWindow& w = self(d);
      // The acknowledgement has to come before the commit in draw that answers this configure
      // event.
      xdg_surface_ack_configure(s, serial);
      // A size of 0 leaves it to the window; full screen, it is the output's.
      if (w.next_width_ > 0) w.width_ = w.next_width_;
      if (w.next_height_ > 0) w.height_ = w.next_height_;
      // Before any size is known, or with one side still missing, both sides take the default,
      // twice kWidth by kHeight.
      if (w.width_ <= 0 || w.height_ <= 0) {
        w.width_ = kWidth * 2;
        w.height_ = kHeight * 2;
      }
      w.configured_ = true;
      w.draw();
    }};

const xdg_toplevel_listener WaylandWindow::kToplevel = {
    [](void* d, xdg_toplevel*, std::int32_t width, std::int32_t height,
       wl_array*) {
      self(d).next_width_ = width;
      self(d).next_height_ = height;
    },
    [](void* d, xdg_toplevel*) {  // a close ends the run, as a key does
      self(d).keys_.push_back({0x1B, pc_keyboard::scan::kEsc});
    },
    [](void*, xdg_toplevel*, std::int32_t, std::int32_t) {},
    [](void*, xdg_toplevel*, wl_array*) {}};

const wl_seat_listener WaylandWindow::kSeat = {
    [](void* d, wl_seat* seat, std::uint32_t caps) {
      WaylandWindow& w = self(d);
      const bool has = caps & WL_SEAT_CAPABILITY_KEYBOARD;
      // Capabilities can be announced again unchanged, so a keyboard is made or destroyed only
      // when its presence changes.
      if (has && !w.keyboard_) {
        w.keyboard_ = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(w.keyboard_, &kKeyboard, d);
      } else if (!has && w.keyboard_) {
        wl_keyboard_destroy(w.keyboard_);
        w.keyboard_ = nullptr;
      }
    },
    [](void*, wl_seat*, const char*) {}};

const wl_keyboard_listener WaylandWindow::kKeyboard = {
    [](void* d, wl_keyboard*, std::uint32_t format, int fd,
       std::uint32_t size) { self(d).keymap(format, fd, size); },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    [](void* d, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
       std::uint32_t state) { self(d).key(key, state); },
    [](void* d, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
      // Modifiers may come before a usable keymap, when there is no state to update. The group is
      // passed as the locked layout.
      if (self(d).state_)
        xkb_state_update_mask(self(d).state_, depressed, latched, locked, 0, 0,
                              group);
    },
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {}};

}  // namespace

// On failure the destructor closes the connection and puts SIGPIPE back, so another kind of window
// can be tried afterwards.
std::unique_ptr<Monitor> open_wayland(std::string& why) {
  auto w = std::make_unique<WaylandWindow>();
  if (!w->open(why)) return nullptr;
  return w;
}

}  // namespace monitor::window
