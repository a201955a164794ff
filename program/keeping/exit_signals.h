#pragma once
// Ending on SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C in a terminal, the
// desktop session ending) the way closing the main window ends the program,
// so the logged-in account is saved first. `on_signal` runs on the UI
// thread, from its main loop, once per signal.
//
// The end never waits on the UI thread: a watcher thread of its own sees
// the signal, and from then on ends the process itself as soon as the UI
// thread's loop has not turned for `unanswered` (a handler stuck on a lock,
// a loop that never comes back), at once on a second signal, and whatever
// the UI thread waits on (a box, a loop of its own that keeps turning) once
// the window has not kept what the user typed within `unanswered` of the
// signal (the end step, process.h), or has not ended within
// kExitLimitAfterKept more.
//
//   watch_exit_signals([] { close_main_window(); });

#include <chrono>
#include <functional>

inline constexpr std::chrono::milliseconds kExitUnanswered{5000};
// Once the end step has kept what the user typed, the window has this much
// more (after `unanswered`) to end: its last words heard, the clipboard
// handed over.
inline constexpr std::chrono::milliseconds kExitLimitAfterKept{4000};
// The watcher thread's name.
inline constexpr const char* kWatcherThread = "exit-watcher";

void watch_exit_signals(std::function<void()> on_signal, std::chrono::milliseconds unanswered = kExitUnanswered);

// Whether an exit signal has come: the desktop ends the program, and its
// end says what it has to say without a box to close. Any thread.
bool exit_signal_received();

// The watcher ends the process itself (the second signal, a loop that
// stopped answering) through end_process(1, EndBy::watcher): what the user
// typed is kept first (process.h), never in the middle of a file being
// appended to (Unbroken, process.h), and only then is the watcher's line
// written, straight to the error output without ever waiting on it
// (logging::write_at_once), so an output nobody reads cannot hold the end.
// A failed wait for signals is said and waited again, never the end of
// the watch.

// Tests: the watcher waits through `wait` instead of poll(2).
using PollFunction = int (*)(struct pollfd* fds, unsigned long count, int timeout);
void set_poll_for_tests(PollFunction wait);
