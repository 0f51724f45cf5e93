// SPDX-License-Identifier: MIT
// Printing in the browser: the page, drawn by the browser's canvas and
// encoded by its own PNG encoder, offered as a download.
#include <emscripten.h>

#include <vector>

#include "pc/printer.h"

namespace pc::printer {
namespace {

// clang-format off
EM_JS(void, page_download, (const unsigned char* rgba, int w, int h,
                            int block_w, int block_h, const char* name), {
  const frame = document.createElement('canvas');
  frame.width = w;
  frame.height = h;
  frame.getContext('2d').putImageData(
      new ImageData(new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + w * h * 4)),
                    w, h), 0, 0);
  const page = document.createElement('canvas');
  page.width = w * block_w;
  page.height = h * block_h;
  const ctx = page.getContext('2d');
  ctx.imageSmoothingEnabled = false;  // whole blocks: each pixel a block
  ctx.drawImage(frame, 0, 0, page.width, page.height);
  const file = UTF8ToString(name) + '.png';
  page.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = file;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }, 'image/png');
});
// clang-format on

}  // namespace

void print(const monitor::Frame& frame) {
  const Colours colours = widened(frame.palette);
  std::vector<unsigned char> rgba(frame.index.size() * 4);
  for (std::size_t i = 0; i < frame.index.size(); ++i) {
    const auto& c = colours[frame.index[i]];
    rgba[4 * i] = c[0];
    rgba[4 * i + 1] = c[1];
    rgba[4 * i + 2] = c[2];
    rgba[4 * i + 3] = 255;
  }
  page_download(rgba.data(), monitor::kWidth, monitor::kHeight, kBlockWidth,
                kBlockHeight, name_for(std::time(nullptr)).c_str());
}

}  // namespace pc::printer
