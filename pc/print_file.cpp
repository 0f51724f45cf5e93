// SPDX-License-Identifier: MIT
// Printing to a file in the pictures folder.
#include <cstdio>

#include "pc/pictures.h"
#include "pc/printer.h"
#include "seam/program.h"

namespace pc::printer {

// Turns a frame into a page, the page into PNG bytes and the bytes into a saved file, then reports
// the outcome on standard error. An empty byte vector means the encoding failed, and then nothing
// is written.
void print(const monitor::Frame& frame) {
  std::string why;
  const std::vector<std::uint8_t> bytes = png(page(frame), why);
  pictures::Saved saved;
  if (bytes.empty())
    saved.error = why;
  else
    saved =
        pictures::save(pictures::folder(), name_for(std::time(nullptr)), bytes);
  if (saved.path.empty())
    std::fprintf(stderr, "%s: could not save the picture: %s\n", program::kName,
                 saved.error.c_str());
  else
    std::fprintf(stderr, "%s: saved the picture as %s\n", program::kName,
                 saved.path.c_str());
}

}  // namespace pc::printer
