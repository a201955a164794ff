// What the journal of typed text costs while the user types, in the real
// text prompt of several lines (a reply) under Xvfb:
//  (a) from a key sent through the X server until the box has changed and
//      every handler of that change has run, with the journal on against
//      the same with it off (the box then tells it nothing), in rounds
//      that take turns, so both see the same machine; the ratio of the
//      medians is the figure;
//  (b) how many times the journal's file is synced in a minute of
//      continuous typing at a quick typist's pace (8 keys a second).
//
//   QUORVA_SOURCE_DIR=$PWD QUORVA_BUILD_DIR=$PWD/build tests/support/gui-session.sh build/typing_bench
//   (QUORVA_TYPING_SECONDS=20 types for 20 seconds instead of 60)

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "program/core/journal.h"
#include "program/core/prompt.h"
#include "program/window/mywin.h"
#include "tests/support/gui/gui.h"

void bench_press_letter();  // typing_keys.cpp

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Handles events without sleeping until `done`, so a few microseconds show.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    wxTheApp->Yield(true);
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double p95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

// A reply prompt with the journal on or off, shown, its box focused; each
// key's time from the press to the end of its change's handlers.
class Prompt {
 public:
  explicit Prompt(bool journal_on) {
    journal::set_enabled(journal_on);
    dialog_ = std::make_unique<mkm>(&gui_test::main_window(), "Please enter your reply.", "", true);
    dialog_->Show();
    // Bound after the prompt's own handlers: its time ends once theirs has.
    dialog_->input->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
      e.Skip();
      wxTheApp->CallAfter([this] { done_ = true; });
    });
    gui_test::focus(dialog_->input);
    spin_until([&] { return wxWindow::FindFocus() == dialog_->input; });
  }
  ~Prompt() {
    dialog_->Hide();
    dialog_.reset();
    journal::set_enabled(true);
  }
  // One key; false when its change never came.
  bool key(std::vector<double>& times) {
    done_ = false;
    const auto start = Clock::now();
    bench_press_letter();
    if (!spin_until([&] { return done_; })) return false;
    times.push_back(ms(Clock::now() - start));
    return true;
  }

 private:
  std::unique_ptr<mkm> dialog_;
  bool done_ = false;
};

TEST(TypingBench, KeyToTextChangeWithTheJournalOnAndOff) {
  gui_test::main_window();
  std::vector<double> on, off;
  constexpr int kRounds = 20, kKeys = 40;
  for (int round = 0; round < kRounds; ++round) {
    for (bool journal_on : {round % 2 == 0, round % 2 != 0}) {
      Prompt prompt(journal_on);
      for (int k = 0; k < kKeys; ++k) ASSERT_TRUE(prompt.key(journal_on ? on : off));
    }
  }
  std::printf("key to text change, journal off: n=%zu median %.3f ms  p95 %.3f ms\n", off.size(), median(off), p95(off));
  std::printf("key to text change, journal on:  n=%zu median %.3f ms  p95 %.3f ms\n", on.size(), median(on), p95(on));
  std::printf("ratio on/off (median): %.3fx   (p95): %.3fx\n", median(on) / median(off), p95(on) / p95(off));
  std::fflush(stdout);
}

TEST(TypingBench, SyncsPerMinuteOfContinuousTyping) {
  gui_test::main_window();
  const char* arg = std::getenv("QUORVA_TYPING_SECONDS");
  const int seconds = arg ? std::max(5, std::atoi(arg)) : 60;
  Prompt prompt(true);
  std::vector<double> times;
  const std::uint64_t before = journal::syncs();
  const auto start = Clock::now();
  auto next = start;
  int keys = 0;
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    next += std::chrono::milliseconds(125);
    ASSERT_TRUE(prompt.key(times));
    ++keys;
    spin_until([&] { return Clock::now() >= next; });
  }
  journal::sync_now(std::chrono::seconds(10));
  const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
  const std::uint64_t synced = journal::syncs() - before;
  std::printf("continuous typing: %d keys in %.1f s, %llu syncs: %.1f syncs a minute; key to change median %.3f ms\n",
              keys, minutes * 60, static_cast<unsigned long long>(synced), synced / minutes, median(times));
  std::fflush(stdout);
}

}  // namespace
