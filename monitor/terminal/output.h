// SPDX-License-Identifier: MIT
// Bytes on their way to the terminal, in pieces: after each piece the input
// is looked at, so that a key is seen while a large frame is still going
// out on a slow link. A frame can be cut short at the points it marks, and
// what it had left to do is then done by the next frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace monitor::terminal {

class Output {
 public:
  // Marks the bytes so far as one unit, reported as `id` once it has gone.
  void cut(std::uint32_t id);

  // Appends bytes of the unit being built.
  std::string& bytes() { return bytes_; }

  bool idle() const { return sent_ == bytes_.size(); }
  // At a cut point (or done): nothing half sent.
  bool at_cut() const;

  // Writes what it can of the rest without blocking, up to `limit` bytes
  // and, with `to_cut`, no further than the next cut point. Returns false
  // when the terminal has gone.
  bool write_some(int fd, std::size_t limit, bool to_cut,
                  const std::function<void(std::uint32_t id)>& sent);

  // Drops what has not gone: at a cut point, nothing of it reached the
  // screen.
  void drop();

 private:
  std::string bytes_;
  std::size_t sent_ = 0;
  struct Cut {
    std::size_t end;
    std::uint32_t id;
  };
  std::vector<Cut> cuts_;
  std::size_t next_cut_ = 0;
};

}  // namespace monitor::terminal
