// SPDX-License-Identifier: MIT
// The program in a real multiplexer: a private tmux server, headless, with
// kitty's variables inherited from the terminal it was started from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/process.h"
#include "tests/terminal/program.h"
#include "tests/terminal/pty.h"

namespace {

using namespace std::chrono_literals;

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
    out.append(buf.data(), n);
  pclose(p);
  return out;
}

class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "no tmux";
    socket_ = "attractor-test-" + std::to_string(getpid());
  }
  void TearDown() override { tmux("kill-server 2>/dev/null"); }

  std::string tmux(const std::string& args) {
    return run("tmux -L " + socket_ + " -f /dev/null " + args);
  }

  // Waits until the pane holds `what`.
  bool pane_shows(const std::string& what) {
    return test::eventually(
        [&] {
          return tmux("capture-pane -p -t t").find(what) != std::string::npos;
        },
        10s, 50ms);
  }

  std::string socket_;
};

TEST_F(Tmux, StartedFromKittyStillHalfBlocksAndAKeyEndsIt) {
  // A client in a terminal that tells its size in pixels, so that the pane
  // has them too, as where kitty's images would be tried.
  Pty client(100, 31, 1000, 620);
  client.answer_device_attributes(kNoSixel);
  std::string program =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM KITTY_WINDOW_ID=1 "
      "TERM_PROGRAM=WezTerm LANG=C.UTF-8";
  // The program's words: an emulator's too, where the tests run under one.
  for (const char* word : {ATTRACTOR_BINARY})
    program += std::string(" ") + word;
  program += "; echo status=$?; sleep 60";
  // Started once the client is attached, whose terminal the pane's is.
  tmux(
      "new-session -d -s t -x 100 -y 30 "
      "'until [ -n \"$(tmux list-clients)\" ]; do sleep 0.05; done; " +
      program + "'");
  pid_t attached = client.spawn(
      {"/bin/sh", "-c",
       "exec tmux -L " + socket_ + " -f /dev/null attach-session -t t"},
      program_environment("xterm-256color"));
  ASSERT_GT(attached, 0);
  ASSERT_TRUE(pane_shows("\xe2\x96\x80")) << tmux("capture-pane -p -t t");
  tmux("send-keys -t t q");
  EXPECT_TRUE(pane_shows("status=0")) << tmux("capture-pane -p -t t");
  // No image was sent through: tmux would have put its base64 in the
  // pane's title.
  EXPECT_EQ(tmux("display-message -p -t t '#{pane_title}'").find("_G"),
            std::string::npos);
  tmux("kill-server");
  EXPECT_TRUE(wait_exit(attached, 10s));
}

}  // namespace
