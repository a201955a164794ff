// What the journal of typed text costs while the user types, in the real
// text prompt of several lines (a reply) under Xvfb:
//  (a) from a key sent through the X server until the box has changed and
//      every handler of that change has run, with the journal on against
//      the same with it off (the box then tells it nothing), in rounds
//      that take turns, so both see the same machine, and the journal's
//      own share of the UI thread per key as in (b);
//  (b) the same at a person's pace, into boxes that already hold 1,000,
//      40,000 and 512,000 bytes (a large wiki page): a second connection
//      to the X server presses about 8 keys a second, unevenly, in bursts
//      longer than the journal lets typing go unheard and with pauses
//      longer than its pause, while the UI thread waits in the toolkit's
//      own loop; each key is timed from its press, so a key that comes
//      while the journal reads the box waits in the figure, and 1 key in
//      20 comes just when the journal reads. Journal on over off, median
//      and p99, for each size, and the median of the keys at its reads;
//      and the journal's own share of the UI thread per key (the copy's
//      handler, the note of a change, the reads, each timed where it runs)
//      against 5% of the median key with the journal off;
//  (c) how many times the journal's file is synced in a minute of
//      continuous typing at a quick typist's pace (8 keys a second);
//  (d) in the same boxes, what one letter's change holds the UI thread
//      with the journal on over off, without the X server and the
//      scheduler in between; and what one read of the box by the journal
//      holds it, against a floor that copies the text once.
// In (a) and (b) a third box with the journal off takes its turns too: its
// ratio to the other box with the journal off is this machine's noise, the
// calibration. Each round gives a ratio of its medians; the figure is the
// median over rounds with an interval that holds the true median with at
// least 95% (order statistics: no assumption on how the rounds spread).
//
//   QUORVA_SOURCE_DIR=$PWD QUORVA_BUILD_DIR=$PWD/build tests/support/gui-session.sh build/typing_bench
//   (QUORVA_TYPING_SECONDS=20 types for 20 seconds instead of 60 in (c);
//    QUORVA_TYPING_ROUNDS=30 gives (b) 30 rounds of each instead of 16, and
//    QUORVA_TYPING_SIZES=512000 its sizes; --gtest_filter=*PersonsPace*
//    runs (b) alone)

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program/toolkit/box_text.h"
#include "program/core/discard_guard.h"
#include "program/keeping/journal.h"
#include "program/frame/prompt.h"
#include "program/window/mywin.h"
#include "tests/support/gui/gui.h"

// typing_keys.cpp
void bench_press_letter();
void* bench_open_keyboard();
void bench_close_keyboard(void* keyboard);
void bench_press_key(void* keyboard, char c);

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
  if (v.empty()) return 0;
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
double p95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}
double p99(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)];
}
double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The median of per-round ratios and an interval around it that holds the
// true median with at least 95%: the k-th smallest and the k-th largest
// ratio, k as large as keeps the chance of both tails of a binomial of n
// rounds at one half under 5% (with fewer than 6 rounds, the extremes).
struct OverRounds {
  double median = 0, low = 0, high = 0, least = 0, most = 0;
  double coverage = 0;
  std::size_t rounds = 0;
};
OverRounds over_rounds(std::vector<double> ratios) {
  OverRounds r;
  std::sort(ratios.begin(), ratios.end());
  r.rounds = ratios.size();
  if (ratios.empty()) return r;
  const std::size_t n = ratios.size();
  // below[j]: the chance that at most j of n rounds fall under the median.
  std::vector<double> below(n + 1);
  double term = std::pow(0.5, static_cast<double>(n)), sum = 0;
  for (std::size_t j = 0; j <= n; ++j) {
    sum += term;
    below[j] = sum;
    term = term * static_cast<double>(n - j) / static_cast<double>(j + 1);
  }
  std::size_t k = 1;
  while (k + 1 <= (n + 1) / 2 && 1 - 2 * below[k] >= 0.95) ++k;
  r.coverage = 1 - 2 * below[k - 1];
  r.low = ratios[k - 1];
  r.high = ratios[n - k];
  r.median = median(ratios);
  r.least = ratios.front();
  r.most = ratios.back();
  return r;
}

// The journal's ratio over rounds beside the calibration's, with whether
// the interval reaches 5% above the calibration's median.
void print_rounds(const std::vector<double>& on_off, const std::vector<double>& calibration) {
  const OverRounds on = over_rounds(on_off), cal = over_rounds(calibration);
  std::printf("  per round, on/off:           median %.3fx, %.3fx to %.3fx (%.1f%% interval, %zu rounds); "
              "rounds from %.3fx to %.3fx\n",
              on.median, on.low, on.high, 100 * on.coverage, on.rounds, on.least, on.most);
  std::printf("  calibration, both off:       median %.3fx, %.3fx to %.3fx (%.1f%% interval); "
              "rounds from %.3fx to %.3fx\n",
              cal.median, cal.low, cal.high, 100 * cal.coverage, cal.least, cal.most);
  std::printf("  on/off's upper end over the calibration's median: %.3fx, %s 1.05x\n", on.high / cal.median,
              on.high / cal.median < 1.05 ? "under" : "NOT under");
}

// The turns of a round: 0 the journal on, 1 off, 2 off for the
// calibration; the rounds go through all six orders.
std::array<int, 3> turns(int round) {
  std::array<int, 3> order{0, 1, 2};
  for (int i = 0; i < round % 6; ++i) std::next_permutation(order.begin(), order.end());
  return order;
}

// What the journal's own parts hold the UI thread while it lives: the
// copy's handlers, the guard's note of each change and its reads.
class CostTally {
 public:
  CostTally() { box_cost::tally = &tally_; }
  ~CostTally() { box_cost::tally = nullptr; }
  CostTally(const CostTally&) = delete;
  CostTally& operator=(const CostTally&) = delete;
  const box_cost::Tally& tally() const { return tally_; }

 private:
  box_cost::Tally tally_;
};

// What a timed part adds of its own: its clocks, timed from outside.
double timed_part_us() {
  const CostTally cost;
  constexpr int kTimes = 2000;
  const auto start = Clock::now();
  for (int i = 0; i < kTimes; ++i) box_cost::Timed timed(box_cost::kTyping);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kTimes;
}

// The journal's own share of the UI thread per key against 5% of the
// median key with it off: all its parts' time over the keys typed (a wait
// for a core inside a part included), and each part's median call times
// its calls (without the odd wait).
void print_share(const box_cost::Tally& t, std::size_t keys, double off_median_ms) {
  using std::chrono::nanoseconds;
  auto us = [](nanoseconds d) { return std::chrono::duration<double, std::micro>(d).count(); };
  const auto n = static_cast<double>(keys);
  std::array<double, box_cost::kParts> all{}, typical{}, each{};
  for (int p = 0; p < box_cost::kParts; ++p) {
    std::vector<double> calls;
    for (nanoseconds c : t.calls[p]) calls.push_back(us(c));
    each[p] = median(calls);
    all[p] = std::accumulate(calls.begin(), calls.end(), 0.0) / n;
    typical[p] = each[p] * static_cast<double>(calls.size()) / n;
  }
  const double whole = std::accumulate(all.begin(), all.end(), 0.0);
  const double usual = std::accumulate(typical.begin(), typical.end(), 0.0);
  const double off_us = off_median_ms * 1000, limit = off_us * 0.05;
  std::printf("  the journal's own work on the UI thread, a key: %.3f us in all, %.3f us from each part's median call: "
              "%.3f%% and %.3f%% of the median key off (%.3f ms); 5%% of it is %.1f us: %s\n",
              whole, usual, 100 * whole / off_us, 100 * usual / off_us, off_median_ms, limit,
              whole < limit ? "under 5%" : usual < limit ? "under 5% from the medians only" : "NOT under 5%");
  static const char* const kNames[] = {"the copy's handler", "the note of a change", "the reads"};
  for (int p = 0; p < box_cost::kParts; ++p) {
    std::printf("    %-20s %8.3f us a key in all: %5zu calls, %.3f a key, each median %9.3f us, longest %9.3f us\n",
                kNames[p], all[p], t.calls[p].size(), static_cast<double>(t.calls[p].size()) / n, each[p],
                t.calls[p].empty() ? 0.0 : us(*std::max_element(t.calls[p].begin(), t.calls[p].end())));
  }
}

int env_int(const char* name, int fallback, int least) {
  const char* arg = std::getenv(name);
  return arg ? std::max(least, std::atoi(arg)) : fallback;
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
  std::vector<double> on, off, cal, ratios, calibration;
  constexpr int kRounds = 20, kKeys = 40;
  std::optional<CostTally> cost(std::in_place);
  for (int round = 0; round < kRounds; ++round) {
    std::array<std::vector<double>, 3> times;
    for (int which : turns(round)) {
      Prompt prompt(which == 0);
      for (int k = 0; k < kKeys; ++k) ASSERT_TRUE(prompt.key(times[which]));
    }
    ratios.push_back(median(times[0]) / median(times[1]));
    calibration.push_back(median(times[2]) / median(times[1]));
    on.insert(on.end(), times[0].begin(), times[0].end());
    off.insert(off.end(), times[1].begin(), times[1].end());
    cal.insert(cal.end(), times[2].begin(), times[2].end());
  }
  const box_cost::Tally tally = cost->tally();
  cost.reset();
  std::printf("key to text change, journal off: n=%zu median %.3f ms  p95 %.3f ms\n", off.size(), median(off), p95(off));
  std::printf("key to text change, journal on:  n=%zu median %.3f ms  p95 %.3f ms\n", on.size(), median(on), p95(on));
  std::printf("key to text change, calibration (off): n=%zu median %.3f ms  p95 %.3f ms\n", cal.size(), median(cal),
              p95(cal));
  std::printf("ratio on/off of all keys (median): %.3fx   (p95): %.3fx\n", median(on) / median(off), p95(on) / p95(off));
  print_rounds(ratios, calibration);
  print_share(tally, on.size(), median(off));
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

namespace {

// A page of markdown as a large wiki page holds: headings, links and lines
// of prose with letters of two, three and four bytes; exactly `bytes` long.
std::string page_text(std::size_t bytes) {
  static const char* const kLines[] = {
      "## Rules of the community\n",
      "1. Be kind to one another \u2014 no insults, no slurs, no piling on in the threads.\n",
      "Posts about the caf\u00e9 scene, na\u00efve questions and r\u00e9sum\u00e9s are welcome here.\n",
      "\u65e5\u672c\u8a9e\u306e\u6295\u7a3f\u3082\u6b53\u8fce\u3057\u307e\u3059\u3002 "
      "\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u0442\u043e\u0436\u0435. \U0001F642\n",
      "* [The wiki's index](/r/example/wiki/index) lists every page of this wiki.\n",
      "\n",
  };
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) out += kLines[i % std::size(kLines)];
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  out.append(bytes - cut, ' ');
  return out;
}

// A person's keys: about 8 a second, each gap between 60 and 190 ms. A
// round types 5.5 s, then three times pauses and types 1.5 s more. Four
// of its keys come where the journal, with it on, reads the box: `late[0]`
// after the longest it lets typing go unheard since the first key
// (kAtMost), and `late[i]` after its pause (kPause) since the last key
// before each pause, which is then the pause's length. Keys at random
// moments would meet a read that holds the UI thread a few milliseconds
// every few seconds too seldom for p99 to show it (1 key in 500); these
// meet it in every round, in every pause, 1 key in 20.
struct Key {
  Clock::duration at;
  char c;
};
struct Round {
  std::vector<Key> keys;
  std::vector<std::size_t> at_reads;  // the keys that come where it reads
};
Round person_keys(unsigned seed, const std::array<std::chrono::milliseconds, 4>& late) {
  using std::chrono::milliseconds;
  static const std::string kPhrase = "the quick brown fox jumps over the lazy dog while the wiki grows ";
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> gap(60, 190);
  Round r;
  std::size_t letter = 0;
  auto press = [&](Clock::duration at) { r.keys.push_back({at, kPhrase[letter++ % kPhrase.size()]}); };
  constexpr Clock::duration kNoRead = Clock::duration::max();
  auto burst = [&](Clock::duration from, Clock::duration until, Clock::duration read) {
    Clock::duration t = from;
    while (t < until) {
      if (read != kNoRead && t + milliseconds(60) > read) {
        r.at_reads.push_back(r.keys.size());
        press(read);
        t = read + milliseconds(gap(random));
        read = kNoRead;
        continue;
      }
      press(t);
      t += milliseconds(gap(random));
    }
  };
  const milliseconds at_most = DiscardGuard::kAtMost, pause = DiscardGuard::kPause;
  burst({}, milliseconds(5500), at_most + late[0]);
  for (std::size_t i = 1; i < late.size(); ++i) {
    const Clock::duration from = r.keys.back().at + pause + late[i];
    r.at_reads.push_back(r.keys.size());
    burst(from, from + milliseconds(1500), kNoRead);
  }
  return r;
}

// A reply prompt holding a page, its box read by the journal or not (the
// guard follows a box for the journal only when the journal is on as it
// is watched), the caret in the middle of the page, laid out and drawn.
// Keys pressed into it from another connection while the UI thread runs
// the toolkit's loop are timed from their press until their change's
// handlers have all run.
class PagePrompt {
 public:
  PagePrompt(bool journal_on, const std::string& page) : journal_on_(journal_on) {
    journal::set_enabled(journal_on);
    dialog_ = std::make_unique<mkm>(&gui_test::main_window(), journal_on ? "Reply, kept." : "Reply, not kept.", "",
                                    true, page);
    journal::set_enabled(true);
    dialog_->Show();
    box()->SetInsertionPoint(box()->GetLastPosition() / 2);
    // Bound after the prompt's own handlers: the time ends once theirs has.
    box()->Bind(wxEVT_TEXT, [changes = changes_, loop = loop_](wxCommandEvent& e) {
      e.Skip();
      wxTheApp->CallAfter([changes, loop] {
        changes->times.push_back(Clock::now());
        if (changes->times.size() == changes->wanted && *loop && (*loop)->IsRunning()) (*loop)->Exit();
      });
    });
  }
  ~PagePrompt() {
    dialog_->Hide();
    dialog_.reset();
  }
  wxTextCtrl* box() const { return dialog_->input; }
  bool journal_on() const { return journal_on_; }

  // The box focused, laid out and drawn, the UI thread left alone for
  // `settle` (a pause of the person's, in which the journal reads).
  bool ready(std::chrono::milliseconds settle) {
    gui_test::focus(box());
    if (!gui_test::pump_until([&] { return wxWindow::FindFocus() == box(); })) return false;
    if (!gui_test::lay_out_and_draw(box())) return false;
    run_loop_for(settle);
    return true;
  }

  // Presses `keys` from a connection of their own; false when a change
  // never came or more came than keys.
  bool type(const std::vector<Key>& keys, std::vector<double>& times) {
    changes_->times.clear();
    changes_->wanted = keys.size();
    std::vector<Clock::time_point> pressed(keys.size());
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(100);
    std::thread person([&] {
      void* keyboard = bench_open_keyboard();
      for (std::size_t i = 0; i < keys.size(); ++i) {
        std::this_thread::sleep_until(start + keys[i].at);
        pressed[i] = Clock::now();
        if (keyboard) bench_press_key(keyboard, keys[i].c);
      }
      bench_close_keyboard(keyboard);
    });
    run_loop_for(std::chrono::duration_cast<std::chrono::milliseconds>(keys.back().at) + std::chrono::seconds(30),
                 true);
    person.join();
    if (changes_->times.size() != keys.size()) return false;
    for (std::size_t i = 0; i < keys.size(); ++i) times.push_back(ms(changes_->times[i] - pressed[i]));
    return true;
  }

 private:
  struct Changes {
    std::vector<Clock::time_point> times;
    std::size_t wanted = 0;
  };

  // The toolkit's own loop, as for a person: it waits for events rather
  // than asking for them. Ends after `limit`, or sooner with `until_typed`
  // once every change has come.
  void run_loop_for(std::chrono::milliseconds limit, bool until_typed = false) {
    wxGUIEventLoop loop;
    wxTimer end;
    end.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) {
      if (loop.IsRunning()) loop.Exit();
    });
    end.StartOnce(static_cast<int>(limit.count()));
    if (until_typed) *loop_ = &loop;
    loop.Run();
    *loop_ = nullptr;
    end.Stop();
  }

  bool journal_on_;
  std::unique_ptr<mkm> dialog_;
  std::shared_ptr<Changes> changes_ = std::make_shared<Changes>();
  std::shared_ptr<wxGUIEventLoop*> loop_ = std::make_shared<wxGUIEventLoop*>(nullptr);
};

TEST(TypingBench, KeyToChangeAtAPersonsPaceInSmallAndLargeBoxesWithTheJournalOnAndOff) {
  gui_test::main_window();
  const int rounds = env_int("QUORVA_TYPING_ROUNDS", 16, 1);
  std::vector<std::size_t> sizes = {1000, 40000, 512000};
  if (const char* arg = std::getenv("QUORVA_TYPING_SIZES")) {
    sizes.clear();
    std::stringstream list(arg);
    for (std::string size; std::getline(list, size, ',');) sizes.push_back(std::stoul(size));
  }
  // Rounds of 5.5 s of typing and three pauses of about 0.7 s, each
  // followed by 1.5 s more (above).
  const std::chrono::milliseconds kBetween{800};
  for (std::size_t size : sizes) {
    journal::reset_for_tests();
    const std::string page = page_text(size);
    // Three boxes at once, taking turns a round at a time in all six
    // orders, so that all see the same machine: the journal on, off, and
    // off again for the calibration.
    std::array<std::unique_ptr<PagePrompt>, 3> boxes = {std::make_unique<PagePrompt>(true, page),
                                                        std::make_unique<PagePrompt>(false, page),
                                                        std::make_unique<PagePrompt>(false, page)};
    std::array<std::vector<double>, 3> all, at_reads;
    std::vector<double> ratios, calibration, warm;
    // A first round each, not counted: fonts, the dictionary, the page.
    for (auto& p : boxes) {
      ASSERT_TRUE(p->ready(kBetween));
      ASSERT_TRUE(p->type(person_keys(0, {std::chrono::milliseconds(300), std::chrono::milliseconds(300), std::chrono::milliseconds(300), std::chrono::milliseconds(300)}).keys, warm));
    }
    const std::uint64_t syncs_before = journal::syncs();
    std::optional<CostTally> cost(std::in_place);
    for (int round = 0; round < rounds; ++round) {
      // From 1 ms to 12 ms after a read is due, where it starts and runs.
      std::array<std::chrono::milliseconds, 4> late;
      for (int i = 0; i < 4; ++i) late[i] = std::chrono::milliseconds(1 + (round + 3 * i) % 12);
      const Round keys = person_keys(static_cast<unsigned>(round + 1), late);
      std::array<double, 3> medians{};
      for (int which : turns(round)) {
        ASSERT_TRUE(boxes[which]->ready(kBetween));
        std::vector<double> times;
        ASSERT_TRUE(boxes[which]->type(keys.keys, times)) << "keys lost or changes more than keys";
        for (std::size_t k : keys.at_reads) at_reads[which].push_back(times[k]);
        medians[which] = median(times);
        all[which].insert(all[which].end(), times.begin(), times.end());
      }
      ratios.push_back(medians[0] / medians[1]);
      calibration.push_back(medians[2] / medians[1]);
    }
    // The journal heard the kept box as it is now, byte for byte, and
    // nothing of the others.
    const std::string held = u8(boxes[0]->box()->GetValue());
    EXPECT_TRUE(gui_test::pump_until([&] {
      const auto open = journal::open_texts();
      return open.size() == 1 && open[0].typed == held;
    })) << "the journal does not hold what the box holds";
    const box_cost::Tally tally = cost->tally();
    cost.reset();
    // Each key one change of the kept box's copy, and its reads timed.
    EXPECT_EQ(tally.calls[box_cost::kHandler].size(), all[0].size());
    EXPECT_GE(tally.calls[box_cost::kRead].size(), static_cast<std::size_t>(rounds));
    journal::sync_now(std::chrono::seconds(30));
    const std::uint64_t syncs = journal::syncs() - syncs_before;
    const auto& [on_times, off_times, cal_times] = all;
    std::printf("box of %zu bytes, %d rounds of each, %zu keys on, %zu off, %zu off for the calibration:\n", size,
                rounds, on_times.size(), off_times.size(), cal_times.size());
    std::printf("  journal off: median %.3f ms  p99 %.3f ms  max %.3f ms\n", median(off_times), p99(off_times),
                largest(off_times));
    std::printf("  journal on:  median %.3f ms  p99 %.3f ms  max %.3f ms  (its file synced %llu times)\n",
                median(on_times), p99(on_times), largest(on_times), static_cast<unsigned long long>(syncs));
    std::printf("  calibration (off): median %.3f ms  p99 %.3f ms  max %.3f ms\n", median(cal_times), p99(cal_times),
                largest(cal_times));
    std::printf("  the %zu keys each way that came where the journal reads: off median %.3f ms max %.3f ms, "
                "on median %.3f ms max %.3f ms\n",
                at_reads[0].size(), median(at_reads[1]), largest(at_reads[1]), median(at_reads[0]),
                largest(at_reads[0]));
    std::printf("  all keys, on/off: median %.3fx  p99 %.3fx  (the keys where it reads: median %.3fx); "
                "calibration/off: median %.3fx  p99 %.3fx\n",
                median(on_times) / median(off_times), p99(on_times) / p99(off_times),
                median(at_reads[0]) / median(at_reads[1]), median(cal_times) / median(off_times),
                p99(cal_times) / p99(off_times));
    print_rounds(ratios, calibration);
    print_share(tally, on_times.size(), median(off_times));
    std::printf("    (each timed part adds about %.3f us of its own clocks)\n", timed_part_us());
    std::fflush(stdout);
  }
  journal::reset_for_tests();
}

TEST(TypingBench, WhatTheJournalHoldsTheUiThreadForAKeyAndForARead) {
  gui_test::main_window();
  for (std::size_t size : {std::size_t{1000}, std::size_t{40000}, std::size_t{512000}}) {
    journal::reset_for_tests();
    const std::string page = page_text(size);
    auto on = std::make_unique<PagePrompt>(true, page), off = std::make_unique<PagePrompt>(false, page);
    ASSERT_TRUE(gui_test::lay_out_and_draw(on->box()));
    ASSERT_TRUE(gui_test::lay_out_and_draw(off->box()));
    // One letter written where the caret is, as a key writes it, with
    // every handler of the change (the copy's, the guard's), in turns.
    std::vector<double> key_on, key_off;
    for (int i = 0; i < 400; ++i) {
      PagePrompt* p = (i % 4 == 0 || i % 4 == 3) ? on.get() : off.get();
      const auto start = Clock::now();
      p->box()->WriteText("a");
      (p->journal_on() ? key_on : key_off).push_back(ms(Clock::now() - start));
    }
    // The kept box alone: asked, the other would be read through wx. What
    // it hands on as it goes ends once no send has claimed it.
    off.reset();
    ASSERT_TRUE(gui_test::pump_posted());
    std::vector<double> reads, floor;
    for (int i = 0; i < 40; ++i) {
      on->box()->WriteText("a");
      auto start = Clock::now();
      DiscardGuard::record_all();
      reads.push_back(ms(Clock::now() - start));
      start = Clock::now();
      std::string copy = page;
      floor.push_back(ms(Clock::now() - start));
      ASSERT_EQ(copy.size(), size);
    }
    ASSERT_EQ(journal::open_texts().size(), 1u);
    EXPECT_EQ(journal::open_texts()[0].typed, u8(on->box()->GetValue()));
    std::printf("box of %zu bytes: a key's change %.4f ms with the journal on, %.4f ms off: %.3fx;\n", size,
                median(key_on), median(key_off), median(key_on) / median(key_off));
    std::printf("  the journal's read %.4f ms median, %.3f ms max; one copy of the text %.4f ms: %.1fx\n",
                median(reads), largest(reads), median(floor), median(reads) / median(floor));
    std::fflush(stdout);
  }
  journal::reset_for_tests();
}

}  // namespace
