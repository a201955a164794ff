// unsent.txt: what it gets for each text, that an append is whole or not
// there at all (a full disk leaves the file byte for byte as it was, a
// folder that cannot be synced is told as such), and what the next start
// does with the journal of a run that ended without keeping its texts:
// moves them there once, says where and how many, never twice.

#include "program/session/unsent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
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
#include "program/keeping/journal.h"
#include "program/keeping/process.h"
#include "program/session/unsent_append.h"
#include "program/session/unsent_entries.h"
#include "platform/common/files.h"
#include "tests/support/log_lines.h"
#include "tests/support/paths.h"
#include "tests/support/wait_limit.h"
#include "tests/support/file_text.h"
#include "tests/support/left_journals.h"
#include "tests/support/unsent_peer.h"

namespace {

namespace fs = std::filesystem;
using appglobals::g;

using test_journals::held_in;
using test_journals::journal_named;
using test_journals::leave_journal;
using test_text::read_bytes;
using test_text::count;

std::string minute_of(std::int64_t when) {
  std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

// Replaces the first `from` in `bytes` with `to`.
std::string replaced(std::string bytes, const std::string& from, const std::string& to) {
  const std::size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
}

// The inode of the file at `path`.
ino_t read_inode(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// The names in `folder`, in order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Unsent, EachTextGoesUnderItsAccountAndWhenItWasTyped) {
  struct Case {
    const char* name;
    std::vector<journal::Text> texts;
    std::string expected;
  };
  const std::int64_t t1 = 1700000000, t2 = 1700003600;
  const Case cases[] = {
      {"none", {}, ""},
      {"one", {{"alice", "Thanks", t1}}, "----- alice, " + minute_of(t1) + " -----\nThanks\n\n"},
      {"no account logged in", {{"", "A line", t1}}, "----- " + minute_of(t1) + " -----\nA line\n\n"},
      {"two, each its own time, lines kept",
       {{"alice", "First\nsecond line", t1}, {"bob", "Other", t2}},
       "----- alice, " + minute_of(t1) + " -----\nFirst\nsecond line\n\n----- bob, " + minute_of(t2) +
           " -----\nOther\n\n"},
      {"named by its journal's letters and its entry",
       {held_in("1a2b3c4d", 17, {"alice", "Thanks", t1})},
       "----- alice, " + minute_of(t1) + ", id 1a2b3c4d-17 -----\nThanks\n\n"},
      {"no account, named", {held_in("1a2b3c4d", 3, {"", "A line", t1})},
       "----- " + minute_of(t1) + ", id 1a2b3c4d-3 -----\nA line\n\n"},
      {"one text of two entries, in two journals (the second's newer copy)",
       {{"bob", "Same", t2, false, {{journal_named("1a2b3c4d"), 5}, {journal_named("9f8e7d6c") + ".part", 12}}}},
       "----- bob, " + minute_of(t2) + ", id 1a2b3c4d-5 9f8e7d6c-12 -----\nSame\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session::unsent_entries(c.texts), c.expected);
  }
}

// A heading read back: this version's with its ids (also with the line
// end of another system), an earlier version's without, and lines that
// are no heading (a text's own, one too long) or name no id.
TEST(Unsent, AHeadingIsReadBackWithItsIds) {
  struct Case {
    std::string line;
    bool heading;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"----- alice, 2024-05-01 10:22, id 1a2b3c4d-17 -----", true, {"1a2b3c4d-17"}},
      {"----- 2024-05-01 10:22, id 1a2b3c4d-17 9f8e7d6c-2 -----", true, {"1a2b3c4d-17", "9f8e7d6c-2"}},
      {"----- alice, 2024-05-01 10:22 -----", true, {}},
      {"----- alice, 2024-05-01 10:22, id 1a2b-x -----", true, {}},
      {"----- alice, 2024-05-01 10:22, id ../../x-1 -----", true, {}},
      {"----- alice, 2024-05-01 10:22, id 1a2b3c4d-17 -----\r", true, {"1a2b3c4d-17"}},
      {"A reply ----- alice, 2024-05-01 10:22, id 1a2b3c4d-17 -----", false, {}},
      {"----- " + std::string(5000, 'a') + ", id 1a2b3c4d-17 -----", false, {}},
      {"-----", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    const session::Heading h = session::read_heading(c.line);
    EXPECT_EQ(h.is, c.heading);
    EXPECT_EQ(std::vector<std::string>(h.ids.begin(), h.ids.end()), c.ids);
  }
  // What unsent_entries writes reads back as what named it.
  const journal::Text t{"bob", "Same", 1700000000, false, {{journal_named("1a2b3c4d"), 5}, {"", 9}}};
  const std::string entry = session::unsent_entries({t});
  // The heading's ids are views into the line: it outlives them.
  const std::string line = entry.substr(0, entry.find('\n'));
  const session::Heading h = session::read_heading(line);
  EXPECT_TRUE(h.is);
  EXPECT_EQ(std::vector<std::string>(h.ids.begin(), h.ids.end()), session::ids_of(t));
  EXPECT_EQ(session::ids_of(t), std::vector<std::string>{"1a2b3c4d-5"}) << "an entry of no journal names nothing";
}

// A last line without a line end is a heading cut short only from a
// heading's opening on: a shorter line of dashes is the user's own.
TEST(Unsent, ALastLineIsAHeadingCutShortOnlyFromAHeadingsOpening) {
  struct Case {
    std::string line;
    bool cut_short;
  };
  const Case cases[] = {
      {"", false},
      {"-", false},
      {"---", false},
      {"-----", false},
      {"----- ", true},
      {"----- alice, 2024-05-01 10:22, id 1a2b", true},
      {"-----x", false},
      {"A line of the user's", false},
      {"----- " + std::string(5000, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    EXPECT_EQ(session::heading_cut_short(c.line), c.cut_short);
  }
}

// What is left of a heading that another program's write cut at its
// start, read back: it ends as a heading does (down to its closing's last
// dash), with the ids still whole on it, a part of one, or none; a whole
// heading, a user's line with an id-like word but no closing, six dashes
// or an empty line are not. It is a given text's heading only where it is
// that heading's end, never all of it nor another text's.
TEST(Unsent, WhatIsLeftOfAHeadingCutAtItsStartIsReadWithTheIdsOnIt) {
  struct Case {
    std::string line;
    bool may;
    std::vector<std::string> ids;  // from the closing back
  };
  const Case cases[] = {
      {"lice, 2024-05-01 10:22, id 1a2b3c4d-17 -----", true, {"1a2b3c4d-17"}},
      {"10:22, id 1a2b3c4d-17 9f8e7d6c-2 -----", true, {"9f8e7d6c-2", "1a2b3c4d-17"}},
      {"d 1a2b3c4d-17 -----", true, {"1a2b3c4d-17"}},
      {"3c4d-17 -----", true, {"3c4d-17"}},
      {"-17 -----", true, {}},
      {"7 -----", true, {}},
      {" -----", true, {}},
      {"--", true, {}},
      {"-", true, {}},
      {"", false, {}},
      {"------", false, {}},
      {"----- alice, 2024-05-01 10:22, id 1a2b3c4d-17 -----", false, {}},
      {"My reply, id 1a2b3c4d-17", false, {}},
      {std::string(5000, 'a') + ", id 1a2b3c4d-17 -----", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    const session::CutHeading h = session::read_cut_heading(c.line);
    EXPECT_EQ(h.may, c.may);
    EXPECT_EQ(std::vector<std::string>(h.ids.begin(), h.ids.end()), c.ids);
  }
  const journal::Text t = held_in("1a2b3c4d", 17, {"alice", "Thanks", 1700000000});
  const journal::Text other = held_in("1a2b3c4d", 18, {"alice", "Thanks", 1700000000});
  const std::string heading = session::unsent_entries({t}).substr(0, session::unsent_entries({t}).find('\n'));
  struct Of {
    std::string line;
    bool of_t;
  };
  const Of ofs[] = {
      {heading.substr(3), true},
      {heading.substr(heading.find("-17")), true},
      {"--", true},
      {heading, false},
      {"x" + heading.substr(3), false},
      {"Thanks, id 1a2b3c4d-17 -----", false},
      {session::unsent_entries({other}).substr(3, heading.size() - 3), false},
  };
  for (const Of& o : ofs) {
    SCOPED_TRACE(o.line);
    EXPECT_EQ(session::ends_heading_of(o.line, t), o.of_t);
  }
}

class UnsentFile : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::make_temp_dir("unsent");
    g.path.set(folder_.string());
    unsent_ = folder_ / session::kUnsentFile;
  }
  void TearDown() override {
    session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
    files::set_no_links_for_tests(false);
    g.path.set(std::nullopt);
    fs::remove_all(folder_);
  }
  // The folder holding nothing but unsent.txt, owner-only, with `bytes`.
  void only_unsent_holding(const std::string& bytes) const {
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    std::ofstream(unsent_, std::ios::binary) << bytes;
    fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
  }
  // While it lives, the ends of a test: then no pause, no speech, no journal.
  struct Ended {
    ~Ended() {
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
      speech::select("off");
      journal::reset_for_tests();
    }
  };
  // A process that typed `typed` (alice's), its end to come, its own
  // whatever ended before it in this process, its words recorded in
  // `spoken`: its journal's file.
  static fs::path typed_before_an_end(const std::vector<std::string>& typed, const fs::path& spoken) {
    speech::select("record:" + spoken.string());
    end_step_again_for_tests();
    journal::reset_for_tests();
    journal::set_account("alice");
    for (const std::string& t : typed) journal::record(journal::open_box(), t);
    EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
    return journal::file_path();
  }
  fs::path folder_, unsent_;
};

// A write that fails part of the way (the disk full: here the file size
// limit) leaves unsent.txt byte for byte as it was, and says why; a file
// that was not there before is not left behind either, nor a temporary
// file where the filesystem has no files of no name.
TEST_F(UnsentFile, AFailedAppendLeavesTheFileAsItWas) {
  refuse_writes_past_the_size_limit();
  const std::vector<journal::Text> text = {{"alice", std::string(300, 'w'), 1700000000}};
  const std::string entry = session::unsent_entries(text);
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    std::size_t room;                   // bytes the limit leaves past it
  };
  const Case cases[] = {
      {"no room at all", std::string("----- alice -----\nOld\n\n"), 0},
      {"room for a few bytes", std::string("----- alice -----\nOld\n\n"), 20},
      {"room for all but the last byte", std::string("----- alice -----\nOld\n\n"), entry.size() - 1},
      {"no file before", std::nullopt, 10},
  };
  struct Restore {
    ~Restore() { files::set_no_unnamed_files_for_tests(false); }
  } restore;
  for (bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", no files of no name"));
      files::set_no_unnamed_files_for_tests(!unnamed);
      fs::remove(unsent_);
      if (c.before) {
        std::ofstream(unsent_, std::ios::binary) << *c.before;
        fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
      }
      const std::size_t size = c.before ? c.before->size() : 0;
      rlimit saved{};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
      rlimit limited = saved;
      limited.rlim_cur = size + c.room;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
      const session::Appended appended = session::append_whole(unsent_, text);
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
      EXPECT_EQ(appended.result, session::Appended::Result::refused);
      EXPECT_EQ(appended.why, std::strerror(EFBIG));
      if (c.before) {
        EXPECT_EQ(read_bytes(unsent_), *c.before);
      } else {
        EXPECT_FALSE(fs::exists(unsent_)) << "an empty unsent.txt was left";
      }
      const std::vector<std::string> left =
          c.before ? std::vector<std::string>{session::kUnsentFile} : std::vector<std::string>{};
      EXPECT_EQ(names_in(folder_), left);
    }
  }
}

// The text is written and synced, but the folder that holds the new file
// could not be synced: that, not "could not be saved", is what is told,
// and the text is in the file.
TEST_F(UnsentFile, AFolderThatCouldNotBeSyncedIsToldAsSuch) {
  const std::vector<journal::Text> text = {{"alice", "Kept", 1700000000}};
  const std::string entry = session::unsent_entries(text);
  struct Case {
    const char* name;
    bool exists_before;
    session::Appended::Result result;
  };
  const Case cases[] = {
      {"a new file", false, session::Appended::Result::folder_unsynced},
      {"a file already there: its folder needs no sync", true, session::Appended::Result::written},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(unsent_);
    if (c.exists_before) std::ofstream(unsent_) << "old\n";
    const session::Appended appended =
        session::append_whole(unsent_, text, [](const fs::path&, std::string* why) {
          *why = std::strerror(EIO);
          return false;
        });
    EXPECT_EQ(appended.result, c.result);
    if (c.result == session::Appended::Result::folder_unsynced) {
      EXPECT_EQ(appended.why, std::strerror(EIO));
    }
    EXPECT_EQ(read_bytes(unsent_), (c.exists_before ? "old\n" : "") + entry);
  }
}

// Another copy of the program holds unsent.txt's lock while the end's
// append, or the start's move, waits for it, and removes the file
// meanwhile, or puts another in its place: the texts go into the file at
// that name afterwards (a new one where none is), never into the one that
// went, and only then are they told as there. One that does so again and
// again is refused after a few tries: nothing is told as written, and the
// journal stays for the next start.
TEST_F(UnsentFile, TheTextsGoIntoTheFileAtItsNameNeverIntoOneAnotherProgramTookAway) {
  const std::string older = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const std::string theirs = "----- bob, 2023-02-02 10:00 -----\nPut there by another program\n\n";
  const std::vector<journal::Text> texts =
      held_in("0000abcd", {{"alice", "First", 1700000000}, {"bob", "Second", 1700000100}});
  const std::string entries = session::unsent_entries(texts);
  const std::string again_and_again = "another program removed or replaced it again and again while it was waited for";
  struct Row {
    const char* name;
    test_peer::Does does;
    std::string after;  // unsent.txt afterwards
    bool written;
  };
  const Row rows[] = {
      {"removed", test_peer::Does::removes, entries, true},
      {"replaced", test_peer::Does::replaces, theirs + entries, true},
      {"replaced again and again", test_peer::Does::replaces_again, theirs, false},
  };
  for (bool by_the_start : {false, true}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(by_the_start ? "the start's move, " : "the end's append, ") + r.name);
      for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
      std::ofstream(unsent_, std::ios::binary) << older;
      fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
      if (by_the_start) leave_journal(folder_, texts);
      std::string said;
      std::string again = again_and_again;
      session::Appended appended;
      {
        test_peer::Peer peer(unsent_, r.does, theirs);
        ASSERT_TRUE(peer.held());
        if (by_the_start) {
          said = session::recover_journals(folder_);
        } else {
          appended = session::append_whole(unsent_, texts);
        }
        peer.stop();
        // Refused: after its last try, or, on a machine so busy that the
        // tries outlast the wait, once the wait is over.
        if (r.written) {
          EXPECT_EQ(peer.rounds(), 1);
        } else {
          EXPECT_GE(peer.rounds(), 1);
          EXPECT_LE(peer.rounds(), session::kHoldTries);
          if (peer.rounds() < session::kHoldTries) again = "another write to it did not end";
        }
      }
      EXPECT_EQ(read_bytes(unsent_), r.after);
      std::vector<std::string> left = {session::kUnsentFile};
      if (by_the_start && !r.written) left.push_back(journal_named("0000abcd"));
      std::sort(left.begin(), left.end());
      EXPECT_EQ(names_in(folder_), left);
      if (by_the_start) {
        EXPECT_EQ(said, r.written ? session::recovered_words(texts.size())
                                  : session::not_recovered_words(texts.size(), again));
      } else {
        EXPECT_EQ(appended.result, r.written ? session::Appended::Result::written : session::Appended::Result::refused);
        EXPECT_EQ(appended.why, r.written ? "" : again);
      }
    }
  }
}

// unsent.txt missing: the writer makes a new one that no other process can
// open before it holds the texts whole (also where the filesystem has no
// files of no name: through a temporary file beside it). Another copy of
// the program that makes one meanwhile keeps it, whole, and the texts go
// after what it holds, once.
TEST_F(UnsentFile, ANewUnsentTxtAppearsOnlyWholeAndNeverOverOneMadeMeanwhile) {
  const std::string theirs = "----- bob, 2023-02-02 10:00 -----\nMade by another copy meanwhile\n\n";
  const std::vector<journal::Text> texts =
      held_in("0000abcd", {{"alice", "First", 1700000000}, {"bob", "Second", 1700000100}});
  const std::string entries = session::unsent_entries(texts);
  struct Restore {
    ~Restore() {
      files::set_no_unnamed_files_for_tests(false);
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
    }
  } restore;
  for (bool unnamed : {true, false}) {
    for (bool by_the_start : {false, true}) {
      SCOPED_TRACE(std::string(by_the_start ? "the start's move" : "the end's append") +
                   (unnamed ? "" : ", no files of no name"));
      files::set_no_unnamed_files_for_tests(!unnamed);
      for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
      if (by_the_start) leave_journal(folder_, texts);
      // Part of the way through its bytes: nothing at the name yet. The
      // other copy makes it then, once.
      int made = 0;
      bool there_midway = true;
      session::set_move_pause_for_tests(session::MoveStep::bytes, 7, [&] {
        if (made++ > 0) return;
        there_midway = fs::exists(unsent_);
        std::ofstream(unsent_, std::ios::binary) << theirs;
      });
      std::string said;
      session::Appended appended;
      if (by_the_start) {
        said = session::recover_journals(folder_);
      } else {
        appended = session::append_whole(unsent_, texts);
      }
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
      EXPECT_FALSE(there_midway) << "a part of the texts was at the name";
      EXPECT_EQ(made, 2) << "not written again after what the other made";
      EXPECT_EQ(read_bytes(unsent_), theirs + entries);
      EXPECT_EQ(names_in(folder_), std::vector<std::string>{session::kUnsentFile});
      if (by_the_start) {
        EXPECT_EQ(said, session::recovered_words(texts.size()));
      } else {
        EXPECT_EQ(appended.result, session::Appended::Result::written);
      }
    }
  }
}

// Another program removes unsent.txt, renames an older copy over it as an
// editor saves, renames a file of its own over it, or writes over it in
// place (cut shorter and written, cut to nothing, or the same length of
// other bytes: what cp, a save in place or a shell's > do) while the texts
// go in (the end's append and the start's move), or, where the start
// finds every text there already, before its journals go: once synced,
// while it is read back, between its folder's sync and the last look at
// its name, or between that look and the journals' going. The texts are
// in the file at the name afterwards, written again into what is there
// then (only those it does not hold whole), and only then told as there;
// a start's move into a new unsent.txt too. Done on every try, they could
// not be saved: that is said with why, and the journal stays, under its
// own name. Never told as there while they are in no file. A second copy
// written beside what the overwrite left of the texts is told, once.
TEST_F(UnsentFile, TheTextsAreInTheFileAtItsNameWhenItIsTakenAwayWhileTheyGoIn) {
  const std::string older = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const std::string theirs = "----- bob, 2023-02-02 10:00 -----\nPut there by another program\n\n";
  const std::string shorter = "----- carol, 2023-01-01 10:00 -----\nOld\n\n";
  const std::vector<journal::Text> texts =
      held_in("0000abcd", {{"alice", "First", 1700000000}, {"bob", "Second", 1700000100}});
  const std::string entries = session::unsent_entries(texts);
  const std::string first = session::unsent_entries({texts[0]});
  // The same length as `n` bytes, other bytes.
  auto other_bytes = [](std::size_t n) { return std::string(n - 1, 'x') + "\n"; };
  enum class Does { removes, renames_over, renames_theirs_over, cuts_shorter, empties, same_length, edits_first };
  struct Row {
    const char* name;
    session::MoveStep step;
    std::size_t at;
    Does does;
    bool every_try;
    bool there_before;  // every text in unsent.txt before: nothing to write
    std::string after;
    const char* why = nullptr;  // on every try: why they could not be saved
    std::size_t again = 0;      // second copies told
    bool new_too = false;       // also with no unsent.txt before (a start's move)
    // Done again once that try's bytes are synced, before it goes again.
    std::optional<Does> then = std::nullopt;
    // Pauses reached when written: the later try's too (fewer where its
    // bytes stop short of the pause's byte, more with `then`).
    int paused = 2;
  };
  using session::MoveStep;
  // Written over at the 7th byte, the rest of the write goes after what
  // was written there: the second text's entry is whole in it; the first
  // text stands there under its heading cut at its start, and goes in
  // again: a second copy, told. So too where the cut leaves no whole id
  // on the line, or only its closing's last dashes.
  const std::string rest = entries.substr(7) + first;
  const std::size_t in_id = first.find(" -----") - 1, in_closing = first.find('\n') - 2;
  // Written over at the first heading's line end, inside its text or in
  // its blank line, the rest of the write goes after what was left: the
  // first text's last words (or the end of its blank line) with nothing of
  // its heading before them, which only the write itself knows for its
  // own. Written again whole, the first text is a second copy, told. A
  // later overwrite that takes those words away again leaves no copy.
  const std::size_t at_text = first.find('\n') + 1, in_text = at_text + 2, in_blank = first.size() - 1;
  auto rest_from = [&](std::size_t at) { return entries.substr(at) + first; };
  const Row rows[] = {
      {"removed while they go in", session::MoveStep::bytes, 7, Does::removes, false, false, entries},
      {"an older copy renamed over it while they go in", session::MoveStep::bytes, 7, Does::renames_over, false,
       false, older + entries},
      {"an older copy renamed over it on every try", session::MoveStep::bytes, 7, Does::renames_over, true, false,
       older, session::kTakenMeanwhile},
      {"removed once its bytes are synced", session::MoveStep::looking, 0, Does::removes, false, false, entries},
      {"all there, then removed", session::MoveStep::looking, 0, Does::removes, false, true, entries},
      {"all there, then an older copy renamed over it", session::MoveStep::looking, 0, Does::renames_over, false,
       true, older + entries},
      {"all there, then an older copy renamed over it on every try", session::MoveStep::looking, 0,
       Does::renames_over, true, true, older, session::kTakenMeanwhile},
      {"cut shorter and written in place while they go in", session::MoveStep::bytes, 7, Does::cuts_shorter, false,
       false, shorter + rest, nullptr, 1},
      {"cut to nothing while they go in", session::MoveStep::bytes, 7, Does::empties, false, false, rest, nullptr, 1},
      {"the same length of other bytes while they go in", session::MoveStep::bytes, 7, Does::same_length, false,
       false, other_bytes(older.size() + 7) + rest, nullptr, 1},
      {"cut shorter and written in place inside a heading's id while they go in", session::MoveStep::bytes, in_id,
       Does::cuts_shorter, false, false, shorter + entries.substr(in_id) + first, nullptr, 1},
      {"cut to nothing in a heading's closing while they go in", session::MoveStep::bytes, in_closing, Does::empties,
       false, false, entries.substr(in_closing) + first, nullptr, 1},
      {"cut to nothing at a heading's line end while they go in", MoveStep::bytes, at_text, Does::empties, false, false,
       rest_from(at_text), nullptr, 1, true},
      {"cut shorter and written in place at a heading's line end while they go in", MoveStep::bytes, at_text,
       Does::cuts_shorter, false, false, shorter + rest_from(at_text), nullptr, 1},
      {"cut shorter and written in place inside a text while they go in", MoveStep::bytes, in_text, Does::cuts_shorter,
       false, false, shorter + rest_from(in_text), nullptr, 1, true},
      {"the same length of other bytes inside a text while they go in", MoveStep::bytes, in_text, Does::same_length,
       false, false, other_bytes(older.size() + in_text) + rest_from(in_text), nullptr, 1},
      {"cut to nothing in a text's blank line while they go in", MoveStep::bytes, in_blank, Does::empties, false, false,
       rest_from(in_blank), nullptr, 1, true},
      {"cut shorter and written in place in a text's blank line while they go in", MoveStep::bytes, in_blank,
       Does::cuts_shorter, false, false, shorter + rest_from(in_blank), nullptr, 1},
      {"cut to nothing at a heading's line end, then again once synced", MoveStep::bytes, at_text, Does::empties, false,
       false, entries, nullptr, 0, true, Does::empties, 3},
      {"cut shorter inside a text, then the same length of other bytes once synced", MoveStep::bytes, in_text,
       Does::cuts_shorter, false, false, other_bytes(shorter.size() + entries.size() - in_text) + entries, nullptr, 0,
       true, Does::same_length, 3},
      {"cut shorter in a text's blank line, then cut shorter again once synced", MoveStep::bytes, in_blank,
       Does::cuts_shorter, false, false, shorter + entries, nullptr, 0, false, Does::cuts_shorter, 3},
      // An editor saves in place what it read while they went in, the
      // first text edited: that one goes in again beside its edited
      // entry, once; the second, whose heading's beginning the save kept
      // where it was written, is whole there (the later try's bytes, the
      // first text's alone, stop short of the pause).
      {"what it held saved in place while they go in, the first text edited", MoveStep::bytes, first.size() + 7,
       Does::edits_first, false, false, older + replaced(entries, "First", "Frist") + first, nullptr, 1, false,
       std::nullopt, 1},
      {"cut shorter and written in place once synced", session::MoveStep::looking, 0, Does::cuts_shorter, false,
       false, shorter + entries},
      {"cut to nothing once synced", session::MoveStep::looking, 0, Does::empties, false, false, entries},
      {"the same length of other bytes once synced", session::MoveStep::looking, 0, Does::same_length, false, false,
       other_bytes(older.size() + entries.size()) + entries},
      {"cut shorter and written in place on every try", session::MoveStep::looking, 0, Does::cuts_shorter, true,
       false, shorter, session::kWrittenOverMeanwhile},
      {"all there, then cut shorter and written in place", session::MoveStep::looking, 0, Does::cuts_shorter, false,
       true, shorter + entries},
      {"all there, then cut to nothing", session::MoveStep::looking, 0, Does::empties, false, true, entries},
      {"all there, then the same length of other bytes", session::MoveStep::looking, 0, Does::same_length, false,
       true, other_bytes(older.size() + entries.size()) + entries},
      {"all there, then cut to nothing on every try", session::MoveStep::looking, 0, Does::empties, true, true, "",
       session::kWrittenOverMeanwhile},
      {"removed while it is read back", MoveStep::reading, 0, Does::removes, false, false, entries, nullptr, 0, true},
      {"an older copy renamed over it while it is read back", MoveStep::reading, 0, Does::renames_over, false, false,
       older + entries, nullptr, 0, true},
      {"their file renamed over it while it is read back", MoveStep::reading, 0, Does::renames_theirs_over, false,
       false, theirs + entries, nullptr, 0, true},
      {"removed before the last look", MoveStep::read_back, 0, Does::removes, false, false, entries, nullptr, 0, true},
      {"an older copy renamed over it before the last look", MoveStep::read_back, 0, Does::renames_over, false, false,
       older + entries, nullptr, 0, true},
      {"their file renamed over it before the last look", MoveStep::read_back, 0, Does::renames_theirs_over, false,
       false, theirs + entries, nullptr, 0, true},
      {"removed after the last look, before the journals go", MoveStep::going, 0, Does::removes, false, false, entries,
       nullptr, 0, true},
      {"an older copy renamed over it after the last look", MoveStep::going, 0, Does::renames_over, false, false,
       older + entries, nullptr, 0, true},
      {"their file renamed over it after the last look", MoveStep::going, 0, Does::renames_theirs_over, false, false,
       theirs + entries, nullptr, 0, true},
      {"an older copy renamed over it after the last look on every try", MoveStep::going, 0, Does::renames_over, true,
       false, older, session::kTakenMeanwhile},
      {"all there, then removed while it is read back", MoveStep::reading, 0, Does::removes, false, true, entries},
      {"all there, then their file renamed over it before the last look", MoveStep::read_back, 0,
       Does::renames_theirs_over, false, true, theirs + entries},
      {"all there, then removed after the last look", MoveStep::going, 0, Does::removes, false, true, entries},
      {"all there, then an older copy renamed over it after the last look", MoveStep::going, 0, Does::renames_over,
       false, true, older + entries},
      {"all there, then their file renamed over it after the last look on every try", MoveStep::going, 0,
       Does::renames_theirs_over, true, true, theirs, session::kTakenMeanwhile},
  };
  for (bool by_the_start : {false, true}) {
    for (bool made_now : {false, true}) {
    for (const Row& r : rows) {
      if (r.there_before && !by_the_start) continue;
      if (made_now && (!r.new_too || !by_the_start)) continue;
      // An append with no journal to let go looks last before it ends
      // (the end's journal: TheEndsTextsAreInTheFileAtItsNameWhenItIsTakenAwayBeforeItsJournalGoes).
      if (!by_the_start && r.step == MoveStep::going) continue;
      SCOPED_TRACE(std::string(by_the_start ? "the start's move, " : "the end's append, ") +
                   (made_now ? "into a new file, " : "") + r.name);
      for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
      if (!made_now) {
        std::ofstream(unsent_, std::ios::binary) << older << (r.there_before ? entries : "");
        fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
      }
      if (by_the_start) leave_journal(folder_, texts);
      // Made at its name where the folder takes no links, so that its
      // bytes go in under that name.
      files::set_no_links_for_tests(made_now && r.step == MoveStep::bytes);
      int rounds = 0;
      auto overwrite = [&](Does does) {
        switch (does) {
          case Does::removes:
            fs::remove(unsent_);
            return;
          case Does::renames_over:
          case Does::renames_theirs_over: {
            const fs::path copy = folder_ / "unsent.txt~";
            std::ofstream(copy, std::ios::binary) << (does == Does::renames_over ? older : theirs);
            fs::rename(copy, unsent_);
            return;
          }
          case Does::cuts_shorter:
          case Does::empties:
          case Does::same_length: {
            // The same file, opened anew and cut (O_TRUNC), then written.
            const std::string bytes = does == Does::cuts_shorter ? shorter
                                      : does == Does::empties    ? std::string()
                                                                 : other_bytes(fs::file_size(unsent_));
            const ino_t before = read_inode(unsent_);
            std::ofstream(unsent_, std::ios::binary | std::ios::trunc) << bytes;
            EXPECT_EQ(read_inode(unsent_), before) << "not written in place";
            return;
          }
          case Does::edits_first: {
            const std::string edited = replaced(read_bytes(unsent_), "First", "Frist");
            std::ofstream(unsent_, std::ios::binary | std::ios::trunc) << edited;
            return;
          }
        }
      };
      const std::function<void()> then = [&] {
        if (rounds++ == 1) overwrite(*r.then);
      };
      session::set_move_pause_for_tests(r.step, r.at, [&] {
        if (rounds++ > 0 && !r.every_try) return;
        overwrite(r.does);
        if (r.then) session::set_move_pause_for_tests(MoveStep::looking, 0, then);
      });
      std::string said;
      session::Appended appended;
      if (by_the_start) {
        said = session::recover_journals(folder_);
      } else {
        appended = session::append_whole(unsent_, texts);
      }
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
      files::set_no_links_for_tests(false);
      const bool written = !r.every_try;
      EXPECT_EQ(rounds, written ? r.paused : session::kHoldTries) << "not looked at again";
      EXPECT_EQ(read_bytes(unsent_), r.after);
      std::vector<std::string> left = {session::kUnsentFile};
      if (by_the_start && !written) left.push_back(journal_named("0000abcd"));
      std::sort(left.begin(), left.end());
      EXPECT_EQ(names_in(folder_), left);
      if (by_the_start) {
        if (written) {
          std::string words = session::recovered_words(texts.size());
          if (r.again > 0) words += " " + session::again_words(r.again, texts.size());
          EXPECT_EQ(said, words);
        } else {
          // Why, in the start's words for what was done on every try.
          EXPECT_EQ(said, session::not_recovered_words(texts.size(), r.why));
        }
      } else {
        EXPECT_EQ(appended.result, written ? session::Appended::Result::written : session::Appended::Result::refused);
        EXPECT_EQ(appended.why, written ? "" : r.why);
        EXPECT_EQ(appended.again, r.again);
      }
    }
    }
  }
}

// The end's later try, once another program put a file of its own at the
// name after the first try's bytes were synced: it looks at what that file
// holds, by the texts' ids, and writes only what is not whole there. A
// copy holding the texts renamed over it; the file renamed away and back
// while the next try made a new one; a copy holding one text and a half
// (the entry cut short goes on); a copy holding half a text with a note of
// the user's after it: the text is written again whole, and the last words
// say so. Every text in the file at the name, never twice in silence; the
// journal goes, and the next start finds nothing to do.
TEST_F(UnsentFile, TheEndsLaterTryWritesOnlyWhatTheFileAtTheNameDoesNotHoldWhole) {
  const std::string older = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const std::string note = "\nA note of mine\n";
  const fs::path spoken = folder_ / "spoken";
  const fs::path away = folder_ / "unsent.txt.away";
  enum class Does { copy_whole, away_and_back, copy_half, copy_half_and_note };
  struct Row {
    const char* name;
    Does does;
    std::size_t again;  // second copies told
  };
  const Row rows[] = {
      {"a copy holding them renamed over it", Does::copy_whole, 0},
      {"renamed away, and back while the next try made a new one", Does::away_and_back, 0},
      {"a copy holding one and a half renamed over it", Does::copy_half, 0},
      {"a copy holding half of one, a note after it, renamed over it", Does::copy_half_and_note, 1},
  };
  const Ended ended;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    only_unsent_holding(older);
    const fs::path journal_file =
        typed_before_an_end({"The first reply", "The second reply, a little longer"}, spoken);
    // What the first try wrote, as it stood once synced.
    std::string written;
    std::size_t first_size = 0;  // the first text's entry
    int rounds = 0;
    auto renamed_over = [&](const std::string& bytes) {
      const fs::path copy = folder_ / "unsent.txt~";
      std::ofstream(copy, std::ios::binary) << bytes;
      fs::rename(copy, unsent_);
    };
    session::set_move_pause_for_tests(session::MoveStep::looking, 0, [&] {
      if (rounds++ > 0) return;
      written = read_bytes(unsent_).substr(older.size());
      first_size = written.find("----- alice", 1);
      ASSERT_NE(first_size, std::string::npos) << written;
      // In the second text, past its heading's line.
      const std::size_t half = written.find('\n', first_size) + 5;
      switch (r.does) {
        case Does::copy_whole:
          renamed_over(older + written);
          return;
        case Does::away_and_back:
          fs::rename(unsent_, away);
          session::set_move_pause_for_tests(session::MoveStep::bytes, 0, [&] {
            if (fs::exists(away)) fs::rename(away, unsent_);
          });
          return;
        case Does::copy_half:
          renamed_over(older + written.substr(0, half));
          return;
        case Does::copy_half_and_note:
          renamed_over(older + written.substr(0, half) + note);
          return;
      }
    });
    const session::KeptIn kept = session::keep_at_end(EndBy::watcher);
    session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
    std::vector<std::string> heard;
    for (const speech::Spoken& said : speech::read_recording(spoken.string())) heard.push_back(said.text);
    speech::select("off");
    end_step_again_for_tests();
    EXPECT_EQ(kept, session::KeptIn::file);
    EXPECT_GE(rounds, 1);
    const std::string second = written.substr(first_size);
    const std::string half_copy = written.substr(0, written.find('\n', first_size) + 5) + note;
    const std::string expected = r.does == Does::copy_half_and_note ? older + half_copy + "\n" + second : older + written;
    EXPECT_EQ(read_bytes(unsent_), expected);
    std::string words = session::kNotSentInFile;
    if (r.again > 0) words += " " + session::kept_again_words(r.again, 2);
    EXPECT_EQ(heard, std::vector<std::string>{words});
    EXPECT_FALSE(fs::exists(journal_file)) << "the journal stayed";
    EXPECT_FALSE(fs::exists(away));
    journal::reset_for_tests();
    EXPECT_EQ(session::recover_journals(folder_), "");
    EXPECT_EQ(read_bytes(unsent_), expected) << "written again by the next start";
  }
}

// The end's own journal, against another program that removes unsent.txt
// or renames an older copy or a file of its own over it once the end's
// texts are in it: while it is read back, between its folder's sync and
// the last look at its name, or between that look and the journal's
// going. The texts are in the file at the name afterwards, written again
// into what is there, said to be there, and the journal goes; a next
// start finds nothing to do. Done on every try, the end says they could
// not be saved, and the journal stays under its own name, whole: a next
// start moves them, once.
TEST_F(UnsentFile, TheEndsTextsAreInTheFileAtItsNameWhenItIsTakenAwayBeforeItsJournalGoes) {
  const std::string older = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const std::string theirs = "----- bob, 2023-02-02 10:00 -----\nPut there by another program\n\n";
  const fs::path spoken = folder_ / "spoken";
  enum class Does { removes, renames_over, renames_theirs_over };
  struct Row {
    const char* name;
    session::MoveStep step;
    Does does;
    bool every_try = false;
  };
  using session::MoveStep;
  const Row rows[] = {
      {"removed while it is read back", MoveStep::reading, Does::removes},
      {"an older copy renamed over it while it is read back", MoveStep::reading, Does::renames_over},
      {"their file renamed over it while it is read back", MoveStep::reading, Does::renames_theirs_over},
      {"removed before the last look", MoveStep::read_back, Does::removes},
      {"an older copy renamed over it before the last look", MoveStep::read_back, Does::renames_over},
      {"their file renamed over it before the last look", MoveStep::read_back, Does::renames_theirs_over},
      {"removed after the last look", MoveStep::going, Does::removes},
      {"an older copy renamed over it after the last look", MoveStep::going, Does::renames_over},
      {"their file renamed over it after the last look", MoveStep::going, Does::renames_theirs_over},
      {"an older copy renamed over it after the last look on every try", MoveStep::going, Does::renames_over, true},
  };
  const Ended ended;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    only_unsent_holding(older);
    const std::vector<std::string> typed = {"The first reply", "The second reply, a little longer"};
    const fs::path journal_file = typed_before_an_end(typed, spoken);
    const std::string journal_bytes = read_bytes(journal_file);
    std::string written;  // what the end wrote after the older text
    int rounds = 0;
    session::set_move_pause_for_tests(r.step, 0, [&] {
      if (rounds++ > 0 && !r.every_try) return;
      if (rounds == 1) written = read_bytes(unsent_).substr(older.size());
      if (r.does == Does::removes) {
        fs::remove(unsent_);
        return;
      }
      const fs::path copy = folder_ / "unsent.txt~";
      std::ofstream(copy, std::ios::binary) << (r.does == Does::renames_over ? older : theirs);
      fs::rename(copy, unsent_);
    });
    const session::KeptIn kept = session::keep_at_end(EndBy::watcher);
    session::set_move_pause_for_tests(MoveStep::bytes, 0, nullptr);
    std::string heard;
    for (const speech::Spoken& said : speech::read_recording(spoken.string())) heard += said.text;
    speech::select("off");
    fs::remove(spoken);
    end_step_again_for_tests();
    EXPECT_EQ(rounds, r.every_try ? session::kHoldTries : 2) << "not looked at again";
    for (const std::string& t : typed) EXPECT_EQ(count(written, "\n" + t + "\n\n"), 1u) << written;
    const std::string before = r.does == Does::removes ? "" : r.does == Does::renames_over ? older : theirs;
    if (r.every_try) {
      EXPECT_EQ(kept, session::KeptIn::refused);
      EXPECT_EQ(heard, session::not_saved_words(false, session::kTakenMeanwhile, false, true, false));
      EXPECT_EQ(read_bytes(unsent_), before);
      // Under its own name, whole, for the next start: as a process that
      // ended so leaves it.
      ASSERT_TRUE(fs::exists(journal_file)) << "the journal did not come back";
      EXPECT_EQ(read_bytes(journal_file), journal_bytes);
      EXPECT_EQ(names_in(folder_), (std::vector<std::string>{journal_file.filename().string(), session::kUnsentFile}));
      const fs::path left = folder_ / journal_named("0000beef");
      fs::copy_file(journal_file, left);
      journal::reset_for_tests();
      EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(typed.size()));
      for (const std::string& t : typed) EXPECT_EQ(count(read_bytes(unsent_), "\n" + t + "\n\n"), 1u);
      continue;
    }
    EXPECT_EQ(kept, session::KeptIn::file);
    EXPECT_EQ(heard, session::kNotSentInFile);
    EXPECT_EQ(read_bytes(unsent_), before + written);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{session::kUnsentFile}) << "the journal stayed";
    journal::reset_for_tests();
    EXPECT_EQ(session::recover_journals(folder_), "");
    EXPECT_EQ(read_bytes(unsent_), before + written) << "written again by the next start";
  }
}

// Another program removes unsent.txt every millisecond, acting on its
// own, through a whole move of many texts (a start's into unsent.txt there
// or into a new one, and an end's), up to the look after its journals went
// aside: afterwards every text is in the file at the name, once, and said
// to be there, the journals gone; or they could not be saved, that is
// said, and the journals stay under their own names. Never said to be
// there while they are in no file.
TEST_F(UnsentFile, ACleanerAtUnsentTxtThroughAWholeMoveNeverLeavesTextsToldThereInNoFile) {
  const std::string older = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const fs::path spoken = folder_ / "spoken";
  constexpr int kTexts = 3000;
  std::vector<journal::Text> typed;
  for (int i = 1; i <= kTexts; ++i)
    typed.push_back({i % 2 ? "alice" : "bob", "Reply " + std::to_string(i) + ", typed and left", 1700000000 + i});
  const std::vector<journal::Text> texts = held_in("0000abcd", typed);
  struct Row {
    const char* name;
    bool by_the_start;
    bool file_before;
  };
  const Row rows[] = {
      {"a start's move into unsent.txt there", true, true},
      {"a start's move into a new unsent.txt", true, false},
      {"an end", false, true},
  };
  struct Restore {
    ~Restore() {
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
      speech::select("off");
      journal::reset_for_tests();
    }
  } restore;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    if (r.file_before) std::ofstream(unsent_, std::ios::binary) << older;
    fs::path journal_file;
    if (r.by_the_start) {
      leave_journal(folder_, texts);
      journal_file = folder_ / journal_named("0000abcd");
    } else {
      speech::select("record:" + spoken.string());
      end_step_again_for_tests();
      journal::reset_for_tests();
      for (const journal::Text& t : typed) {
        journal::set_account(t.account);
        journal::record(journal::open_box(), t.typed);
      }
      ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
      journal_file = journal::file_path();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> removed{0};
    std::thread cleaner([&] {
      while (!stop) {
        if (::unlink(unsent_.c_str()) == 0) ++removed;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    // Up to the look after the journals first went aside, once it has
    // removed the file found there: every act of its comes before that
    // look.
    bool waited_out = false;
    session::set_move_pause_for_tests(session::MoveStep::aside, 0, [&] {
      if (!cleaner.joinable()) return;
      const auto until = std::chrono::steady_clock::now() + test_support::kWaitLimit;
      while (fs::exists(unsent_) && !(waited_out = std::chrono::steady_clock::now() >= until))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      stop = true;
      cleaner.join();
    });
    std::string said;
    session::KeptIn kept = session::KeptIn::nothing;
    if (r.by_the_start) {
      said = session::recover_journals(folder_);
    } else {
      kept = session::keep_at_end(EndBy::watcher);
      for (const speech::Spoken& s : speech::read_recording(spoken.string())) said += s.text;
      speech::select("off");
      fs::remove(spoken);
      end_step_again_for_tests();
    }
    session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
    stop = true;
    if (cleaner.joinable()) cleaner.join();
    EXPECT_FALSE(waited_out) << "the cleaner never removed what the last look found";
    EXPECT_GE(removed.load(), 1);
    const bool there = r.by_the_start ? said == session::recovered_words(texts.size())
                                      : kept == session::KeptIn::file && said == session::kNotSentInFile;
    if (there) {
      const std::string held = read_bytes(unsent_);
      std::size_t not_once = 0;
      for (const journal::Text& t : typed) not_once += count(held, "\n" + t.typed + "\n\n") != 1;
      EXPECT_EQ(not_once, 0u) << "told there, yet not in the file at the name once";
      EXPECT_FALSE(fs::exists(journal_file));
      EXPECT_EQ(test_journals::journals_in(folder_), 0u);
    } else {
      // Removed on every try (or made anew by no one in time): kept.
      EXPECT_TRUE(r.by_the_start ? said.starts_with(session::not_recovered_words(texts.size(), "").substr(0, 40))
                                 : kept == session::KeptIn::refused)
          << said;
      EXPECT_TRUE(fs::exists(journal_file)) << "the journal was not kept";
      EXPECT_EQ(test_journals::journals_in(folder_), 1u);
    }
    journal::reset_for_tests();
  }
}

// What an end says of second copies it wrote, beside where it kept them.
TEST(Unsent, WhatAnEndSaysOfASecondCopy) {
  struct Case {
    std::size_t again, count;
    std::string said;
  };
  const Case cases[] = {
      {0, 2, ""},
      {1, 1, "It was written again in unsent.txt: an entry there did not hold it whole."},
      {1, 3, "One of the texts was written again in unsent.txt: an entry there did not hold it whole."},
      {2, 3, "2 of the texts were written again in unsent.txt: the entries there did not hold them whole."},
      {3, 3, "All 3 texts were written again in unsent.txt: the entries there did not hold them whole."},
  };
  for (const Case& c : cases) EXPECT_EQ(session::kept_again_words(c.again, c.count), c.said);
}

// What is said of texts that could not be saved: why, where they are now.
TEST(Unsent, WhatIsSaidWhenUnsentTxtRefusedThem) {
  struct Case {
    bool unanswered_only, on_clipboard, kept;
    std::string said;
    bool earlier = false;  // the journal's file holds an earlier version
  };
  const std::string why = "No space left on device";
  const Case cases[] = {
      {true, false, true, std::string(session::kKeptNotSaved) + ": " + why + "." + session::kKeptForNextStart},
      {false, true, true,
       std::string(session::kNotSentNotSaved) + ": " + why + "." + session::kOnClipboardUntilClosed +
           session::kKeptForNextStart},
      {false, true, false,
       std::string(session::kNotSentNotSaved) + ": " + why + "." + session::kOnClipboardUntilClosed},
      {false, false, false, std::string(session::kNotSentNotSaved) + ": " + why + "." + session::kEarlierForNextStart,
       true},
      {true, false, true, std::string(session::kKeptNotSaved) + ": " + why + "." + session::kKeptForNextStart, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(session::not_saved_words(c.unanswered_only, why, c.on_clipboard, c.kept, c.earlier), c.said);
  EXPECT_EQ(session::recovered_words(1),
            "A text you wrote that had not gone through when the program last ended is in unsent.txt in the "
            "accounts folder.");
  EXPECT_EQ(session::recovered_words(3),
            "3 texts you wrote that had not gone through when the program last ended are in unsent.txt in the "
            "accounts folder.");
}

// Every sentence that counts texts agrees with its count.
TEST(Unsent, CountedSentencesAgreeWithTheirCount) {
  const std::string why = "No space left on device";
  struct Case {
    std::string said, expected;
  };
  const Case cases[] = {
      {session::not_recovered_words(1, why),
       "A text you wrote before the program last ended could not be saved to unsent.txt: No space left on device. It "
       "is kept in the accounts folder for the next start."},
      {session::not_recovered_words(2, why),
       "2 texts you wrote before the program last ended could not be saved to unsent.txt: No space left on device. "
       "They are kept in the accounts folder for the next start."},
      {session::unread_words(1, {"unread-typed-0000abcd.journal"}),
       "A text you wrote before the program last ended could not be read: the journal that held it is kept in the "
       "accounts folder as unread-typed-0000abcd.journal."},
      {session::unread_words(3, {"unread-typed-0000abcd.journal"}),
       "3 texts you wrote before the program last ended could not be read: the journal that held them is kept in "
       "the accounts folder as unread-typed-0000abcd.journal."},
      {session::unread_words(2, {"unread-a.journal", "unread-b.journal"}),
       "2 texts you wrote before the program last ended could not be read: the journals that held them are kept in "
       "the accounts folder as unread-a.journal and unread-b.journal."},
      {session::unread_words(3, {"unread-a.journal"}, 1, 2),
       "3 texts you wrote before the program last ended could not be read: the journal that held them is kept in "
       "the accounts folder as unread-a.journal. An earlier version of one of them is in unsent.txt instead."},
      {session::unread_words(3, {"unread-a.journal"}, 2),
       "3 texts you wrote before the program last ended could not be read: the journal that held them is kept in "
       "the accounts folder as unread-a.journal. Earlier versions of 2 of them are in unsent.txt instead."},
      {session::unread_words(2, {"unread-a.journal"}, 2),
       "2 texts you wrote before the program last ended could not be read: the journal that held them is kept in "
       "the accounts folder as unread-a.journal. Earlier versions of them are in unsent.txt instead."},
      {session::unread_words(1, {"unread-a.journal"}, 0, 3),
       "A text you wrote before the program last ended could not be read: the journal that held it is kept in the "
       "accounts folder as unread-a.journal. Any of the 3 texts now in unsent.txt may be an earlier version of it."},
      {session::unread_stays_words(2, ".typed-a.journal", "Permission denied"),
       "2 texts you wrote before the program last ended could not be read, and the journal that held them could "
       "not be kept aside: Permission denied. It stays in the accounts folder as .typed-a.journal."},
      {session::recovered_words(1) + " " + session::again_words(1, 1),
       "A text you wrote that had not gone through when the program last ended is in unsent.txt in the accounts "
       "folder. It was written again in unsent.txt: an entry there did not hold it whole."},
      {session::again_words(3, 3),
       "They were written again in unsent.txt: the entries there did not hold them whole."},
      {session::again_words(1, 3),
       "One of them was written again in unsent.txt: an entry there did not hold it whole."},
      {session::again_words(2, 3),
       "2 of them were written again in unsent.txt: the entries there did not hold them whole."},
      {session::again_words(0, 3), ""},
      {session::left_alone_words({".typed-a.journal is owned by another user",
                                  ".typed-b.journal is a file with other names as well"}),
       "Journals of what you wrote before the program last ended were left alone in the accounts folder: "
       ".typed-a.journal is owned by another user; .typed-b.journal is a file with other names as well."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.said, c.expected);
}

// A kill after a journal went aside, once unsent.txt was found to hold
// its texts, and before it went for good: the next start reads it as the
// journal under its own name. Its texts whole in unsent.txt still, none is
// written again; unsent.txt removed or an older copy renamed over it since,
// they are written again. Either way it is said where they are, and the
// journal goes.
TEST_F(UnsentFile, AJournalAKillLeftOnItsWayOutIsReadUnderItsOwnName) {
  const std::string older = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const std::vector<journal::Text> texts =
      held_in("0000abcd", {{"alice", "First", 1700000000}, {"bob", "Second", 1700000100}});
  const std::string entries = session::unsent_entries(texts);
  struct Row {
    const char* name;
    std::optional<std::string> there;  // unsent.txt at the next start; nullopt: none
    std::string after;
  };
  const Row rows[] = {
      {"its texts in unsent.txt still", older + entries, older + entries},
      {"unsent.txt removed since", std::nullopt, entries},
      {"an older copy renamed over it since", older, older + entries},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    if (r.there) std::ofstream(unsent_, std::ios::binary) << *r.there;
    leave_journal(folder_, texts);
    const fs::path journal_file = folder_ / journal_named("0000abcd");
    fs::rename(journal_file, journal_file.string() + journal::kGoingSuffix);
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts.size()));
    EXPECT_EQ(read_bytes(unsent_), r.after);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{session::kUnsentFile});
    EXPECT_EQ(session::recover_journals(folder_), "");
  }
}

// The journal a run left behind goes to unsent.txt at the next start,
// once: said once with how many; a start after it finds nothing more. One
// whose texts the run's own end had put there already (its folder not
// synced) is removed without writing them again, and where they are is
// said. With unsent.txt refused, the journal stays and that is said.
TEST_F(UnsentFile, TheNextStartMovesALeftJournalOnceAndSaysSo) {
  const std::vector<journal::Text> texts = {held_in("0000abcd", 4, {"alice", "Dear Bob", 1700000000}),
                                            held_in("0000abcd", 9, {"bob", "A reply,\ntwo lines", 1700000100})};
  const std::string entries = session::unsent_entries(texts);
  auto leave_journal = [&] {
    std::ofstream out(folder_ / (std::string(journal::kPrefix) + "0000abcd" + journal::kSuffix), std::ios::binary);
    out << journal::kHeader << journal::text_record(4, texts[0].when, texts[0].account, texts[0].typed)
        << journal::text_record(9, texts[1].when, texts[1].account, texts[1].typed);
  };
  auto journals = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().filename().string().rfind(journal::kPrefix, 0) == 0) ++n;
    return n;
  };
  // What the start's recovery tells the user.
  std::string told;
  auto said = [&] { return told.empty() ? std::vector<std::string>{} : std::vector<std::string>{told}; };
  struct Case {
    const char* name;
    std::optional<std::string> before;  // unsent.txt before the start
    bool refused;                       // a link stands in its place
    std::string after;
    std::vector<std::string> said;
    std::size_t journals_after;
  };
  const std::string recovered = session::recovered_words(2);
  const Case cases[] = {
      {"no unsent.txt yet", std::nullopt, false, entries, {recovered}, 0},
      {"unsent.txt with older texts", std::string("older\n\n"), false, "older\n\n" + entries, {recovered}, 0},
      {"the run's own end had put them there", "older\n\n" + entries, false, "older\n\n" + entries, {recovered}, 0},
      {"unsent.txt refused", std::nullopt, true, "", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(unsent_);
    const fs::path elsewhere = folder_ / "elsewhere.txt";
    fs::remove(elsewhere);
    if (c.before) {
      std::ofstream(unsent_, std::ios::binary) << *c.before;
      fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
    }
    if (c.refused) {
      std::ofstream(elsewhere).close();
      fs::create_symlink(elsewhere, unsent_);
    }
    leave_journal();
    told = session::recover_journals(folder_);
    EXPECT_EQ(journals(), c.journals_after);
    if (c.refused) {
      EXPECT_EQ(read_bytes(elsewhere), "");
      ASSERT_EQ(said().size(), 1u);
      EXPECT_EQ(said()[0].rfind("2 texts you wrote before the program last ended could not be saved to unsent.txt: ", 0),
                0u)
          << said()[0];
      EXPECT_NE(said()[0].find(". They are kept in the accounts folder for the next start."), std::string::npos)
          << said()[0];
    } else {
      EXPECT_EQ(read_bytes(unsent_), c.after);
      EXPECT_EQ(said(), c.said);
    }
    // The next start after it finds nothing more to do.
    const std::string now = c.refused ? "" : read_bytes(unsent_);
    if (c.refused) {
      fs::remove(unsent_);
      fs::remove(folder_ / (std::string(journal::kPrefix) + "0000abcd" + journal::kSuffix));
    }
    told = session::recover_journals(folder_);
    if (!c.refused) {
      EXPECT_EQ(read_bytes(unsent_), now) << "written twice";
    }
    EXPECT_EQ(said(), std::vector<std::string>{});
    EXPECT_EQ(journals(), 0u);
  }
}

// A journal left with a damaged record: every whole record goes to
// unsent.txt, the journal is kept aside, never removed, and the start says
// both, with how many texts it could not read. A start after it finds
// nothing more, and leaves what was kept aside.
TEST_F(UnsentFile, TheNextStartKeepsAsideAJournalItCouldNotReadWholeAndSaysHowManyTexts) {
  const std::vector<journal::Text> texts = {held_in("0000abcd", 1, {"alice", "Before the damage", 1700000000}),
                                            held_in("0000abcd", 3, {"alice", "After the damage", 1700000100})};
  std::string damaged = journal::text_record(2, 1700000050, "alice", "Lost");
  damaged[damaged.size() - 2] ^= 0x20;
  const std::string bytes = std::string(journal::kHeader) +
                            journal::text_record(1, texts[0].when, texts[0].account, texts[0].typed) + damaged +
                            journal::text_record(3, texts[1].when, texts[1].account, texts[1].typed);
  const fs::path left = folder_ / (std::string(journal::kPrefix) + "0000abcd" + journal::kSuffix);
  std::ofstream(left, std::ios::binary) << bytes;
  fs::permissions(left, fs::perms::owner_read | fs::perms::owner_write);
  const std::string aside = std::string(journal::kSetAsidePrefix) + "typed-0000abcd" + journal::kSuffix;
  EXPECT_EQ(session::recover_journals(folder_),
            session::recovered_words(2) + " " + session::unread_words(1, {aside}));
  EXPECT_EQ(read_bytes(unsent_), session::unsent_entries(texts));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(read_bytes(folder_ / aside), bytes);
  EXPECT_EQ(session::recover_journals(folder_), "");
  EXPECT_EQ(read_bytes(unsent_), session::unsent_entries(texts)) << "written twice";
  EXPECT_TRUE(fs::exists(folder_ / aside));
}

// Every file the journal's writer leaves is read by the next start: a copy
// its process did not live to rename (alone, beside its older journal,
// whole or cut short), NUL bytes where records were, a damaged header; a
// journal with other names is left alone, and one that cannot be kept
// aside stays whole. Each row: what unsent.txt holds, what is said, what
// is in the folder after; and a start after it moves nothing again.
TEST_F(UnsentFile, TheNextStartReadsEveryFileTheJournalsWriterLeaves) {
  const std::string h(journal::kHeader);
  const std::int64_t t1 = 1700000000, t2 = 1700000300, t3 = 1700000600;
  const std::string older = "Dear Bob, the first part";
  const std::string newest = older + " and all the rest, " + std::string(300, 'r') + ".";
  const std::string older_record = journal::text_record(1, t1, "alice", older);
  const std::string newest_record = journal::text_record(1, t2, "alice", newest);
  const std::string other_record = journal::text_record(2, t1, "alice", "Another reply");
  const std::string third_record = journal::text_record(3, t3, "alice", "Third");
  auto copy_of = [&](const std::string& records, bool copy) { return h + journal::part_mark(records.size(), copy) + records; };
  std::string damaged = journal::text_record(2, t2, "alice", "Damaged");
  damaged[damaged.size() - 3] ^= 0x20;
  const std::string name = std::string(journal::kPrefix) + "0000abcd" + journal::kSuffix;
  const std::string part = name + journal::kPartSuffix;
  const std::string aside = "unread-typed-0000abcd.journal";
  using Files = std::map<std::string, std::string>;
  // Every name to keep a journal aside under, taken.
  Files taken{{aside, "taken"}};
  for (int n = 2; n <= journal::kSetAsideNames; ++n) taken[aside + "." + std::to_string(n)] = "taken";
  auto with = [](Files files, const Files& more) {
    files.insert(more.begin(), more.end());
    return files;
  };
  const std::string cut_copy = copy_of(newest_record + other_record, false).substr(0, h.size() + 20 + newest_record.size() + 30);
  // What each holds, as the next start names it in unsent.txt.
  const journal::Text newest_text = held_in("0000abcd", 1, {"alice", newest, t2});
  const journal::Text older_text = held_in("0000abcd", 1, {"alice", older, t1});
  const journal::Text other_text = held_in("0000abcd", 2, {"alice", "Another reply", t1});
  const journal::Text third_text = held_in("0000abcd", 3, {"alice", "Third", t3});
  struct Row {
    const char* name;
    Files planted;
    const char* link_to;  // a name of the journal's as well, planted
    std::vector<journal::Text> kept;
    std::string said;
    Files after;  // unsent.txt aside
  };
  const std::string recovered1 = session::recovered_words(1);
  const Row rows[] = {
      {"a whole copy alone: the process's first file", {{part, copy_of(newest_record, false)}}, nullptr,
       {newest_text}, recovered1, {}},
      {"a whole copy beside its older journal",
       {{name, h + older_record}, {part, copy_of(newest_record, false)}}, nullptr, {newest_text},
       recovered1, {}},
      {"a copy cut short beside its journal: what it holds is newer, what it lost is told",
       {{name, h + older_record + other_record}, {part, cut_copy}}, nullptr,
       {newest_text, other_text},
       session::recovered_words(2) +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal.part. An earlier version of it is in unsent.txt "
           "instead.",
       {{"unread-typed-0000abcd.journal.part", cut_copy}}},
      {"a compaction cut short: its journal holds it all",
       {{name, h + older_record}, {part, copy_of(older_record, true).substr(0, h.size() + 30)}}, nullptr,
       {older_text}, recovered1, {}},
      {"NUL bytes where the newer record was", {{name, h + older_record + std::string(newest_record.size(), '\0')}},
       nullptr, {older_text},
       recovered1 +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal. A text now in unsent.txt may be an earlier "
           "version of it.",
       {{aside, h + older_record + std::string(newest_record.size(), '\0')}}},
      {"the newer record cut short by NUL bytes",
       {{name, h + older_record + newest_record.substr(0, 40) + std::string(newest_record.size() - 40, '\0')}}, nullptr,
       {older_text},
       recovered1 +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal. An earlier version of it is in unsent.txt "
           "instead.",
       {{aside, h + older_record + newest_record.substr(0, 40) + std::string(newest_record.size() - 40, '\0')}}},
      {"a record in the middle replaced by NUL bytes",
       {{name, h + older_record + std::string(other_record.size(), '\0') + third_record}}, nullptr,
       {older_text, third_text},
       session::recovered_words(2) +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal. A text now in unsent.txt may be an earlier "
           "version of it.",
       {{aside, h + older_record + std::string(other_record.size(), '\0') + third_record}}},
      {"a journal that is another name of an account file", {{"alice.dat", "{\"account\": true}\n"}}, "alice.dat", {},
       "A journal of what you wrote before the program last ended was left alone in the accounts folder: "
       ".typed-0000abcd.journal is a file with other names as well.",
       {{"alice.dat", "{\"account\": true}\n"}, {name, "{\"account\": true}\n"}}},
      {"a damaged header line, every record whole", {{name, "quorva jXurnal 1\n" + older_record + third_record}},
       nullptr, {older_text, third_text}, session::recovered_words(2), {}},
      {"every name to keep a journal aside under taken: it stays whole, nothing moved, its readable texts told",
       with(taken, {{name, h + older_record + damaged + third_record}}), nullptr, {},
       "A text you wrote before the program last ended could not be read, and the journal that held it could not "
       "be kept aside: every name to keep it aside under is taken. It stays in the accounts folder as "
       ".typed-0000abcd.journal. 2 texts you wrote that could be read stay in it too, and are not in unsent.txt.",
       with(taken, {{name, h + older_record + damaged + third_record}})},
      {"every name taken, one readable text beside the unread one",
       with(taken, {{name, h + damaged + third_record}}), nullptr, {},
       "A text you wrote before the program last ended could not be read, and the journal that held it could not "
       "be kept aside: every name to keep it aside under is taken. It stays in the accounts folder as "
       ".typed-0000abcd.journal. Another text you wrote that could be read stays in it too, and is not in "
       "unsent.txt.",
       with(taken, {{name, h + damaged + third_record}})},
      {"a journal without its header: cut short in place, then written on", {{name, newest_record}}, nullptr,
       {newest_text},
       recovered1 +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal.",
       {{aside, newest_record}}},
      {"a journal cut short in place to nothing", {{name, ""}}, nullptr, {},
       "A text you wrote before the program last ended could not be read: the journal that held it is kept in the "
       "accounts folder as unread-typed-0000abcd.journal.",
       {{aside, ""}}},
      {"the end found the journal behind: what it holds may be an earlier version",
       {{name, h + older_record}, {name + journal::kBehindSuffix, ""}}, nullptr, {older_text},
       recovered1 + " It may be an earlier version of what you wrote: the program could not keep the latest on disk "
                    "before it ended.",
       {}},
      {"the end found the journal behind, two texts in it",
       {{name, h + older_record + third_record}, {name + journal::kBehindSuffix, ""}}, nullptr,
       {older_text, third_text},
       session::recovered_words(2) + " They may be earlier versions of what you wrote: the program could not keep "
                                     "the latest on disk before it ended.",
       {}},
      {"one journal of two found behind",
       {{name, h + older_record}, {name + journal::kBehindSuffix, ""},
        {".typed-0000ffff.journal", h + third_record}},
       nullptr, {older_text, held_in("0000ffff", 3, {"alice", "Third", t3})},
       session::recovered_words(2) + " One of them may be an earlier version of what you wrote: the program could "
                                     "not keep the latest on disk before it ended.",
       {}},
      {"a mark of a journal that is gone", {{".typed-0000dead.journal" + std::string(journal::kBehindSuffix), ""}},
       nullptr, {}, "", {}},
  };
  auto folder_now = [&] {
    Files out;
    for (const auto& e : fs::directory_iterator(folder_)) {
      const std::string n = e.path().filename().string();
      if (n != session::kUnsentFile) out[n] = read_bytes(e.path());
    }
    return out;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove(e.path());
    for (const auto& [n, bytes] : row.planted) {
      std::ofstream(folder_ / n, std::ios::binary) << bytes;
      fs::permissions(folder_ / n, fs::perms::owner_read | fs::perms::owner_write);
      // Last written before the system started, as a crash's NUL bytes are.
      const timespec before_the_start[2] = {{1600000000, 0}, {1600000000, 0}};
      ::utimensat(AT_FDCWD, (folder_ / n).c_str(), before_the_start, 0);
    }
    if (row.link_to) fs::create_hard_link(folder_ / row.link_to, folder_ / name);
    const std::string said = session::recover_journals(folder_);
    const std::string unsent = fs::exists(unsent_) ? read_bytes(unsent_) : "";
    EXPECT_EQ(unsent, session::unsent_entries(row.kept));
    EXPECT_EQ(said, row.said);
    EXPECT_EQ(folder_now(), row.after);
    // A start after it moves nothing again; what stays as it was is told
    // again.
    const std::string said_again = session::recover_journals(folder_);
    EXPECT_EQ(fs::exists(unsent_) ? read_bytes(unsent_) : "", unsent) << "moved twice";
    EXPECT_EQ(said_again, row.after.count(name) ? row.said : "");
    EXPECT_EQ(folder_now(), row.after);
  }
}

// Each heading starts a line of its own: none glued to the end of a line.
void expect_headings_on_lines_of_their_own(const std::string& kept) {
  for (const char* heading : {"----- alice, ", "----- bob, ", "----- carol, "}) {
    for (std::size_t at = kept.find(heading); at != std::string::npos; at = kept.find(heading, at + 1))
      EXPECT_TRUE(at == 0 || kept[at - 1] == '\n') << "a heading glued to a line at byte " << at << ":\n" << kept;
  }
}

// Thrown where a move pauses: the move stops there, its file and record as
// a kill at that byte leaves them (nothing undone), and the next start
// finds what a dead process left.
struct Cut {};

class MoveCut : public UnsentFile {
 protected:
  const std::int64_t t1 = 1700000000, t2 = 1700000100, t3 = 1700000200;
  // A text with a blank line in it, and one whose first line looks like a
  // header: a torn entry is told by its bytes, not by its look.
  const std::vector<journal::Text> texts_ =
      held_in("0000abcd", {{"alice", "First reply,\n\nwith a blank line", t1},
                           {"bob", "Second", t2},
                           {"alice", "----- bob, 2023-11-14 22:13 -----\nThird", t3}});
  const std::string older_ = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const std::string entries_ = session::unsent_entries(texts_);

  fs::path journal_path() const { return folder_ / journal_named("0000abcd"); }
  fs::path record() const { return folder_ / session::kMoveRecord; }
  // A process that typed `texts` and ended without keeping them.
  void leave_journal(const std::vector<journal::Text>& texts) { test_journals::leave_journal(folder_, texts); }
  // unsent.txt with a text of an earlier run, the journal left, no record.
  void start_over() {
    fs::remove(unsent_);
    fs::remove(record());
    std::ofstream(unsent_, std::ios::binary) << older_;
    fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
    leave_journal(texts_);
  }
  // Where a move can be cut: at every byte of its bytes, once they are
  // synced, and (a start's move only) once its journals are gone.
  struct Point {
    session::MoveStep step;
    std::size_t at;
    std::string name() const {
      return step == session::MoveStep::bytes ? "byte " + std::to_string(at)
             : step == session::MoveStep::synced ? "synced"
                                                 : "journal gone";
    }
  };
  std::vector<Point> cut_points(bool journals_gone_too) const {
    std::vector<Point> points;
    for (std::size_t at = 0; at <= entries_.size(); ++at) points.push_back({session::MoveStep::bytes, at});
    points.push_back({session::MoveStep::synced, 0});
    if (journals_gone_too) points.push_back({session::MoveStep::journals_gone, 0});
    return points;
  }
  static void cut_at(session::MoveStep step, std::size_t at) {
    session::set_move_pause_for_tests(step, at, [] { throw Cut{}; });
  }
  static void uncut() { session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr); }
  std::size_t journals() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder_))
      if (e.path().filename().string().rfind(journal::kPrefix, 0) == 0) ++n;
    return n;
  }
  // What the next start leaves where a cut left `held` (the older text,
  // then a beginning of the entries, perhaps cut back into the older
  // text): every text once and whole after the older one. Cut in the
  // first five bytes of a heading, the dashes are a line of the user's as
  // far as anyone can tell: they stay, and the texts from that heading on
  // go after a blank line.
  std::string after_next_start(const std::string& held) const {
    if (held.size() < older_.size()) return held + (held.ends_with('\n') ? "" : "\n\n") + entries_;
    const std::size_t at = held.size() - older_.size();
    std::size_t start = 0;
    for (const journal::Text& t : texts_) {
      const std::size_t next = start + session::unsent_entries({t}).size();
      if (at < next) break;
      start = next;
    }
    if (at > start && at - start < 6) return held + "\n\n" + entries_.substr(start);
    return older_ + entries_;
  }
  // The next start after a cut: every text once and whole after the older
  // one, said once; the journal and the record gone; a start after it
  // finds nothing to do.
  void next_start_completes() {
    const std::string expected = after_next_start(read_bytes(unsent_));
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
    EXPECT_EQ(read_bytes(unsent_), expected);
    const std::string held = read_bytes(unsent_);
    for (const journal::Text& t : texts_) EXPECT_EQ(count(held, session::unsent_entries({t})), 1u);
    EXPECT_EQ(journals(), 0u);
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_EQ(session::recover_journals(folder_), "");
    EXPECT_EQ(read_bytes(unsent_), expected) << "written twice";
  }
};

// Cut at every byte of its bytes, once they are synced, or once the
// journal is gone (the start's move) or not yet (an end's append of the
// same texts): the next start writes what is missing and nothing twice.
// Cut in the first five bytes of a heading, those dashes stay on a line
// of their own.
TEST_F(MoveCut, AMoveCutAtAnyByteIsCompletedByTheNextStart) {
  for (bool by_the_start : {true, false}) {
    for (const Point& p : cut_points(by_the_start)) {
      SCOPED_TRACE(std::string(by_the_start ? "the start's move" : "an end's append") + ", cut at " + p.name());
      start_over();
      cut_at(p.step, p.at);
      if (by_the_start) {
        EXPECT_THROW(session::recover_journals(folder_), Cut);
      } else {
        EXPECT_THROW(session::append_whole(unsent_, texts_), Cut);
      }
      uncut();
      if (p.step == session::MoveStep::bytes) {
        ASSERT_EQ(read_bytes(unsent_), older_ + entries_.substr(0, p.at)) << "not cut where asked";
      }
      if (p.step == session::MoveStep::journals_gone) {
        // Nothing is left to move: the record goes, nothing more is said.
        ASSERT_EQ(journals(), 0u);
        EXPECT_EQ(session::recover_journals(folder_), "");
        EXPECT_EQ(read_bytes(unsent_), older_ + entries_);
        EXPECT_FALSE(fs::exists(record()));
        continue;
      }
      next_start_completes();
    }
  }
}

// Cut, and the start that completes it cut too, again and again: still
// each text once.
TEST_F(MoveCut, ACompletionCutAgainIsCompletedInTurn) {
  const std::size_t header = entries_.find('\n');
  const std::size_t second = session::unsent_entries({texts_[0]}).size();
  const std::vector<std::vector<std::size_t>> chains = {
      {6, 0, 1, 7},                       // past the first heading's opening, then a byte at a time
      {header + 3, 2, entries_.size() / 2},  // in a text, twice more
      {second, 0},                        // on an entry's edge, then nothing written
      {6, 1, 1, 1, 1, 1},
  };
  for (const auto& chain : chains) {
    SCOPED_TRACE(testing::PrintToString(chain));
    start_over();
    for (std::size_t at : chain) {
      cut_at(session::MoveStep::bytes, at);
      EXPECT_THROW(session::recover_journals(folder_), Cut);
    }
    uncut();
    next_start_completes();
  }
}

// An end after a cut move writes its own texts after it, on a line of
// their own, whether the move was cut in its bytes, before them or once
// they were synced; the next start writes what the cut move had not
// written whole (the entry cut short again, whole: its part stays as it
// is, and that is said), and every text is there once.
TEST_F(MoveCut, AnEndAfterACutMoveWritesAfterItAndEveryTextIsThereOnce) {
  const std::vector<journal::Text> late = {held_in("0000eeee", 1, {"alice", "Typed at the end", t3 + 60})};
  const std::string late_entry = session::unsent_entries(late);
  const std::size_t in_second =
      session::unsent_entries({texts_[0]}).size() + session::unsent_entries({texts_[1]}).find('\n') + 4;
  struct Case {
    const char* name;
    session::MoveStep step;
    std::size_t at;
    std::string after_end;    // unsent.txt after the end
    std::string after_start;  // ... and after the next start
    std::size_t again = 0;    // texts written again after a part of them
  };
  const Case cases[] = {
      {"cut in a heading", session::MoveStep::bytes, 40, older_ + entries_.substr(0, 40) + "\n\n" + late_entry,
       older_ + entries_.substr(0, 40) + "\n\n" + late_entry + entries_},
      {"cut in the second entry", session::MoveStep::bytes, in_second,
       older_ + entries_.substr(0, in_second) + "\n\n" + late_entry,
       older_ + entries_.substr(0, in_second) + "\n\n" + late_entry +
           session::unsent_entries({texts_[1], texts_[2]}),
       1},
      {"cut on nothing written", session::MoveStep::bytes, 0, older_ + late_entry, older_ + late_entry + entries_},
      {"cut once its bytes are synced", session::MoveStep::synced, 0, older_ + entries_ + late_entry,
       older_ + entries_ + late_entry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    cut_at(c.step, c.at);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    const session::Appended appended = session::append_whole(unsent_, late);
    EXPECT_EQ(appended.result, session::Appended::Result::written);
    EXPECT_EQ(read_bytes(unsent_), c.after_end);
    std::string said = session::recovered_words(texts_.size());
    if (c.again > 0) said += " " + session::again_words(c.again, texts_.size());
    EXPECT_EQ(session::recover_journals(folder_), said);
    const std::string kept = read_bytes(unsent_);
    EXPECT_EQ(kept, c.after_start);
    for (const journal::Text& t : texts_) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << kept;
    EXPECT_EQ(count(kept, late_entry), 1u) << kept;
    expect_headings_on_lines_of_their_own(kept);
    EXPECT_EQ(session::recover_journals(folder_), "");
    EXPECT_EQ(read_bytes(unsent_), kept) << "written twice";
  }
}

// A cut move completed by a start that finds another ended process's
// journal too, whose texts come first: the torn entry is made whole by the
// first text not written yet that goes on from its bytes (the cut one, or
// one of the other journal's with the same start), and each text is there
// once.
TEST_F(MoveCut, ACutMoveIsCompletedBesideAnotherJournal) {
  const std::size_t at = session::unsent_entries({texts_[0], texts_[1]}).size() + 9;  // "----- ali"
  ASSERT_EQ(entries_.substr(at - 9, 9), "----- ali");
  const fs::path first = folder_ / (std::string(journal::kPrefix) + "0000aaaa" + journal::kSuffix);
  for (const char* account : {"bob", "alice"}) {
    SCOPED_TRACE(std::string("the other journal's text of ") + account);
    const journal::Text other = held_in("0000aaaa", 1, {account, "Another run's text", t3 + 120});
    start_over();
    cut_at(session::MoveStep::bytes, at);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    std::ofstream(first, std::ios::binary) << journal::kHeader
                                           << journal::text_record(1, other.when, other.account, other.typed);
    fs::permissions(first, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size() + 1));
    const std::string kept = read_bytes(unsent_);
    EXPECT_EQ(kept.size(), older_.size() + entries_.size() + session::unsent_entries({other}).size()) << kept;
    EXPECT_EQ(kept.rfind(older_ + entries_.substr(0, at), 0), 0u) << kept;
    for (const journal::Text& t : texts_) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << kept;
    EXPECT_EQ(count(kept, session::unsent_entries({other})), 1u) << kept;
    EXPECT_EQ(journals(), 0u);
    EXPECT_FALSE(fs::exists(record()));
  }
}

// A heading cut short at the end of unsent.txt goes on as an entry of this
// start's own, also where it is the first line of another journal's entry
// cut short there (its text begins as a heading does): the start of that
// journal, after it, knows its entry was cut by the heading that begins
// in its line, writes its text again whole and says so. Every text once.
TEST_F(MoveCut, AHeadingCutShortInsideAnotherJournalsCutEntryCostsNoText) {
  const journal::Text other = held_in("0000aaaa", 1, {"bob", "----- a line of dashes\nand more", t1 - 600});
  const std::string other_entry = session::unsent_entries({other});
  const std::size_t cut = other_entry.find('\n') + 7;  // "----- " of its text
  start_over();
  fs::remove(journal_path());
  leave_journal({other});
  cut_at(session::MoveStep::bytes, cut);
  EXPECT_THROW(session::recover_journals(folder_), Cut);
  uncut();
  ASSERT_EQ(read_bytes(unsent_), older_ + other_entry.substr(0, cut));
  // Its start is elsewhere: this one holds only its own journal.
  const int other_start = ::open((folder_ / other.from[0].journal).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other_start, 0);
  ASSERT_EQ(::flock(other_start, LOCK_EX | LOCK_NB), 0);
  leave_journal(texts_);
  EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
  ::close(other_start);
  const std::string glued = read_bytes(unsent_);
  EXPECT_EQ(glued, older_ + other_entry.substr(0, cut - 6) + entries_);
  EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(1) + " " + session::again_words(1, 1));
  const std::string kept = read_bytes(unsent_);
  EXPECT_EQ(kept, glued + other_entry);
  for (const journal::Text& t : texts_) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << kept;
  EXPECT_EQ(journals(), 0u);
}

// A cut move that nothing left can complete: its journal removed by hand,
// a journal of other texts, or of fewer texts than were written, the cut
// one not among them. Its bytes stay as they are (a part of a text is
// still the user's), and what comes after starts on a line of its own.
// Where the journal left holds the cut text, among fewer than were
// written, it goes on where it stopped.
TEST_F(MoveCut, ACutMoveNoJournalContinuesIsKeptAsItIs) {
  const std::vector<journal::Text> late = {held_in("0000eeee", 1, {"alice", "Typed at the end", t3 + 60})};
  const std::string late_entry = session::unsent_entries(late);
  struct Case {
    const char* name;
    std::size_t at;                           // where the move was cut
    std::vector<journal::Text> journal_then;  // what the next start finds; none: no journal
    std::string after;                        // unsent.txt after that start
  };
  const std::size_t in_first = entries_.find('\n') + 4, in_third = entries_.size() - 3;
  const journal::Text other = held_in("0000aaaa", 1, {"bob", "Another run's text", t3 + 120});
  const Case cases[] = {
      {"the journal removed", in_first, {}, older_ + entries_.substr(0, in_first)},
      {"a journal of other texts", in_first, {other},
       older_ + entries_.substr(0, in_first) + "\n\n" + session::unsent_entries({other})},
      {"a journal of fewer texts, the cut one not among them", in_third, {texts_[0]},
       older_ + entries_.substr(0, in_third)},
      {"a journal of fewer texts, the cut one among them", in_third, {texts_[2]}, older_ + entries_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    cut_at(session::MoveStep::bytes, c.at);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    fs::remove(journal_path());
    if (!c.journal_then.empty()) {
      leave_journal(c.journal_then);
      EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(c.journal_then.size()));
    } else {
      EXPECT_EQ(session::recover_journals(folder_), "");
    }
    EXPECT_EQ(read_bytes(unsent_), c.after);
    EXPECT_FALSE(fs::exists(record()));
    const std::string before = read_bytes(unsent_);
    EXPECT_EQ(session::append_whole(unsent_, late).result, session::Appended::Result::written);
    EXPECT_EQ(read_bytes(unsent_), before + (before.ends_with('\n') ? "" : "\n\n") + late_entry);
    expect_headings_on_lines_of_their_own(read_bytes(unsent_));
  }
}

// A record beside unsent.txt not to be trusted costs no text: damaged, of
// a file put in unsent.txt's place since, or a link to another file (never
// followed nor written through, nor is a link left where an earlier
// version made its new copy). The move writes each text once, and the
// record goes.
TEST_F(MoveCut, ARecordNotToBeTrustedIsLeftUnread) {
  const fs::path victim = folder_ / "other-file";
  const fs::path aside = record().string() + ".new";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"damaged",
       [&] {
         std::ofstream(record(), std::ios::binary) << "quorva unsent move 1\nfile 1 2\nregion 0 999\ncheck 00000000\n";
       }},
      {"of another file",
       [&] {
         // A move cut in a file since replaced by a copy of what it held.
         cut_at(session::MoveStep::bytes, 20);
         EXPECT_THROW(session::recover_journals(folder_), Cut);
         uncut();
         const std::string held = read_bytes(unsent_);
         fs::remove(unsent_);
         std::ofstream(unsent_, std::ios::binary) << older_;
         fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
         ASSERT_NE(held, older_);
       }},
      {"a link to another file", [&] { fs::create_symlink(victim, record()); }},
      {"its new copy's name a link to another file", [&] { fs::create_symlink(victim, aside); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    fs::remove(aside);
    std::ofstream(victim, std::ios::binary) << "not ours";
    c.plant();
    next_start_completes();
    EXPECT_EQ(read_bytes(victim), "not ours");
    EXPECT_FALSE(fs::is_symlink(aside) || fs::exists(aside));
  }
}

// unsent.txt saved by an editor (the same bytes in a new file), or cut
// back three bytes, after a move was cut at any byte: the next start finds
// the move's bytes by what they are, writes each text once and whole, and
// every heading starts a line of its own. Cut back into the bytes before
// the move, nothing of it is found: the texts go after what is there, on
// a line of their own.
TEST_F(MoveCut, UnsentTxtSavedAnewOrCutBackBeforeTheNextStartChangesNothing) {
  for (bool cut_back : {false, true}) {
    for (const Point& p : cut_points(false)) {
      SCOPED_TRACE(std::string(cut_back ? "cut back three bytes" : "saved anew") + ", cut at " + p.name());
      start_over();
      cut_at(p.step, p.at);
      EXPECT_THROW(session::recover_journals(folder_), Cut);
      uncut();
      std::string held = read_bytes(unsent_);
      if (cut_back) {
        held.resize(held.size() - 3);
        fs::resize_file(unsent_, held.size());
      } else {
        const fs::path copy = folder_ / "unsent.txt.saved";
        std::ofstream(copy, std::ios::binary) << held;
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
        fs::rename(copy, unsent_);
      }
      EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
      const std::string kept = read_bytes(unsent_);
      EXPECT_EQ(kept, after_next_start(held));
      for (const journal::Text& t : texts_) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u);
      expect_headings_on_lines_of_their_own(kept);
      EXPECT_EQ(journals(), 0u);
      EXPECT_FALSE(fs::exists(record()));
      EXPECT_EQ(session::recover_journals(folder_), "");
      EXPECT_EQ(read_bytes(unsent_), kept) << "written twice";
    }
  }
}

// An entry is its text only where the text follows its heading byte for
// byte, then its blank line: whatever else stands under a text's id (more
// words on its line, other line ends, a heading with nothing under it) is
// not taken for it, and the text is written again after it, which is said.
// A paragraph the user added after a whole entry, or a heading no version
// wrote over the text whole, costs nothing. What another program's write
// left of a text's entry, its heading cut at its start (down to its
// closing's last dash, with its id or not) over the text whole, is a copy
// of it too: written again, and said. A line of the user's that looks so
// over words of their own, or a text's words with nothing of its heading
// before them, is no copy: nothing is said of it, and no text is skipped.
TEST_F(MoveCut, AnEntryIsItsTextOnlyWhereItHoldsItWhole) {
  const std::string e0 = session::unsent_entries({texts_[0]}), e1 = session::unsent_entries({texts_[1]}),
                    e2 = session::unsent_entries({texts_[2]});
  std::string crlf;
  for (char c : entries_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string nul_heading = std::string("----- b") + '\0' + "b, 2024-05-01 10:22, id 0000abcd-2 -----\n";
  struct Row {
    const char* name;
    std::string before;  // unsent.txt before the start
    std::string after;   // ... after it
    std::size_t again;
  };
  const Row rows[] = {
      {"whole, a paragraph of the user's after it", older_ + e0 + "My note\n\n" + e1 + e2,
       older_ + e0 + "My note\n\n" + e1 + e2, 0},
      {"words added to its last line", older_ + e0 + replaced(e1, "Second\n", "Second, and more\n") + e2,
       older_ + e0 + replaced(e1, "Second\n", "Second, and more\n") + e2 + e1, 1},
      {"saved with CR LF line ends", older_ + crlf, older_ + crlf + entries_, 3},
      {"a heading with a NUL in it, the text whole under it", older_ + nul_heading + "Second\n\n",
       older_ + nul_heading + "Second\n\n" + e0 + e2, 0},
      {"a heading with its id and nothing under it", e0.substr(0, e0.find('\n') + 1) + older_,
       e0.substr(0, e0.find('\n') + 1) + older_ + entries_, 1},
      {"its heading cut at its start, its id on the line", older_ + e0.substr(9) + e1 + e2,
       older_ + e0.substr(9) + e1 + e2 + e0, 1},
      {"its heading cut inside its id", older_ + e1 + e2 + e0.substr(e0.find(" -----") - 2),
       older_ + e1 + e2 + e0.substr(e0.find(" -----") - 2) + e0, 1},
      {"only its heading's last dashes left", older_ + e1.substr(e1.find('\n') - 2) + e2 + e0,
       older_ + e1.substr(e1.find('\n') - 2) + e2 + e0 + e1, 1},
      {"only its heading's last dash left, the file ending in its text",
       older_ + e1 + e2 + e0.substr(e0.find('\n') - 1, e0.find("with a") - e0.find('\n') + 7),
       older_ + e1 + e2 + e0.substr(e0.find('\n') - 1, e0.find("with a") - e0.find('\n') + 7) + "\n\n" + e0, 1},
      {"its heading cut at its start, its text's first line a heading's", older_ + e2.substr(20) + e0 + e1,
       older_ + e2.substr(20) + e0 + e1 + e2, 1},
      {"a line of the user's ending in a text's id, words of the user's under it",
       older_ + "See 0000abcd-2 -----\nMy own words\n\n", older_ + "See 0000abcd-2 -----\nMy own words\n\n" + entries_,
       0},
      {"a line of dashes, words that begin as a text does under it", older_ + "--\nSecond thoughts\n\n",
       older_ + "--\nSecond thoughts\n\n" + entries_, 0},
      {"a text's words, nothing of its heading before them", older_ + e1.substr(e1.find('\n') + 1) + e0 + e2,
       older_ + e1.substr(e1.find('\n') + 1) + e0 + e2 + e1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    start_over();
    std::ofstream(unsent_, std::ios::binary | std::ios::trunc) << row.before;
    std::string said = session::recovered_words(texts_.size());
    if (row.again > 0) said += " " + session::again_words(row.again, texts_.size());
    EXPECT_EQ(session::recover_journals(folder_), said);
    const std::string kept = read_bytes(unsent_);
    EXPECT_EQ(kept, row.after);
    for (const journal::Text& t : texts_) EXPECT_GE(count(kept, "\n" + session::body_of(t)), 1u) << t.typed;
    EXPECT_EQ(journals(), 0u);
    EXPECT_EQ(session::recover_journals(folder_), "");
    EXPECT_EQ(read_bytes(unsent_), kept) << "written twice";
  }
}

// A cut move completed beside another journal whose texts come first (so
// its entries are written in another order than the texts are read), the
// completion itself cut once its bytes are synced: the start after it
// finds every entry there, entry by entry, and writes nothing twice.
TEST_F(MoveCut, ACompletedMoveIsFoundEntryByEntryInAnyOrder) {
  const journal::Text other = held_in("0000aaaa", 1, {"bob", "Another run's text", t3 + 120});
  const fs::path first = folder_ / (std::string(journal::kPrefix) + "0000aaaa" + journal::kSuffix);
  const std::size_t second = session::unsent_entries({texts_[0]}).size();
  for (std::size_t at : {std::size_t{0}, std::size_t{9}, second, second + 30}) {
    SCOPED_TRACE("cut at byte " + std::to_string(at));
    start_over();
    cut_at(session::MoveStep::bytes, at);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    std::ofstream(first, std::ios::binary) << journal::kHeader
                                           << journal::text_record(1, other.when, other.account, other.typed);
    fs::permissions(first, fs::perms::owner_read | fs::perms::owner_write);
    cut_at(session::MoveStep::synced, 0);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    const std::string done = read_bytes(unsent_);
    const std::string other_entry = session::unsent_entries({other});
    EXPECT_EQ(done.size(), older_.size() + entries_.size() + other_entry.size()) << done;
    for (const journal::Text& t : texts_) EXPECT_EQ(count(done, session::unsent_entries({t})), 1u) << done;
    EXPECT_EQ(count(done, other_entry), 1u) << done;
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size() + 1));
    EXPECT_EQ(read_bytes(unsent_), done) << "written twice";
    EXPECT_EQ(journals(), 0u);
    EXPECT_FALSE(fs::exists(record()));
  }
}

// ---- what an earlier version left: entries without ids, and a record of
// each move beside unsent.txt

std::string fnv(const std::string& bytes) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", h);
  return std::string(text);
}

std::string old_entries(const std::vector<journal::Text>& texts) {
  std::string out;
  for (const journal::Text& t : texts)
    out += "----- " + (t.account.empty() ? std::string() : t.account + ", ") + minute_of(t.when) + " -----\n" +
           t.typed + "\n\n";
  return out;
}

// Its record's line of a move that begins after `before` (the bytes of the
// file before it) and writes `length`, the last kilobyte before it hashed.
std::string old_region(const std::string& before, std::size_t length) {
  const std::size_t window = std::min<std::size_t>(before.size(), 1024);
  std::uint64_t hash = 0;
  for (unsigned char c : before.substr(before.size() - window)) hash = hash * 1099511628211ull + c + 1;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "region " + std::to_string(before.size()) + " " + std::to_string(length) + " " + std::to_string(window) +
         " " + hex + "\n";
}

// The record of its second version: `lines` (regions, the journals of
// each after it), checked.
std::string old_record(const std::string& lines) {
  const std::string text = "quorva unsent move 2\n" + lines;
  return text + "check " + fnv(text) + "\n";
}

// The record an earlier version wrote (the file by its inode, each move by
// its place), left beside a move this version cut: the move is completed
// all the same, also where unsent.txt has been saved anew since.
TEST_F(MoveCut, AnEarlierVersionsRecordIsCompleted) {
  for (bool saved_anew : {false, true}) {
    for (std::size_t at : {std::size_t{0}, std::size_t{12}, entries_.size() / 2, entries_.size()}) {
      SCOPED_TRACE(std::string(saved_anew ? "saved anew, " : "") + "cut at byte " + std::to_string(at));
      start_over();
      cut_at(session::MoveStep::bytes, at);
      EXPECT_THROW(session::recover_journals(folder_), Cut);
      uncut();
      struct stat st {};
      ASSERT_EQ(::stat(unsent_.c_str(), &st), 0);
      std::string text = "quorva unsent move 1\nfile " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
                         "\nregion " + std::to_string(older_.size()) + " " + std::to_string(entries_.size()) + "\n";
      text += "check " + fnv(text) + "\n";
      std::ofstream(record(), std::ios::binary | std::ios::trunc) << text;
      if (saved_anew) {
        const std::string held = read_bytes(unsent_);
        fs::remove(unsent_);
        std::ofstream(unsent_, std::ios::binary) << held;
        fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
      }
      next_start_completes();
    }
  }
}

// A move an earlier version cut (entries without ids, its record beside
// unsent.txt: the second version's, or the first's by place alone) is
// completed once by the start that holds its journal, cut at any byte: the
// entry it cut goes on as it was written, the texts it had not begun go
// after it. Also where unsent.txt was saved anew, or a line put in before
// the move (found by the bytes before it), and with a record that has
// lines no version wrote (a journal that is a path, `alice.dat`, a move
// that was never written): each costs that line alone. An earlier
// version's end that wrote them all and left its journal (its folder not
// synced) left nothing to write.
TEST_F(MoveCut, AnEarlierVersionsCutMoveIsCompletedOnce) {
  const std::string old_all = old_entries(texts_);
  std::vector<std::size_t> ends;  // where each old entry ends
  for (std::size_t i = 0, at = 0; i < texts_.size(); ++i) ends.push_back(at += old_entries({texts_[i]}).size());
  const std::string named = "journal " + journal_path().filename().string() + "\n";
  struct Variant {
    const char* name;
    std::string put_before;  // put in before what the file held, by hand
    bool first_version, saved_anew;
    std::string more_lines;  // in the record after its move's
  };
  const Variant variants[] = {
      {"as it was left", "", false, false, ""},
      {"its first version's record", "", true, false, ""},
      {"saved anew by an editor", "", false, true, ""},
      {"a line put in before it", "A note of my own\n\n", false, false, ""},
      {"lines no version wrote", "", false, false,
       "journal ../../.typed-0000abcd.journal\njournal alice.dat\njournal /tmp/.typed-x.journal\n"
       "region 5 5 5 0000000000000000\nregion 99999 7 1024 0123456789abcdef\njournal " +
           journal_path().filename().string() + "\nnonsense\n"},
  };
  for (const Variant& v : variants) {
    for (std::size_t at = 0; at <= old_all.size(); ++at) {
      SCOPED_TRACE(std::string(v.name) + ", cut at byte " + std::to_string(at));
      start_over();
      const std::string left = older_ + old_all.substr(0, at);
      std::string record_text;
      if (v.first_version) {
        const std::string text = "quorva unsent move 1\nfile 1 2\nregion " + std::to_string(older_.size()) + " " +
                                 std::to_string(old_all.size()) + "\n";
        record_text = text + "check " + fnv(text) + "\n";
      } else {
        record_text = old_record(old_region(older_, old_all.size()) + named + v.more_lines);
      }
      std::ofstream(record(), std::ios::binary) << record_text;
      fs::remove(unsent_);
      std::ofstream(unsent_, std::ios::binary) << v.put_before + left;
      fs::permissions(unsent_, fs::perms::owner_read | fs::perms::owner_write);
      if (v.saved_anew) {
        fs::rename(unsent_, folder_ / "unsent.txt~");
        fs::copy_file(folder_ / "unsent.txt~", unsent_);
        fs::remove(folder_ / "unsent.txt~");
      }
      // The entry it stopped in goes on as it began (cut past the opening
      // of its heading, in the part this version's begins with too, as
      // this version's), the ones it had not begun are this version's.
      std::size_t k = std::upper_bound(ends.begin(), ends.end(), at) - ends.begin();
      const std::size_t start_k = k == 0 ? 0 : ends[k - 1];
      std::string expected = v.put_before + older_ + old_all.substr(0, at);
      if (k < texts_.size() && at > start_k) {
        const std::string part = old_all.substr(start_k, at - start_k);
        const std::string as_this_version = session::unsent_entries({texts_[k]});
        expected += part.size() >= 6 && part.find('\n') == std::string::npos && as_this_version.starts_with(part)
                        ? as_this_version.substr(part.size())
                        : old_all.substr(at, ends[k] - at);
        ++k;
      }
      expected += session::unsent_entries(std::vector<journal::Text>(texts_.begin() + k, texts_.end()));
      LogLines log;
      EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
      const std::string kept = read_bytes(unsent_);
      EXPECT_EQ(kept, expected);
      EXPECT_EQ(log.count(".unsent.txt.move"), v.more_lines.empty() ? 0 : 1);
      EXPECT_EQ(journals(), 0u);
      EXPECT_FALSE(fs::exists(record()));
      EXPECT_EQ(session::recover_journals(folder_), "");
      EXPECT_EQ(read_bytes(unsent_), kept) << "written twice";
      if (HasFailure()) return;
    }
  }
  // Its end wrote them all and left its journal: nothing more to write.
  start_over();
  std::ofstream(unsent_, std::ios::binary | std::ios::app) << old_all;
  EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
  EXPECT_EQ(read_bytes(unsent_), older_ + old_all);
  EXPECT_EQ(journals(), 0u);
}

// What a start found of an earlier version's move (by its record: the
// entry it cut goes on, or all of it whole; or its end's entries ending the
// file, no record) is looked at again once synced, and again before and
// after its journal goes: written over in place once synced (cut to
// nothing, or the same length of other bytes), removed or its older copy
// renamed over it before the last look or after it, the texts are written
// again into what is there, this version's way, and the record goes;
// never told as there while they are in no file. Cut to nothing while
// the start goes on with the entry the earlier version cut, what it wrote
// after the cut (that entry's last words) stays, and the text written
// again beside it is a second copy, told.
TEST_F(MoveCut, AnEarlierVersionsMoveWrittenOverOnceSyncedIsWrittenAgain) {
  const std::string old_all = old_entries(texts_);
  const std::size_t in_second = old_entries({texts_[0]}).size() + 40;
  const std::size_t in_second_text = old_entries({texts_[0]}).size() + session::old_heading_of(texts_[1]).size() + 2;
  const std::string named = "journal " + journal_path().filename().string() + "\n";
  enum class Does { cuts_to_nothing, same_length, removes, renames_older_over };
  struct Row {
    const char* name;
    std::string left;  // after the older text
    bool recorded;
    session::MoveStep step;
    Does does;
    std::size_t at = 0;
    std::optional<std::string> after;  // where not what was there, then every text
    std::size_t again = 0;              // second copies told
  };
  using session::MoveStep;
  const Row rows[] = {
      {"its move cut in the second text, then cut to nothing while the start goes on with it",
       old_all.substr(0, in_second_text), true, MoveStep::bytes, Does::cuts_to_nothing, 2,
       "nd\n\n" + session::unsent_entries({texts_[2]}) + session::unsent_entries({texts_[0], texts_[1]}), 1},
      {"its move cut in the second entry, then cut to nothing", old_all.substr(0, in_second), true, MoveStep::looking,
       Does::cuts_to_nothing},
      {"its move cut in the second entry, then the same length of other bytes", old_all.substr(0, in_second), true,
       MoveStep::looking, Does::same_length},
      {"its move whole, then cut to nothing", old_all, true, MoveStep::looking, Does::cuts_to_nothing},
      {"its end's entries ending the file, then cut to nothing", old_all, false, MoveStep::looking,
       Does::cuts_to_nothing},
      {"its move cut in the second entry, removed before the last look", old_all.substr(0, in_second), true,
       MoveStep::read_back, Does::removes},
      {"its move whole, removed after the last look", old_all, true, MoveStep::going, Does::removes},
      {"its move whole, the older copy renamed over it after the last look", old_all, true, MoveStep::going,
       Does::renames_older_over},
      {"its end's entries ending the file, the older copy renamed over it after the last look", old_all, false,
       MoveStep::going, Does::renames_older_over},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    start_over();
    std::ofstream(unsent_, std::ios::binary | std::ios::app) << r.left;
    if (r.recorded) std::ofstream(record(), std::ios::binary) << old_record(old_region(older_, old_all.size()) + named);
    std::string other;
    int rounds = 0;
    session::set_move_pause_for_tests(r.step, r.at, [&] {
      if (rounds++ > 0) return;
      switch (r.does) {
        case Does::cuts_to_nothing:
        case Does::same_length:
          other = r.does == Does::same_length ? std::string(fs::file_size(unsent_) - 1, 'x') + "\n" : "";
          std::ofstream(unsent_, std::ios::binary | std::ios::trunc) << other;
          return;
        case Does::removes:
          fs::remove(unsent_);
          return;
        case Does::renames_older_over: {
          other = older_;
          const fs::path copy = folder_ / "unsent.txt~";
          std::ofstream(copy, std::ios::binary) << older_;
          fs::rename(copy, unsent_);
          return;
        }
      }
    });
    std::string words = session::recovered_words(texts_.size());
    if (r.again > 0) words += " " + session::again_words(r.again, texts_.size());
    EXPECT_EQ(session::recover_journals(folder_), words);
    uncut();
    EXPECT_EQ(rounds, 2) << "not looked at again";
    EXPECT_EQ(read_bytes(unsent_), r.after.value_or(other + entries_));
    EXPECT_EQ(journals(), 0u);
    EXPECT_FALSE(fs::exists(record()));
  }
}

// A record beside unsent.txt that no version wrote, up to 1 MiB (27,000
// moves that match nothing; a journal named by a path; `alice.dat`; a
// move whose bytes are nowhere), beside a move this version cut: the
// start completes it, each text once, reading unsent.txt a bounded number
// of times over (counted, not timed), names the record in the log, and
// the record goes.
TEST_F(MoveCut, AHostileRecordCostsNoTextAndBoundedWork) {
  // Long enough that a search for each move would read it thousands of
  // times over.
  std::string older;
  for (int i = 0; older.size() < (2u << 20); ++i)
    older += "----- carol, 2023-01-01 10:00 -----\nAn older text, number " + std::to_string(i) + "\n\n";
  std::string many;
  for (int i = 0; i < 27000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "region %d 9 1024 %016llx\n", 10000 + i % 90000,
                  0x9e3779b97f4a7c15ull * static_cast<unsigned long long>(i + 1));
    many += line;
  }
  const std::string named = journal_path().filename().string();
  struct Case {
    const char* name;
    std::string record;
    const char* told;  // a part of the log's line
  };
  const Case cases[] = {
      {"27,000 moves that match nothing", old_record(many), "past the 16"},
      {"a journal named by a path",
       old_record(old_region(older, 10) + "journal ../../" + named + "\njournal /tmp/" + named + "\n"),
       "names no journal"},
      {"alice.dat as a journal", old_record(old_region(older, 10) + "journal alice.dat\n"), "names no journal"},
      {"a move whose bytes are nowhere",
       old_record("region 4096 80 1024 00000000deadbeef\njournal " + named + "\n"), "not in unsent.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LE(c.record.size(), 1u << 20);
    start_over();
    std::ofstream(unsent_, std::ios::binary | std::ios::trunc) << older;
    cut_at(session::MoveStep::bytes, entries_.size() / 2);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    std::ofstream(record(), std::ios::binary) << c.record;
    const std::uint64_t size = fs::file_size(unsent_);
    const std::uint64_t read_before = session::unsent_bytes_read_for_tests();
    LogLines log;
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
    const std::uint64_t read = session::unsent_bytes_read_for_tests() - read_before;
    EXPECT_LE(read, 3 * size + (1u << 20)) << "unsent.txt of " << size << " bytes read " << read << " bytes";
    EXPECT_EQ(read_bytes(unsent_), older + entries_);
    EXPECT_EQ(log.count(".unsent.txt.move"), 1) << testing::PrintToString(log.take());
    EXPECT_EQ(log.count(c.told), 1);
    EXPECT_EQ(journals(), 0u);
    EXPECT_FALSE(fs::exists(record()));
  }
}

// Another start holds the journal of a move that was cut (its lock is
// held here): a start that holds none of its journals leaves the cut bytes
// as they are; with texts of its own it waits for the other, and where it
// waited long enough it writes them after the cut bytes, on a line of
// their own, and says so. The start that holds the journal then writes the
// cut text again whole: each text once.
TEST_F(MoveCut, AStartThatHoldsNoneOfACutMovesJournalsLeavesItToTheOneThatDoes) {
  const journal::Text other = held_in("0000ffff", 1, {"bob", "Another run's text", t3 + 120});
  struct Restore {
    ~Restore() { session::set_cut_move_wait_for_tests(std::chrono::milliseconds(0)); }
  } restore;
  for (bool with_texts : {false, true}) {
    SCOPED_TRACE(with_texts ? "with a journal of its own" : "with nothing of its own");
    start_over();
    fs::remove(folder_ / other.from[0].journal);
    cut_at(session::MoveStep::bytes, 40);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    const std::string cut = read_bytes(unsent_);
    if (with_texts) leave_journal({other});
    const int other_start = ::open(journal_path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other_start, 0);
    ASSERT_EQ(::flock(other_start, LOCK_EX | LOCK_NB), 0);
    session::set_cut_move_wait_for_tests(std::chrono::milliseconds(300));
    LogLines log;
    EXPECT_EQ(session::recover_journals(folder_), with_texts ? session::recovered_words(1) : "");
    EXPECT_EQ(log.count("did not complete it in time"), with_texts ? 1 : 0);
    ::close(other_start);
    const std::string own = with_texts ? "\n\n" + session::unsent_entries({other}) : std::string();
    EXPECT_EQ(read_bytes(unsent_), cut + own);
    EXPECT_EQ(journals(), 1u);
    session::set_cut_move_wait_for_tests(std::chrono::milliseconds(0));
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
    const std::string kept = read_bytes(unsent_);
    EXPECT_EQ(kept, with_texts ? cut + own + entries_ : older_ + entries_);
    expect_headings_on_lines_of_their_own(kept);
    EXPECT_EQ(journals(), 0u);
    EXPECT_FALSE(fs::exists(record()));
  }
}

// Two starts at once: one holds only a journal of its own, the other the
// cut move's, which it takes once the first has begun: the first waits
// for the second to complete the cut move, then writes after it. Every
// text once, nothing cut left, each start telling of its own.
TEST_F(MoveCut, AStartWithOtherTextsWaitsForTheStartThatCompletesACutMove) {
  const journal::Text other = held_in("0000ffff", 1, {"bob", "Another run's text", t3 + 120});
  const fs::path beside = folder_ / other.from[0].journal;
  struct Restore {
    ~Restore() { session::set_cut_move_wait_for_tests(std::chrono::milliseconds(0)); }
  } restore;
  session::set_cut_move_wait_for_tests(test_support::kWaitLimit);
  start_over();
  cut_at(session::MoveStep::bytes, entries_.size() / 2);
  EXPECT_THROW(session::recover_journals(folder_), Cut);
  uncut();
  leave_journal({other});
  int other_start = ::open(journal_path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other_start, 0);
  ASSERT_EQ(::flock(other_start, LOCK_EX | LOCK_NB), 0);
  std::string said_first;
  std::thread first([&] { said_first = session::recover_journals(folder_); });
  // The first start holds its own journal: it found the other's held.
  auto taken = [&] {
    const int fd = ::open(beside.c_str(), O_RDONLY | O_CLOEXEC);
    const bool held = fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    return held;
  };
  const auto until = std::chrono::steady_clock::now() + test_support::kWaitLimit;
  while (!taken() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(taken());
  ::close(other_start);
  const std::string said_second = session::recover_journals(folder_);
  first.join();
  EXPECT_EQ(said_second, session::recovered_words(texts_.size()));
  EXPECT_EQ(said_first, session::recovered_words(1));
  EXPECT_EQ(read_bytes(unsent_), older_ + entries_ + session::unsent_entries({other}));
  EXPECT_EQ(journals(), 0u);
  EXPECT_FALSE(fs::exists(record()));
}

// An earlier version's record of a move that names no journal, beside a
// journal another start holds: a start with nothing of its own leaves the
// record for that one to read, however often it starts; the start that
// holds the journal completes the move and the record goes. With no
// journal left at all, any start removes it.
TEST_F(MoveCut, AStartWithNothingOfItsOwnLeavesAnEarlierVersionsRecordAlone) {
  const std::string old_all = old_entries(texts_);
  const std::size_t at = old_entries({texts_[0]}).size() + 9;  // in the second entry's heading
  start_over();
  std::ofstream(unsent_, std::ios::binary | std::ios::app) << old_all.substr(0, at);
  const std::string record_text = old_record(old_region(older_, old_all.size()));
  std::ofstream(record(), std::ios::binary) << record_text;
  const int other_start = ::open(journal_path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other_start, 0);
  ASSERT_EQ(::flock(other_start, LOCK_EX | LOCK_NB), 0);
  for (int start = 0; start < 2; ++start) EXPECT_EQ(session::recover_journals(folder_), "");
  EXPECT_EQ(read_bytes(record()), record_text) << "the record went while another start may read it";
  ::close(other_start);
  EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
  const std::string kept = read_bytes(unsent_);
  for (const journal::Text& t : texts_) EXPECT_EQ(count(kept, "\n" + t.typed + "\n\n"), 1u) << t.typed;
  EXPECT_EQ(kept.rfind(older_ + old_all.substr(0, at), 0), 0u);
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(journals(), 0u);
  // None left: nothing is left to complete it from.
  std::ofstream(record(), std::ios::binary) << record_text;
  EXPECT_EQ(session::recover_journals(folder_), "");
  EXPECT_FALSE(fs::exists(record()));
}

// A folder where an earlier version kept the record of a move, or its new
// copy, blocks nothing: an end's append and a start's move write as ever,
// and the folders stay as they are.
TEST_F(UnsentFile, AFolderWhereTheMoveRecordWentBlocksNoSave) {
  const std::vector<journal::Text> kept = {held_in("0000eeee", 1, {"alice", "Kept", 1700000000})};
  const std::string entry = session::unsent_entries(kept);
  for (const std::string where : {".unsent.txt.move", ".unsent.txt.move.new"}) {
    SCOPED_TRACE(where);
    fs::remove(unsent_);
    fs::create_directory(folder_ / where);
    std::ofstream(folder_ / where / "inside").close();
    EXPECT_EQ(session::append_whole(unsent_, kept).result, session::Appended::Result::written);
    EXPECT_EQ(read_bytes(unsent_), entry);
    const journal::Text left = held_in("0000abcd", 1, {"bob", "Left", 1700000100});
    leave_journal(folder_, {left});
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(1));
    EXPECT_EQ(read_bytes(unsent_), entry + session::unsent_entries({left}));
    EXPECT_TRUE(fs::exists(folder_ / where / "inside"));
    fs::remove_all(folder_ / where);
  }
}

// A failed send's text is kept until a send delivers it. Edited again in
// the box that still holds it, it is kept once, its newest version: in
// what the end takes, and in the journal's file the next start reads. A
// box cleared and written anew keeps the failed text beside the new one.
TEST_F(UnsentFile, AFailedSendEditedAgainIsKeptOnceItsNewestVersion) {
  const std::string sent = "Dear Bob, the body";
  struct Case {
    const char* name;
    std::vector<std::string> edits;  // recorded after the failure, in turn
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"not edited", {sent}, {sent}},
      {"edited on", {sent, sent + " and more", sent + " and more, and more"}, {sent + " and more, and more"}},
      {"cut back", {"Dear Bob"}, {"Dear Bob"}},
      {"cleared, then another text", {"", "Another message"}, {"Another message", sent}},
      {"emptied, put back, edited on", {"", sent, sent + " and more"}, {sent + " and more"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal::reset_for_tests();
    journal::set_account("alice");
    const journal::Id box = journal::open_box();
    journal::record(box, sent);
    const journal::Id send = journal::send_started("alice", sent);
    journal::send_answered(send, false, true);
    for (const std::string& e : c.edits) journal::record(box, e);
    std::vector<std::string> open;
    for (const journal::Text& t : journal::open_texts()) open.push_back(t.typed);
    EXPECT_EQ(open, c.kept);
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    std::vector<std::string> on_disk;
    for (const journal::Text& t : journal::replay(read_bytes(journal::file_path()))) on_disk.push_back(t.typed);
    EXPECT_EQ(on_disk, c.kept);
  }
  journal::reset_for_tests();
}

// An end whose journal fell behind what was typed (a write refused, the
// disk full) and whose append to unsent.txt is refused too says an
// earlier version is kept: the next start, moving that journal, says the
// text it puts in unsent.txt may be an earlier version.
TEST_F(UnsentFile, AnEndThatKeptAnEarlierVersionIsToldSoByTheNextStart) {
  refuse_writes_past_the_size_limit();
  const fs::path spoken = folder_ / "spoken";
  speech::select("record:" + spoken.string());
  journal::reset_for_tests();
  journal::set_account("alice");
  const journal::Id box = journal::open_box();
  const std::string first = "The first part";
  journal::record(box, first);
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  ASSERT_EQ(file.parent_path(), folder_);
  const std::string before = read_bytes(file);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = before.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  journal::record(box, first + " and all the rest, " + std::string(2000, 'r'));
  const bool synced = journal::sync_now(test_support::kWaitLimit);
  const session::KeptIn kept = session::keep_at_end(EndBy::watcher);
  // What the next start finds, taken while the disk is still full.
  const std::string held = read_bytes(file);
  const fs::path mark = fs::path(file.string() + journal::kBehindSuffix);
  const bool marked = fs::exists(mark);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  journal::reset_for_tests();
  EXPECT_FALSE(synced);
  EXPECT_EQ(kept, session::KeptIn::refused);
  EXPECT_EQ(held, before);
  EXPECT_TRUE(marked);
  std::vector<std::string> heard;
  for (const speech::Spoken& s : speech::read_recording(spoken.string())) heard.push_back(s.text);
  speech::select("off");
  end_step_again_for_tests();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].rfind(std::string(session::kNotSentNotSaved) + ": " + std::strerror(EFBIG) +
                               ". An earlier version of it is kept",
                           0),
            0u)
      << heard[0];

  const fs::path next = folder_ / "next";
  fs::create_directory(next);
  fs::permissions(next, fs::perms::owner_all);
  std::ofstream(next / file.filename(), std::ios::binary) << held;
  std::ofstream(next / mark.filename()).close();
  EXPECT_EQ(session::recover_journals(next),
            session::recovered_words(1) + " It may be an earlier version of what you wrote: the program could not "
                                          "keep the latest on disk before it ended.");
  const std::string unsent = read_bytes(next / session::kUnsentFile);
  EXPECT_EQ(count(unsent, "----- alice, "), 1u) << unsent;
  EXPECT_EQ(count(unsent, " -----\n" + first + "\n\n"), 1u) << unsent;
  EXPECT_FALSE(fs::exists(next / mark.filename()));
  EXPECT_FALSE(fs::exists(next / file.filename()));
}

// The start's recovery runs on a worker and hands its words to the UI
// thread; an end that comes before they were said (here no UI thread ever
// takes them) says them once, as its last words, and the texts are in
// unsent.txt once.
TEST_F(UnsentFile, AnEndBeforeTheStartsWordsWereSaidSaysThemAsItsLastWords) {
  const fs::path spoken = folder_ / "spoken";
  speech::select("record:" + spoken.string());
  const std::vector<journal::Text> texts = {held_in("0000abcd", 1, {"alice", "Dear Bob", 1700000000})};
  leave_journal(folder_, texts);
  session::recover_at_start();
  ASSERT_TRUE(session::wait_for_recovery(test_support::kWaitLimit));
  EXPECT_EQ(session::keep_at_end(EndBy::watcher), session::KeptIn::nothing);
  std::vector<std::string> heard;
  for (const speech::Spoken& s : speech::read_recording(spoken.string())) heard.push_back(s.text);
  EXPECT_EQ(heard, std::vector<std::string>{session::recovered_words(1)});
  EXPECT_EQ(read_bytes(unsent_), session::unsent_entries(texts));
  speech::select("off");
}

}  // namespace
