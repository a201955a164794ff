#pragma once
// Moderator actions off the UI thread. The Reddit call runs on a worker;
// its outcome comes back to the UI thread with the screen that started it,
// or null once that screen has been closed: a success or a failure is
// still told (a reply that went out is never left unsaid), only the
// screen is no longer there to change.
//
//   moderation::act(*this,
//       [entry] { entry->mod().delete_(); return true; },                   // worker
//       [entry](ModScreen* s, bool) { if (s) s->items().remove(entry); },   // UI thread
//       [](ModScreen*, std::exception_ptr e) { send_error2(e, "..."); });   // UI thread
//
// Unlike a load, a later action does not make an earlier one's outcome
// stale: each is told. Workers copy what they need, never a widget.

#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "program/core/screen.h"
#include "program/core/ui_call.h"

namespace moderation {

template <class S, class Call, class Done, class Failed>
void act(S& screen, Call call, Done done, Failed failed) {
  // Read on the UI thread only, where screens are closed and destroyed.
  std::shared_ptr<LoadState> state = screen.load_state();
  S* raw = &screen;
  std::thread([state, raw, call = std::move(call), done = std::move(done), failed = std::move(failed)]() mutable {
    using Result = std::invoke_result_t<Call&>;
    std::shared_ptr<Result> result;
    std::exception_ptr error;
    try {
      result = std::make_shared<Result>(call());
    } catch (...) {
      error = std::current_exception();
    }
    run_on_ui([state, raw, result, error, done = std::move(done), failed = std::move(failed)]() mutable {
      S* screen = state->closed.load() ? nullptr : raw;
      if (error) {
        failed(screen, error);
      } else {
        done(screen, std::move(*result));
      }
    });
  }).detach();
}

}  // namespace moderation
