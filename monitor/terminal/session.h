// SPDX-License-Identifier: MIT
// The terminal taken over and given back: raw input with no echo and no
// signals from keys, the alternate screen, the cursor hidden, bracketed
// paste. Given back as it was on close, on every signal that ends the
// process (which then ends by that signal), and around job control: a stop
// (SIGTSTP) gives it back and stops; a continue (SIGCONT, also after a
// SIGSTOP that nothing could catch) is reported so that the terminal can be
// taken again and the picture drawn anew.
#pragma once

#include <string>

namespace monitor::terminal {

// One session at a time, for the terminal open as `in` and `out`. Writes
// the sequences that take it over. False, saying why, where `in` has no
// terminal settings; then nothing was written.
bool take(int in, int out, std::string& why);

// Gives the terminal back and removes the handlers: the end of a session.
void release();

// A description of the terminal's own for writing, nonblocking, so that a
// write never waits and the shell's stays as it was; -1 where there is
// none (then the blocking one is all there is).
int output_fd();

// Sequences to send first when the terminal is given back, that undo what
// was drawn with them: a string that lives for good, or nullptr.
void set_undo(const char* sequences);

// How many answers to DA1 are still due. Those that come while the
// terminal is given back are read and dropped, for as long as they keep
// coming: the shell's input is no place for them.
void set_answers_due(int n);

// What the signal handlers have seen since last asked.
struct Events {
  bool resized = false;    // SIGWINCH
  bool stop = false;       // SIGTSTP: call suspend()
  bool continued = false;  // SIGCONT: take the terminal again, redraw all
};
Events take_events();

// Readable whenever there are events to take: for poll().
int wake_fd();

// Gives the terminal back and stops the process as SIGTSTP would have.
// Returns when it is continued (at once in an orphaned process group, where
// a stop signal is ignored).
void suspend();

// After a continue: the settings and the screen modes of take() once more,
// when this process is in the terminal's foreground. False where it is not
// (continued in the background): then it stays given back, to be tried
// again.
bool retake();

// Whether the terminal is ours now, taken and in the foreground: nothing is
// to be read or written while it is given back.
bool taken();

// Async-signal-safe; does nothing where it is given back already. Input
// still queued, a key's or a reply's, is not the shell's, and is dropped.
// What is written waits for a terminal that has stopped reading for no
// more than a quiet second: then the process is not held up for good.
void give_back() noexcept;

}  // namespace monitor::terminal
