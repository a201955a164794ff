#pragma once
// The action verb: something the user asked Reddit (or the chat server) to
// do. The work runs on the worker pool (workers.h); when it ends, its
// outcome is told exactly once, on whatever screen is current by then, and
// the screen that started it is updated if it is still open. Text the user
// typed is never lost by a failed send: the outcome puts it on the
// clipboard and says so (Outcome::failed_keeping), and the journal keeps
// it until a later send delivers it (journal.h).
//
//   act(*this,
//       [item] { item->delete_(); },                                            // worker
//       [](PostListScreen* s) {                                               // UI; s null once closed
//         if (s) s->fill_creddit(s->callstr());
//         return Outcome::shown("Submission deleted.", "Okay!");
//       },
//       [](PostListScreen*, std::exception_ptr e) { return Outcome::failed(e, "Unable to delete submission."); });
//
// Without a screen (the work of a route that acts on no screen of its own):
//
//   act([sub] { sub->subscribe(); },
//       [] { return Outcome::shown("Subscribed!", "Great!"); },
//       [](std::exception_ptr e) { return Outcome::failed(e, "..."); });
//
// The handlers return the outcome instead of speaking it: `tell` is the one
// place an action's outcome is said or shown. A `done` that throws is a
// failure of the action. `waiting`, when given, is spoken if the work has
// not ended a second after it began. The handlers stay on the UI thread;
// the work copies what it needs and never touches a widget. UI thread.
//
// An action belongs to the account logged in when it started. Ending after
// that account has logged out, its outcome names it ("alice: Reply sent."),
// and its handler leaves stored state alone, which is another account's by
// then:
//
//   [](InboxScreen* s) {
//     if (action_account_current()) mark_stored_messages_read();
//     return Outcome::shown("All messages are now marked as read.", "Done.");
//   }
//
// Closing the window and logging out let the actions in flight end first
// (after_actions). Once the end of the process has begun (process.h) the
// end is final: no action starts, and an answer that comes is dropped
// unhandled (its text is in unsent.txt, or in the journal for the next
// start). A send names the text it carries (ActOptions::keeping):
// the journal holds it from the start to the answer, so that the text
// outlives a wait that runs out before Reddit answers, and however the
// process ends:
//
//   act(*this, [item, body] { item->reply(body); }, done,
//       [body](MessageView*, std::exception_ptr e) { return Outcome::failed_keeping(e, "I could not reply.", body); },
//       ActOptions{"Sending."}.keeping(body));
//
// A send of what the boxes of a dialog or screen hold names their discard
// guard instead: the journal holds what they hold as one text, the send's,
// until the answer, and they hold it again should it fail while they are
// open (its failure keeps the send's text only once they have gone):
//
//   ActOptions{"Sending."}.keeping(discard_guard())   // a title and a body: one text
//
// What fills a screen is a load instead (loader.h).

#include <wx/defs.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "program/toolkit/window_token.h"
#include "program/core/workers.h"
#include "program/keeping/journal.h"

class DiscardGuard;

class Outcome {
 public:
  enum class Kind { none, said, shown, failed, cue };

  // Nothing to say: the change on the screen is the whole answer.
  static Outcome none() { return Outcome(Kind::none); }
  // Spoken.
  static Outcome said(std::string text);
  // A message box (an information box is spoken when spoken messages are on).
  static Outcome shown(std::string text, std::string caption, long style = wxOK | wxICON_INFORMATION);
  // The common failure path: explained, reported when called for, shown.
  static Outcome failed(std::exception_ptr error, std::string text);
  // The same for a send of text the user typed: `typed` goes to the
  // clipboard first, and `note` says so after `text` (pass "" when `text`
  // says it already).
  static Outcome failed_keeping(std::exception_ptr error, std::string text, std::string typed,
                                std::string note = kKeptNote);
  static constexpr const char* kKeptNote = "I've copied what you wrote to your clipboard ready for the next attempt.";
  // A sound cue of the current pack.
  static Outcome cue(std::string event);

  // The same outcome for `account`, which is no longer logged in: its words
  // start with the account's name (a box's title, where a box is read
  // from). A cue or nothing stays as it is.
  Outcome& for_account(const std::string& account);

  // A step run once the outcome has been told (closing the screen after the
  // confirmation). See `on_window` for one that touches a window.
  Outcome& then(std::function<void()> step) & {
    then_ = std::move(step);
    return *this;
  }
  Outcome&& then(std::function<void()> step) && {
    then_ = std::move(step);
    return std::move(*this);
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  const std::string& caption() const { return caption_; }
  const std::string& typed() const { return typed_; }
  const std::string& note() const { return note_; }
  long style() const { return style_; }
  std::exception_ptr error() const { return error_; }
  const std::function<void()>& next_step() const { return then_; }

 private:
  explicit Outcome(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string text_, caption_, typed_, note_;
  long style_ = 0;
  std::exception_ptr error_;
  std::function<void()> then_;
};

// Says or shows `outcome`, then runs its next step. The one place an
// action's outcome reaches the user. UI thread.
void tell(const Outcome& outcome);

// The account actions act for: the session names it at login and calls it
// gone at logout. An action remembers the one it started under. UI thread.
void account_logged_in(const std::string& name);
void account_logged_out();

// Inside an action's handler (its `done` or `failed`, or a step its outcome
// runs): whether the account the action started under is still the one
// logged in. Outside a handler, true. UI thread.
bool action_account_current();

// A step for Outcome::then that runs `fn` on `window` only if it is still
// open by then; nothing when `window` is null.
template <class S, class F>
std::function<void()> on_window(S* window, F fn) {
  if (!window) return {};
  return [token = window->token(), fn = std::move(fn)]() mutable {
    if (S* w = token->template open<S>()) fn(*w);
  };
}

// How an action runs: `waiting` is spoken when its work has not ended a
// second after it began. A send of text the user typed names it with
// `keeping`: the journal holds the text until Reddit has answered, and
// keeps it after a failure (journal.h). A `queued`
// action runs on the scheduler's queue of one-shot jobs (add_thread)
// instead of the pool, in the order queued (votes); closing the window or
// logging out sends what is still queued at once, in the same order
// (after_actions). A queued action whose job is dropped unrun (its table
// cleared) says nothing; its `dropped`, when given, runs on the UI thread
// instead of its handlers. One given a `serial` queue runs after what was
// posted to it before (a chat's messages).
struct ActOptions {
  ActOptions() = default;
  ActOptions(std::string w) : waiting(std::move(w)) {}  // NOLINT: a waiting text is the usual option
  ActOptions(const char* w) : waiting(w) {}             // NOLINT
  static ActOptions in_queue() {
    ActOptions o;
    o.queued = true;
    return o;
  }
  static ActOptions in_order(workers::Serial& serial) {
    ActOptions o;
    o.serial = &serial;
    return o;
  }
  //   act(*this, work, done, failed, ActOptions{"Sending."}.keeping(body));
  ActOptions keeping(std::string text) const& {
    ActOptions o = *this;
    o.typed = std::move(text);
    return o;
  }
  ActOptions keeping(std::string text) && {
    typed = std::move(text);
    return std::move(*this);
  }
  // What `guard`'s boxes hold (DiscardGuard::typed_joined), carried for
  // them: their one text while the send waits.
  ActOptions keeping(const DiscardGuard& guard) const&;
  ActOptions keeping(const DiscardGuard& guard) &&;
  std::string waiting;
  bool queued = false;
  std::function<void()> dropped;
  workers::Serial* serial = nullptr;
  std::string typed;
  std::vector<journal::Id> boxes;  // the journal's entries of the boxes it carries
};

namespace action_detail {
using Then = std::function<Outcome(std::shared_ptr<void> result, std::exception_ptr error)>;
// Keeps `then` on the UI thread, runs `work` on the pool, then tells what
// `then` makes of its result. UI thread.
void start(std::function<std::shared_ptr<void>()> work, Then then, ActOptions options);

template <class Work>
std::function<std::shared_ptr<void>()> erase(Work work) {
  using Result = std::invoke_result_t<Work&>;
  return [work = std::move(work)]() mutable -> std::shared_ptr<void> {
    if constexpr (std::is_void_v<Result>) {
      work();
      return nullptr;
    } else {
      return std::make_shared<Result>(work());
    }
  };
}
}  // namespace action_detail

// An action started from `window` (a screen or a dialog). `done(S*, result)`
// (`done(S*)` for work without a result) and `failed(S*, error)` return the
// outcome; S* is the window while it is open, else null.
template <class S, class Work, class Done, class Failed>
  requires std::derived_from<S, HasToken> && std::is_invocable_v<Work&>
void act(S& window, Work work, Done done, Failed failed, ActOptions options = {}) {
  using Result = std::invoke_result_t<Work&>;
  std::shared_ptr<WindowToken> token = window.token();
  action_detail::start(
      action_detail::erase(std::move(work)),
      [token, done = std::move(done), failed = std::move(failed)](std::shared_ptr<void> result,
                                                                  std::exception_ptr error) mutable -> Outcome {
        S* s = token->template open<S>();
        if (error) return failed(s, error);
        try {
          if constexpr (std::is_void_v<Result>) {
            return done(s);
          } else {
            return done(s, std::move(*std::static_pointer_cast<Result>(result)));
          }
        } catch (...) {
          // Looked up again: `done` may have closed it.
          return failed(token->template open<S>(), std::current_exception());
        }
      },
      std::move(options));
}

// An action that belongs to no window: `done(result)` (or `done()`) and
// `failed(error)` return the outcome.
template <class Work, class Done, class Failed>
  requires std::is_invocable_v<Work&>
void act(Work work, Done done, Failed failed, ActOptions options = {}) {
  using Result = std::invoke_result_t<Work&>;
  action_detail::start(
      action_detail::erase(std::move(work)),
      [done = std::move(done), failed = std::move(failed)](std::shared_ptr<void> result,
                                                           std::exception_ptr error) mutable -> Outcome {
        if (error) return failed(error);
        try {
          if constexpr (std::is_void_v<Result>) {
            return done();
          } else {
            return done(std::move(*std::static_pointer_cast<Result>(result)));
          }
        } catch (...) {
          return failed(std::current_exception());
        }
      },
      std::move(options));
}

// What a send of a dialog or screen carries of the boxes its discard
// guard watches: nothing of them, or what they hold
// (ActOptions::keeping(const DiscardGuard&)).
enum class Carries { nothing_typed, the_boxes };

// Actions whose outcome has not been told yet; any thread.
int actions_running();

// What closing the window or logging out says while it waits for Reddit.
inline constexpr const char* kWaitingForAnswers = "Waiting for Reddit to answer.";
// How long that wait lasts at most: the common limit of a request.
std::chrono::milliseconds actions_wait_limit();

// Runs `then` once every action in flight has ended and its outcome has
// been told (a box the user still reads included), or once `limit` has
// passed while Reddit has not answered one of them. Queued actions are sent
// at once rather than after the scheduler's next pass. When it has to wait
// it says kWaitingForAnswers, once; with nothing in flight `then` runs
// before it returns. Closing the window and logging out wait with it.
// UI thread.
void after_actions(std::function<void()> then, std::chrono::milliseconds limit = actions_wait_limit());
// Tests: every wait of after_actions runs out now, as at its limit.
void run_out_waits_for_tests();

// A send refused before it began, with text the user typed for it
// (nobody to send it as, nobody to send it to): `why` is shown, and
// `typed` kept as a failed send's text is (keep_typed_text), which the
// same box says. UI thread.
void refuse_keeping(const std::string& why, const std::string& typed);

// Puts `typed` on the clipboard and keeps it in the journal (journal.h)
// for the account of the action being handled (else the one logged in),
// until a send of the same text for that account is delivered: what a
// failed send's outcome does (Outcome::failed_keeping). False when the
// clipboard could not be opened; kept all the same. Once the end of the
// process has begun, nothing: false.
bool keep_typed_text(const std::string& typed);

// Queues `func` to run once on the scheduler thread.
void add_thread(std::function<void()> func);
