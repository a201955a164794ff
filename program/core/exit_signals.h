#pragma once
// Ending on SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C in a terminal, the
// desktop session ending) the way closing the main window ends the program,
// so the logged-in account is saved first. `on_signal` runs on the UI
// thread, from its main loop, once per signal.
//
// The end never waits on the UI thread: a watcher thread of its own sees
// the signal, and from then on ends the process itself as soon as the UI
// thread's loop has not turned for `unanswered` (a handler stuck on a lock,
// a loop that never comes back), or at once on a second signal. A handler
// that waits for something keeps the loop turning meanwhile.
//
//   watch_exit_signals([] { close_main_window(); });

#include <chrono>
#include <functional>

inline constexpr std::chrono::milliseconds kExitUnanswered{5000};

void watch_exit_signals(std::function<void()> on_signal, std::chrono::milliseconds unanswered = kExitUnanswered);

// What the watcher runs just before it ends the process without the UI
// thread (the second signal, a loop that stopped answering): the last
// chance to keep what must outlive the process. It runs on the watcher's
// thread, so it touches nothing of the UI thread's and waits on none of
// its locks for long. Set by the subsystem that keeps it (core knows none);
// nullptr: nothing is run.
//
//   set_before_forced_end(&keep_what_the_user_typed);
void set_before_forced_end(void (*keep)());
