// SPDX-License-Identifier: MIT
// The command line of the real program: --help and --version answer and end
// with nothing opened, wherever they are asked; anything else is ignored and
// the viewer runs as it always has.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/process.h"
#include "tests/terminal/pty.h"

namespace {

using namespace std::chrono_literals;

// This environment less anything that names a display or a terminal.
std::vector<std::string> bare_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("DISPLAY=", 0) && s.rfind("WAYLAND_DISPLAY=", 0) &&
        s.rfind("TERM=", 0) && s.rfind("COLORTERM=", 0))
      env.push_back(s);
  }
  return env;
}

// That, in a UTF-8 terminal that has 24-bit colour.
std::vector<std::string> terminal_environment() {
  std::vector<std::string> env = bare_environment();
  for (const char* s :
       {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"})
    env.emplace_back(s);
  return env;
}

std::string read_all(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    text.append(buf, std::size_t(n));
  return text;
}

struct Outcome {
  std::optional<int> status;
  std::string out, err;
};

// The program with `args`, no display, standard input from /dev/null and
// standard output to `out_path` or else a pipe: no terminal anywhere.
Outcome run(const std::vector<std::string>& args,
            const char* out_path = nullptr) {
  std::vector<std::string> argv{ATTRACTOR_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = bare_environment();
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);

  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out_path)
    posix_spawn_file_actions_addopen(&fa, 1, out_path, O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(err[1]);
  Outcome r;
  if (rc == 0) {
    r.status = wait_exit(pid, 10s);
    if (!r.status) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  r.out = read_all(out[0]);
  r.err = read_all(err[0]);
  close(out[0]);
  close(err[0]);
  return r;
}

constexpr char kVersion[] = "attractor " ATTRACTOR_VERSION "\n";

// What --help must tell: how to call it, what it shows and how it ends,
// the monitors and how one is chosen, and the exit statuses.
void expect_usage(const std::string& text) {
  EXPECT_EQ(text.rfind("Usage: attractor [--help | --version]\n", 0), 0u)
      << text;
  for (const char* part :
       {"strange attractor", "any\nkey ends the run", "window", "DISPLAY",
        "WAYLAND_DISPLAY", "terminal", "COLORTERM", "--help", "--version",
        "Exit status:", "\n  0 ", "\n  1 ", "128 + N"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_EQ(text.back(), '\n');
}

struct Question {
  std::vector<std::string> args;
  bool help;  // else the version
};

const Question kQuestions[] = {
    {{"--help"}, true},
    {{"--version"}, false},
    // The first question asked is the one answered; others are ignored.
    {{"-x", "--version", "--help"}, false},
    {{"picture.pcx", "--help", "--version"}, true},
};

TEST(CommandLine, HelpAndVersionWithNoDisplayAndNoTerminal) {
  for (const auto& q : kQuestions) {
    SCOPED_TRACE(q.args[0] + " ... (" + std::to_string(q.args.size()) + ")");
    Outcome r = run(q.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    if (q.help)
      expect_usage(r.out);
    else
      EXPECT_EQ(r.out, kVersion);
  }
}

// In a terminal: the text and only the text (the terminal's own \r\n), no
// alternate screen, no query, no change to the terminal's settings.
TEST(CommandLine, HelpAndVersionInATerminalTakeNothingOver) {
  for (const auto& q : kQuestions) {
    SCOPED_TRACE(q.args[0] + " ... (" + std::to_string(q.args.size()) + ")");
    Pty pty(80, 24);
    termios before = pty.settings();
    std::vector<std::string> argv{ATTRACTOR_BINARY};
    argv.insert(argv.end(), q.args.begin(), q.args.end());
    pid_t pid = pty.spawn(argv, terminal_environment());
    ASSERT_GT(pid, 0);
    auto status = wait_exit(pid, 10s);
    if (!status) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(pty.drain());
    std::string out = pty.output();
    for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;)
      out.replace(at, 2, "\n");
    if (q.help)
      expect_usage(out);
    else
      EXPECT_EQ(out, kVersion);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    termios after = pty.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
  }
}

// Where the text cannot be written, the program says so and fails, rather
// than claim an answer that nobody got.
TEST(CommandLine, AnAnswerThatCannotBeWrittenFails) {
  for (const char* arg : {"--help", "--version"}) {
    SCOPED_TRACE(arg);
    Outcome r = run({arg}, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "attractor: write error: No space left on device\n");
  }
}

// Anything else, "--" included and what follows it, is ignored: with no
// display and no terminal the run ends as it does with no arguments.
TEST(CommandLine, OtherArgumentsAreIgnored) {
  Outcome plain = run({});
  ASSERT_EQ(plain.status, 1);
  ASSERT_NE(plain.err.find("nothing to show the picture on"),
            std::string::npos);
  const std::vector<std::string> kIgnored[] = {{"--helpful"},
                                               {"--Help"},
                                               {"-h"},
                                               {"-V"},
                                               {"--version=2"},
                                               {"help", "version"},
                                               {"--", "--help"},
                                               {"-", "--", "--version"},
                                               {""}};
  for (const auto& args : kIgnored) {
    SCOPED_TRACE(args[0]);
    Outcome r = run(args);
    EXPECT_EQ(r.status, plain.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, plain.err);
  }
}

// In a terminal, the viewer runs with other arguments as without them: the
// picture on the alternate screen, a key ends it with status 0.
TEST(CommandLine, WithOtherArgumentsTheViewerRunsInATerminal) {
  Pty pty(80, 24);
  pty.answer_device_attributes("\x1b[?62;22c");
  pid_t pid = pty.spawn({ATTRACTOR_BINARY, "--frobnicate", "--", "--help"},
                        terminal_environment());
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(pty.wait_for("\x1b[?1049h"));
  EXPECT_TRUE(pty.wait_for("\xe2\x96\x80"));  // the picture's half blocks
  pty.type("q");
  auto status = wait_exit(pid, 10s);
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(pty.wait_for("\x1b[?1049l"));
}

}  // namespace
