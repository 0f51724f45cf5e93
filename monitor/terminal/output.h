// SPDX-License-Identifier: MIT
// Bytes on their way to the terminal, in pieces: after each piece the input
// is looked at, so that a key is seen while a large frame is still going
// out on a slow link. A frame can be cut short at the points it marks, and
// what it had left to do is then done by the next frame. An image is made
// as it goes out (a Source), so that neither its size nor the time to
// encode it holds anything up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace monitor::terminal {

// Bytes made a piece at a time, as they are needed.
class Source {
 public:
  virtual ~Source() = default;
  // Appends the next piece, a few KB at most; false once there is no more.
  virtual bool more(std::string& out) = 0;
};

class Output {
 public:
  // Marks the bytes so far as one unit, reported as `id` once it has gone.
  void cut(std::uint32_t id);

  // Appends bytes of the unit being built.
  std::string& bytes();

  // Appends what `source` makes as one unit, reported as `id` once it has
  // all gone; it is not cut short.
  void stream(std::unique_ptr<Source> source, std::uint32_t id);

  bool idle() const;
  // At a cut point (or done): nothing half sent.
  bool at_cut() const;

  // Writes what it can of the rest without blocking, up to `limit` bytes
  // and, with `to_cut`, no further than the next cut point; what a source
  // makes, for a moment's work at most; and, given `may_write`, only while
  // it says so, asked before each write. Returns false when the terminal
  // has gone.
  bool write_some(int fd, std::size_t limit, bool to_cut,
                  const std::function<void(std::uint32_t id)>& sent,
                  const std::function<bool()>& may_write = {});

  // Drops what has not gone: at a cut point, nothing of it reached the
  // screen.
  void drop() { parts_.clear(); }

 private:
  struct Cut {
    std::size_t end;
    std::uint32_t id;
  };
  // Bytes with their cut points, or a source and the bytes it made that
  // have not gone yet.
  struct Part {
    std::string bytes;
    std::size_t sent = 0;
    std::vector<Cut> cuts;
    std::size_t next_cut = 0;
    std::unique_ptr<Source> source;
    std::uint32_t id = 0;
    bool begun = false;      // of a source: some of it has gone
    bool exhausted = false;  // of a source: it has made all it will
  };
  // Reports the cuts that have gone; true once all of the part has.
  static bool report(Part& p, const std::function<void(std::uint32_t)>& sent);

  std::deque<Part> parts_;
};

}  // namespace monitor::terminal
