// SPDX-License-Identifier: MIT
#pragma once

#include <vterm.h>

#include <cstddef>
#include <string>
#include <utility>

// The screen that a byte stream draws, as a terminal would show it; with
// `altscreen` false, as one that has no alternate screen (GNU screen by
// default) and draws everything on the one it has.
class Screen {
 public:
  Screen(int cols, int rows, bool altscreen = true) : cols_(cols), rows_(rows) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, altscreen);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Feeds what `out` holds beyond the bytes this screen has been fed: for
  // a screen that follows a growing output.
  void follow(const std::string& out) {
    if (out.size() > fed_) feed(out.substr(fed_));
  }

  void feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    fed_ += bytes.size();
  }

  void resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
  }

  struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
  };

  // The colours of the upper and lower half of a cell drawn with an upper
  // half block (or a space: both halves the background).
  std::pair<Rgb, Rgb> halves(int col, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    auto rgb = [this](VTermColor colour) {
      vterm_screen_convert_color_to_rgb(screen_, &colour);
      return Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    };
    Rgb fg = rgb(c.fg), bg = rgb(c.bg);
    if (c.chars[0] == 0x2580) return {fg, bg};
    return {bg, bg};
  }

  // The character in a cell, 0 where there is none.
  std::uint32_t glyph(int col, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c.chars[0];
  }

  // The palette entries of a cell's upper and lower half, as halves()
  // has them; -1 for a colour not given as an entry.
  std::pair<int, int> entries(int col, int row) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    auto entry = [](VTermColor colour) {
      return VTERM_COLOR_IS_INDEXED(&colour) ? int(colour.indexed.idx) : -1;
    };
    if (c.chars[0] == 0x2580) return {entry(c.fg), entry(c.bg)};
    return {entry(c.bg), entry(c.bg)};
  }

  int cols() const { return cols_; }
  int rows() const { return rows_; }

 private:
  int cols_, rows_;
  std::size_t fed_ = 0;
  VTerm* vt_;
  VTermScreen* screen_;
};
