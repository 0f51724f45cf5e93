// SPDX-License-Identifier: MIT
// Output a piece at a time: no more than it is asked for, so that the
// input is looked at between pieces, and, where a newer frame waits, no
// further than the next cut.
#include "monitor/terminal/output.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using monitor::terminal::Output;

TEST(TerminalOutput, APieceIsNoMoreThanAskedAndEndsAtACutWhereAsked) {
  struct Case {
    const char* name;
    std::size_t limit;
    bool to_cut;
    std::size_t written;
  };
  // 20,000 bytes with a cut after 6,000, into a pipe that takes them all.
  const Case cases[] = {
      {"a piece", 4096, false, 4096},
      {"a piece short of the cut", 4096, true, 4096},
      {"up to the cut", 8192, true, 6000},
      {"past the cut", 8192, false, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output out;
    out.bytes() = std::string(6000, 'a');
    out.cut(1);
    out.bytes() += std::string(14000, 'b');
    out.cut(2);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<std::uint32_t> sent;
    EXPECT_TRUE(out.write_some(fds[1], c.limit, c.to_cut,
                               [&](std::uint32_t id) { sent.push_back(id); }));
    int queued = -1;
    ioctl(fds[0], FIONREAD, &queued);
    EXPECT_EQ(queued, int(c.written));
    EXPECT_EQ(sent, c.written >= 6000 ? std::vector<std::uint32_t>{1}
                                      : std::vector<std::uint32_t>{});
    EXPECT_EQ(out.at_cut(), c.written == 6000);
    close(fds[0]);
    close(fds[1]);
  }
}

}  // namespace
