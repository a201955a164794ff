#pragma once
// A warning that stands until what it tells of is over and it has been
// heard whole: that what the user types cannot be kept on disk.
//
//   show_warning_through([](const std::string& w) { DiscardGuard::describe_boxes(w); });
//   standing_warning(journal::not_kept_words(ENOSPC, folder));  // said now, shown on the boxes
//   warning_over(journal::kKeptAgain);  // said after the warning, once that has been heard

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/speech/speech.h"

// Says `words` now, whole, at the screen reader's own priority, and lets
// them stand. They count as heard only when the speech server says they
// were spoken to their end: cut off (by a key) or lost, they are said
// again at the next pause in typing (kWarningPause without a key): the
// first time at once, then at most once every kWarningEvery. A warning
// that comes back (the same words: a file removed again) within
// kWarningEvery of its last saying waits as long. Another warning takes
// its place; "" ends it silently. UI thread.
void standing_warning(const std::string& words);
// What the warning told of is over: `after` ("kept on disk again") is said
// after the warning, once that has been heard whole, and the warning ends.
// Until then both stand, and are said together when the warning is said
// again. With no warning standing, `after` is said at once. UI thread.
void warning_over(const std::string& after);
// Where what stands is shown besides speech (every box's accessible
// description): told each change, "" once nothing stands. UI thread.
void show_warning_through(std::function<void(const std::string& words)> show);
inline constexpr std::chrono::milliseconds kWarningPause{1500};
inline constexpr std::chrono::seconds kWarningEvery{60};

// Feedback's: the user pressed a key (silence_for_key).
void warning_heard_a_key();

// Tests: the clock that bound reads (null: the real one), and how many
// pauses in typing the warning has waited for so far.
void set_warning_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> now);
int warning_pauses_for_tests();

// The course of a standing warning apart from the toolkit and the speech
// server: what the calls above do, given what says, shows and times it.
class StandingWarning {
 public:
  using Clock = std::chrono::steady_clock;
  struct Hooks {
    std::function<Clock::time_point()> now;
    // Says `words` whole; how that ended comes back through ended(saying).
    std::function<void(const std::string& words, std::uint64_t saying)> say;
    // Says what is over, as an outcome.
    std::function<void(const std::string& words)> tell;
    std::function<void(const std::string& words)> show;
    // paused() is called this long from now, unless asked again first;
    // none: not at all.
    std::function<void(std::optional<std::chrono::milliseconds> in)> pause_in;
  };
  explicit StandingWarning(Hooks hooks) : hooks_(std::move(hooks)) {}

  void stand(const std::string& words);
  void over(const std::string& after);
  void ended(std::uint64_t saying, speech::Ended how);
  void key();
  void paused();

  // What stands: the words, with what is over after them.
  std::string standing() const { return after_.empty() ? words_ : words_ + " " + after_; }
  int pauses() const { return pauses_; }

 private:
  enum class Phase { none, saying, waiting, heard };

  bool may_say_now() const;
  std::chrono::milliseconds wait_left() const;
  void say_now();
  void end();

  Hooks hooks_;
  std::string words_, after_;  // "" for none; `after_` once over
  Phase phase_ = Phase::none;
  std::uint64_t saying_ = 0;        // the saying whose end is awaited
  bool said_with_after_ = false;    // that saying held `after_` too
  bool fresh_ = false;              // not yet said since it came
  bool free_ = false;               // its next saying need not wait for the bound
  std::string said_words_;          // the last words said,
  std::optional<Clock::time_point> said_at_;  // and when
  int pauses_ = 0;
};
