#pragma once
// Ending on SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C in a terminal, the
// desktop session ending) the way closing the main window ends the program,
// so the logged-in account is saved first. The signal itself only wakes the
// UI thread's main loop (a GLib signal source, safe in a signal handler);
// `on_signal` runs there, on the UI thread, once per signal.
//
//   watch_exit_signals([] { close_main_window(); });

#include <functional>

void watch_exit_signals(std::function<void()> on_signal);
