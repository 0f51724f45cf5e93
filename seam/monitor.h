// SPDX-License-Identifier: MIT
// The seam between the stand-in PC and whatever shows its picture.
//
// In: a 320 x 200 frame of palette indices and the palette they index.
// Out: keystrokes. A backend (window, terminal, web page, headless)
// implements Monitor; the PC knows only this header, and nothing about X11,
// Wayland, terminals or browsers is visible past it. The program, a test or the
// benchmark chooses the backend and plugs the PC into it.
//
// All calls on a Monitor come from one thread, the adapter's output thread,
// from the moment it is opened to the moment it is destroyed; wake() alone
// may come from any thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace monitor {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;

// One DAC entry: 6-bit components, 0 to 63.
struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
using Palette = std::array<Rgb, 256>;

// A 6-bit DAC level on the 0-255 scale of a screen: the top bits repeat in
// the low ones, so that 0 stays black, 63 becomes full 255 and the steps
// between stay even.
constexpr std::uint8_t eight_bit(std::uint8_t level) {
  return std::uint8_t(level << 2 | level >> 4);
}

struct Frame {
  std::array<std::uint8_t, kWidth * kHeight> index{};  // row after row
  Palette palette{};
  bool operator==(const Frame&) const = default;
};

// One keystroke as the PC keyboard BIOS stores it: the character and the
// key's scan code. An extended key (F1, the arrows, ...) has character 0.
struct Key {
  std::uint8_t ascii;
  std::uint8_t scan;
  bool operator==(const Key&) const = default;
};

using Clock = std::chrono::steady_clock;

class Monitor {
 public:
  virtual ~Monitor() = default;

  // How often the picture is refreshed.
  virtual Clock::duration refresh_period() const = 0;

  // Puts a frame on screen. Called for the first frame and then only when a
  // frame differs from the last one shown; a backend that must repaint (an
  // exposed window) does so itself from what it was last shown.
  virtual void show(const Frame& frame) = 0;

  // Sleeps until `deadline`, returning as soon as something is typed, with
  // what was typed. Closing the window, or whatever else means "stop",
  // arrives as a key.
  virtual std::vector<Key> wait(Clock::time_point deadline) = 0;

  // How many times Print Screen has been pressed since the last call, which
  // follows every wait. It is no keystroke: a PC's keyboard BIOS puts
  // nothing into its buffer for it, but calls the print-screen service,
  // and the program runs on. A monitor without the key has none.
  virtual int print_screens() { return 0; }

  // Thread-safe: makes the wait in progress, or else the next one, return
  // at once, so that the output thread can stop without sleeping out its
  // period. A monitor that does not wake just finishes its wait.
  virtual void wake() {}
};

// Opens a monitor, or leaves a one-line reason in `why` and returns nullptr.
using Opener = std::function<std::unique_ptr<Monitor>(std::string& why)>;

}  // namespace monitor
