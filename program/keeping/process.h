#pragma once
// Ending the process. Background threads may still be running, so static
// destructors are not run: output is flushed and the process ends at once
// (in an AddressSanitizer build, after LeakSanitizer's check).
//
// Every end runs one step first, the one that keeps what the user typed
// (set by the subsystem that keeps it; core knows none), once for the
// process whichever end comes first, and then waits, a few seconds at
// most, until the last words it said are heard:
//
//   set_end_step([](EndBy by) { keep_what_was_typed(by); });
//   end_process(1);                          // the window's end
//   end_process(1, EndBy::watcher);          // without the UI thread
//
// An end that runs nothing (a crash, SIGKILL) leaves the journal for the
// next start (journal.h).

#include <chrono>
#include <cstdint>
#include <string>

// Who ends the process: the UI thread with its window, another thread
// while the UI thread may be stuck (it touches nothing of the UI thread's),
// or the UI thread once the display has gone (no window, no clipboard).
enum class EndBy { window, watcher, lost_display };

using EndStep = void (*)(EndBy by);
void set_end_step(EndStep step);

// Runs the end step now, unless it has run already; while another end
// runs it, waits for that one to finish (a few seconds at most, longer
// while Unbroken work runs). An end that comes second never keeps
// anything half or twice.
void end_step(EndBy by);
// Tests whose process goes on after an end: the step may run again.
void end_step_again_for_tests();

// Whether an end has begun. From then on the end is final: no answer of a
// send is handled, nothing new is sent, and nothing is said or shown but
// the end's own words (action.h, feedback.h). Any thread.
bool end_started();

// The step's words. Once what the user typed is where it outlives the
// process, the step gives the words that say so, true should the end stop
// right there, before a step that may take its time (handing the
// clipboard over, which waits for the desktop). An end that comes second
// then says those at once instead of waiting; otherwise the step says its
// own, maybe fuller, words when it is done. Whichever comes first is said,
// once, as the last words (speech::say_last_words):
//
//   end_step_kept(kInFile);                    // unsent.txt holds them
//   bool taken = hand_clipboard_over();
//   say_end_words(taken ? kInFileAndClipboard : kInFile);
void end_step_kept(std::string words);
// False when other last words were said already.
bool say_end_words(const std::string& words);
// Whether the step has kept what the user typed (its words are known), or
// has run. Any thread.
bool end_step_kept_yet();

// Work an end must not cut in the middle: a file being appended to, which
// a cut would leave torn. While one lives, an end that comes second waits
// for it past its own patience, and every end waits for it before the
// process goes, each at most until the work's own limit (which its size
// sets). Any thread; never around a wait for the UI thread.
//
//   Unbroken writing("the move into unsent.txt", Clock::now() + limit);
class Unbroken {
 public:
  Unbroken(std::string what, std::chrono::steady_clock::time_point until);
  ~Unbroken();
  Unbroken(const Unbroken&) = delete;
  Unbroken& operator=(const Unbroken&) = delete;

 private:
  std::uint64_t id_;
};

// How long the end waits for its last words to be heard.
inline constexpr std::chrono::milliseconds kLastWordsLimit{4000};

// Every regular end of the program uses exit code 1.
[[noreturn]] void end_process(int code = 1, EndBy by = EndBy::window);

// From now on a display connection that breaks (the X server gone) ends
// the process through end_process(1, EndBy::lost_display) instead of the
// toolkit's own exit, which runs nothing. Call once the toolkit has opened
// the display. UI thread.
void end_when_display_lost();

// A write beyond the file size limit fails (EFBIG) instead of ending the
// process, so that a full disk is told as such. Call once at start.
void refuse_writes_past_the_size_limit();
