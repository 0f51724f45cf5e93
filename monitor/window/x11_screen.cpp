// SPDX-License-Identifier: MIT
#include "monitor/window/x11_screen.h"

#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include <cstdlib>
#include <memory>

namespace monitor::window::x11 {
namespace {

// XCB allocates replies with malloc, so they are released with free, on every return path. A
// missing reply is simply a null pointer.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* r) {
  return Reply<T>(r, &std::free);
}

std::vector<Rect> by_randr(xcb_connection_t* c, xcb_window_t root) {
  std::vector<Rect> found;
  const xcb_query_extension_reply_t* ext =
      xcb_get_extension_data(c, &xcb_randr_id);
  // An empty list means that this source knows nothing, and monitors() goes on to the next.
  if (!ext || !ext->present) return found;
  auto version = reply(xcb_randr_query_version_reply(
      c, xcb_randr_query_version(c, 1, 5), nullptr));
  // The monitor requests came with RandR 1.5, so a server that answers 1.4 is passed over rather
  // than sent a request it would reject.
  if (!version || (version->major_version == 1 && version->minor_version < 5))
    return found;
  // The last argument asks for active monitors only.
  auto r = reply(xcb_randr_get_monitors_reply(
      c, xcb_randr_get_monitors(c, root, 1), nullptr));
  if (!r) return found;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
       xcb_randr_monitor_info_next(&it))
    if (it.data->width > 0 && it.data->height > 0)
      found.push_back(
          {it.data->x, it.data->y, it.data->width, it.data->height});
  return found;
}

std::vector<Rect> by_xinerama(xcb_connection_t* c) {
  std::vector<Rect> found;
  const xcb_query_extension_reply_t* ext =
      xcb_get_extension_data(c, &xcb_xinerama_id);
  if (!ext || !ext->present) return found;
  auto active = reply(
      xcb_xinerama_is_active_reply(c, xcb_xinerama_is_active(c), nullptr));
  // The extension can be present and yet switched off, so its presence alone is not enough.
  if (!active || !active->state) return found;
  auto r = reply(xcb_xinerama_query_screens_reply(
      c, xcb_xinerama_query_screens(c), nullptr));
  if (!r) return found;
  for (auto it = xcb_xinerama_query_screens_screen_info_iterator(r.get());
       it.rem; xcb_xinerama_screen_info_next(&it))
    if (it.data->width > 0 && it.data->height > 0)
      found.push_back(
          {it.data->x_org, it.data->y_org, it.data->width, it.data->height});
  return found;
}

}  // namespace

// Sends both queries together, so that the later lookups find the answers on their way instead of
// each costing a round trip. Leaving it out costs time, not correctness.
void prefetch_extensions(xcb_connection_t* c) {
  xcb_prefetch_extension_data(c, &xcb_randr_id);
  xcb_prefetch_extension_data(c, &xcb_xinerama_id);
}

// Xinerama first where it is active: a server of several screens joined
// (Xephyr's, say) has RandR for its first alone, and where RandR runs the
// monitors, Xinerama tells of the same ones.
std::vector<Rect> monitors(xcb_connection_t* c, const xcb_screen_t& screen) {
  std::vector<Rect> found = by_xinerama(c);
  if (found.empty()) found = by_randr(c, screen.root);
  // This keeps the list from ever being empty, which users_monitor() needs, as it falls back to
  // the first entry.
  if (found.empty())
    found.push_back({0, 0, screen.width_in_pixels, screen.height_in_pixels});
  return found;
}

int monitor_at(const std::vector<Rect>& monitors, int x, int y) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& m = monitors[i];
    // The right and bottom edges belong to the neighbour: with monitors 1920 and 1280 wide side by
    // side, x = 1920 fails the first (1920 < 1920) and is 0 into the second, giving 1. Where
    // monitors overlap, the first in the list wins.
    if (x >= m.x && x - m.x < m.w && y >= m.y && y - m.y < m.h) return int(i);
  }
  return -1;
}

xcb_window_t focused_window(xcb_connection_t* c, const xcb_screen_t& screen,
                            xcb_atom_t active) {
  auto focus = xcb_get_input_focus(c);
  // Both requests are sent before either reply is awaited, so the two answers cost one round trip.
  auto property =
      xcb_get_property(c, 0, screen.root, active, XCB_ATOM_WINDOW, 0, 1);
  auto f = reply(xcb_get_input_focus_reply(c, focus, nullptr));
  auto p = reply(xcb_get_property_reply(c, property, nullptr));
  // Any client can write this property, so its type, format and length are checked before the
  // value is read as a window.
  if (p && p->type == XCB_ATOM_WINDOW && p->format == 32 &&
      xcb_get_property_value_length(p.get()) == 4) {
    const xcb_window_t w =
        *static_cast<xcb_window_t*>(xcb_get_property_value(p.get()));
    if (w != XCB_NONE) return w;
  }
  // Neither special value is a window that could be measured, and the root's centre would say
  // nothing of where the user is.
  if (!f || f->focus == XCB_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
      f->focus == screen.root)
    return XCB_NONE;
  return f->focus;
}

Rect users_monitor(xcb_connection_t* c, const xcb_screen_t& screen,
                   const std::vector<Rect>& monitors, xcb_window_t focused) {
  if (monitors.size() == 1) return monitors[0];
  // Asked ahead, so that its answer travels along with those about the focused window.
  auto pointer = xcb_query_pointer(c, screen.root);
  int at = -1;
  if (focused != XCB_NONE) {
    auto g =
        reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, focused), nullptr));
    // The window's origin in root coordinates; the geometry's own x and y are relative to its
    // parent, which may be a window manager's frame.
    auto t = reply(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, focused, screen.root, 0, 0), nullptr));
    // Either reply is missing if the window has gone meanwhile, and then the pointer decides. A
    // window at x = 1800 and 400 wide has its centre at 2000, so it counts as on the second of two
    // monitors 1920 wide.
    if (g && t)
      at = monitor_at(monitors, t->dst_x + g->width / 2,
                      t->dst_y + g->height / 2);
  }
  // Collected even when the focus has settled it, so that no unread reply stays with the library.
  auto p = reply(xcb_query_pointer_reply(c, pointer, nullptr));
  if (at < 0 && p) at = monitor_at(monitors, p->root_x, p->root_y);
  return monitors[std::size_t(at < 0 ? 0 : at)];
}

}  // namespace monitor::window::x11
