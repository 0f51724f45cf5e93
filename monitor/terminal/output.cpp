// SPDX-License-Identifier: MIT
#include "monitor/terminal/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace monitor::terminal {

void Output::cut(std::uint32_t id) {
  cuts_.push_back({bytes_.size(), id});
}

bool Output::at_cut() const {
  return idle() || sent_ == 0 ||
         (next_cut_ > 0 && cuts_[next_cut_ - 1].end == sent_);
}

bool Output::write_some(int fd, std::size_t limit, bool to_cut,
                        const std::function<void(std::uint32_t)>& sent) {
  std::size_t end = std::min(bytes_.size(), sent_ + limit);
  if (to_cut && next_cut_ < cuts_.size())
    end = std::min(end, std::max(cuts_[next_cut_].end, sent_ + 1));
  while (sent_ < end) {
    ssize_t n = write(fd, bytes_.data() + sent_, end - sent_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return false;
    sent_ += std::size_t(n);
  }
  while (next_cut_ < cuts_.size() && cuts_[next_cut_].end <= sent_)
    sent(cuts_[next_cut_++].id);
  if (idle()) drop();
  return true;
}

void Output::drop() {
  bytes_.clear();
  cuts_.clear();
  sent_ = 0;
  next_cut_ = 0;
}

}  // namespace monitor::terminal
