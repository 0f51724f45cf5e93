// SPDX-License-Identifier: MIT
#include "monitor/terminal/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace monitor::terminal {

std::string& Output::bytes() {
  if (parts_.empty() || parts_.back().source) parts_.emplace_back();
  return parts_.back().bytes;
}

void Output::cut(std::uint32_t id) {
  Part& p = parts_.empty() || parts_.back().source ? parts_.emplace_back()
                                                   : parts_.back();
  p.cuts.push_back({p.bytes.size(), id});
}

void Output::stream(std::unique_ptr<Source> source, std::uint32_t id) {
  Part& p = parts_.emplace_back();
  p.source = std::move(source);
  p.id = id;
}

bool Output::idle() const {
  for (const Part& p : parts_)
    if (p.source || p.sent < p.bytes.size() || p.next_cut < p.cuts.size())
      return false;
  return true;
}

bool Output::at_cut() const {
  if (parts_.empty()) return true;
  const Part& p = parts_.front();
  if (p.source) return !p.begun;
  return p.sent == 0 ||
         (p.next_cut > 0 && p.cuts[p.next_cut - 1].end == p.sent);
}

bool Output::report(Part& p, const std::function<void(std::uint32_t)>& sent) {
  while (p.next_cut < p.cuts.size() && p.cuts[p.next_cut].end <= p.sent)
    sent(p.cuts[p.next_cut++].id);
  return !p.source && p.sent == p.bytes.size();
}

bool Output::write_some(int fd, std::size_t limit, bool to_cut,
                        const std::function<void(std::uint32_t)>& sent,
                        const std::function<bool()>& may_write) {
  // How long a source is asked for more at a time, so that the input is
  // looked at again soon, however slowly the bytes are made.
  constexpr auto kMaking = std::chrono::milliseconds(2);
  const auto start = std::chrono::steady_clock::now();
  auto busy = [&] {
    return std::chrono::steady_clock::now() - start > kMaking;
  };
  while (limit > 0 && !parts_.empty()) {
    Part& p = parts_.front();
    if (p.source) {
      if (p.sent == p.bytes.size()) {
        p.bytes.clear();
        p.sent = 0;
      }
      while (!p.exhausted && p.bytes.size() - p.sent < limit && !busy())
        p.exhausted = !p.source->more(p.bytes);
      if (p.exhausted && p.sent == p.bytes.size()) {
        std::uint32_t id = p.id;
        parts_.pop_front();
        sent(id);
        continue;
      }
    }
    std::size_t end = std::min(p.bytes.size(), p.sent + limit);
    if (to_cut && p.next_cut < p.cuts.size())
      end = std::min(end, std::max(p.cuts[p.next_cut].end, p.sent + 1));
    bool blocked = false;
    const std::size_t before = p.sent;
    while (p.sent < end) {
      if (may_write && !may_write()) {
        blocked = true;
        break;
      }
      // No write past a cut before it is reported: what the cut says (a
      // query is about to go, say) must hold before the terminal can see
      // the bytes after it, and a signal may come between a write and
      // the next line.
      report(p, sent);
      std::size_t stop = end;
      if (p.next_cut < p.cuts.size())
        stop = std::min(stop, p.cuts[p.next_cut].end);
      ssize_t n = write(fd, p.bytes.data() + p.sent, stop - p.sent);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        blocked = true;
        break;
      }
      if (n <= 0) return false;
      p.sent += std::size_t(n);
      p.begun = true;
    }
    limit -= p.sent - before;
    if (!p.source && report(p, sent)) parts_.pop_front();
    if (blocked || (to_cut && at_cut()) || busy()) break;
  }
  return true;
}

}  // namespace monitor::terminal
