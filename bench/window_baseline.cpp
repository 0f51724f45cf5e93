// SPDX-License-Identifier: MIT
// The least a window can do, for the window benchmark to measure the
// viewer against: Xlib maps a window the screen's size, puts one white
// MIT-SHM image where the viewer's picture goes, and exits on the first
// key. No keymap, no window manager, no error handling beyond a status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "monitor/layout.h"

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int s = DefaultScreen(d);
  const int w = DisplayWidth(d, s), h = DisplayHeight(d, s);
  Window win =
      XCreateSimpleWindow(d, RootWindow(d, s), 0, 0, unsigned(w), unsigned(h),
                          0, BlackPixel(d, s), BlackPixel(d, s));
  XSelectInput(d, win, ExposureMask | KeyPressMask);
  XStoreName(d, win, "baseline");
  const monitor::Rect r = monitor::fit_picture(w, h);
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(d, DefaultVisual(d, s), 24, ZPixmap, nullptr,
                                  &shm, unsigned(r.w), unsigned(r.h));
  if (!image) return 1;
  shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * r.h,
                     IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  XShmAttach(d, &shm);
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  std::memset(image->data, 0xFF, std::size_t(image->bytes_per_line) * r.h);
  XMapWindow(d, win);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose && e.xexpose.count == 0) {
      XSetInputFocus(d, win, RevertToPointerRoot, CurrentTime);
      XShmPutImage(d, win, DefaultGC(d, s), image, 0, 0, r.x, r.y,
                   unsigned(r.w), unsigned(r.h), False);
      XFlush(d);
    } else if (e.type == KeyPress) {
      break;
    }
  }
  XCloseDisplay(d);
  return 0;
}
