#pragma once
// The load verb: how a screen (or a dialog) fills itself from the network.
// The work runs on the worker pool (workers.h); what it hands back runs on
// the UI thread only while the window is open and the load is still the
// current one of its lane. A new load of the same lane, closing the window
// or destroying it makes a load stale; nothing stale is ever delivered.
// What the user asks Reddit to do is an action instead (action.h), whose
// outcome is told whatever happens to the screen.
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
// Lanes: the screen's content is lane 0; a fetch made before a menu or a
// dialog opens goes in `lanes::side`, so it neither stops nor is stopped by
// the content; `replaces = false` lets loads of a lane run side by side.
// What a side read was for never goes in silence: one replaced by a read of
// another control (the user asked for something else within a moment), or
// whose screen is covered when it comes back, will not open, and the user
// hears so once: "Rules will not open: you left its screen." The later
// request is what a keyboard user expects, as one dialog or menu at a time
// is: opening both would stack the first over what they turned to. The same
// control asked again replaces its own read in silence.
// `waiting`, when given, is spoken if nothing was delivered a second after
// the load began, so a slow network is never silence.
//
// The worker gets only the work: the handlers stay on the UI thread (see
// handback.h). Work copies what it needs (the session pointer, ids); it
// never touches a widget or captures a window. A failure no `failed` takes
// is written to the log. Start loads on the UI thread.

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "program/core/handback.h"
#include "program/toolkit/action_requests.h"
#include "program/toolkit/window_token.h"

class Screen;
class wxWindow;

namespace lanes {
inline constexpr int content = 0;  // what the screen shows
inline constexpr int side = 1;     // what a menu or dialog needs before it opens
// 2 and 3 are free for a window's own use (the choosers' calls).
}  // namespace lanes

class LoadTicket {
 public:
  LoadTicket() = default;
  // `generation` 0: only closing the window makes the load stale.
  LoadTicket(std::shared_ptr<WindowToken> token, int lane, long generation);

  // Whether the window is open and this is still its lane's load; any thread.
  bool current() const;
  long generation() const { return generation_; }

  // Runs `fn` on the UI thread with the window, only if the load is still
  // current by then. Any thread.
  void deliver(std::function<void(wxWindow&)> fn) const;
  // The same for a load of a screen.
  void deliver(std::function<void(Screen&)> fn) const;
  // The same with the window as its own class: t.deliver<PostList>(...).
  template <class S, class F>
  void deliver(F fn) const {
    deliver(std::function<void(wxWindow&)>([fn = std::move(fn)](wxWindow& w) mutable { fn(static_cast<S&>(w)); }));
  }

  // The window, on the UI thread, while it is open; else null.
  template <class S>
  S* window() const {
    return token_ ? token_->template open<S>() : nullptr;
  }

  // Whether anything was delivered yet (for the waiting announcement).
  bool delivered() const { return delivered_ && delivered_->load(); }
  // Notes a delivery made another way (handback.h). UI thread.
  void mark_delivered() const {
    if (delivered_) delivered_->store(true);
  }

 private:
  std::shared_ptr<WindowToken> token_;
  int lane_ = 0;
  long generation_ = 0;
  std::shared_ptr<std::atomic<bool>> delivered_;
};

struct LoadOptions {
  std::string waiting;  // spoken after `wait` with nothing delivered; "" for none
  std::chrono::milliseconds wait{1000};
  int lane = lanes::content;
  bool replaces = true;  // a new load of the lane makes the earlier ones stale
};

// Options of a load in the side lane.
inline LoadOptions side_lane(std::string waiting = "") {
  LoadOptions o;
  o.waiting = std::move(waiting);
  o.lane = lanes::side;
  return o;
}

namespace load_detail {
// A read of a window's side lane until it hands back: what the user asked
// for, and the assistive program's request it stands for (hold_asked_action).
struct SideRead;
// Begins one for `token`'s window before its load starts: a read it replaces
// that is still on its way will not open, which the user hears. UI thread.
std::shared_ptr<SideRead> side_read(const std::shared_ptr<WindowToken>& token, bool replaces);
// Whether the read, handing back to `window` (null when stale), lands: not
// when its screen is covered, which the user hears. `asked` is the request
// its delivery stands for. Any read lands when `read` is null.
bool side_read_lands(const std::shared_ptr<SideRead>& read, wxWindow* window, bool failed,
                     std::shared_ptr<void>& asked);
// Starts a load of the window whose token is `token`: a new ticket, the
// waiting announcement, and `work` on the pool. UI thread.
// `always`: `work` runs even when the load is already stale by then (it
// checks for itself); otherwise it is skipped.
LoadTicket start(const std::shared_ptr<WindowToken>& token, std::function<void(const LoadTicket&)> work,
                 const LoadOptions& options, bool always = false);
// Writes a load's failure that no handler takes to the log.
void log_failure(std::exception_ptr error);
}  // namespace load_detail

// Starts a new load of `window` running `work` on a worker. UI thread.
template <class W>
  requires std::derived_from<W, HasToken>
LoadTicket load_async(W& window, std::function<void(const LoadTicket&)> work, LoadOptions options = {}) {
  return load_detail::start(window.token(), std::move(work), options);
}

namespace load_detail {
// The common shape on the window whose token is `token`, seen as an S.
template <class S, class Fetch, class Deliver, class Failed>
LoadTicket load_on(const std::shared_ptr<WindowToken>& token, Fetch fetch, Deliver deliver, Failed failed,
                   const LoadOptions& options) {
  using Result = std::invoke_result_t<Fetch&>;
  static_assert(!std::is_void_v<Result>, "a load hands back what it fetched");
  // The ticket is known once the load has begun; the handlers check it.
  auto ticket = std::make_shared<LoadTicket>();
  // What a menu or a dialog needs before it opens: an assistive program's
  // request whose action asked for it stays pending until the handlers
  // have run (a stale load's never do), and what they open is its own.
  std::shared_ptr<SideRead> side = options.lane == lanes::side ? side_read(token, options.replaces) : nullptr;
  std::uint64_t id = handback::keep(
      [ticket, side = std::move(side), deliver = std::move(deliver), failed = std::move(failed)](
          std::shared_ptr<void> result, std::exception_ptr error) mutable {
        S* s = ticket->current() ? ticket->template window<S>() : nullptr;
        std::shared_ptr<void> asked;
        if (!side_read_lands(side, s, error != nullptr, asked) || !s) return;
        ticket->mark_delivered();
        std::shared_ptr<void> delivering = delivering_for(asked);
        if (error) {
          asked_read_failed(asked);
          if constexpr (!std::is_same_v<Failed, std::nullptr_t>) {
            failed(*s, error);
          } else {
            log_failure(error);
          }
          return;
        }
        deliver(*s, std::move(*std::static_pointer_cast<Result>(result)));
      });
  *ticket = start(
      token,
      [id, fetch = std::move(fetch)](const LoadTicket& t) mutable {
        std::shared_ptr<void> result;
        std::exception_ptr error;
        // A stale load fetches nothing, but its handlers are still let go.
        if (t.current()) {
          try {
            result = std::make_shared<Result>(fetch());
          } catch (...) {
            error = std::current_exception();
          }
        }
        handback::hand_back(id, std::move(result), std::move(error));
      },
      options, true);
  return *ticket;
}

// The token of the screen the user is on, else of the main window; null
// when neither exists. UI thread.
std::shared_ptr<WindowToken> current_token();
}  // namespace load_detail

// The common shape: `fetch` on a worker, then `deliver(window, result)` or
// `failed(window, error)` on the UI thread while the load is current.
template <class S, class Fetch, class Deliver, class Failed = std::nullptr_t>
  requires std::is_invocable_v<Fetch&>
LoadTicket load_async(S& window, Fetch fetch, Deliver deliver, Failed failed = nullptr, LoadOptions options = {}) {
  return load_detail::load_on<S>(window.token(), std::move(fetch), std::move(deliver), std::move(failed), options);
}

// What a menu or a dialog needs before it opens, read for the screen the
// user is on (the main window when none is): `deliver(window, result)` runs
// only while that screen is still open. Side lane unless told otherwise.
template <class Fetch, class Deliver, class Failed = std::nullptr_t>
  requires std::is_invocable_v<Fetch&>
void load_for_current(Fetch fetch, Deliver deliver, Failed failed = nullptr, LoadOptions options = side_lane()) {
  std::shared_ptr<WindowToken> token = load_detail::current_token();
  if (!token) return;
  load_detail::load_on<wxWindow>(token, std::move(fetch), std::move(deliver), std::move(failed), options);
}

// Loads whose work has not ended; any thread.
int loads_running();
