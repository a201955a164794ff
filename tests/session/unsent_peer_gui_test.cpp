// unsent.txt shared with other processes, in real processes. Another copy
// of the program (here this process) holds unsent.txt's lock while a
// child's end appends to it, or a child's start moves a left journal into
// it, and removes the file or puts another in its place meanwhile: the
// texts are in the file at that name afterwards, and told as there, or the
// journal is kept and "could not be saved" said; never told as written
// into a file that went. And two starts released together after a move an
// earlier version recorded and a kill cut, its record naming no journal:
// the start that holds the journal completes it, the other leaves the
// record alone, and every text is there once.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/speech/speech.h"
#include "program/keeping/journal.h"
#include "program/keeping/process.h"
#include "program/session/unsent.h"
#include "program/session/unsent_append.h"
#include "program/session/unsent_entries.h"
#include "tests/support/file_text.h"
#include "tests/support/child_runs.h"
#include "tests/support/gui/gui.h"
#include "tests/support/left_journals.h"
#include "tests/support/unsent_peer.h"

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

void plant(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// This executable again, running the child test `child` only.
gui_test::Process start_child(const std::string& child, const fs::path& folder,
                              std::map<std::string, std::string> env, const std::string& run_name = "run") {
  return test_children::start("UnsentPeerChild", child, folder, std::move(env), run_name);
}

// Waits for a child to stand ready (or end).
bool ready(const ChildGuard& child, const fs::path& mark) {
  return gui_test::pump_until([&] { return fs::exists(mark) || !child.p.running(); }) && child.p.running();
}

std::string heard(const fs::path& spoken) {
  std::string out;
  for (const speech::Spoken& s : speech::read_recording_with_cuts(spoken.string()))
    if (!s.cut) out += s.text + "\n";
  return out;
}

class UnsentPeer : public testing::Test {
 protected:
  void SetUp() override {
    if (!env_or("QUORVA_TEST_PEER_DATA").empty()) GTEST_SKIP() << "a child's run";
  }
  const std::string older_ = "----- carol, 2023-01-01 10:00 -----\nA text of an earlier run\n\n";
  const std::string theirs_ = "----- bob, 2023-02-02 10:00 -----\nPut there by another program\n\n";
};

// Why a writer refused after the peer's `rounds`: its last try, or, on a
// machine so busy that the tries outlast the wait, the wait over.
std::string refused_why(int rounds) {
  EXPECT_GE(rounds, 1);
  EXPECT_LE(rounds, session::kHoldTries);
  return rounds == session::kHoldTries ? "another program removed or replaced it again and again while it was waited for"
                                       : "another write to it did not end";
}

struct PeerRow {
  const char* name;
  test_peer::Does does;
  bool written;
};
const PeerRow kPeerRows[] = {
    {"removed", test_peer::Does::removes, true},
    {"replaced", test_peer::Does::replaces, true},
    {"replaced again and again", test_peer::Does::replaces_again, false},
};

// The end of a child that typed a text, against this process holding
// unsent.txt's lock and taking the file away while the end waits for it:
// the text is in the file at that name and the end says so, or the end
// says it could not be saved and its journal stays, which the next start
// moves, once.
TEST_F(UnsentPeer, AnEndWritesIntoTheFileAtItsNameOrSaysItCouldNotBeSaved) {
  int number = 0;
  for (const PeerRow& row : kPeerRows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = new_folder("end-" + std::to_string(++number));
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    plant(unsent, older_);
    const fs::path mark = folder / "ready", release = folder / "release", spoken = folder / "spoken";
    ChildGuard child{start_child("EndsWhenReleased", folder,
                                 {{"QUORVA_TEST_PEER_DATA", data.string()},
                                  {"QUORVA_TEST_PEER_READY", mark.string()},
                                  {"QUORVA_TEST_PEER_RELEASE", release.string()},
                                  {"QUORVA_TEST_PEER_SPOKEN", spoken.string()}})};
    ASSERT_GT(child.p.pid, 0);
    ASSERT_TRUE(ready(child, mark)) << "the child never typed its text:\n" << child.p.err();
    test_peer::Peer peer(unsent, row.does, theirs_, child.p.pid);
    ASSERT_TRUE(peer.held());
    std::ofstream(release).close();
    EXPECT_EQ(child.p.wait(), std::optional<int>(0)) << child.p.err();
    peer.stop();
    if (row.written) {
      EXPECT_EQ(peer.rounds(), 1);
    }
    const std::string kept = read_bytes(unsent);
    const std::string words = heard(spoken);
    const std::string own = "\nTyped before the end\n\n";
    if (row.written) {
      const std::string before = row.does == test_peer::Does::removes ? "" : theirs_;
      ASSERT_EQ(kept.rfind(before, 0), 0u) << kept;
      EXPECT_EQ(count(kept, own), 1u) << kept;
      EXPECT_EQ(count(kept, older_), 0u) << "written into the file that went";
      EXPECT_EQ(count(words, std::string(session::kNotSentInFile) + "\n"), 1u) << words;
      EXPECT_EQ(journals_in(data), 0u);
    } else {
      EXPECT_EQ(kept, theirs_);
      EXPECT_EQ(count(words, session::not_saved_words(false, refused_why(peer.rounds()), false, true, false) + "\n"), 1u) << words;
      EXPECT_EQ(count(words, session::kNotSentInFile), 0u) << words;
      EXPECT_EQ(journals_in(data), 1u) << "the journal was not kept";
      EXPECT_EQ(session::recover_journals(data), session::recovered_words(1));
      EXPECT_EQ(count(read_bytes(unsent), own), 1u);
      EXPECT_EQ(journals_in(data), 0u);
    }
  }
}

// A child's start moving a left journal, against the same: the texts are
// in the file at that name and said to be, or could not be saved and the
// journal stays.
TEST_F(UnsentPeer, AStartsMoveWritesIntoTheFileAtItsNameOrKeepsTheJournal) {
  const std::vector<journal::Text> texts =
      held_in("0000beef", {{"alice", "A reply left behind", 1700000000}, {"bob", "A message left behind", 1700000060}});
  const std::string entries = session::unsent_entries(texts);
  int number = 0;
  for (const PeerRow& row : kPeerRows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = new_folder("start-" + std::to_string(++number));
    const fs::path data = folder / "data";
    const fs::path unsent = data / session::kUnsentFile;
    plant(unsent, older_);
    leave_journal(data, texts);
    const fs::path mark = folder / "ready", release = folder / "release", said = folder / "said";
    ChildGuard child{start_child("StartsWhenReleased", folder,
                                 {{"QUORVA_TEST_PEER_DATA", data.string()},
                                  {"QUORVA_TEST_PEER_READY", mark.string()},
                                  {"QUORVA_TEST_PEER_RELEASE", release.string()},
                                  {"QUORVA_TEST_PEER_SAID", said.string()}})};
    ASSERT_GT(child.p.pid, 0);
    ASSERT_TRUE(ready(child, mark)) << child.p.err();
    test_peer::Peer peer(unsent, row.does, theirs_, child.p.pid);
    ASSERT_TRUE(peer.held());
    std::ofstream(release).close();
    EXPECT_EQ(child.p.wait(), std::optional<int>(0)) << child.p.err();
    peer.stop();
    if (row.written) {
      EXPECT_EQ(peer.rounds(), 1);
    }
    if (row.written) {
      EXPECT_EQ(read_bytes(said), session::recovered_words(texts.size()));
      EXPECT_EQ(read_bytes(unsent), (row.does == test_peer::Does::removes ? "" : theirs_) + entries);
      EXPECT_EQ(journals_in(data), 0u);
    } else {
      EXPECT_EQ(read_bytes(said), session::not_recovered_words(texts.size(), refused_why(peer.rounds())));
      EXPECT_EQ(read_bytes(unsent), theirs_);
      EXPECT_EQ(journals_in(data), 1u);
    }
  }
}

// What this process does to unsent.txt while a child's write stands
// paused inside its bytes, once they are synced, while it is read back,
// before the last look at its name or after it, before the journal goes:
// removes it, renames an older copy over it as an editor saves or a file
// of its own, or cuts it shorter and writes it in place as cp does, once
// or on every try.
enum class Does { removes, renames_over, renames_theirs_over, writes_in_place };
struct InsideRow {
  const char* name;
  Does does;
  bool every_try;
  // Where the child pauses: "7", a byte inside its bytes; "text+<n>", the
  // <n>th byte of the first text's text (0: its heading's line end);
  // "synced", once they are synced; or a step of the look (step_of).
  const char* pause_at = "7";
};
const InsideRow kInsideRows[] = {
    {"removed while they go in", Does::removes, false},
    {"an older copy renamed over it while they go in", Does::renames_over, false},
    {"an older copy renamed over it on every try", Does::renames_over, true},
    {"cut shorter and written in place while they go in", Does::writes_in_place, false},
    {"cut shorter and written in place at a heading's line end while they go in", Does::writes_in_place, false,
     "text+0"},
    {"cut shorter and written in place inside a text while they go in", Does::writes_in_place, false, "text+3"},
    {"cut shorter and written in place once synced", Does::writes_in_place, false, "synced"},
    {"cut shorter and written in place on every try, once synced", Does::writes_in_place, true, "synced"},
    {"removed while it is read back", Does::removes, false, "reading"},
    {"their file renamed over it while it is read back", Does::renames_theirs_over, false, "reading"},
    {"an older copy renamed over it before the last look", Does::renames_over, false, "read_back"},
    {"removed after the last look, before the journal goes", Does::removes, false, "going"},
    {"their file renamed over it after the last look", Does::renames_theirs_over, false, "going"},
    {"an older copy renamed over it after the last look on every try", Does::renames_over, true, "going"},
};
bool inside_the_bytes(const InsideRow& row) { return std::string(row.pause_at) == "7"; }
// Where in the first text's text a row pauses; npos for elsewhere.
std::size_t in_text(const InsideRow& row) {
  const std::string at = row.pause_at;
  return at.starts_with("text+") ? std::stoul(at.substr(5)) : std::string::npos;
}
// What a save in place leaves there.
const std::string kShorter = "----- carol, 2023-01-01 10:00 -----\nOld\n\n";

// Runs the child's pauses inside its write: at each (`folder`/paused-<n>)
// does what `row` says, then lets it go on (`folder`/go-<n>), until the
// child ends. How many pauses there were.
int take_away_while_written(const ChildGuard& child, const fs::path& folder, const fs::path& unsent,
                            const InsideRow& row, const std::string& older, const std::string& theirs) {
  int rounds = 0;
  for (;;) {
    const fs::path paused = folder / ("paused-" + std::to_string(rounds + 1));
    if (!gui_test::pump_until([&] { return fs::exists(paused) || !child.p.running(); }) || !fs::exists(paused))
      return rounds;
    if (++rounds == 1 || row.every_try) {
      if (row.does == Does::removes) {
        fs::remove(unsent);
      } else if (row.does == Does::renames_over || row.does == Does::renames_theirs_over) {
        const fs::path copy = unsent.parent_path() / "unsent.txt~";
        plant(copy, row.does == Does::renames_over ? older : theirs);
        fs::rename(copy, unsent);
      } else {
        std::ofstream(unsent, std::ios::binary | std::ios::trunc) << kShorter;
      }
    }
    std::ofstream(folder / ("go-" + std::to_string(rounds))).close();
  }
}

// The paused child's pause: its marks in `folder`.
std::map<std::string, std::string> paused_in(const fs::path& folder, const char* at) {
  return {{"QUORVA_TEST_PEER_PAUSE_AT", at}, {"QUORVA_TEST_PEER_MARKS", folder.string()}};
}

// A child's end, and a child's start moving a left journal, with unsent.txt
// taken away or written over in place by this process while their bytes
// go in, once they are synced, while it is read back, or before or after
// the last look at its name, before the journal goes: they write again
// into the file at the name (only what it does not hold whole) and say the
// texts are there, or, done on every try, say they could not be saved and
// why, and keep the journal. Never told as there while the texts are in no
// file.
TEST_F(UnsentPeer, TheTextsAreWrittenAgainIntoTheFileAtItsNameWhenItIsTakenAwayWhileTheyGoIn) {
  const std::vector<journal::Text> texts =
      held_in("0000beef", {{"alice", "A reply left behind", 1700000000}, {"bob", "A message left behind", 1700000060}});
  const std::string entries = session::unsent_entries(texts);
  const std::string own = "\nTyped before the end\n\n";
  int number = 0;
  for (bool by_the_start : {false, true}) {
    for (const InsideRow& row : kInsideRows) {
      SCOPED_TRACE(std::string(by_the_start ? "a start's move, " : "an end, ") + row.name);
      const fs::path folder = new_folder("inside-" + std::to_string(++number));
      const fs::path data = folder / "data";
      const fs::path unsent = data / session::kUnsentFile;
      plant(unsent, older_);
      if (by_the_start) leave_journal(data, texts);
      const fs::path mark = folder / "ready", said = folder / "said", spoken = folder / "spoken";
      // A start's bytes are known here; an end's heading is the child's.
      const std::size_t text_at = in_text(row);
      const std::string pause_at = by_the_start && text_at != std::string::npos
                                       ? std::to_string(entries.find('\n') + 1 + text_at)
                                       : row.pause_at;
      std::map<std::string, std::string> env = paused_in(folder, pause_at.c_str());
      env["QUORVA_TEST_PEER_DATA"] = data.string();
      env["QUORVA_TEST_PEER_READY"] = mark.string();
      env["QUORVA_TEST_PEER_RELEASE"] = (folder / "release").string();
      env["QUORVA_TEST_PEER_SAID"] = said.string();
      env["QUORVA_TEST_PEER_SPOKEN"] = spoken.string();
      ChildGuard child{start_child(by_the_start ? "StartsWhenReleased" : "EndsWhenReleased", folder, env)};
      ASSERT_GT(child.p.pid, 0);
      ASSERT_TRUE(ready(child, mark)) << child.p.err();
      std::ofstream(folder / "release").close();
      const int rounds = take_away_while_written(child, folder, unsent, row, older_, theirs_);
      EXPECT_EQ(child.p.wait(), std::optional<int>(0)) << child.p.err();
      EXPECT_EQ(rounds, row.every_try ? session::kHoldTries : 2) << "not looked at again";
      const std::string kept = read_bytes(unsent);
      const bool in_place = row.does == Does::writes_in_place;
      const std::string before = row.does == Does::removes               ? ""
                                 : in_place                              ? kShorter
                                 : row.does == Does::renames_theirs_over ? theirs_
                                                                         : older_;
      if (!row.every_try) {
        // Written over inside its bytes, the rest of them went after what
        // was written there: the first text under its heading cut at its
        // start, no entry of it; or its last words with nothing of its
        // heading before them, which the write knows for its own. Written
        // again whole, a second copy, told.
        const bool torn = in_place && inside_the_bytes(row);
        const bool words_left = text_at != std::string::npos;
        if (by_the_start) {
          const std::string first = session::unsent_entries({texts[0]});
          const std::size_t cut = words_left ? std::stoul(pause_at) : 7;
          EXPECT_EQ(kept, torn || words_left ? before + entries.substr(cut) + first : before + entries);
          EXPECT_EQ(read_bytes(said), session::recovered_words(texts.size()) +
                                          (torn || words_left ? " " + session::again_words(1, texts.size()) : ""));
        } else if (words_left) {
          const std::size_t whole = kept.find("----- alice, ");
          ASSERT_NE(whole, std::string::npos) << kept;
          EXPECT_EQ(kept, before + own.substr(1 + text_at) + kept.substr(whole)) << kept;
          EXPECT_TRUE(kept.ends_with(own)) << kept;
          EXPECT_EQ(count(heard(spoken), session::kNotSentInFile + (" " + session::kept_again_words(1, 1)) + "\n"), 1u)
              << heard(spoken);
        } else {
          ASSERT_EQ(kept.rfind(before, 0), 0u) << kept;
          EXPECT_EQ(count(kept, "----- alice, "), 1u) << kept;
          EXPECT_TRUE(kept.ends_with(own)) << kept;
          EXPECT_EQ(count(kept, own), torn ? 2u : 1u) << kept;
          const std::string again = torn ? " " + session::kept_again_words(1, 1) : "";
          EXPECT_EQ(count(heard(spoken), session::kNotSentInFile + again + "\n"), 1u) << heard(spoken);
        }
        EXPECT_EQ(journals_in(data), 0u);
        continue;
      }
      EXPECT_EQ(kept, before);
      EXPECT_EQ(journals_in(data), 1u) << "the journal was not kept";
      const char* why = in_place ? session::kWrittenOverMeanwhile : session::kTakenMeanwhile;
      if (by_the_start) {
        EXPECT_EQ(read_bytes(said), session::not_recovered_words(texts.size(), why));
      } else {
        const std::string words = heard(spoken);
        EXPECT_EQ(count(words, session::not_saved_words(false, why, false, true, false) + "\n"), 1u) << words;
        EXPECT_EQ(count(words, session::kNotSentInFile), 0u) << words;
        // The next start moves what the end kept, once.
        EXPECT_EQ(session::recover_journals(data), session::recovered_words(1));
        EXPECT_EQ(count(read_bytes(unsent), own), 1u);
        EXPECT_EQ(journals_in(data), 0u);
      }
    }
  }
}

// The bytes of the record an earlier version kept of a move, as it wrote
// them: its second version's, checked.
std::string fnv(const std::string& bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", h);
  return hex;
}
// A move that begins after `before` (the bytes of the file before it) and
// writes `length`, the last kilobyte before it hashed; no journal named.
std::string old_record_naming_none(const std::string& before, std::size_t length) {
  const std::size_t window = std::min<std::size_t>(before.size(), 1024);
  std::uint64_t hash = 0;
  for (unsigned char c : before.substr(before.size() - window)) hash = hash * 1099511628211ull + c + 1;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  const std::string text = "quorva unsent move 2\nregion " + std::to_string(before.size()) + " " +
                           std::to_string(length) + " " + std::to_string(window) + " " + hex + "\n";
  return text + "check " + fnv(text) + "\n";
}

// Two starts released together on one data folder after a move an earlier
// version recorded (its record naming no journal) was cut: one holds the
// journal and completes the move (the entry it cut goes on where it
// stopped), the other has nothing of its own and leaves the record alone.
// Every text once, no part of one left, said once; the record goes. 50
// trials, each cut elsewhere.
TEST_F(UnsentPeer, TwoStartsAfterAnEarlierVersionsCutMoveWriteEachTextOnce) {
  // As many as a long session leaves: enough that the two starts' work
  // overlaps.
  std::vector<journal::Text> typed;
  for (int i = 1; i <= 5000; ++i)
    typed.push_back({i % 2 ? "alice" : "bob",
                     "Reply " + std::to_string(i) + (i % 10 ? "" : ",\n\nand a second paragraph"), 1700000000 + i});
  const std::vector<journal::Text> texts = held_in("0000beef", typed);
  std::string old_all;
  std::vector<std::size_t> ends;  // where each old entry ends
  for (const journal::Text& t : texts) {
    session::append_old_entry(old_all, t);
    ends.push_back(old_all.size());
  }
  constexpr int kTrials = 50;
  for (int trial = 1; trial <= kTrials; ++trial) {
    const std::size_t at = (old_all.size() * trial) / (kTrials + 1);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", cut at byte " + std::to_string(at));
    const fs::path folder = new_folder("old-record-" + std::to_string(trial));
    const fs::path data = folder / "data";
    plant(data / session::kUnsentFile, older_ + old_all.substr(0, at));
    plant(data / session::kMoveRecord, old_record_naming_none(older_, old_all.size()));
    leave_journal(data, texts);
    // The entry it stopped in goes on as it began (cut in the part of its
    // heading this version's begins with too, from its opening "----- " on,
    // as this version's: fewer dashes could be a line of the user's); the
    // ones it had not begun are this version's.
    std::size_t k = std::upper_bound(ends.begin(), ends.end(), at) - ends.begin();
    const std::size_t start_k = k == 0 ? 0 : ends[k - 1];
    std::string expected = older_ + old_all.substr(0, at);
    if (k < texts.size() && at > start_k) {
      const std::string part = old_all.substr(start_k, at - start_k);
      const std::string as_this_version = session::unsent_entries({texts[k]});
      expected += part.size() >= 6 && part.find('\n') == std::string::npos && as_this_version.starts_with(part)
                      ? as_this_version.substr(part.size())
                      : old_all.substr(at, ends[k] - at);
      ++k;
    }
    expected += session::unsent_entries(std::vector<journal::Text>(texts.begin() + k, texts.end()));
    const fs::path release = folder / "release";
    auto start = [&](const std::string& n) {
      return start_child("StartsWhenReleased", folder,
                         {{"QUORVA_TEST_PEER_DATA", data.string()},
                          {"QUORVA_TEST_PEER_READY", (folder / ("ready-" + n)).string()},
                          {"QUORVA_TEST_PEER_RELEASE", release.string()},
                          {"QUORVA_TEST_PEER_SAID", (folder / ("said-" + n)).string()}},
                         "run-" + n);
    };
    const std::vector<std::string> said = test_children::released_together(folder, start);
    EXPECT_EQ(said, (std::vector<std::string>{"", session::recovered_words(texts.size())}));
    const std::string kept = read_bytes(data / session::kUnsentFile);
    // Each text once, the cut one completed where it stopped; where not,
    // which texts are not there once.
    if (kept != expected) {
      std::size_t not_once = 0;
      std::string first;
      for (const journal::Text& t : texts)
        if (count(kept, "\n" + t.typed + "\n\n") != 1 && not_once++ == 0) first = t.typed;
      ADD_FAILURE() << "not as expected; " << not_once << " texts not there once, the first: " << first;
    }
    EXPECT_EQ(journals_in(data), 0u);
    EXPECT_FALSE(fs::exists(data / session::kMoveRecord));
    if (HasFailure()) return;
  }
}

// ---- the children

class UnsentPeerChild : public testing::Test {
 protected:
  void SetUp() override {
    if (env_or("QUORVA_TEST_PEER_DATA").empty()) GTEST_SKIP() << "the child of UnsentPeer's tests";
  }
  // Where the peer asks for it, each write pauses inside its bytes (or
  // once they are synced) until the peer lets it go on.
  static void paused_inside_the_write() {
    const std::string at = env_or("QUORVA_TEST_PEER_PAUSE_AT");
    if (at.empty()) return;
    const fs::path marks = env_or("QUORVA_TEST_PEER_MARKS");
    // "synced": once its bytes are synced, before it looks at the file;
    // or a step of the look after. "text+<n>": after the first text's
    // heading, as its end writes it.
    const bool digits = at.find_first_not_of("0123456789") == std::string::npos;
    const bool in_text = at.starts_with("text+");
    const session::MoveStep step = digits || in_text   ? session::MoveStep::bytes
                                   : at == "synced"    ? session::MoveStep::looking
                                   : at == "reading"   ? session::MoveStep::reading
                                   : at == "read_back" ? session::MoveStep::read_back
                                                       : session::MoveStep::going;
    std::size_t byte = digits ? std::stoul(at) : 0;
    if (in_text) {
      std::vector<journal::Text> texts = journal::open_texts();
      ASSERT_FALSE(texts.empty());
      for (journal::Source& s : texts[0].from)
        if (s.journal.empty()) s.journal = journal::file_path().filename().string();
      byte = session::heading_of(texts[0]).size() + std::stoul(at.substr(5));
    }
    session::set_move_pause_for_tests(step, byte, [marks] {
      static int rounds = 0;
      const std::string n = std::to_string(++rounds);
      std::ofstream(marks / ("paused-" + n)).close();
      for (auto until = std::chrono::steady_clock::now() + 2 * gui_test::kLimit;
           !fs::exists(marks / ("go-" + n)) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(200us);
    });
  }
  // Says it is ready, then waits until released.
  static void ready_then_released() {
    paused_inside_the_write();
    std::ofstream(env_or("QUORVA_TEST_PEER_READY")).close();
    const fs::path release = env_or("QUORVA_TEST_PEER_RELEASE");
    for (auto until = std::chrono::steady_clock::now() + 2 * gui_test::kLimit;
         !fs::exists(release) && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(200us);
    ASSERT_TRUE(fs::exists(release));
  }
};

// A start on the data folder: moves the journals of ended processes once
// released, and keeps what it would say.
TEST_F(UnsentPeerChild, DISABLED_StartsWhenReleased) {
  ASSERT_NO_FATAL_FAILURE(ready_then_released());
  const std::string said = session::recover_journals(env_or("QUORVA_TEST_PEER_DATA"));
  std::ofstream(env_or("QUORVA_TEST_PEER_SAID"), std::ios::binary) << said;
}

// A process that typed a text: its end, once released, keeps it and says
// where.
TEST_F(UnsentPeerChild, DISABLED_EndsWhenReleased) {
  g.path.set(env_or("QUORVA_TEST_PEER_DATA"));
  speech::select("record:" + env_or("QUORVA_TEST_PEER_SPOKEN"));
  session::set_clipboard_outlives_program_for_tests(false);
  journal::set_account("alice");
  const journal::Id box = journal::open_box();
  journal::record(box, "Typed before the end");
  ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
  ASSERT_NO_FATAL_FAILURE(ready_then_released());
  session::keep_at_end(EndBy::watcher);
}

}  // namespace
