#pragma once
// Reddit calls that a screen's action makes (a vote, a report, a fetch
// before a dialog opens): the work runs on a worker thread, and what it
// hands back runs on the UI thread only while the screen still exists.
// Unlike load_async, an action does not make the screen's loads stale, and
// its answer still comes when the screen is covered or closed meanwhile
// (the user asked for it and should hear how it went).
//
//   act_async(*this,
//       [item] { item->delete_(); return true; },                                         // worker
//       [](PostListScreen& s, bool) { show_dialog("Submission deleted.", ...); },       // UI
//       [](PostListScreen& s, std::exception_ptr e) { send_error2(e, "..."); });       // UI
//
// Without a screen (the work of a route that acts on no screen of its own)
// the answer runs on the UI thread whatever is shown:
//
//   act_async([sub] { sub->subscribe(); return true; }, [](bool) {...}, [](std::exception_ptr e) {...});
//
// `waiting`, when given, is spoken if the work has not ended a second
// after it began. Workers copy what they need; they never touch a widget.

#include <wx/weakref.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "program/core/app.h"
#include "program/core/screen.h"

namespace action_detail {
// Starts `work` on a worker thread; `waiting` as above. UI thread.
void start(std::function<void()> work, std::string waiting, std::shared_ptr<std::atomic<bool>> done);
// Runs `fn` on the UI thread later.
void hand_back(std::function<void()> fn);
}  // namespace action_detail

template <class S, class Work, class Done, class Failed>
  requires std::is_invocable_v<Work&>
void act_async(S& screen, Work work, Done done, Failed failed, std::string waiting = {}) {
  using Result = std::invoke_result_t<Work&>;
  UiTarget target(&static_cast<Screen&>(screen));
  auto finished = std::make_shared<std::atomic<bool>>(false);
  action_detail::start(
      [target, finished, work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
        try {
          auto result = std::make_shared<Result>(work());
          finished->store(true);
          target.post([done, result](wxWindow& w) mutable { done(static_cast<S&>(w), std::move(*result)); });
        } catch (...) {
          finished->store(true);
          std::exception_ptr error = std::current_exception();
          target.post([failed, error](wxWindow& w) { failed(static_cast<S&>(w), error); });
        }
      },
      std::move(waiting), finished);
}

template <class Work, class Done, class Failed>
  requires std::is_invocable_v<Work&>
void act_async(Work work, Done done, Failed failed, std::string waiting = {}) {
  using Result = std::invoke_result_t<Work&>;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  action_detail::start(
      [finished, work = std::move(work), done = std::move(done), failed = std::move(failed)]() mutable {
        try {
          auto result = std::make_shared<Result>(work());
          finished->store(true);
          action_detail::hand_back([done, result]() mutable { done(std::move(*result)); });
        } catch (...) {
          finished->store(true);
          std::exception_ptr error = std::current_exception();
          action_detail::hand_back([failed, error] { failed(error); });
        }
      },
      std::move(waiting), finished);
}

// The worker threads of actions that have not ended.
int actions_running();
