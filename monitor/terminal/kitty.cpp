// SPDX-License-Identifier: MIT
#include "monitor/terminal/kitty.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace monitor::terminal {
namespace {

// Takes three bytes to four characters, with '=' for bytes missing from the last group: the single
// byte 0x41 gives "QQ==". A chunk that others follow needs a length divisible by 3, or padding
// would land in the middle of the data.
void base64(const unsigned char* p, std::size_t n, std::string& out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < n; i += 3) {
    std::uint32_t v = std::uint32_t(p[i]) << 16;
    if (i + 1 < n) v |= std::uint32_t(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < n ? kAlphabet[v >> 6 & 63] : '=';
    out += i + 2 < n ? kAlphabet[v & 63] : '=';
  }
}

// Base64 of 3072 bytes: one chunk.
constexpr std::size_t kChunkBytes = 3072;
// Bytes of pixels deflated for one piece at most.
constexpr std::size_t kWork = 1 << 20;

class Kitty final : public Source {
 public:
  Kitty(Image img, int offset_x, int offset_y)
      : img_(std::move(img)), x_(offset_x), y_(offset_y) {
    // Level 1 is zlib's fastest, trading size for speed.
    deflateInit(&z_, 1);
    row_.resize(std::size_t(img_.w()) * 3);
  }
  ~Kitty() override { deflateEnd(&z_); }

  bool more(std::string& out) override {
    // Rows deflated until a chunk's worth is ready, or all of them, or a
    // piece's worth of work is done: a picture that packs well could
    // otherwise be deflated whole in one go.
    std::size_t taken = 0;
    // The work limit is checked between rows, so the last row may pass it: at 1920 pixels a row is
    // 5760 bytes, and one call deflates at most 183 rows.
    while (packed_.size() < kChunkBytes && !finished_ && taken < kWork) {
      taken += row_.size();
      // Once all rows are in, one more pass without input ends the stream.
      const bool last = row_at_ >= img_.h();
      if (!last) {
        for (int x = 0; x < img_.w(); ++x) {
          const Rgb8 c = img_.colour(img_.kind(x, row_at_));
          row_[3 * std::size_t(x)] = c.r;
          row_[3 * std::size_t(x) + 1] = c.g;
          row_[3 * std::size_t(x) + 2] = c.b;
        }
        ++row_at_;
      }
      z_.next_in = row_.data();
      z_.avail_in = last ? 0 : uInt(row_.size());
      unsigned char buf[16384];
      // A full buffer may mean that output is still waiting inside zlib, so it is called again; on
      // the last pass it is called until it reports the stream's end.
      do {
        z_.next_out = buf;
        z_.avail_out = sizeof buf;
        const int rc = deflate(&z_, last ? Z_FINISH : Z_NO_FLUSH);
        packed_.insert(packed_.end(), buf, buf + (sizeof buf - z_.avail_out));
        if (rc == Z_STREAM_END) finished_ = true;
      } while (z_.avail_out == 0 || (last && !finished_));
    }
    if (done_) return false;
    // Nothing is appended here, yet true is returned: false would tell the caller that the image
    // is complete.
    if (packed_.size() < kChunkBytes && !finished_) return true;  // more work
    const std::size_t n = std::min(kChunkBytes, packed_.size());
    // Before the stream is finished `n` is always 3072, a multiple of 3, so only the final chunk
    // can be shorter and carry '=' padding.
    const bool more_chunks = !finished_ || n < packed_.size();
    out += "\x1b_G";
    // Only the first chunk describes the image; later ones carry just `m`, which is 1 while more
    // follow. The fixed `i=1` makes each image replace the last, `q=2` keeps the terminal from
    // answering, and `C=1` leaves the cursor in place.
    if (first_) {
      char head[128];
      std::snprintf(head, sizeof head, "a=T,f=24,o=z,s=%d,v=%d,i=1,q=2,C=1,",
                    img_.w(), img_.h());
      out += head;
      if (x_ > 0 || y_ > 0) {
        std::snprintf(head, sizeof head, "X=%d,Y=%d,", x_, y_);
        out += head;
      }
      first_ = false;
    }
    out += more_chunks ? "m=1;" : "m=0;";
    base64(packed_.data(), n, out);
    out += "\x1b\\";
    packed_.erase(packed_.begin(), packed_.begin() + std::ptrdiff_t(n));
    done_ = !more_chunks;
    return true;
  }

 private:
  Image img_;
  int x_, y_;
  // Zeroed because deflateInit reads the allocator fields: null there selects zlib's own.
  z_stream z_{};
  std::vector<unsigned char> row_, packed_;
  int row_at_ = 0;
  bool finished_ = false, first_ = true, done_ = false;
};

}  // namespace

std::unique_ptr<Source> kitty(Image img, int offset_x, int offset_y) {
  return std::make_unique<Kitty>(std::move(img), offset_x, offset_y);
}

}  // namespace monitor::terminal
