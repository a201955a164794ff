#include "program/core/standing_warning.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/common/scrub.h"
#include "program/core/ui_call.h"
#include "program/keeping/process.h"

void StandingWarning::stand(const std::string& words) {
  if (words.empty()) {
    end();
    return;
  }
  if (words == words_) return;
  const bool replaces = !words_.empty();
  words_ = words;
  after_.clear();
  fresh_ = true;
  if (replaces) {
    // Another warning: said at once, in its place.
    free_ = true;
    say_now();
    return;
  }
  // Back soon after it was said (a file removed again and again): it waits
  // for the bound as a saying again does, unseen until then.
  free_ = said_words_ != words || !said_at_ || hooks_.now() - *said_at_ >= kWarningEvery;
  said_since_stood_ = false;
  if (phase_ == Phase::saying && said_words_ == words) {
    // Back while its last saying still goes on: that saying is this one's.
    said_since_stood_ = true;
    fresh_ = false;
    return;
  }
  if (free_) {
    say_now();
  } else {
    phase_ = Phase::waiting;
    hooks_.pause_in(wait_left());
  }
}

void StandingWarning::over(const std::string& after) {
  if (words_.empty()) return;
  words_.clear();
  show("");
  if (phase_ == Phase::saying) {
    // Said once that saying ends, never over it.
    after_ = after;
    return;
  }
  const bool said = said_since_stood_;
  phase_ = Phase::none;
  hooks_.pause_in(std::nullopt);
  // Not said since it came back: nothing to say is over either.
  if (said) hooks_.tell(after);
}

void StandingWarning::ended(std::uint64_t saying, speech::Ended how) {
  if (phase_ != Phase::saying || saying != saying_) return;
  saying_ended(how);
}

void StandingWarning::saying_ended(speech::Ended how) {
  hooks_.pause_in(std::nullopt);
  if (words_.empty()) {
    phase_ = Phase::none;
    if (!after_.empty()) hooks_.tell(std::exchange(after_, std::string()));
    return;
  }
  // Cut off by a key: said again at a pause. Spoken, past its bound, or
  // lost (no server took it, so none would take it again): not again.
  if (how == speech::Ended::cut) {
    phase_ = Phase::waiting;
    hooks_.pause_in(kWarningPause);
  } else {
    phase_ = Phase::heard;
  }
}

void StandingWarning::key() {
  // Every key puts the pause off.
  if (phase_ == Phase::waiting) hooks_.pause_in(kWarningPause);
}

void StandingWarning::paused() {
  if (phase_ == Phase::saying) {
    // Its bound: a server that never reports the end has had all the time
    // the words take at the slowest rate.
    saying_ended(speech::Ended::spoken);
    return;
  }
  if (phase_ != Phase::waiting) return;
  ++pauses_;
  if (!may_say_now()) {
    hooks_.pause_in(wait_left());
    return;
  }
  say_now();
}

bool StandingWarning::may_say_now() const {
  return free_ || !said_at_ || hooks_.now() - *said_at_ >= kWarningEvery;
}

// Until the bound is past, and a pause at the least.
std::chrono::milliseconds StandingWarning::wait_left() const {
  auto left = std::chrono::milliseconds(0);
  if (said_at_) left = std::chrono::ceil<std::chrono::milliseconds>(*said_at_ + kWarningEvery - hooks_.now());
  return std::max(left, kWarningPause);
}

void StandingWarning::say_now() {
  // Its first saying, free, leaves one saying again free (a key cut it off
  // at once); every other waits for the bound.
  free_ = fresh_ && free_;
  fresh_ = false;
  phase_ = Phase::saying;
  said_since_stood_ = true;
  said_words_ = words_;
  said_at_ = hooks_.now();
  show(words_);
  hooks_.pause_in(speech::longest_saying(words_));
  hooks_.say(words_, ++saying_);
}

void StandingWarning::show(const std::string& words) {
  if (words == shown_) return;
  shown_ = words;
  hooks_.show(words);
}

void StandingWarning::end() {
  words_.clear();
  after_.clear();
  phase_ = Phase::none;
  hooks_.pause_in(std::nullopt);
  show("");
}

namespace {

// The program's one warning, UI thread only.
struct Wiring {
  std::function<StandingWarning::Clock::time_point()> clock;
  std::function<void(const std::string&)> show;
  std::string to_show;     // what the boxes are to show once the call showing it is over
  bool show_due = false;   // that is posted
  wxTimer* pause = nullptr;  // lives as long as the program: a warning may stand until its end
  StandingWarning::Clock::time_point due{};  // when the pause asked for comes, by `clock`
};

Wiring& wiring() {
  static Wiring w;
  return w;
}

StandingWarning::Clock::time_point now() {
  return wiring().clock ? wiring().clock() : StandingWarning::Clock::now();
}

StandingWarning& course();

void pause_in(std::optional<std::chrono::milliseconds> in) {
  Wiring& w = wiring();
  if (!in) {
    if (w.pause) w.pause->Stop();
    return;
  }
  if (!w.pause) {
    if (!wxTheApp) return;
    w.pause = new wxTimer;
    w.pause->Bind(wxEVT_TIMER, [](wxTimerEvent&) { course().paused(); });
  }
  w.due = now() + *in;
  w.pause->StartOnce(static_cast<int>(std::clamp<std::int64_t>(in->count(), 1, INT32_MAX)));
}

StandingWarning& course() {
  static StandingWarning warning({
      .now = now,
      .say =
          [](const std::string& words, std::uint64_t saying) {
            if (end_started()) return;
            speech::speak_heard(scrub::shown(words, scrub::kSpoken), [saying](speech::Ended how) {
              run_on_ui([saying, how] { course().ended(saying, how); });
            });
          },
      // As feedback's speak_outcome says it, which speaks through this
      // file's caller and so is not called from here.
      .tell =
          [](const std::string& words) {
            if (end_started()) return;
            auto [first, details] = speech::first_sentence(scrub::shown(words, scrub::kSpoken));
            if (!first.empty()) speech::speak_outcome(first, details);
          },
      // Shown once the call that showed it is over: a warning over by then
      // (a file written anew in the pass that found it gone) is never
      // shown, and a screen reader never hears of it.
      .show =
          [](const std::string& words) {
            Wiring& w = wiring();
            w.to_show = words;
            if (!wxTheApp) {
              if (w.show) w.show(w.to_show);
              return;
            }
            if (std::exchange(w.show_due, true)) return;
            wxTheApp->CallAfter([] {
              Wiring& w = wiring();
              w.show_due = false;
              if (w.show) w.show(w.to_show);
            });
          },
      .pause_in = pause_in,
  });
  return warning;
}

}  // namespace

void standing_warning(const std::string& words) { course().stand(words); }

void warning_over(const std::string& after) { course().over(after); }

void show_warning_through(std::function<void(const std::string& words)> show) { wiring().show = std::move(show); }

void warning_heard_a_key() { course().key(); }

void set_warning_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> now) {
  wiring().clock = std::move(now);
}

int warning_pauses_for_tests() { return course().pauses(); }

void warning_clock_moved_for_tests() {
  Wiring& w = wiring();
  if (!w.pause || !w.pause->IsRunning() || now() < w.due) return;
  w.pause->Stop();
  course().paused();
}
