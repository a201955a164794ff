#include "program/core/standing_warning.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdint>

#include "platform/common/scrub.h"
#include "program/core/ui_call.h"
#include "program/keeping/process.h"

void StandingWarning::stand(const std::string& words) {
  if (words.empty()) {
    end();
    return;
  }
  if (words == words_) {
    // It stands again: what was over is not.
    if (!after_.empty()) {
      after_.clear();
      hooks_.show(standing());
    }
    return;
  }
  words_ = words;
  after_.clear();
  fresh_ = true;
  // Back soon after it was said (a file removed again and again): it waits
  // for the bound as a saying again does.
  free_ = said_words_ != words || !said_at_ || hooks_.now() - *said_at_ >= kWarningEvery;
  hooks_.show(standing());
  if (free_) {
    say_now();
  } else {
    phase_ = Phase::waiting;
    hooks_.pause_in(wait_left());
  }
}

void StandingWarning::over(const std::string& after) {
  if (words_.empty()) {
    hooks_.tell(after);
    return;
  }
  if (phase_ == Phase::heard) {
    end();
    hooks_.tell(after);
    return;
  }
  // Said after the warning's end, or with it when it is said again.
  after_ = after;
  hooks_.show(standing());
}

void StandingWarning::ended(std::uint64_t saying, speech::Ended how) {
  if (phase_ != Phase::saying || saying != saying_) return;
  if (how != speech::Ended::spoken) {
    phase_ = Phase::waiting;
    hooks_.pause_in(kWarningPause);
    return;
  }
  if (after_.empty()) {
    phase_ = Phase::heard;
    return;
  }
  const std::string after = after_;
  const bool told = said_with_after_;
  end();
  if (!told) hooks_.tell(after);
}

void StandingWarning::key() {
  // Every key puts the pause off.
  if (phase_ == Phase::waiting) hooks_.pause_in(kWarningPause);
}

void StandingWarning::paused() {
  ++pauses_;
  if (phase_ != Phase::waiting) return;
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
  said_with_after_ = !after_.empty();
  said_words_ = words_;
  said_at_ = hooks_.now();
  hooks_.pause_in(std::nullopt);
  hooks_.say(standing(), ++saying_);
}

void StandingWarning::end() {
  words_.clear();
  after_.clear();
  phase_ = Phase::none;
  hooks_.pause_in(std::nullopt);
  hooks_.show("");
}

namespace {

// The program's one warning, UI thread only.
struct Wiring {
  std::function<StandingWarning::Clock::time_point()> clock;
  std::function<void(const std::string&)> show;
  wxTimer* pause = nullptr;  // lives as long as the program: a warning may stand until its end
};

Wiring& wiring() {
  static Wiring w;
  return w;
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
  w.pause->StartOnce(static_cast<int>(std::max<std::int64_t>(in->count(), 1)));
}

StandingWarning& course() {
  static StandingWarning warning({
      .now = [] { return wiring().clock ? wiring().clock() : StandingWarning::Clock::now(); },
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
      .show =
          [](const std::string& words) {
            if (wiring().show) wiring().show(words);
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
