#pragma once
// A warning that stands while what it tells of lasts: that what the user
// types cannot be kept on disk. Heard once by ear: said whole, shown on the
// boxes from then until it is over, and the news that it is over said once
// after its saying has ended.
//
//   show_warning_through([](const std::string& w) { DiscardGuard::describe_boxes(w); });
//   standing_warning(journal::not_kept_words(ENOSPC, folder));  // said now, shown on the boxes
//   warning_over(journal::kKeptAgain);  // said once the warning's saying has ended

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/speech/speech.h"

// Says `words` now, whole, at the screen reader's own priority, and shows
// them on the boxes (once: never changed while they stand). Their saying
// ends when the speech server reports it spoken or cut off, or at the
// latest once speech::longest_saying has passed since it began (a server
// that never reports); one no server took counts as ended too. Cut off (by
// a key) while they still stand, they are said again at the next pause in
// typing (kWarningPause without a key): the first time at once, then at
// most once every kWarningEvery; otherwise they are not said again. A
// warning that comes back (the same words: a file removed again) within
// kWarningEvery of its last saying is neither said nor shown until that
// has passed, and then at the next pause. Another warning takes its place
// at once; "" ends it silently. UI thread.
void standing_warning(const std::string& words);
// What the warning told of is over: the boxes no longer show it, and
// `after` ("kept on disk again") is said once the warning's saying has
// ended (at once when it has), never with it, never over it. A warning
// that was not said since it came back ends in silence. UI thread.
void warning_over(const std::string& after);
// Where what stands is shown besides speech (every box's accessible
// description): told the words when they are first said, "" when they
// end, each once the call that changed them is over (a warning that came
// and went in one call is not shown at all). UI thread.
void show_warning_through(std::function<void(const std::string& words)> show);
inline constexpr std::chrono::milliseconds kWarningPause{1500};
inline constexpr std::chrono::seconds kWarningEvery{60};

// Feedback's: the user pressed a key (silence_for_key).
void warning_heard_a_key();

// Tests: the clock that bound reads (null: the real one), and how many
// pauses in typing the warning has waited for so far.
void set_warning_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> now);
int warning_pauses_for_tests();
// Tests: the clock was put forward; what was due by then (a pause, the
// bound of a saying) comes now rather than when its timer runs out.
void warning_clock_moved_for_tests();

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
  // The time pause_in asked for has come: a pause in typing, or the bound
  // of the saying that goes on.
  void paused();

  // What the boxes show now.
  const std::string& shown() const { return shown_; }
  int pauses() const { return pauses_; }

 private:
  // none: nothing stands and nothing is said. saying: a saying goes on
  // (what it said may be over meanwhile). waiting: it stands, to be said at
  // the next pause. heard: it stands, said to its end.
  enum class Phase { none, saying, waiting, heard };

  bool may_say_now() const;
  std::chrono::milliseconds wait_left() const;
  void say_now();
  void saying_ended(speech::Ended how);
  void show(const std::string& words);
  void end();

  Hooks hooks_;
  std::string words_;  // what stands: "" for none
  std::string after_;  // over while said: told once that saying ends
  std::string shown_;  // on the boxes
  Phase phase_ = Phase::none;
  std::uint64_t saying_ = 0;        // the saying whose end is awaited
  bool said_since_stood_ = false;   // said (or being said) since it last came
  bool fresh_ = false;              // not yet said since it came
  bool free_ = false;               // its next saying need not wait for the bound
  std::string said_words_;          // the last words said,
  std::optional<Clock::time_point> said_at_;  // and when
  int pauses_ = 0;
};
