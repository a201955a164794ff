#pragma once
// Waiting for what a dialog needs before it opens (a subreddit's posting
// requirements), for callers that must answer at once with what the dialog
// did (the new-post route returns whether a post went out). The fetch is a
// load of the main window (loader.h); meanwhile the UI thread goes on
// handling events in a loop of its own, so the screen reader never stalls,
// and keys and clicks are held back, so nothing else starts, except
// Escape, which gives up waiting. Where no answer is owed, load and open
// the dialog from the load's delivery instead.
//
//   std::optional<Start> start = compose::wait_for<Start>([sub] { return read_start(sub); },
//                                                         "Opening the new post dialog.");
//   if (!start) return;   // the user pressed Escape
//
// Returns the result, nothing when the user gave up (the result is then
// dropped), or rethrows the worker's failure. `waiting` is spoken when
// nothing came after a second. An assistive program's request that the
// wait runs for is answered neither by the wait nor by what opens in it;
// its failure answers it False. UI thread only.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "program/toolkit/action_requests.h"

namespace compose {

// Runs `work` on a worker and waits as above; false when the user gave up.
bool wait_for_work(std::function<void()> work, const std::string& waiting);

template <class R>
std::optional<R> wait_for(std::function<R()> work, const std::string& waiting) {
  auto result = std::make_shared<std::optional<R>>();
  auto error = std::make_shared<std::exception_ptr>();
  // The request this waits for, when an assistive program's asked for it.
  std::shared_ptr<void> asked = hold_asked_action();
  bool finished = wait_for_work(
      [work = std::move(work), result, error] {
        try {
          result->emplace(work());
        } catch (...) {
          *error = std::current_exception();
        }
      },
      waiting);
  if (!finished) return std::nullopt;
  if (*error) {
    asked_read_failed(asked);
    std::rethrow_exception(*error);
  }
  return std::move(*result);
}

}  // namespace compose
