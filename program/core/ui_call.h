#pragma once
// Handing work to the UI thread. Only the UI thread touches widgets; other
// threads post a call with `run_on_ui`, or post it and wait for its result
// with `call_on_ui`. A posted call that touches a screen must still check
// that the screen exists when it runs.

#include <functional>
#include <optional>
#include <utility>

// True on the thread that runs the event loop (the one that started wx).
bool on_ui_thread();

// Posts `fn` to the UI thread and returns at once. On the UI thread it is
// posted too, so it runs after the current handler. Dropped when no
// application object exists or the UI has closed.
void run_on_ui(std::function<void()> fn);

// Runs `fn` on the UI thread and waits for it: directly when called there,
// otherwise posted. Returns false, without running it, when the UI has
// closed or closes while waiting (so a worker never waits for a loop that
// will not run again). An exception thrown by `fn` reaches the caller.
bool run_on_ui_and_wait(std::function<void()> fn);

// The same with a result; an empty optional when the call could not run.
template <class F>
auto call_on_ui(F&& fn) -> std::optional<decltype(fn())> {
  std::optional<decltype(fn())> result;
  if (!run_on_ui_and_wait([&] { result.emplace(fn()); })) return std::nullopt;
  return result;
}

// The application calls this when its event loop is about to end: waiting
// callers give up and later posts are dropped.
void close_ui_calls();
// Whether `close_ui_calls` has been called.
bool ui_calls_closed();
