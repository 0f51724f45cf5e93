// SPDX-License-Identifier: MIT
// The window monitor on Windows: a borderless window over the whole primary
// monitor, painted with GDI.
//
// The frame is drawn on the processor, as on X and Wayland, into a 32-bit
// DIB the size of the rectangle that fit_picture gives for the window's
// size in physical pixels: whole blocks, or sharp, each pixel the same
// size with its edges blended over one device pixel at most. Keys come as
// WM_KEYDOWN and WM_SYSKEYDOWN, whose lParam carries the key's PC scan code
// itself, and its extended bit for the gray keys.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/display.h"
#include "monitor/layout.h"
#include "monitor/pc_keyboard.h"
#include "monitor/window/picture.h"
#include "monitor/window/window.h"
#include "seam/icon.h"

namespace monitor {
namespace {

constexpr wchar_t kClassName[] = L"attractor";

class GdiWindow final : public Monitor {
 public:
  ~GdiWindow() override {
    if (window_) DestroyWindow(window_);
    if (woken_) CloseHandle(woken_);
  }

  bool open(std::string& why) {
    // Physical pixels, so that the picture is sharp on a scaled desktop.
    SetProcessDPIAware();
    woken_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hCursor = nullptr;  // no pointer over the picture
    // attractor.exe's own icon, at the sizes the taskbar and the title ask.
    wc.hIcon = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(PROGRAM_ICON), IMAGE_ICON,
        GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    wc.hIconSm = static_cast<HICON>(LoadImageW(
        instance, MAKEINTRESOURCEW(PROGRAM_ICON), IMAGE_ICON,
        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return fail(why, "cannot register a window class");
    // The primary monitor is the one whose top left is (0, 0).
    const int w = GetSystemMetrics(SM_CXSCREEN),
              h = GetSystemMetrics(SM_CYSCREEN);
    window_ =
        CreateWindowExW(WS_EX_APPWINDOW, kClassName, L"attractor", WS_POPUP, 0,
                        0, w, h, nullptr, nullptr, instance, this);
    // Where no desktop is there (wine with no X display, a service), no
    // window can be made.
    if (!window_)
      return fail(why, "no graphical display: cannot open a window");
    place();
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    UpdateWindow(window_);

    HDC dc = GetDC(window_);
    const int hz = GetDeviceCaps(dc, VREFRESH);
    ReleaseDC(window_, dc);
    if (hz > 1) period_ = std::chrono::nanoseconds(1'000'000'000 / hz);
    return true;
  }

  Clock::duration refresh_period() const override { return period_; }

  void show(const Frame& f) override {
    painter_->paint(f, pixels_.data(), target_.w, shown_ ? &frame_ : nullptr);
    frame_ = f;
    shown_ = true;
    HDC dc = GetDC(window_);
    paint(dc);
    ReleaseDC(window_, dc);
  }

  std::vector<Key> wait(Clock::time_point deadline) override {
    keys_.clear();
    for (;;) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      if (!keys_.empty() || prints_) break;
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      DWORD r = MsgWaitForMultipleObjects(1, &woken_, FALSE,
                                          DWORD(left.count()), QS_ALLINPUT);
      if (r == WAIT_OBJECT_0) break;  // woken
    }
    return std::move(keys_);
  }

  int print_screens() override { return std::exchange(prints_, 0); }

  void wake() override { SetEvent(woken_); }

 private:
  static bool fail(std::string& why, const char* what) {
    why = std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }

  static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      auto* self = static_cast<GdiWindow*>(
          reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(self));
    }
    auto* self =
        reinterpret_cast<GdiWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && self->window_ == hwnd) return self->handle(msg, wp, lp);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }

  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case WM_CLOSE:  // closing ends the run, as a key does
        keys_.push_back({0x1B, pc_keyboard::scan::kEsc});
        return 0;
      case WM_DISPLAYCHANGE:  // a new screen size: cover it again
        SetWindowPos(window_, nullptr, 0, 0, LOWORD(lp), HIWORD(lp),
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      case WM_SIZE:
        place();
        InvalidateRect(window_, nullptr, FALSE);
        return 0;
      case WM_ERASEBKGND:
        return 1;  // paint() covers every pixel
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        paint(dc);
        EndPaint(window_, &ps);
        return 0;
      }
      case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT) {
          SetCursor(nullptr);
          return TRUE;
        }
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (wp == VK_SNAPSHOT) {
          print_down_ = true;
          prints_ += pc_keyboard::prints_screen(shifts());
          return 0;
        }
        if (auto k = translate(lp)) keys_.push_back(*k);
        // F10 and Alt would otherwise enter the window menu's modal loop.
        if (msg == WM_SYSKEYDOWN && wp != VK_F4) return 0;
        break;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        // Windows keeps Print Screen's press for itself and gives only its
        // release.
        if (wp == VK_SNAPSHOT) {
          if (!print_down_) prints_ += pc_keyboard::prints_screen(shifts());
          print_down_ = false;
          return 0;
        }
        break;
      case WM_SYSCHAR:
        return 0;  // no beep for Alt+letter
    }
    return DefWindowProcW(window_, msg, wp, lp);
  }

  static pc_keyboard::Shifts shifts() {
    auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
    auto on = [](int vk) { return (GetKeyState(vk) & 1) != 0; };
    pc_keyboard::Shifts s;
    s.shift = down(VK_SHIFT);
    s.ctrl = down(VK_CONTROL);
    s.alt = down(VK_MENU);
    s.caps_lock = on(VK_CAPITAL);
    s.num_lock = on(VK_NUMLOCK);
    return s;
  }

  static std::optional<Key> translate(LPARAM lp) {
    const std::uint8_t scan = std::uint8_t(lp >> 16 & 0xFF);
    const bool extended = lp >> 24 & 1;
    pc_keyboard::Shifts s = shifts();
    // The gray cursor block shares the keypad's codes, with the extended
    // bit; it ignores Num Lock and Shift, as on the PC.
    if (extended && scan >= pc_keyboard::scan::kHome &&
        scan <= pc_keyboard::scan::kDel) {
      s.num_lock = false;
      s.shift = false;
    }
    return pc_keyboard::keystroke(scan, s);
  }

  void place() {
    RECT r;
    GetClientRect(window_, &r);
    client_w_ = r.right - r.left;
    client_h_ = r.bottom - r.top;
    const Rect target = window::place_picture({client_w_, client_h_});
    if (painter_ && target == target_) return;
    target_ = target;
    painter_.emplace(Extent{target_.w, target_.h});
    pixels_.assign(std::size_t(target_.w) * target_.h, 0);
    if (shown_) painter_->paint(frame_, pixels_.data(), target_.w);
  }

  void paint(HDC dc) {
    // Black around the picture, and the picture pixel for pixel.
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT bands[] = {
        {0, 0, client_w_, target_.y},
        {0, target_.y + target_.h, client_w_, client_h_},
        {0, target_.y, target_.x, target_.y + target_.h},
        {target_.x + target_.w, target_.y, client_w_, target_.y + target_.h}};
    for (const RECT& b : bands)
      if (b.right > b.left && b.bottom > b.top) FillRect(dc, &b, black);
    if (!shown_) {
      const RECT all{target_.x, target_.y, target_.x + target_.w,
                     target_.y + target_.h};
      FillRect(dc, &all, black);
      return;
    }
    BITMAPINFO dib{};
    dib.bmiHeader.biSize = sizeof dib.bmiHeader;
    dib.bmiHeader.biWidth = target_.w;
    dib.bmiHeader.biHeight = -target_.h;  // top row first
    dib.bmiHeader.biPlanes = 1;
    dib.bmiHeader.biBitCount = 32;  // 0x00RRGGBB, as the painter writes
    dib.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, target_.x, target_.y, DWORD(target_.w),
                      DWORD(target_.h), 0, 0, 0, UINT(target_.h),
                      pixels_.data(), &dib, DIB_RGB_COLORS);
  }

  HWND window_ = nullptr;
  HANDLE woken_ = nullptr;
  std::optional<window::Painter> painter_;
  std::vector<std::uint32_t> pixels_;  // the picture, target_'s size
  Frame frame_{};                      // what they show
  bool shown_ = false;
  int client_w_ = 0, client_h_ = 0;
  Rect target_{0, 0, kWidth, kHeight};
  std::vector<Key> keys_;
  int prints_ = 0;
  bool print_down_ = false;  // a press seen, whose release is no second
  Clock::duration period_ = std::chrono::nanoseconds(1'000'000'000 / 70);
};

}  // namespace

std::unique_ptr<Monitor> open_window(std::string& why) {
  auto w = std::make_unique<GdiWindow>();
  if (!w->open(why)) return nullptr;
  return w;
}

// Windows has no terminal monitor yet: the window, or nothing.
std::unique_ptr<Monitor> open_display(std::string& why) {
  std::string no_window;
  if (auto m = open_window(no_window)) return m;
  why = "nothing to show the picture on: " + no_window;
  return nullptr;
}

}  // namespace monitor
