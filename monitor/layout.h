// Where the 320 x 200 picture goes on a screen, as a VGA monitor showed it:
// 4:3, each pixel 1.2 times as tall as it is wide, centred on black.
#pragma once

namespace monitor {

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// On a screen of `width` x `height` physical pixels. Where some whole-number
// scale pair close to 5:6 fits (4 x 5, 5 x 6, ...), the largest one, so that
// every pixel is the same size; otherwise the largest 4:3 rectangle.
Rect fit_picture(int width, int height);

}  // namespace monitor
