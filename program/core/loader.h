#pragma once
// The one way a screen loads from the network: the work runs on a worker
// thread, and what it hands back runs on the UI thread only while the
// screen still lives and the load is still its current one. A new load of
// the same screen, closing the screen or destroying it makes a load stale.
//
// One result:
//
//   load_async(*this,
//       [session] { return session->drafts().list(); },              // worker
//       [](DraftsScreen& s, std::vector<DraftPtr> drafts) { ... },    // UI, if current
//       [](DraftsScreen& s, std::exception_ptr e) { speak("..."); }); // UI, if current
//
// Rows as they come (a listing walked page by page):
//
//   load_async(*this, [session](const LoadTicket& t) {
//     auto it = session->front()->hot();
//     while (t.current() && it->next()) {
//       t.deliver<PostList>([post = it->item()](PostList& s) { s.add_row(post); });
//     }
//   });
//
// `waiting`, when given, is spoken if nothing was delivered a second after
// the load began, so a slow network is never silence.
//
// Workers copy what they need (the session pointer, ids); they never touch
// a widget or capture a raw pointer to a screen. A failure in the work that
// no `failed` takes is written to the log. Start loads on the UI thread.

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "program/core/app.h"
#include "program/core/screen.h"

class LoadTicket {
 public:
  LoadTicket() = default;
  LoadTicket(Screen& screen, long generation);

  // Whether the screen is open and this is still its load; any thread.
  bool current() const;
  long generation() const { return generation_; }

  // Runs `fn` on the UI thread with the screen, only if the load is still
  // current by then. Any thread.
  void deliver(std::function<void(Screen&)> fn) const;
  // The same with the screen as its own class: t.deliver<PostList>(...).
  template <class S, class F>
  void deliver(F fn) const {
    deliver(std::function<void(Screen&)>([fn = std::move(fn)](Screen& s) mutable { fn(static_cast<S&>(s)); }));
  }

  // Whether anything was delivered yet (for the waiting announcement).
  bool delivered() const { return delivered_ && delivered_->load(); }

 private:
  std::shared_ptr<LoadState> state_;
  long generation_ = 0;
  UiTarget target_;
  std::shared_ptr<std::atomic<bool>> delivered_;
};

struct LoadOptions {
  std::string waiting;  // spoken after `wait` with nothing delivered; "" for none
  std::chrono::milliseconds wait{1000};
};

// Starts a new load of `screen` running `work` on a worker thread. UI thread.
LoadTicket load_async(Screen& screen, std::function<void(const LoadTicket&)> work, LoadOptions options = {});

// The common shape: `fetch` on a worker, then `deliver(screen, result)` or
// `failed(screen, error)` on the UI thread while the load is current.
template <class S, class Fetch, class Deliver, class Failed = std::nullptr_t>
  requires std::is_invocable_v<Fetch&>
LoadTicket load_async(S& screen, Fetch fetch, Deliver deliver, Failed failed = nullptr, LoadOptions options = {}) {
  using Result = std::invoke_result_t<Fetch&>;
  return load_async(
      static_cast<Screen&>(screen),
      [fetch = std::move(fetch), deliver = std::move(deliver), failed = std::move(failed)](const LoadTicket& t) mutable {
        std::shared_ptr<Result> result;
        try {
          result = std::make_shared<Result>(fetch());
        } catch (...) {
          if constexpr (!std::is_same_v<Failed, std::nullptr_t>) {
            std::exception_ptr error = std::current_exception();
            t.deliver(std::function<void(Screen&)>([failed, error](Screen& s) { failed(static_cast<S&>(s), error); }));
            return;
          } else {
            throw;
          }
        }
        t.deliver(std::function<void(Screen&)>(
            [deliver, result](Screen& s) mutable { deliver(static_cast<S&>(s), std::move(*result)); }));
      },
      std::move(options));
}

// The worker threads this process started for loads that have not ended.
int loads_running();
