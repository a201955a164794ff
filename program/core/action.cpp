#include "program/core/action.h"


#include <atomic>

#include "platform/common/log.h"
#include "program/core/app.h"
#include "program/core/desktop.h"
#include "program/core/feedback.h"
#include "program/core/handback.h"
#include "program/core/ui_call.h"
#include "program/core/workers.h"

namespace {
std::atomic<int> running{0};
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

void tell(const Outcome& outcome) {
  switch (outcome.kind()) {
    case Outcome::Kind::none:
      break;
    case Outcome::Kind::said:
      // Heard whole, whatever key comes next.
      speak_outcome(outcome.text());
      break;
    case Outcome::Kind::shown:
      show_dialog(outcome.text(), outcome.caption(), outcome.style());
      break;
    case Outcome::Kind::failed:
      if (!outcome.typed().empty()) copy_to_clipboard(outcome.typed());
      send_error2_then(outcome.error(), outcome.text(), outcome.typed().empty() ? "" : outcome.note());
      break;
    case Outcome::Kind::cue:
      try {
        play(cue(outcome.text()));
      } catch (const std::exception& e) {
        // A pack without the cue is no failure of what it confirms.
        logging::warn(std::string("a cue could not be played: ") + e.what());
      }
      break;
  }
  if (outcome.next_step()) outcome.next_step()();
}

namespace action_detail {

namespace {

// Told to the kept half of an action whose queued job was dropped unrun.
struct Dropped {};

// A queued action's job. The queue may drop it unrun (logout): then its
// last copy lets the UI thread know, so the action still ends.
struct QueuedWork {
  std::uint64_t id;
  std::function<std::shared_ptr<void>()> work;
  std::shared_ptr<std::atomic<bool>> ended;
  std::atomic<bool> ran{false};
  ~QueuedWork() {
    if (!ran.load()) handback::hand_back(id, nullptr, std::make_exception_ptr(Dropped{}));
  }
};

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
  ++running;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  if (!options.waiting.empty()) say_if_still_waiting(std::move(options.waiting), [ended] { return !ended->load(); });
  std::uint64_t id = handback::keep([then = std::move(then)](std::shared_ptr<void> result, std::exception_ptr error) {
    if (dropped(error)) {
      --running;
      return;
    }
    Outcome outcome = Outcome::none();
    try {
      outcome = then(std::move(result), error);
    } catch (...) {
      report_handler_failure("an action's outcome");
    }
    --running;
    tell(outcome);
  });
  if (options.queued) {
    auto job = std::make_shared<QueuedWork>();
    job->id = id;
    job->work = std::move(work);
    job->ended = ended;
    add_thread([job] {
      job->ran.store(true);
      run_work(job->id, job->work, *job->ended);
    });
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
