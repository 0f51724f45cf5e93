// SPDX-License-Identifier: MIT
// The printer's PNG through libspng.
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "pc/printer.h"
#include "seam/program.h"

namespace pc::printer {

// Encodes a page as an indexed PNG in memory. Header, palette and text are set on the context,
// then the whole image is encoded in one call and the finished buffer is copied into the result.
// The first of these steps to fail skips the later ones, and its error code becomes the text in
// `why`.
std::vector<std::uint8_t> png(const Page& page, std::string& why) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(
      spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) {
    why = "out of memory";
    return {};
  }
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = kPageWidth;
  ihdr.height = kPageHeight;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
  spng_plte plte{};
  plte.n_entries = 256;
  for (int i = 0; i < 256; ++i) {
    plte.entries[i].red = page.palette[i][0];
    plte.entries[i].green = page.palette[i][1];
    plte.entries[i].blue = page.palette[i][2];
  }
  spng_text text{};
  std::strcpy(text.keyword, "Software");
  text.type = SPNG_TEXT;
  // The text entry points into this string, so it has to outlive the encoding.
  const std::string software =
      std::string(program::kName) + " " + program::kVersion;
  text.text = const_cast<char*>(software.c_str());
  text.length = software.size();
  int err = spng_set_ihdr(ctx.get(), &ihdr);
  if (!err) err = spng_set_plte(ctx.get(), &plte);
  if (!err) err = spng_set_text(ctx.get(), &text, 1);
  if (!err)
    err = spng_encode_image(ctx.get(), page.index.data(), page.index.size(),
                            SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  // Ownership of the buffer passes to this function, so it is freed here once its bytes are
  // copied.
  void* buffer = err ? nullptr : spng_get_png_buffer(ctx.get(), &size, &err);
  if (!buffer) {
    why = spng_strerror(err);
    return {};
  }
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> out(bytes, bytes + size);
  std::free(buffer);
  return out;
}

}  // namespace pc::printer
