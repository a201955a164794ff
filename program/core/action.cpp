#include "program/core/action.h"


#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/reddit/config.h"
#include "program/core/errors.h"
#include "program/toolkit/desktop.h"
#include "program/core/discard_guard.h"
#include "program/core/feedback.h"
#include "program/core/handback.h"
#include "program/keeping/journal.h"
#include "program/core/module_globals.h"
#include "program/keeping/process.h"
#include "program/core/ui_call.h"
#include "program/core/workers.h"

namespace {

std::atomic<int> running{0};
// Outcomes being told now, UI thread: a box the user reads is part of its
// outcome, and another outcome may be told from the box's own loop.
int telling = 0;

// An account as actions see it: each login and each logout starts a new
// stretch, so the same account logged in again is a stretch of its own.
struct Stamp {
  std::uint64_t stretch = 0;
  std::string name;  // empty: none logged in
};
Stamp acting;                     // UI thread
std::uint64_t stretches = 0;      // UI thread
const Stamp* handling = nullptr;  // UI thread: whose handler runs now

// Those waiting for every outcome to be told (after_actions). UI thread.
struct Waiter {
  std::function<void()> then;
  wxTimer* limit = nullptr;
  bool done = false;
};
std::vector<std::shared_ptr<Waiter>> waiters;

void finish(const std::shared_ptr<Waiter>& w) {
  if (w->done) return;
  w->done = true;
  waiters.erase(std::remove(waiters.begin(), waiters.end(), w), waiters.end());
  if (wxTimer* timer = std::exchange(w->limit, nullptr)) {
    timer->Stop();
    // Never inside its own handler.
    if (wxTheApp) wxTheApp->CallAfter([timer] { delete timer; });
  }
  std::function<void()> then = std::move(w->then);
  if (then) then();
}

bool all_told() { return running.load() == 0 && telling == 0; }

// Called whenever an action has ended or an outcome has been told.
void settle() {
  if (waiters.empty() || !all_told()) return;
  // Not from inside the handler that told the last outcome.
  run_on_ui([] {
    if (!all_told()) return;
    std::vector<std::shared_ptr<Waiter>> ready = waiters;
    for (const auto& w : ready) finish(w);
  });
}

}  // namespace

Outcome Outcome::said(std::string text) {
  Outcome o(Kind::said);
  o.text_ = std::move(text);
  return o;
}

Outcome Outcome::shown(std::string text, std::string caption, long style) {
  Outcome o(Kind::shown);
  o.text_ = std::move(text);
  o.caption_ = std::move(caption);
  o.style_ = style;
  return o;
}

Outcome Outcome::failed(std::exception_ptr error, std::string text) {
  Outcome o(Kind::failed);
  o.error_ = error;
  o.text_ = std::move(text);
  return o;
}

Outcome Outcome::failed_keeping(std::exception_ptr error, std::string text, std::string typed, std::string note) {
  Outcome o = failed(error, std::move(text));
  o.typed_ = std::move(typed);
  o.note_ = std::move(note);
  return o;
}

Outcome Outcome::cue(std::string event) {
  Outcome o(Kind::cue);
  o.text_ = std::move(event);
  return o;
}

Outcome& Outcome::for_account(const std::string& account) {
  const std::string name = account + ": ";
  switch (kind_) {
    case Kind::said:
    case Kind::failed:
      text_ = name + text_;
      break;
    case Kind::shown:
      caption_ = name + caption_;
      break;
    case Kind::none:
    case Kind::cue:
      break;
  }
  return *this;
}

namespace {

// `told` runs once the outcome has reached the user: a failure's box may
// come later, after its report has gone.
void tell_then(const Outcome& outcome, std::function<void()> told) {
  // The end's words are the last: nothing is told, kept or run after them.
  if (end_started()) return;
  switch (outcome.kind()) {
    case Outcome::Kind::none:
      break;
    case Outcome::Kind::said:
      // Heard whole unless the user's next key cuts it off.
      speak_outcome(outcome.text());
      break;
    case Outcome::Kind::shown:
      show_dialog(outcome.text(), outcome.caption(), outcome.style());
      break;
    case Outcome::Kind::failed:
      if (!outcome.typed().empty()) keep_typed_text(outcome.typed());
      send_error2_then(outcome.error(), outcome.text(), outcome.typed().empty() ? "" : outcome.note(),
                       std::exchange(told, nullptr));
      break;
    case Outcome::Kind::cue:
      play(cue(outcome.text()));
      break;
  }
  if (outcome.next_step()) outcome.next_step()();
  if (told) told();
}

}  // namespace

void tell(const Outcome& outcome) { tell_then(outcome, nullptr); }

void account_logged_in(const std::string& name) {
  acting = {++stretches, name};
  journal::set_account(name);
}
void account_logged_out() {
  acting = {++stretches, ""};
  journal::set_account("");
}
bool action_account_current() { return !handling || handling->stretch == acting.stretch; }

namespace action_detail {

namespace {

// Told to the kept half of an action whose queued job was dropped unrun.
struct Dropped {};

// A queued action's job. The scheduler runs it, or closing the window or
// logging out does first (after_actions); whoever claims it runs it. Were
// it dropped unrun, its last copy lets the UI thread know, so the action
// still ends.
struct QueuedWork {
  std::uint64_t id;
  std::function<std::shared_ptr<void>()> work;
  std::shared_ptr<std::atomic<bool>> ended;
  std::atomic<bool> claimed{false};
  ~QueuedWork() {
    if (!claimed.load()) handback::hand_back(id, nullptr, std::make_exception_ptr(Dropped{}));
  }
};

// Queued work keeps its order whoever runs it: one runs at a time, and a
// job is claimed only once the one before it has ended. No lock is held
// while the work runs.
struct Queue {
  std::mutex mutex;
  std::condition_variable idle;
  bool busy = false;
  std::deque<std::weak_ptr<QueuedWork>> unclaimed;  // in the order queued
};
Queue& queue() {
  static auto* q = new Queue;  // never destroyed: workers may use it at exit
  return *q;
}

void run_work(std::uint64_t id, std::function<std::shared_ptr<void>()>& work, std::atomic<bool>& ended);

// Any thread.
void run_queued(QueuedWork& job) {
  Queue& q = queue();
  {
    std::unique_lock lock(q.mutex);
    q.idle.wait(lock, [&q] { return !q.busy; });
    if (job.claimed.exchange(true)) return;
    q.busy = true;
  }
  run_work(job.id, job.work, *job.ended);
  {
    std::lock_guard lock(q.mutex);
    q.busy = false;
  }
  q.idle.notify_all();
}

void run_work(std::uint64_t id, std::function<std::shared_ptr<void>()>& work, std::atomic<bool>& ended) {
  std::shared_ptr<void> result;
  std::exception_ptr error;
  try {
    result = work();
  } catch (...) {
    error = std::current_exception();
  }
  work = nullptr;
  ended.store(true);
  handback::hand_back(id, std::move(result), std::move(error));
}

bool dropped(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Dropped&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void start(std::function<std::shared_ptr<void>()> work, Then then, ActOptions options) {
  if (!on_ui_thread()) {
    // The handlers live on the UI thread; so does their start.
    run_on_ui([work = std::move(work), then = std::move(then), options = std::move(options)]() mutable {
      start(std::move(work), std::move(then), std::move(options));
    });
    return;
  }
  // Nothing new is sent once the end has begun: a text typed for it is the
  // end's to keep already.
  if (end_started()) return;
  ++running;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  if (!options.waiting.empty()) say_if_still_waiting(std::move(options.waiting), [ended] { return !ended->load(); });
  journal::Id send = 0;
  if (!options.typed.empty()) {
    // What every box holds at the send is on its way to the disk with it.
    DiscardGuard::record_all();
    send = journal::send_started(acting.name, options.typed, options.boxes);
  }
  std::uint64_t id = handback::keep([then = std::move(then), stamp = acting, on_drop = std::move(options.dropped),
                                     send, typed = std::move(options.typed)](std::shared_ptr<void> result,
                                                                             std::exception_ptr error) {
    // An answer that comes once the end has begun is dropped: its text is
    // in unsent.txt already, or in the journal for the next start, and
    // what its handler would keep, say or show comes too late (a loop the
    // end waits in runs it otherwise).
    if (end_started()) return;
    if (dropped(error)) {
      // Never sent: the text stays kept.
      if (send) journal::send_answered(send, false, true);
      if (on_drop) {
        try {
          on_drop();
        } catch (...) {
          report_handler_failure("a dropped action's step");
        }
      }
      --running;
      settle();
      return;
    }
    struct Handling {
      const Stamp* outer;
      explicit Handling(const Stamp* s) : outer(std::exchange(handling, s)) {}
      ~Handling() { handling = outer; }
    } as(&stamp);
    Outcome outcome = Outcome::none();
    bool handler_failed = false;
    try {
      outcome = then(std::move(result), error);
    } catch (...) {
      report_handler_failure("an action's outcome");
      handler_failed = true;
    }
    if (send) {
      // Delivered: every entry of the same text ends, one kept from an
      // earlier failure too. Not delivered: what the outcome keeps, or
      // what nothing else would keep (a handler that failed), is kept
      // before the send's own entry ends; a dialog still open holds the
      // rest in its box.
      const bool delivered = !error && !handler_failed && outcome.kind() != Outcome::Kind::failed;
      const std::string& keeps = outcome.typed();
      if (!delivered && !keeps.empty() && keeps != typed) journal::keep(stamp.name, keeps);
      journal::send_answered(send, delivered, !delivered && (handler_failed || keeps == typed));
    }
    // Heard in another account's session, or in none: whose it is.
    if (!stamp.name.empty() && stamp.stretch != acting.stretch) outcome.for_account(stamp.name);
    --running;
    ++telling;
    auto told = [once = std::make_shared<bool>(false)] {
      if (std::exchange(*once, true)) return;
      --telling;
      settle();
    };
    try {
      tell_then(outcome, told);
    } catch (...) {
      told();
      throw;
    }
    // A failure may have put the text back in its box.
    if (send) DiscardGuard::record_all();
  });
  if (options.queued) {
    auto job = std::make_shared<QueuedWork>();
    job->id = id;
    job->work = std::move(work);
    job->ended = ended;
    {
      Queue& q = queue();
      std::lock_guard lock(q.mutex);
      while (!q.unclaimed.empty() && q.unclaimed.front().expired()) q.unclaimed.pop_front();
      q.unclaimed.push_back(job);
    }
    add_thread([job] { run_queued(*job); });
    return;
  }
  auto job = [id, ended, work = std::move(work)]() mutable { run_work(id, work, *ended); };
  if (options.serial) {
    options.serial->post(std::move(job));
  } else {
    workers::post(std::move(job));
  }
}

}  // namespace action_detail

int actions_running() { return running.load(); }

ActOptions ActOptions::keeping(const DiscardGuard& guard) const& {
  ActOptions o = *this;
  return std::move(o).keeping(guard);
}

ActOptions ActOptions::keeping(const DiscardGuard& guard) && {
  typed = guard.typed_joined();
  boxes = guard.entries();
  return std::move(*this);
}

void refuse_keeping(const std::string& why, const std::string& typed) {
  if (end_started()) return;
  if (typed.empty()) {
    show_dialog(why, "Oops.", wxOK | wxICON_INFORMATION);
    return;
  }
  keep_typed_text(typed);
  show_dialog(why + " " + Outcome::kKeptNote, "Oops.", wxOK | wxICON_INFORMATION);
}

bool keep_typed_text(const std::string& typed) {
  if (typed.empty()) return true;
  // The end has taken what the journal holds: kept now, it would be kept
  // twice, or after the end in a journal of its own.
  if (end_started()) return false;
  journal::keep(handling ? handling->name : acting.name, typed);
  return copy_to_clipboard(typed);
}

std::chrono::milliseconds actions_wait_limit() { return reddit::Config{}.timeout; }

namespace {

// Sends what waits in the scheduler's queue now, on the pool, in order.
void send_queued_now() {
  std::vector<std::shared_ptr<action_detail::QueuedWork>> jobs;
  {
    action_detail::Queue& q = action_detail::queue();
    std::lock_guard lock(q.mutex);
    for (const auto& weak : q.unclaimed) {
      if (auto job = weak.lock(); job && !job->claimed.load()) jobs.push_back(std::move(job));
    }
    q.unclaimed.clear();
  }
  if (jobs.empty()) return;
  workers::post([jobs = std::move(jobs)] {
    for (const auto& job : jobs) action_detail::run_queued(*job);
  });
}

void run_out(const std::shared_ptr<Waiter>& waiter) {
  // Reddit has answered everything: what is left is a box the user is
  // reading, which ends the wait when it closes.
  if (running.load() == 0) return;
  finish(waiter);
}

}  // namespace

void run_out_waits_for_tests() {
  std::vector<std::shared_ptr<Waiter>> now = waiters;
  for (const auto& w : now) run_out(w);
}

void after_actions(std::function<void()> then, std::chrono::milliseconds limit) {
  if (all_told()) {
    then();
    return;
  }
  speak_outcome(kWaitingForAnswers);
  send_queued_now();
  auto w = std::make_shared<Waiter>();
  w->then = std::move(then);
  w->limit = new wxTimer;
  w->limit->Bind(wxEVT_TIMER, [weak = std::weak_ptr<Waiter>(w)](wxTimerEvent&) {
    if (std::shared_ptr<Waiter> waiter = weak.lock()) run_out(waiter);
  });
  w->limit->StartOnce(static_cast<int>(std::max<std::chrono::milliseconds::rep>(limit.count(), 1)));
  waiters.push_back(std::move(w));
}

void add_thread(std::function<void()> func) {
  using namespace std::chrono;
  const double now = duration<double>(system_clock::now().time_since_epoch()).count();
  // A failed one-shot job hands its error description here.
  thread_pool.main.append(std::make_shared<OneShotJob>(now, std::move(func),
                                                       [](const std::string& description) { send_error(description); }));
}
