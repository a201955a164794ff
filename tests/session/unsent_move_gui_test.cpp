// The start's move of a dead process's journal into unsent.txt, in real
// processes. A child (this executable, running one of the child tests at
// the bottom) moves a big journal and is killed with SIGKILL by this
// process while it writes: at ten points spread over the move, and again
// and again while later starts complete it; after each, the next start
// leaves every text in unsent.txt once and whole, after what was there
// before, with no torn header. And an exit signal that comes while the
// start's move writes: the end waits for the move past every fixed limit
// of its own, then keeps the child's own typed text too, and says both.
// Two starts at once after a cut move, a completion killed once synced,
// unsent.txt saved anew, cut back or edited before the next start, an end
// killed after its own append beside a dead journal, and a record no
// version wrote beside a cut move: every text once, every heading on a
// line of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/speech/speech.h"
#include "program/frame/app_window.h"
#include "program/keeping/exit_signals.h"
#include "program/keeping/journal.h"
#include "program/keeping/process.h"
#include "program/session/unsent.h"
#include "program/session/unsent_entries.h"
#include "program/window/mywin.h"
#include "tests/support/exit_signal.h"
#include "tests/support/child_runs.h"
#include "tests/support/gui/gui.h"
#include "tests/support/left_journals.h"
#include "tests/support/file_text.h"
#include "tests/support/log_lines.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using appglobals::g;

using ChildGuard = test_children::Guard;
using test_children::new_folder;
using test_journals::held_in;
using test_journals::journal_named;
using test_journals::journals_in;
using test_journals::leave_journal;
using test_text::count;
using test_text::env_or;
using test_text::read_bytes;

// The letters of the one journal in `folder` that is not 0000beef's: a
// child's own.
std::string child_journal_letters(const fs::path& folder) {
  std::string out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(journal::kPrefix, 0) == 0 && name.find("0000beef") == std::string::npos)
      out = session::letters_of(name);
  }
  EXPECT_FALSE(out.empty()) << "no journal of the child's";
  return out;
}

// The heading of the one entry of `typed` in `kept`, which names it by an
// id of the journal `letters` ("" for any).
std::string heading_of_text(const std::string& kept, const std::string& typed, const std::string& letters) {
  const std::size_t body = kept.find("\n" + typed + "\n\n");
  if (body == std::string::npos) return "";
  const std::size_t line = kept.rfind('\n', body - 1);
  const std::string heading = kept.substr(line == std::string::npos ? 0 : line + 1, body - (line + 1));
  const session::Heading h = session::read_heading(heading);
  if (!h.is || h.ids.size() != 1 || (!letters.empty() && !h.ids[0].starts_with(letters + "-"))) {
    ADD_FAILURE() << "not named by the journal " << letters << ": " << heading;
    return "";
  }
  return heading;
}

// unsent.txt holds each of `texts` once and whole, and nothing else after
// `before`.
void expect_each_once(const std::string& kept, const std::string& before, const std::vector<journal::Text>& texts) {
  std::size_t size = before.size();
  ASSERT_EQ(kept.rfind(before, 0), 0u);
  for (const journal::Text& t : texts) {
    const std::string entry = session::unsent_entries({t});
    size += entry.size();
    EXPECT_EQ(count(kept, entry), 1u) << t.typed;
  }
  EXPECT_EQ(kept.size(), size) << "more than the texts, once each";
}

// Each heading starts a line of its own: none glued to the end of a line.
void expect_headings_on_lines_of_their_own(const std::string& kept) {
  for (const char* heading : {"----- alice, ", "----- bob, ", "----- carol, "}) {
    for (std::size_t at = kept.find(heading); at != std::string::npos; at = kept.find(heading, at + 1))
      EXPECT_TRUE(at == 0 || kept[at - 1] == '\n') << "a heading glued to a line at byte " << at;
  }
}

// What a start leaves where a move of `entries` (each beginning at its
// `starts`) after `older` left `held`: its beginning, or one cut back into
// `older`. Every text once and whole after `older`; cut in the first five
// bytes of a heading, the dashes are a line as the user may have typed
// it: they stay, and the texts from that heading on go after a blank line.
std::string after_next_start(const std::string& older, const std::string& entries,
                             const std::vector<std::size_t>& starts, const std::string& held) {
  if (held.size() < older.size()) return held + (held.ends_with('\n') ? "" : "\n\n") + entries;
  const std::size_t at = held.size() - older.size();
  const std::size_t start = *(std::upper_bound(starts.begin(), starts.end(), at) - 1);
  if (at > start && at - start < 6) return held + "\n\n" + entries.substr(start);
  return older + entries;
}

// `n` texts of two accounts, every tenth of several lines with a blank
// line in it, every seventh starting with a line that looks like a header,
// as the journal 0000beef holds them.
std::vector<journal::Text> texts_of(int n, std::size_t filler) {
  std::vector<journal::Text> out;
  for (int i = 1; i <= n; ++i) {
    std::string typed = "Reply " + std::to_string(i) + ", typed and left";
    if (i % 10 == 0) typed += "\n\nand a second paragraph\nover two lines";
    if (i % 7 == 0) typed = "----- bob, 2023-11-14 22:13 -----\n" + typed;
    typed += std::string(filler, 'x');
    out.push_back({i % 2 ? "alice" : "bob", typed, 1700000000 + i});
  }
  return held_in("0000beef", out);
}

// This executable again, running the child test `child` only.
gui_test::Process start_child(const std::string& child, const fs::path& folder,
                              std::map<std::string, std::string> env, const std::string& run_name = "run") {
  return test_children::start("UnsentMoveChild", child, folder, std::move(env), run_name);
}

// Where a move was cut: `at` bytes of its own written, its bytes synced,
// or its journal removed.
struct Point {
  const char* name;
  session::MoveStep step = session::MoveStep::bytes;
  std::size_t at = 0;
};

const char* step_name(session::MoveStep s) {
  switch (s) {
    case session::MoveStep::bytes: return "bytes";
    case session::MoveStep::synced: return "synced";
    case session::MoveStep::journals_gone: return "journals_gone";
    case session::MoveStep::looking: return "looking";
    case session::MoveStep::making: return "making";
    case session::MoveStep::reading: return "reading";
    case session::MoveStep::read_back: return "read_back";
    case session::MoveStep::going: return "going";
    case session::MoveStep::aside: return "aside";
  }
  return "";
}

// A child moves the journal in `folder`/data and is killed where `p` says,
// once it stands there.
void move_and_kill(const fs::path& folder, const Point& p, int number,
                   std::map<std::string, std::string> env = {}) {
  SCOPED_TRACE(std::string("killed at ") + p.name);
  const fs::path ready = folder / ("ready-" + std::to_string(number));
  env["QUORVA_TEST_MOVE_DATA"] = (folder / "data").string();
  env["QUORVA_TEST_MOVE_STEP"] = step_name(p.step);
  env["QUORVA_TEST_MOVE_AT"] = std::to_string(p.at);
  env["QUORVA_TEST_MOVE_READY"] = ready.string();
  ChildGuard child{start_child("MovesUntilKilled", folder, env)};
  ASSERT_GT(child.p.pid, 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(ready) || !child.p.running(); }) && child.p.running())
      << "the child never reached the point:\n"
      << child.p.err();
  ::kill(child.p.pid, SIGKILL);
  EXPECT_EQ(child.p.wait(), std::optional<int>(128 + SIGKILL)) << child.p.err();
}

// A start in a process of its own on `folder`/data, run to its end.
struct Started {
  std::string said;
  std::string at_journals_gone;  // unsent.txt once it had removed the journals; "" for never
};
Started start_alone(const fs::path& folder, const std::string& name, std::map<std::string, std::string> env = {}) {
  const fs::path release = folder / "release";
  std::ofstream(release).close();
  env["QUORVA_TEST_MOVE_DATA"] = (folder / "data").string();
  env["QUORVA_TEST_MOVE_READY"] = (folder / ("ready-" + name)).string();
  env["QUORVA_TEST_MOVE_RELEASE"] = release.string();
  env["QUORVA_TEST_MOVE_SAID"] = (folder / ("said-" + name)).string();
  env["QUORVA_TEST_MOVE_GONE"] = (folder / ("gone-" + name)).string();
  ChildGuard start{start_child("StartsWhenReleased", folder, env, "run-" + name)};
  EXPECT_GT(start.p.pid, 0);
  EXPECT_TRUE(gui_test::pump_until([&] { return !start.p.running(); })) << "the start did not end";
  EXPECT_EQ(start.p.wait(), std::optional<int>(0)) << start.p.err();
  return {read_bytes(folder / ("said-" + name)), read_bytes(folder / ("gone-" + name))};
}

// Each of `texts` is in `kept` whole at least once (its last line with it),
// under a heading of its own.
void expect_each_whole(const std::string& kept, const std::vector<journal::Text>& texts) {
  for (const journal::Text& t : texts) {
    const std::string last = t.typed.substr(t.typed.rfind('\n') + 1);
    EXPECT_GE(count(kept, last + "\n"), 1u) << "its last line is in no entry: " << last;
    EXPECT_GE(count(kept, "-----\n" + session::body_of(t)), 1u) << "not whole: " << t.typed;
  }
}

// Where each of `texts`' entries begins, as unsent_entries writes them.
std::vector<std::size_t> starts_of(const std::vector<journal::Text>& texts) {
  std::vector<std::size_t> out;
  for (std::size_t at = 0; const journal::Text& t : texts) {
    out.push_back(at);
    at += session::unsent_entries({t}).size();
  }
  return out;
}

class UnsentMove : public testing::Test {
 protected:
  void SetUp() override {
    if (!env_or("QUORVA_TEST_MOVE_DATA").empty()) GTEST_SKIP() << "a child's run";
  }
  const std::vector<journal::Text> texts_ = texts_of(20000, 0);
  const std::string entries_ = session::unsent_entries(texts_);
  const std::string older_ = "----- carol, 2023-01-01 10:00 -----\nA text of an earlier run\n\n";
  // Where each entry begins.
  std::vector<std::size_t> starts_ = [this] {
    std::vector<std::size_t> out;
    std::size_t at = 0;
    for (const journal::Text& t : texts_) {
      out.push_back(at);
      at += session::unsent_entries({t}).size();
    }
    return out;
  }();
  std::size_t index_at(double part) const { return static_cast<std::size_t>(part * (starts_.size() - 1)); }
  std::size_t entry_at(double part) const { return starts_[index_at(part)]; }
  // The length of its heading, without the line end.
  std::size_t header_at(double part) const { return session::unsent_entries({texts_[index_at(part)]}).find('\n'); }

  fs::path plant(const std::string& name) {
    const fs::path folder = new_folder(name);
    std::ofstream(folder / "data" / session::kUnsentFile, std::ios::binary) << older_;
    fs::permissions(folder / "data" / session::kUnsentFile, fs::perms::owner_read | fs::perms::owner_write);
    leave_journal(folder / "data", texts_);
    return folder;
  }

  // The next start, in this process: every text once and whole after the
  // older one (after_next_start), and said once (or nothing said where the
  // killed move had got as far as removing the journal); nothing left
  // behind; the start after it writes nothing twice.
  void next_start_completes(const fs::path& data, bool said) {
    const fs::path unsent = data / session::kUnsentFile;
    const std::string expected = after_next_start(older_, entries_, starts_, read_bytes(unsent));
    EXPECT_EQ(session::recover_journals(data), said ? session::recovered_words(texts_.size()) : "");
    const std::string kept = read_bytes(unsent);
    EXPECT_EQ(kept.size(), expected.size());
    EXPECT_TRUE(kept == expected) << "not each text once and whole, in order";
    EXPECT_EQ(count(kept, "\n----- alice, "), texts_.size() / 2);
    EXPECT_EQ(journals_in(data), 0u);
    EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
    EXPECT_EQ(session::recover_journals(data), "");
    EXPECT_EQ(read_bytes(unsent).size(), kept.size()) << "written twice";
  }
};

TEST_F(UnsentMove, AMoveKilledAnywhereIsCompletedByTheNextStart) {
  const Point points[] = {
      {"no byte yet", session::MoveStep::bytes, 0},
      {"in a header, an eighth of the way", session::MoveStep::bytes, entry_at(0.125) + 9},
      {"in a text, a quarter of the way", session::MoveStep::bytes, entry_at(0.25) + header_at(0.25) + 5},
      {"on an entry's edge, halfway", session::MoveStep::bytes, entry_at(0.5)},
      {"in a header's id", session::MoveStep::bytes, entry_at(0.55) + header_at(0.55) - 8},
      {"in a header's last dashes", session::MoveStep::bytes, entry_at(0.625) + header_at(0.625) - 2},
      {"between a text and its blank line", session::MoveStep::bytes, entry_at(0.75) - 1},
      {"in a header's first dashes, near the end", session::MoveStep::bytes, entry_at(0.9) + 3},
      {"every byte written, not synced", session::MoveStep::bytes, entries_.size()},
      {"synced, the journal not removed", session::MoveStep::synced, 0},
      {"while it is read back", session::MoveStep::reading, 0},
      {"looked at, the journal not gone", session::MoveStep::going, 0},
      {"the journal gone aside, before the look after", session::MoveStep::aside, 0},
      {"the journal removed", session::MoveStep::journals_gone, 0},
  };
  int number = 0;
  for (const Point& p : points) {
    SCOPED_TRACE(p.name);
    const fs::path folder = plant("killed-" + std::to_string(++number));
    const fs::path data = folder / "data";
    ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, p, number));
    const std::string left = read_bytes(data / session::kUnsentFile);
    if (p.step == session::MoveStep::bytes) {
      // Killed where asked: the fault as it was, a torn entry at the end.
      ASSERT_EQ(left.size(), older_.size() + p.at);
      ASSERT_TRUE(left == older_ + entries_.substr(0, p.at));
    } else {
      ASSERT_EQ(left.size(), older_.size() + entries_.size());
    }
    next_start_completes(data, p.step != session::MoveStep::journals_gone);
  }
}

// Started again and killed again, each start completing the last one's
// move a little further: still every text once.
TEST_F(UnsentMove, AMoveKilledAgainAndAgainIsCompletedAtLast) {
  const fs::path folder = plant("killed-again");
  const fs::path data = folder / "data";
  const fs::path unsent = data / session::kUnsentFile;
  // Each kill in bytes of that start's own write, which completes the
  // last one's torn entry first.
  const std::size_t header = header_at(0.2);
  const Point points[] = {
      {"the first start, in a header", session::MoveStep::bytes, entry_at(0.2) + 8},
      {"the second, before a byte", session::MoveStep::bytes, 0},
      {"the third, in the torn header's rest", session::MoveStep::bytes, header - 12},
      {"the fourth, a third of what is left", session::MoveStep::bytes, entries_.size() / 4},
      {"the fifth, synced", session::MoveStep::synced, 0},
  };
  std::size_t written = older_.size();
  int number = 0;
  for (const Point& p : points) {
    ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, p, ++number));
    const std::string left = read_bytes(unsent);
    if (p.step == session::MoveStep::bytes) {
      ASSERT_EQ(left.size(), written + p.at) << p.name;
      written = left.size();
    }
    ASSERT_TRUE(left == older_ + entries_.substr(0, left.size() - older_.size())) << p.name;
  }
  next_start_completes(data, true);
}

// SIGTERM while the start's move writes (held there until the end has
// waited past every limit of its own): the end waits for it, then keeps
// the child's own typed text; every text is in unsent.txt once, and the
// end's last words say both.
TEST_F(UnsentMove, AnExitSignalDuringTheStartsMoveWaitsForItAndLosesNothing) {
  const fs::path folder = new_folder("sigterm");
  const fs::path data = folder / "data";
  // Few texts, many bytes: long to write, quick to read.
  const std::vector<journal::Text> texts = texts_of(3000, 7000);
  leave_journal(data, texts);
  const std::string entries = session::unsent_entries(texts);
  const fs::path paused = folder / "paused", release = folder / "release", spoken = folder / "spoken";
  ChildGuard child{start_child("EndsDuringTheMove", folder,
                               {{"QUORVA_TEST_MOVE_DATA", data.string()},
                                {"QUORVA_TEST_MOVE_AT", std::to_string(entries.size() / 3)},
                                {"QUORVA_TEST_MOVE_READY", paused.string()},
                                {"QUORVA_TEST_MOVE_RELEASE", release.string()},
                                {"QUORVA_TEST_MOVE_SPOKEN", spoken.string()}})};
  ASSERT_GT(child.p.pid, 0);
  // Reading and writing 21 MB takes a while on a loaded machine or under a
  // sanitizer: waited for while the child works on.
  ASSERT_TRUE(test_children::pump_while_working(child.p, [&] { return fs::exists(paused) || !child.p.running(); }) &&
              child.p.running())
      << "the move never began, or stopped before a third of the way:\n"
      << child.p.err();
  testing_support::send_exit_signal(child.p.pid, SIGTERM);
  // Its window has not answered, and its watcher has waited its own
  // patience out: an end with a fixed limit would have gone by now.
  const std::string waiting = "ending: waiting for a move of typed text into unsent.txt to finish";
  EXPECT_TRUE(gui_test::pump_until([&] { return count(child.p.err(), waiting) == 1 || !child.p.running(); }));
  EXPECT_TRUE(child.p.running()) << "the end did not wait for the move:\n" << child.p.err();
  std::ofstream(release).close();
  EXPECT_TRUE(test_children::pump_while_working(child.p, [&] { return !child.p.running(); }))
      << "the child stopped working before it ended:\n"
      << child.p.err();
  EXPECT_EQ(child.p.wait(), std::optional<int>(1)) << child.p.err();

  const std::string kept = read_bytes(data / session::kUnsentFile);
  ASSERT_TRUE(kept.rfind(entries, 0) == 0) << "the start's texts are not all there, once and whole";
  const std::string own = kept.substr(entries.size());
  // One entry: its header line, the text, a blank line.
  const std::string header = own.substr(0, own.find('\n'));
  EXPECT_EQ(header.rfind("----- alice, ", 0), 0u) << own;
  EXPECT_TRUE(header.ends_with(" -----")) << own;
  EXPECT_EQ(own.substr(header.size()), "\nTyped before the end\n\n") << own;
  EXPECT_EQ(journals_in(data), 0u);
  EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
  std::string heard;
  for (const speech::Spoken& s : speech::read_recording_with_cuts(spoken.string()))
    if (!s.cut) heard += s.text + "\n";
  EXPECT_EQ(count(heard, session::recovered_words(texts.size()) + " " + session::kNotSentInFile + "\n"), 1u)
      << heard << child.p.err();
  EXPECT_EQ(count(heard, session::recovered_words(texts.size())), 1u) << heard;
  EXPECT_EQ(count(heard, "could not be saved"), 0u) << heard;
  // Nothing is left for the next start, and it writes nothing twice.
  EXPECT_EQ(session::recover_journals(data), "");
  EXPECT_EQ(read_bytes(data / session::kUnsentFile), kept);
}

// The end's wait is bounded by the move's size: a move that stalls (held
// for good here) is left at its limit, the end says that what the child
// typed is kept for the next start, and that start completes the cut move
// and moves the child's text too, each once.
TEST_F(UnsentMove, AnEndWaitsForAStalledMoveOnlyAsLongAsItsBytesMayTake) {
  const fs::path folder = new_folder("stalled");
  const fs::path data = folder / "data";
  const std::vector<journal::Text> texts = texts_of(30, 0);
  leave_journal(data, texts);
  // A file there already: a new one is put in place only whole.
  std::ofstream(data / session::kUnsentFile, std::ios::binary) << older_;
  fs::permissions(data / session::kUnsentFile, fs::perms::owner_read | fs::perms::owner_write);
  const std::string entries = session::unsent_entries(texts);
  const fs::path paused = folder / "paused", spoken = folder / "spoken";
  ChildGuard child{start_child("EndsDuringTheMove", folder,
                               {{"QUORVA_TEST_MOVE_DATA", data.string()},
                                {"QUORVA_TEST_MOVE_AT", std::to_string(entries.size() / 2)},
                                {"QUORVA_TEST_MOVE_READY", paused.string()},
                                {"QUORVA_TEST_MOVE_RELEASE", (folder / "never").string()},
                                {"QUORVA_TEST_MOVE_SPOKEN", spoken.string()}})};
  ASSERT_GT(child.p.pid, 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(paused) || !child.p.running(); }) && child.p.running())
      << "the move never began:\n"
      << child.p.err();
  testing_support::send_exit_signal(child.p.pid, SIGTERM);
  EXPECT_EQ(child.p.wait(), std::optional<int>(1)) << child.p.err();
  ASSERT_EQ(read_bytes(data / session::kUnsentFile), older_ + entries.substr(0, entries.size() / 2));
  std::string heard;
  for (const speech::Spoken& s : speech::read_recording_with_cuts(spoken.string()))
    if (!s.cut) heard += s.text + "\n";
  EXPECT_EQ(count(heard, std::string(session::kNotSentNotSaved) + ": another write to it did not end." +
                             session::kKeptForNextStart + "\n"),
            1u)
      << heard;

  const std::string letters = child_journal_letters(data);
  EXPECT_EQ(session::recover_journals(data), session::recovered_words(texts.size() + 1));
  const std::string kept = read_bytes(data / session::kUnsentFile);
  const std::string own = heading_of_text(kept, "Typed before the end", letters) + "\nTyped before the end\n\n";
  EXPECT_EQ(kept.size(), older_.size() + entries.size() + own.size()) << kept;
  for (const journal::Text& t : texts) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << kept;
  EXPECT_EQ(count(kept, "\nTyped before the end\n\n"), 1u) << kept;
  EXPECT_EQ(journals_in(data), 0u);
  EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
}

// SIGTERM while the start still reads the journal: it begins no write once
// the end has begun, the end keeps the child's own text as ever, and the
// next start moves the journal, once.
TEST_F(UnsentMove, AnExitSignalWhileTheStartReadsLeavesItsJournalForTheNextStart) {
  const fs::path folder = new_folder("reading");
  const fs::path data = folder / "data";
  const std::vector<journal::Text> texts = texts_of(30, 0);
  leave_journal(data, texts);
  const fs::path reading = folder / "reading", spoken = folder / "spoken";
  ChildGuard child{start_child("EndsDuringTheMove", folder,
                               {{"QUORVA_TEST_MOVE_DATA", data.string()},
                                {"QUORVA_TEST_MOVE_READING", reading.string()},
                                {"QUORVA_TEST_MOVE_SPOKEN", spoken.string()}})};
  ASSERT_GT(child.p.pid, 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(reading) || !child.p.running(); }) && child.p.running())
      << "the start never began to read:\n"
      << child.p.err();
  testing_support::send_exit_signal(child.p.pid, SIGTERM);
  EXPECT_EQ(child.p.wait(), std::optional<int>(1)) << child.p.err();
  const std::string at_the_end = read_bytes(data / session::kUnsentFile);
  // Its own journal's entry, the one thing in the file: the child's end
  // removed that journal.
  EXPECT_EQ(at_the_end, heading_of_text(at_the_end, "Typed before the end", "") + "\nTyped before the end\n\n");
  EXPECT_EQ(count(at_the_end, "\nTyped before the end\n\n"), 1u) << at_the_end;
  std::string heard;
  for (const speech::Spoken& s : speech::read_recording_with_cuts(spoken.string()))
    if (!s.cut) heard += s.text + "\n";
  EXPECT_EQ(count(heard, std::string(session::kNotSentInFile) + "\n"), 1u) << heard;
  EXPECT_EQ(count(heard, "had not gone through when the program last ended"), 0u) << heard;

  EXPECT_EQ(session::recover_journals(data), session::recovered_words(texts.size()));
  EXPECT_EQ(read_bytes(data / session::kUnsentFile), at_the_end + session::unsent_entries(texts));
  EXPECT_EQ(journals_in(data), 0u);
}

// A move cut at `at` bytes of its own in this process, as a kill leaves it.
struct Cut {};
void cut_move_at(const fs::path& data, std::size_t at) {
  session::set_move_pause_for_tests(session::MoveStep::bytes, at, [] { throw Cut{}; });
  EXPECT_THROW(session::recover_journals(data), Cut);
  session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
}

// Two starts released together on one data folder, each with its own
// runtime folder (two desktop sessions of one user), right after a move
// into unsent.txt was cut: the cut move is completed once, by the start
// that holds its journal, and the other neither ends it nor writes after
// it; every text is in unsent.txt once and whole, no part of one left,
// and one of the two says so. With journals of other runs left beside the
// cut one, and without; 20 trials each, each cut elsewhere.
TEST_F(UnsentMove, TwoStartsAtOnceAfterACutMoveWriteEachTextOnce) {
  const std::vector<journal::Text> texts = texts_of(200, 0);
  const std::string entries = session::unsent_entries(texts);
  const std::vector<journal::Text> first = held_in("0000aaaa", {{"carol", "A run before, its first text", 1690000000},
                                                               {"bob", "A run before, its second text", 1690000060}});
  const std::vector<journal::Text> last = held_in("0000cccc", {{"alice", "A run after, its text", 1710000000}});
  constexpr int kTrials = 20;
  for (bool beside : {false, true}) {
    for (int trial = 1; trial <= kTrials; ++trial) {
      SCOPED_TRACE(std::string(beside ? "other journals beside" : "the cut one alone") + ", trial " +
                   std::to_string(trial));
      const fs::path folder = new_folder(std::string(beside ? "beside-" : "alone-") + std::to_string(trial));
      const fs::path data = folder / "data";
      std::ofstream(data / session::kUnsentFile, std::ios::binary) << older_;
      fs::permissions(data / session::kUnsentFile, fs::perms::owner_read | fs::perms::owner_write);
      leave_journal(data, texts);
      // Cut in a heading, in a text, on an entry's edge: somewhere new each
      // time. Never in a heading's first five bytes, whose dashes stay as a
      // line of their own (UnsentTxtSavedAnewOrCutBack... shows that).
      std::size_t at = (entries.size() * (trial - 1)) / kTrials + (trial % 4) * 11;
      for (std::size_t start = 0; const journal::Text& t : texts) {
        if (at > start && at - start < 6) at = start + 6;
        start += session::unsent_entries({t}).size();
      }
      cut_move_at(data, at);
      ASSERT_EQ(read_bytes(data / session::kUnsentFile), older_ + entries.substr(0, at));
      std::vector<journal::Text> all = texts;
      if (beside) {
        leave_journal(data, first);
        leave_journal(data, last);
        all.insert(all.end(), first.begin(), first.end());
        all.insert(all.end(), last.begin(), last.end());
      }
      const fs::path release = folder / "release";
      auto start = [&](const std::string& number) {
        return start_child("StartsWhenReleased", folder,
                           {{"QUORVA_TEST_MOVE_DATA", data.string()},
                            {"QUORVA_TEST_MOVE_READY", (folder / ("ready-" + number)).string()},
                            {"QUORVA_TEST_MOVE_RELEASE", release.string()},
                            {"QUORVA_TEST_MOVE_SAID", (folder / ("said-" + number)).string()}},
                           "run-" + number);
      };
      const std::vector<std::string> said = test_children::released_together(folder, start);
      EXPECT_EQ(said, (std::vector<std::string>{"", session::recovered_words(all.size())}));
      const std::string kept = read_bytes(data / session::kUnsentFile);
      expect_each_once(kept, older_, all);
      expect_headings_on_lines_of_their_own(kept);
      EXPECT_EQ(journals_in(data), 0u);
      EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
      if (HasFailure()) return;
    }
  }
}

// A start that completed a cut move beside another run's journal, whose
// texts come first, so that it wrote them in another order than it read
// them: killed once its bytes were synced, before its journals went. The
// next start finds every entry there, entry by entry, and writes nothing
// twice.
TEST_F(UnsentMove, ACutMoveCompletedThenKilledAfterItsSyncIsNotWrittenAgain) {
  const fs::path folder = new_folder("completed-killed");
  const fs::path data = folder / "data";
  const fs::path unsent = data / session::kUnsentFile;
  const std::vector<journal::Text> texts = texts_of(300, 0);
  const std::string entries = session::unsent_entries(texts);
  std::ofstream(unsent, std::ios::binary) << older_;
  fs::permissions(unsent, fs::perms::owner_read | fs::perms::owner_write);
  leave_journal(data, texts);
  const std::size_t at = entries.size() / 3;
  ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, {"a third of the way", session::MoveStep::bytes, at}, 1));
  ASSERT_EQ(read_bytes(unsent), older_ + entries.substr(0, at));
  const std::vector<journal::Text> other = held_in("0000aaaa", {{"carol", "A run before, its first text", 1690000000},
                                                               {"bob", "A run before, its second text", 1690000060}});
  leave_journal(data, other);
  ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, {"the completion synced", session::MoveStep::synced, 0}, 2));
  std::vector<journal::Text> all = texts;
  all.insert(all.end(), other.begin(), other.end());
  const std::string done = read_bytes(unsent);
  ASSERT_NO_FATAL_FAILURE(expect_each_once(done, older_, all));
  EXPECT_NE(done, older_ + session::unsent_entries(all)) << "written in the order read: nothing to show";
  EXPECT_EQ(journals_in(data), 2u);
  EXPECT_EQ(session::recover_journals(data), session::recovered_words(all.size()));
  EXPECT_EQ(read_bytes(unsent), done) << "written twice";
  EXPECT_EQ(journals_in(data), 0u);
  EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
  EXPECT_EQ(session::recover_journals(data), "");
  EXPECT_EQ(read_bytes(unsent), done);
}

// unsent.txt opened and saved by an editor (the same bytes, a new file),
// or cut back by three bytes, after a move was killed: the next start
// finds the move's bytes by what they are and completes it, every text
// once and whole, every heading on a line of its own. Cut back into the
// bytes before the move (it was killed before its first byte), or ending
// in a heading's first dashes (fewer than its opening, as a line of the
// user's may), the texts go after what is left, on a line of their own.
TEST_F(UnsentMove, UnsentTxtSavedAnewOrCutBackBeforeTheNextStartChangesNothing) {
  const std::vector<journal::Text> texts = texts_of(300, 0);
  const std::string entries = session::unsent_entries(texts);
  std::vector<std::size_t> starts;
  for (std::size_t at = 0, i = 0; i < texts.size(); at += session::unsent_entries({texts[i++]}).size())
    starts.push_back(at);
  const std::size_t header = session::unsent_entries({texts[100]}).find('\n');
  const Point points[] = {
      {"no byte yet", session::MoveStep::bytes, 0},
      {"in a text, a third of the way", session::MoveStep::bytes, starts[100] + header + 5},
      {"on an entry's edge, halfway", session::MoveStep::bytes, starts[150]},
      {"in a header, near the end", session::MoveStep::bytes, starts[280] + 4},
      {"synced, the journal not removed", session::MoveStep::synced, 0},
  };
  int number = 0;
  for (bool cut_back : {false, true}) {
    for (const Point& p : points) {
      SCOPED_TRACE(std::string(cut_back ? "cut back three bytes" : "saved anew") + ", killed " + p.name);
      const fs::path folder = new_folder("edited-" + std::to_string(++number));
      const fs::path data = folder / "data";
      const fs::path unsent = data / session::kUnsentFile;
      std::ofstream(unsent, std::ios::binary) << older_;
      fs::permissions(unsent, fs::perms::owner_read | fs::perms::owner_write);
      leave_journal(data, texts);
      ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, p, number));
      std::string held = read_bytes(unsent);
      if (cut_back) {
        held.resize(held.size() - 3);
        fs::resize_file(unsent, held.size());
      } else {
        const fs::path saved = data / "unsent.txt~";
        std::ofstream(saved, std::ios::binary) << held;
        fs::permissions(saved, fs::perms::owner_read | fs::perms::owner_write);
        fs::rename(saved, unsent);
      }
      EXPECT_EQ(session::recover_journals(data), session::recovered_words(texts.size()));
      const std::string kept = read_bytes(unsent);
      EXPECT_TRUE(kept == after_next_start(older_, entries, starts, held)) << "not each text once and whole, in order";
      for (const journal::Text& t : texts) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << t.typed;
      expect_headings_on_lines_of_their_own(kept);
      EXPECT_EQ(journals_in(data), 0u);
      EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
      EXPECT_EQ(session::recover_journals(data), "");
      EXPECT_EQ(read_bytes(unsent).size(), kept.size()) << "written twice";
    }
  }
}

// Replaces the first `from` in `bytes` with `to`.
std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
  const std::size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
}

// The user's edits to unsent.txt between a move killed anywhere and the
// next start: the entry just before the move with three letters changed,
// or deleted; the move's first text already last in the file (kept by an
// earlier run) and an entry far above deleted; the file saved anew by an
// editor with a line changed far above; an entry the move wrote whole
// changed, or deleted. The next start leaves every byte the user left as
// it is, completes the entry the kill cut where it stopped, and writes each
// text that is not there whole once (the deleted one again; the changed
// one again too, beside the user's changed entry, which is said), reading
// unsent.txt once over (counted, not timed).
TEST_F(UnsentMove, EditsToUnsentTxtAfterAKilledMoveLeaveEveryTextOnce) {
  constexpr std::size_t npos = std::string::npos;
  const std::vector<journal::Text> texts = texts_of(300, 0);
  std::vector<std::string> entry;  // each text's
  std::vector<std::size_t> starts;
  std::string all;
  for (const journal::Text& t : texts) {
    starts.push_back(all.size());
    entry.push_back(session::unsent_entries({t}));
    all += entry.back();
  }
  starts.push_back(all.size());
  std::string filler;
  for (int i = 0; i < 40; ++i) filler += "----- carol, 2023-01-02 10:00 -----\nFiller " + std::to_string(i) + "\n\n";
  const std::string top = "----- carol, 2023-01-01 10:00 -----\nThe oldest text\n\n";
  const std::string just_before = "----- bob, 2023-06-01 09:30 -----\nThe text just before the move\n\n";
  journal::Text same = texts[0];
  same.from = {{journal_named("0000dddd"), 7}};
  const std::string same_before = session::unsent_entries({same});
  struct Row {
    const char* name;
    std::string before;  // unsent.txt before the move
    std::function<std::string(const std::string&)> edit;
    bool saved_anew = false;
    std::size_t again = npos;    // a text the move wrote whole, deleted or changed: written again
    bool changed = false;        // ... changed: the user's entry stays beside it, and that is said
  };
  const Row rows[] = {
      {"the entry just before the move, three letters changed", top + filler + just_before,
       [](const std::string& b) { return replaced(b, "The text just before", "The TEXt just before"); }},
      {"the entry just before the move deleted", top + filler + just_before,
       [&](const std::string& b) { return replaced(b, just_before, ""); }},
      {"the move's first text last in the file already, an entry far above deleted", top + filler + same_before,
       [&](const std::string& b) { return replaced(b, top, ""); }},
      {"saved anew by an editor, a line far above changed", top + filler + just_before,
       [](const std::string& b) { return replaced(b, "Filler 3\n", "Filler three\n"); }, true},
      {"an entry the move wrote whole, changed", top + just_before,
       [](const std::string& b) { return replaced(b, "\nReply 12, typed", "\nReply 12, TYPed"); }, false, 11, true},
      {"an entry the move wrote whole, deleted", top + just_before,
       [&](const std::string& b) { return replaced(b, entry[11], ""); }, false, 11},
  };
  const std::size_t header = entry[150].find('\n');
  const Point points[] = {
      {"in a heading", session::MoveStep::bytes, starts[150] + 9},
      {"in a text", session::MoveStep::bytes, starts[150] + header + 5},
      {"on an entry's edge", session::MoveStep::bytes, starts[150]},
      {"synced", session::MoveStep::synced, 0},
  };
  int number = 0;
  for (const Row& row : rows) {
    for (const Point& p : points) {
      SCOPED_TRACE(std::string(row.name) + ", killed " + p.name);
      const fs::path folder = new_folder("edits-" + std::to_string(++number));
      const fs::path data = folder / "data";
      const fs::path unsent = data / session::kUnsentFile;
      std::ofstream(unsent, std::ios::binary) << row.before;
      fs::permissions(unsent, fs::perms::owner_read | fs::perms::owner_write);
      leave_journal(data, texts);
      ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, p, number));
      const bool cut = p.step == session::MoveStep::bytes;
      const std::string held = read_bytes(unsent);
      ASSERT_TRUE(held == row.before + (cut ? all.substr(0, p.at) : all));
      const std::string edited = row.edit(held);
      const fs::path saved = data / "unsent.txt~";
      std::ofstream(row.saved_anew ? saved : unsent, std::ios::binary | std::ios::trunc) << edited;
      if (row.saved_anew) fs::rename(saved, unsent);
      // What goes after what the user left: the rest of the entry the kill
      // cut, then each text not there, in order.
      std::string after;
      std::size_t next = texts.size();
      if (cut) {
        const std::size_t k = std::upper_bound(starts.begin(), starts.end(), p.at) - starts.begin() - 1;
        next = starts[k] == p.at ? k : k + 1;
        after = all.substr(p.at, starts[next] - p.at);
      }
      if (row.again != npos) after += entry[row.again];
      after += all.substr(starts[next]);
      const std::uint64_t read_before = session::unsent_bytes_read_for_tests();
      EXPECT_EQ(session::recover_journals(data),
                session::recovered_words(texts.size()) +
                    (row.changed ? " " + session::again_words(1, texts.size()) : std::string()));
      const std::uint64_t read = session::unsent_bytes_read_for_tests() - read_before;
      const std::string kept = read_bytes(unsent);
      EXPECT_TRUE(kept == edited + after) << "not what the user left, then each text not there once";
      if (row.changed) {
        EXPECT_EQ(count(kept, "\nReply 12, TYPed and left\n\n"), 1u) << "the user's entry is gone";
      }
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const bool twice = row.changed && i == row.again;
        EXPECT_EQ(count(kept, entry[i]), 1u) << i;
        EXPECT_EQ(count(kept, ", id 0000beef-" + std::to_string(i + 1) + " -----\n"), twice ? 2u : 1u) << i;
      }
      EXPECT_EQ(count(kept, same_before), row.before.find(same_before) != npos ? 1u : 0u);
      expect_headings_on_lines_of_their_own(kept);
      EXPECT_LE(read, 2 * edited.size() + (1u << 20)) << "unsent.txt read more than once over";
      EXPECT_EQ(journals_in(data), 0u);
      EXPECT_EQ(session::recover_journals(data), "");
      EXPECT_EQ(read_bytes(unsent).size(), kept.size()) << "written twice";
      if (HasFailure()) return;
    }
  }
}

// An end killed once its own append was synced, before its journal went,
// beside the journal of another process that died: a start's move of that
// one killed in its bytes first (the end writes after the cut bytes, on a
// line of its own), or not begun. The next start writes the other's texts
// once (the one the kill cut again, whole, which it says) and none of the
// end's again.
TEST_F(UnsentMove, AnEndKilledAfterItsAppendBesideADeadJournalIsNotWrittenAgain) {
  const std::vector<journal::Text> texts = texts_of(300, 0);
  std::vector<std::size_t> starts;
  std::string all;
  for (const journal::Text& t : texts) {
    starts.push_back(all.size());
    all += session::unsent_entries({t});
  }
  for (bool cut_before : {true, false}) {
    SCOPED_TRACE(cut_before ? "a move of the other killed before" : "no move of the other begun");
    const fs::path folder = new_folder(cut_before ? "end-killed-after-a-cut" : "end-killed");
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    std::ofstream(unsent, std::ios::binary) << older_;
    fs::permissions(unsent, fs::perms::owner_read | fs::perms::owner_write);
    leave_journal(data, texts);
    const std::size_t k = 100;  // the text the kill cuts
    const std::size_t at = starts[k] + session::unsent_entries({texts[k]}).find('\n') + 6;
    if (cut_before) {
      ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, {"in a text", session::MoveStep::bytes, at}, 1));
    }
    const fs::path ended = folder / "ended";
    ChildGuard child{start_child("EndKilledAfterItsAppend", folder,
                                 {{"QUORVA_TEST_MOVE_DATA", data.string()},
                                  {"QUORVA_TEST_MOVE_READY", ended.string()}})};
    ASSERT_GT(child.p.pid, 0);
    ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(ended) || !child.p.running(); }) && child.p.running())
        << "the end never synced its append:\n"
        << child.p.err();
    ::kill(child.p.pid, SIGKILL);
    EXPECT_EQ(child.p.wait(), std::optional<int>(128 + SIGKILL)) << child.p.err();
    const std::string letters = child_journal_letters(data);
    const std::string after_end = read_bytes(unsent);
    const std::string own = heading_of_text(after_end, "Typed before the end", letters) + "\nTyped before the end\n\n";
    ASSERT_EQ(after_end, older_ + (cut_before ? all.substr(0, at) + "\n\n" : "") + own);
    EXPECT_EQ(journals_in(data), 2u);

    EXPECT_EQ(session::recover_journals(data),
              session::recovered_words(texts.size() + 1) +
                  (cut_before ? " " + session::again_words(1, texts.size() + 1) : std::string()));
    const std::string kept = read_bytes(unsent);
    EXPECT_TRUE(kept == after_end + all.substr(cut_before ? starts[k] : 0)) << "not each text once, in order";
    EXPECT_EQ(count(kept, "\nTyped before the end\n\n"), 1u);
    for (const journal::Text& t : texts) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << t.typed;
    expect_headings_on_lines_of_their_own(kept);
    EXPECT_EQ(journals_in(data), 0u);
    EXPECT_EQ(session::recover_journals(data), "");
    EXPECT_EQ(read_bytes(unsent).size(), kept.size()) << "written twice";
  }
}

// A record beside unsent.txt that no version wrote, of 27,000 moves that
// match nothing (1 MiB at most, as much as a record may be), beside a move
// a kill cut: a start, a process of its own, ends; it writes every text
// once, reads unsent.txt a bounded number of times over (counted, not
// timed), names the record in its log, and the record goes.
TEST_F(UnsentMove, AStartBesideAHostileRecordEndsAndWritesEveryTextOnce) {
  const fs::path folder = plant("hostile");
  const fs::path data = folder / "data";
  const fs::path unsent = data / session::kUnsentFile;
  ASSERT_NO_FATAL_FAILURE(
      move_and_kill(folder, {"in a text, halfway", session::MoveStep::bytes, entry_at(0.5) + header_at(0.5) + 5}, 1));
  std::string record = "quorva unsent move 2\n";
  for (int i = 0; i < 27000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "region %d 9 1024 %016llx\n", 10000 + i % 90000,
                  0x9e3779b97f4a7c15ull * static_cast<unsigned long long>(i + 1));
    record += line;
  }
  std::uint32_t h = 2166136261u;
  for (unsigned char c : record) h = (h ^ c) * 16777619u;
  char check[32];
  std::snprintf(check, sizeof check, "check %08x\n", h);
  record += check;
  ASSERT_LE(record.size(), 1u << 20);
  std::ofstream(data / session::kMoveRecord, std::ios::binary) << record;
  const std::uint64_t size = fs::file_size(unsent);
  std::ofstream(folder / "release").close();
  ChildGuard start{start_child("StartsWhenReleased", folder,
                               {{"QUORVA_TEST_MOVE_DATA", data.string()},
                                {"QUORVA_TEST_MOVE_READY", (folder / "ready-2").string()},
                                {"QUORVA_TEST_MOVE_RELEASE", (folder / "release").string()},
                                {"QUORVA_TEST_MOVE_SAID", (folder / "said").string()},
                                {"QUORVA_TEST_MOVE_READ", (folder / "read").string()}})};
  ASSERT_GT(start.p.pid, 0);
  ASSERT_TRUE(gui_test::pump_until([&] { return !start.p.running(); })) << "the start did not end";
  EXPECT_EQ(start.p.wait(), std::optional<int>(0)) << start.p.err();
  EXPECT_EQ(read_bytes(folder / "said"), session::recovered_words(texts_.size()));
  EXPECT_TRUE(read_bytes(unsent) == older_ + entries_) << "not each text once and whole, in order";
  const std::uint64_t read = std::stoull("0" + read_bytes(folder / "read"));
  EXPECT_GT(read, 0u);
  // Its scan and the record's windows over what it found; its read back
  // and the look after the journals went aside over what it left.
  const std::uint64_t now = fs::file_size(unsent);
  EXPECT_LE(read, 2 * size + 2 * now + (1u << 20))
      << "unsent.txt of " << size << " bytes, then " << now << ", read " << read << " bytes";
  EXPECT_EQ(count(start.p.err(), ".unsent.txt.move, the record of a move"), 1u) << start.p.err();
  EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
  EXPECT_EQ(journals_in(data), 0u);
}

// A cut entry the user touched before the next start (a word changed, two
// letters swapped, a note line added under it, the file saved with CR LF
// line ends) is not taken for its text: the next start, a process of its
// own, leaves every byte the user left as it is and writes the text again
// whole after it (with every text CR LF made other than it was), says so,
// and removes the journal only once all that is in unsent.txt. Untouched,
// the entry is completed in place and nothing more is said.
TEST_F(UnsentMove, ACutEntryTheUserTouchedGetsItsTextWrittenAgainWhole) {
  const std::vector<journal::Text> texts = texts_of(30, 0);
  const std::string entries = session::unsent_entries(texts);
  const std::vector<std::size_t> starts = starts_of(texts);
  // Cut in the second paragraph of a text of two.
  const std::size_t k = 19;
  const std::string& typed = texts[k].typed;
  ASSERT_EQ(typed.rfind("Reply 20, typed and left\n\nand a second", 0), 0u);
  const std::size_t body = starts[k] + session::unsent_entries({texts[k]}).find('\n') + 1;
  const std::size_t at = body + typed.find("and a second") + 9;
  auto crlf = [](const std::string& b) {
    std::string out;
    for (char c : b) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  struct Row {
    const char* name;
    std::function<std::string(const std::string&)> touch;
    std::string after;  // what comes after what the user left
    std::size_t again;
  };
  const Row rows[] = {
      {"nothing touched", [](const std::string& b) { return b; }, entries.substr(at), 0},
      {"a word changed",
       [](const std::string& b) { return replaced(b, "Reply 20, typed and left", "Reply 20, typed and kept"); },
       "\n\n" + entries.substr(starts[k]), 1},
      {"two letters swapped", [](const std::string& b) { return replaced(b, "Reply 20, typed", "Reply 20, tpyed"); },
       "\n\n" + entries.substr(starts[k]), 1},
      {"a note line added under it", [](const std::string& b) { return b + "\nMy note: finish this\n"; },
       "\n" + entries.substr(starts[k]), 1},
      {"saved with CR LF line ends", crlf, "\n\n" + entries, k + 1},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = new_folder("touched-" + std::to_string(++number));
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    std::ofstream(unsent, std::ios::binary) << older_;
    leave_journal(data, texts);
    ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, {"in a text's second paragraph", session::MoveStep::bytes, at}, 1));
    const std::string held = read_bytes(unsent);
    ASSERT_EQ(held, older_ + entries.substr(0, at));
    const std::string touched = row.touch(held);
    std::ofstream(unsent, std::ios::binary | std::ios::trunc) << touched;
    const Started start = start_alone(folder, "start");
    const std::string kept = read_bytes(unsent);
    EXPECT_TRUE(kept == touched + row.after) << "not what the user left, then each text not there whole";
    std::string said = session::recovered_words(texts.size());
    if (row.again > 0) said += " " + session::again_words(row.again, texts.size());
    EXPECT_EQ(start.said, said);
    expect_each_whole(kept, texts);
    EXPECT_TRUE(start.at_journals_gone == kept) << "the journal went before its texts were in unsent.txt";
    EXPECT_EQ(count(kept, ", id 0000beef-20 -----"), row.again > 0 ? 2u : 1u);
    EXPECT_EQ(journals_in(data), 0u);
  }
}

// Headings no version wrote under the ids of a journal's texts (as a
// program that knows its letters may write them): other words under each,
// a NUL inside one's account, the text with more words on its line. The
// start, a process of its own, keeps them as they are, writes each text
// they do not hold whole after them, says so, and removes the journal only
// then. The text whole under such a heading is there, and is not written
// again.
TEST_F(UnsentMove, HeadingsNoVersionWroteUnderAJournalsIdsCostNoText) {
  const std::vector<journal::Text> texts =
      held_in("0000f00d", {{"alice", "First of three", 1700000000},
                           {"bob", "Second of three,\nover two lines", 1700000060},
                           {"alice", "Third of three", 1700000120}});
  const std::string entries = session::unsent_entries(texts);
  auto under = [](const std::string& account, int n, const std::string& words) {
    return "----- " + account + ", 2024-05-01 10:22, id 0000f00d-" + std::to_string(n) + " -----\n" + words +
           "\n\n";
  };
  const std::string nul = std::string("b") + '\0' + "b";
  struct Row {
    const char* name;
    std::string before;  // unsent.txt before the start
    std::string after;   // what the start writes after it
    std::size_t again;
  };
  const Row rows[] = {
      {"other words under each of its ids",
       older_ + under("alice", 1, "Other words") + under("bob", 2, "Other words,\nover two lines") +
           under("alice", 3, "Other words again"),
       entries, 3},
      {"a NUL inside a heading's account, other words under it", older_ + under(nul, 2, "Other words"), entries, 1},
      {"its text with more words on its line", older_ + under("alice", 1, "First of three, and more"), entries, 1},
      {"a NUL inside a heading's account, its text whole under it",
       older_ + under(nul, 2, "Second of three,\nover two lines"), session::unsent_entries({texts[0], texts[2]}), 0},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = new_folder("foreign-" + std::to_string(++number));
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    std::ofstream(unsent, std::ios::binary) << row.before;
    leave_journal(data, texts);
    const Started start = start_alone(folder, "start");
    const std::string kept = read_bytes(unsent);
    EXPECT_TRUE(kept == row.before + row.after) << "not what was there, then each text not there whole";
    std::string said = session::recovered_words(texts.size());
    if (row.again > 0) said += " " + session::again_words(row.again, texts.size());
    EXPECT_EQ(start.said, said);
    expect_each_whole(kept, texts);
    EXPECT_TRUE(start.at_journals_gone == kept) << "the journal went before its texts were in unsent.txt";
    EXPECT_EQ(journals_in(data), 0u);
  }
}

// A move killed in one time zone, its next start in another (summer time
// does the same): the entry it cut is found by its id, not by the minute
// its heading carries, and is completed in place, its id once.
TEST_F(UnsentMove, ACutEntryIsCompletedInPlaceInAnotherTimeZone) {
  const std::vector<journal::Text> texts = texts_of(30, 0);
  const std::string entries = session::unsent_entries(texts);
  const std::vector<std::size_t> starts = starts_of(texts);
  const std::size_t k = 12;
  const std::size_t body = starts[k] + session::unsent_entries({texts[k]}).find('\n') + 1;
  const std::size_t at = body + 5;
  const fs::path folder = new_folder("time-zone");
  const fs::path data = folder / "data";
  const fs::path unsent = data / session::kUnsentFile;
  std::ofstream(unsent, std::ios::binary) << older_;
  leave_journal(data, texts);
  // 22:13 UTC: 03:43 the next day at UTC+5:30, 19:13 at UTC-3.
  ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, {"in a text", session::MoveStep::bytes, at}, 1, {{"TZ", "QVA-5:30"}}));
  const std::string held = read_bytes(unsent);
  ASSERT_EQ(held.size(), older_.size() + at);
  const std::string written_there = "----- alice, 2023-11-15 03:43, id ";
  ASSERT_EQ(held.substr(held.rfind("\n-----") + 1, written_there.size()), written_there);
  const Started start = start_alone(folder, "start", {{"TZ", "QVB+3"}});
  const std::string kept = read_bytes(unsent);
  EXPECT_EQ(start.said, session::recovered_words(texts.size()));
  ASSERT_EQ(kept.rfind(held, 0), 0u);
  const std::string rest = kept.substr(held.size());
  EXPECT_EQ(rest.rfind(session::body_of(texts[k]).substr(5), 0), 0u) << "not completed where it stopped";
  EXPECT_EQ(count(rest, ", 2023-11-14 19:1"), texts.size() - k - 1) << "not written in the new zone";
  EXPECT_EQ(count(kept, ", id 0000beef-13 -----\n"), 1u);
  for (const journal::Text& t : texts) EXPECT_EQ(count(kept, "-----\n" + session::body_of(t)), 1u) << t.typed;
  EXPECT_TRUE(start.at_journals_gone == kept);
  EXPECT_EQ(journals_in(data), 0u);
}

// unsent.txt ending in a line of dashes with no line end, shorter than a
// heading's opening: after an entry of an earlier run, or after a whole
// entry of the journal the start moves. The line is the user's: it stays
// byte for byte, and the texts not there go after a line end and a blank
// line.
TEST_F(UnsentMove, ALastLineOfDashesStaysAsTheUserWroteIt) {
  const std::vector<journal::Text> texts = texts_of(30, 0);
  const std::string entries = session::unsent_entries(texts);
  const std::vector<std::size_t> starts = starts_of(texts);
  struct Row {
    const char* name;
    std::string before;
    std::string after;
  };
  const Row rows[] = {
      {"---", older_ + "---", entries},
      {"-", older_ + "-", entries},
      {"----- without its space", older_ + "-----", entries},
      {"--- after an entry of the journal's", older_ + entries.substr(0, starts[10]) + "---",
       entries.substr(starts[10])},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = new_folder("dashes-" + std::to_string(++number));
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    std::ofstream(unsent, std::ios::binary) << row.before;
    leave_journal(data, texts);
    const Started start = start_alone(folder, "start");
    const std::string kept = read_bytes(unsent);
    EXPECT_TRUE(kept == row.before + "\n\n" + row.after) << "the user's line changed, or no blank line after it";
    EXPECT_EQ(start.said, session::recovered_words(texts.size()));
    for (const journal::Text& t : texts) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << t.typed;
    EXPECT_TRUE(start.at_journals_gone == kept);
    EXPECT_EQ(journals_in(data), 0u);
  }
}

// A start that writes a touched text again (a word of its cut entry
// changed) and is cut in that new entry, by a real kill or left as a kill
// leaves it: the next start completes the new entry where it stopped, the
// text whole once after the touched part, and says that a second copy was
// written, as the start that wrote it would have. Cut once the new entry
// was whole, in the next one's heading: that text goes on with no other
// entry under its id, and only the touched one is told.
TEST_F(UnsentMove, ATextWrittenAgainAndCutInItsNewEntryIsToldWhenCompleted) {
  const std::vector<journal::Text> texts = texts_of(30, 0);
  const std::string entries = session::unsent_entries(texts);
  const std::vector<std::size_t> starts = starts_of(texts);
  const std::size_t k = 19;
  const std::string entry = session::unsent_entries({texts[k]});
  const std::size_t heading = entry.find('\n');
  // Its entry cut in its second paragraph, then a word of it changed.
  const std::size_t at = starts[k] + heading + 1 + texts[k].typed.find("and a second") + 9;
  const std::string touched =
      replaced(older_ + entries.substr(0, at), "Reply 20, typed and left", "Reply 20, typed and kept");
  // What a start writes after it: the text again, whole, and the rest.
  const std::string written = entries.substr(starts[k]);
  struct Row {
    const char* name;
    bool killed;      // by a child's kill, or the file left as one leaves it
    std::size_t cut;  // bytes of `written` there
  };
  const Row rows[] = {
      {"killed in the new entry's heading", true, 14},
      {"killed in the new entry's text", true, heading + 6},
      {"killed in the next entry's heading", true, entry.size() + 14},
      {"left as a kill in the new entry's heading leaves it", false, 14},
      {"left as a kill in the new entry's blank line leaves it", false, entry.size() - 1},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = new_folder("written-again-" + std::to_string(++number));
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    const std::string cut = touched + "\n\n" + written.substr(0, row.cut);
    leave_journal(data, texts);
    if (row.killed) {
      std::ofstream(unsent, std::ios::binary) << touched;
      ASSERT_NO_FATAL_FAILURE(move_and_kill(folder, {"in what it writes", session::MoveStep::bytes, row.cut}, number));
      ASSERT_TRUE(read_bytes(unsent) == cut) << "not cut where asked";
    } else {
      std::ofstream(unsent, std::ios::binary) << cut;
    }
    EXPECT_EQ(session::recover_journals(data),
              session::recovered_words(texts.size()) + " " + session::again_words(1, texts.size()));
    const std::string kept = read_bytes(unsent);
    EXPECT_TRUE(kept == touched + "\n\n" + written) << "not the touched part, then each text not there whole";
    EXPECT_EQ(count(kept, entry), 1u);
    EXPECT_GT(kept.find(entry), kept.find("Reply 20, typed and kept"));
    EXPECT_EQ(count(kept, ", id 0000beef-20 -----\n"), 2u);
    for (const journal::Text& t : texts) EXPECT_EQ(count(kept, "-----\n" + session::body_of(t)), 1u) << t.typed;
    EXPECT_EQ(journals_in(data), 0u);
    EXPECT_EQ(session::recover_journals(data), "");
    EXPECT_EQ(read_bytes(unsent).size(), kept.size()) << "written twice";
    if (HasFailure()) return;
  }
}

// An earlier version's move cut short, its record's hash of the bytes
// before it matching nothing now: the start cannot tell where that move
// began, and writes each text whole after what is there. Each text an
// entry of that move holds, whole or a part of it, gets a second copy,
// which is said; the text whose cut heading the start goes on from as
// its own has none.
TEST_F(UnsentMove, AnEarlierVersionsMoveItsRecordCannotPlaceHasEachSecondCopyTold) {
  const std::vector<journal::Text> texts = held_in("0000abcd", {{"alice", "First reply,\n\nwith a blank line", 1700000000},
                                                                {"bob", "Second", 1700000100},
                                                                {"alice", "Third", 1700000200}});
  std::vector<std::string> old(texts.size());  // each entry as that version wrote it
  for (std::size_t i = 0; i < texts.size(); ++i) session::append_old_entry(old[i], texts[i]);
  const std::string old_all = old[0] + old[1] + old[2];
  const std::string entries = session::unsent_entries(texts);
  const std::string second = session::unsent_entries({texts[1]});
  const std::string record = test_journals::earlier_record(
      test_journals::earlier_move(older_.size(), old_all.size(), 0x0123456789abcdefull) + "journal " +
      journal_named("0000abcd") + "\n");
  // The second's heading, without its line end; the old and this
  // version's begin alike up to the end of its minute.
  const std::size_t heading = old[1].find('\n');
  const std::size_t minute_end = heading - std::string(" -----").size();
  ASSERT_EQ(second.substr(0, minute_end), old[1].substr(0, minute_end));
  struct Row {
    const char* name;
    std::size_t at;  // bytes of the old move left
    std::string after;
    std::size_t again;
  };
  const Row rows[] = {
      {"in the second text", old[0].size() + heading + 4, "\n\n" + entries, 2},
      {"in the second heading's closing dashes", old[0].size() + heading - 3, "\n\n" + entries, 2},
      {"after the first entry", old[0].size(), entries, 1},
      {"in the second heading's minute", old[0].size() + minute_end - 2,
       second.substr(minute_end - 2) + session::unsent_entries({texts[0], texts[2]}), 1},
  };
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = new_folder("earlier-unplaced-" + std::to_string(++number));
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    const std::string held = older_ + old_all.substr(0, row.at);
    std::ofstream(unsent, std::ios::binary) << held;
    std::ofstream(data / session::kMoveRecord, std::ios::binary) << record;
    leave_journal(data, texts);
    EXPECT_EQ(session::recover_journals(data),
              session::recovered_words(texts.size()) + " " + session::again_words(row.again, texts.size()));
    const std::string kept = read_bytes(unsent);
    EXPECT_TRUE(kept == held + row.after) << kept;
    expect_each_whole(kept, texts);
    for (const journal::Text& t : texts) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << t.typed;
    EXPECT_EQ(journals_in(data), 0u);
    EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
    EXPECT_EQ(session::recover_journals(data), "");
    EXPECT_EQ(read_bytes(unsent), kept) << "written twice";
  }
}

// An earlier version's record of a move beside something at a journal's
// name that no start moves (a folder, a link to a journal elsewhere, a
// file with other names as well, another user's file, one others may
// write), whether it names that journal or none: the start, with nothing
// to move, removes the record and leaves the thing as it is. Beside a
// journal of this user's that another start holds, the record stays for
// that one, which moves the journal; then it goes.
TEST_F(UnsentMove, AnEarlierVersionsRecordGoesBesideWhatNoStartMovesAsAJournal) {
  const std::vector<journal::Text> texts = held_in("0000dead", {{"alice", "A text of its own", 1700000000}});
  const std::string name = journal_named("0000dead");
  struct Row {
    const char* name;
    std::function<void(const fs::path& data, const fs::path& elsewhere)> make;
    bool root_only = false;
  };
  const Row rows[] = {
      {"a folder", [&](const fs::path& data, const fs::path&) { fs::create_directory(data / name); }},
      {"a link to a journal elsewhere",
       [&](const fs::path& data, const fs::path& elsewhere) {
         leave_journal(elsewhere, texts);
         fs::create_symlink(elsewhere / name, data / name);
       }},
      {"a file with other names as well",
       [&](const fs::path& data, const fs::path& elsewhere) {
         leave_journal(elsewhere, texts);
         fs::create_hard_link(elsewhere / name, data / name);
       }},
      {"another user's file",
       [&](const fs::path& data, const fs::path&) {
         leave_journal(data, texts);
         ASSERT_EQ(::chown((data / name).c_str(), 65534, 65534), 0);
       },
       true},
      {"a file others may write",
       [&](const fs::path& data, const fs::path&) {
         leave_journal(data, texts);
         fs::permissions(data / name, fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
       }},
  };
  std::vector<std::string> skipped;
  int number = 0;
  for (const Row& row : rows) {
    if (row.root_only && ::geteuid() != 0) {
      skipped.push_back(row.name);
      continue;
    }
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (named ? ", named by the record" : ", the record naming none"));
      const fs::path folder = new_folder("record-beside-" + std::to_string(++number));
      const fs::path data = folder / "data";
      const fs::path unsent = data / session::kUnsentFile;
      fs::create_directories(folder / "elsewhere");
      std::ofstream(unsent, std::ios::binary) << older_;
      std::ofstream(data / session::kMoveRecord, std::ios::binary)
          << test_journals::earlier_record(test_journals::earlier_move(older_.size(), 80, 0xdeadbeef) +
                                           (named ? "journal " + name + "\n" : ""));
      ASSERT_NO_FATAL_FAILURE(row.make(data, folder / "elsewhere"));
      const fs::file_type type = fs::symlink_status(data / name).type();
      auto bytes_at = [&] { return fs::is_directory(data / name) ? std::string() : read_bytes(data / name); };
      const std::string bytes = bytes_at();  // through the link
      EXPECT_EQ(count(session::recover_journals(data), "unsent.txt"), 0u);
      EXPECT_FALSE(fs::exists(data / session::kMoveRecord)) << "the record stays for good";
      EXPECT_EQ(fs::symlink_status(data / name).type(), type);
      EXPECT_EQ(bytes_at(), bytes);
      EXPECT_EQ(read_bytes(unsent), older_);
    }
  }
  // A journal of this user's that another start holds.
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "a journal another start holds, named by the record"
                       : "a journal another start holds, the record naming none");
    const fs::path folder = new_folder(std::string("record-beside-held-") + (named ? "named" : "none"));
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    std::ofstream(unsent, std::ios::binary) << older_;
    const std::string record = test_journals::earlier_record(
        test_journals::earlier_move(older_.size(), 80, 0xdeadbeef) + (named ? "journal " + name + "\n" : ""));
    std::ofstream(data / session::kMoveRecord, std::ios::binary) << record;
    leave_journal(data, texts);
    const int other_start = ::open((data / name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other_start, 0);
    ASSERT_EQ(::flock(other_start, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(session::recover_journals(data), "");
    EXPECT_EQ(read_bytes(data / session::kMoveRecord), record) << "the record went while another start may read it";
    ::close(other_start);
    EXPECT_EQ(session::recover_journals(data), session::recovered_words(texts.size()));
    EXPECT_EQ(read_bytes(unsent), older_ + session::unsent_entries(texts));
    EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
    EXPECT_EQ(journals_in(data), 0u);
  }
  if (!skipped.empty()) GTEST_SKIP() << "not run without root (chown): " << skipped.front();
}

// ---- the children

class UnsentMoveChild : public testing::Test {
 protected:
  void SetUp() override {
    if (env_or("QUORVA_TEST_MOVE_DATA").empty()) GTEST_SKIP() << "the child of UnsentMove's tests";
  }
};

session::MoveStep step_of(const std::string& name) {
  if (name == "synced") return session::MoveStep::synced;
  if (name == "journals_gone") return session::MoveStep::journals_gone;
  if (name == "looking") return session::MoveStep::looking;
  if (name == "making") return session::MoveStep::making;
  if (name == "reading") return session::MoveStep::reading;
  if (name == "read_back") return session::MoveStep::read_back;
  if (name == "going") return session::MoveStep::going;
  if (name == "aside") return session::MoveStep::aside;
  return session::MoveStep::bytes;
}

// Says it stands at the point, and stands there until killed.
TEST_F(UnsentMoveChild, DISABLED_MovesUntilKilled) {
  session::set_move_pause_for_tests(step_of(env_or("QUORVA_TEST_MOVE_STEP")),
                                    std::stoul(env_or("QUORVA_TEST_MOVE_AT")), [] {
                                      std::ofstream(env_or("QUORVA_TEST_MOVE_READY")).close();
                                      for (;;) ::pause();
                                    });
  session::recover_journals(env_or("QUORVA_TEST_MOVE_DATA"));
  ADD_FAILURE() << "the move never reached the point";
}

// One of two starts on one data folder: ready, then released with the
// other, it moves the journals of ended processes, and keeps what it
// would say.
TEST_F(UnsentMoveChild, DISABLED_StartsWhenReleased) {
  std::ofstream(env_or("QUORVA_TEST_MOVE_READY")).close();
  const fs::path release = env_or("QUORVA_TEST_MOVE_RELEASE");
  for (auto until = std::chrono::steady_clock::now() + 2 * gui_test::kLimit;
       !fs::exists(release) && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(200us);
  ASSERT_TRUE(fs::exists(release));
  if (const std::string gone = env_or("QUORVA_TEST_MOVE_GONE"); !gone.empty())
    session::set_move_pause_for_tests(session::MoveStep::journals_gone, 0, [gone] {
      std::ofstream(gone, std::ios::binary)
          << read_bytes(fs::path(env_or("QUORVA_TEST_MOVE_DATA")) / session::kUnsentFile);
    });
  const std::string said = session::recover_journals(env_or("QUORVA_TEST_MOVE_DATA"));
  std::ofstream(env_or("QUORVA_TEST_MOVE_SAID"), std::ios::binary) << said;
  if (const std::string read = env_or("QUORVA_TEST_MOVE_READ"); !read.empty())
    std::ofstream(read, std::ios::binary) << session::unsent_bytes_read_for_tests();
}

// A process whose end appends the text it typed to unsent.txt, and stands
// once that is synced, before its journal goes, until killed.
TEST_F(UnsentMoveChild, DISABLED_EndKilledAfterItsAppend) {
  g.path.set(env_or("QUORVA_TEST_MOVE_DATA"));
  session::set_clipboard_outlives_program_for_tests(false);
  journal::set_account("alice");
  const journal::Id box = journal::open_box();
  journal::record(box, "Typed before the end");
  ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
  session::set_move_pause_for_tests(session::MoveStep::synced, 0, [] {
    std::ofstream(env_or("QUORVA_TEST_MOVE_READY")).close();
    for (;;) ::pause();
  });
  session::keep_at_end(EndBy::watcher);
  ADD_FAILURE() << "the end's append never reached its sync";
}

// The program as it starts: the exit-signal watch, a text typed in this
// process's own journal, then the account screen's recovery, held in its
// write until the parent lets it go.
TEST_F(UnsentMoveChild, DISABLED_EndsDuringTheMove) {
  window::Mywin& w = gui_test::main_window();
  g.path.set(env_or("QUORVA_TEST_MOVE_DATA"));
  speech::select("record:" + env_or("QUORVA_TEST_MOVE_SPOKEN"));
  session::set_clipboard_outlives_program_for_tests(false);
  watch_exit_signals(
      [] {
        if (AppWindow* win = app_window_ptr()) win->Close(true);
        end_process(1);
      },
      1s);
  journal::set_account("alice");
  const journal::Id box = journal::open_box();
  journal::record(box, "Typed before the end");
  ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
  if (!env_or("QUORVA_TEST_MOVE_AT").empty())
    session::set_move_pause_for_tests(session::MoveStep::bytes, std::stoul(env_or("QUORVA_TEST_MOVE_AT")), [] {
      std::ofstream(env_or("QUORVA_TEST_MOVE_READY")).close();
      const fs::path release = env_or("QUORVA_TEST_MOVE_RELEASE");
      for (auto until = std::chrono::steady_clock::now() + 2 * gui_test::kLimit;
           !fs::exists(release) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    });
  if (const std::string reading = env_or("QUORVA_TEST_MOVE_READING"); !reading.empty()) {
    // Held before it reads until the end has begun.
    session::set_recovery_gate_for_tests([reading] {
      std::ofstream(reading).close();
      for (auto until = std::chrono::steady_clock::now() + 2 * gui_test::kLimit;
           !end_started() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    });
  }
  w.session.setup_login();
  // The end comes from outside.
  gui_test::pump_until([] { return false; }, 1h);
  ADD_FAILURE() << "the child was not ended";
}

}  // namespace
