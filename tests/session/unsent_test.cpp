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
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/speech/speech.h"
#include "program/keeping/journal.h"
#include "program/keeping/process.h"
#include "tests/support/paths.h"
#include "tests/support/wait_limit.h"
#include "tests/support/file_text.h"

namespace {

namespace fs = std::filesystem;
using appglobals::g;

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session::unsent_entries(c.texts), c.expected);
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
    g.path.set(std::nullopt);
    fs::remove_all(folder_);
  }
  fs::path folder_, unsent_;
};

// A write that fails part of the way (the disk full: here the file size
// limit) leaves unsent.txt byte for byte as it was, and says why; a file
// that was not there before is not left behind either.
TEST_F(UnsentFile, AFailedAppendLeavesTheFileAsItWas) {
  refuse_writes_past_the_size_limit();
  const std::string entry = session::unsent_entries({{"alice", std::string(300, 'w'), 1700000000}});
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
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
    const session::Appended appended = session::append_whole(unsent_, entry);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(appended.result, session::Appended::Result::refused);
    EXPECT_EQ(appended.why, std::strerror(EFBIG));
    if (c.before) {
      EXPECT_EQ(read_bytes(unsent_), *c.before);
    } else {
      EXPECT_FALSE(fs::exists(unsent_)) << "an empty unsent.txt was left";
    }
  }
}

// The text is written and synced, but the folder that holds the new file
// could not be synced: that, not "could not be saved", is what is told,
// and the text is in the file.
TEST_F(UnsentFile, AFolderThatCouldNotBeSyncedIsToldAsSuch) {
  const std::string entry = session::unsent_entries({{"alice", "Kept", 1700000000}});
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
        session::append_whole(unsent_, entry, [](const fs::path&, std::string* why) {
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
      {session::left_alone_words({".typed-a.journal is owned by another user",
                                  ".typed-b.journal is a file with other names as well"}),
       "Journals of what you wrote before the program last ended were left alone in the accounts folder: "
       ".typed-a.journal is owned by another user; .typed-b.journal is a file with other names as well."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.said, c.expected);
}

// The journal a run left behind goes to unsent.txt at the next start,
// once: said once with how many; a start after it finds nothing more. One
// whose texts the run's own end had put there already is removed without
// writing them again or saying so. With unsent.txt refused, the journal
// stays and that is said.
TEST_F(UnsentFile, TheNextStartMovesALeftJournalOnceAndSaysSo) {
  const std::vector<journal::Text> texts = {{"alice", "Dear Bob", 1700000000}, {"bob", "A reply,\ntwo lines", 1700000100}};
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
      {"the run's own end had put them there", "older\n\n" + entries, false, "older\n\n" + entries, {}, 0},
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
  const std::vector<journal::Text> texts = {{"alice", "Before the damage", 1700000000},
                                            {"alice", "After the damage", 1700000100}};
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
       {{"alice", newest, t2}}, recovered1, {}},
      {"a whole copy beside its older journal",
       {{name, h + older_record}, {part, copy_of(newest_record, false)}}, nullptr, {{"alice", newest, t2}},
       recovered1, {}},
      {"a copy cut short beside its journal: what it holds is newer, what it lost is told",
       {{name, h + older_record + other_record}, {part, cut_copy}}, nullptr,
       {{"alice", newest, t2}, {"alice", "Another reply", t1}},
       session::recovered_words(2) +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal.part. An earlier version of it is in unsent.txt "
           "instead.",
       {{"unread-typed-0000abcd.journal.part", cut_copy}}},
      {"a compaction cut short: its journal holds it all",
       {{name, h + older_record}, {part, copy_of(older_record, true).substr(0, h.size() + 30)}}, nullptr,
       {{"alice", older, t1}}, recovered1, {}},
      {"NUL bytes where the newer record was", {{name, h + older_record + std::string(newest_record.size(), '\0')}},
       nullptr, {{"alice", older, t1}},
       recovered1 +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal. A text now in unsent.txt may be an earlier "
           "version of it.",
       {{aside, h + older_record + std::string(newest_record.size(), '\0')}}},
      {"the newer record cut short by NUL bytes",
       {{name, h + older_record + newest_record.substr(0, 40) + std::string(newest_record.size() - 40, '\0')}}, nullptr,
       {{"alice", older, t1}},
       recovered1 +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal. An earlier version of it is in unsent.txt "
           "instead.",
       {{aside, h + older_record + newest_record.substr(0, 40) + std::string(newest_record.size() - 40, '\0')}}},
      {"a record in the middle replaced by NUL bytes",
       {{name, h + older_record + std::string(other_record.size(), '\0') + third_record}}, nullptr,
       {{"alice", older, t1}, {"alice", "Third", t3}},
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
       nullptr, {{"alice", older, t1}, {"alice", "Third", t3}}, session::recovered_words(2), {}},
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
       {{"alice", newest, t2}},
       recovered1 +
           " A text you wrote before the program last ended could not be read: the journal that held it is kept "
           "in the accounts folder as unread-typed-0000abcd.journal.",
       {{aside, newest_record}}},
      {"a journal cut short in place to nothing", {{name, ""}}, nullptr, {},
       "A text you wrote before the program last ended could not be read: the journal that held it is kept in the "
       "accounts folder as unread-typed-0000abcd.journal.",
       {{aside, ""}}},
      {"the end found the journal behind: what it holds may be an earlier version",
       {{name, h + older_record}, {name + journal::kBehindSuffix, ""}}, nullptr, {{"alice", older, t1}},
       recovered1 + " It may be an earlier version of what you wrote: the program could not keep the latest on disk "
                    "before it ended.",
       {}},
      {"the end found the journal behind, two texts in it",
       {{name, h + older_record + third_record}, {name + journal::kBehindSuffix, ""}}, nullptr,
       {{"alice", older, t1}, {"alice", "Third", t3}},
       session::recovered_words(2) + " They may be earlier versions of what you wrote: the program could not keep "
                                     "the latest on disk before it ended.",
       {}},
      {"one journal of two found behind",
       {{name, h + older_record}, {name + journal::kBehindSuffix, ""},
        {".typed-0000ffff.journal", h + third_record}},
       nullptr, {{"alice", older, t1}, {"alice", "Third", t3}},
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

// Thrown where a move pauses: the move stops there, its file and record as
// a kill at that byte leaves them (nothing undone), and the next start
// finds what a dead process left.
struct Cut {};

class MoveCut : public UnsentFile {
 protected:
  const std::int64_t t1 = 1700000000, t2 = 1700000100, t3 = 1700000200;
  // A text with a blank line in it, and one whose first line looks like a
  // header: a torn entry is told by its bytes, not by its look.
  const std::vector<journal::Text> texts_ = {{"alice", "First reply,\n\nwith a blank line", t1},
                                             {"bob", "Second", t2},
                                             {"alice", "----- bob, 2023-11-14 22:13 -----\nThird", t3}};
  const std::string older_ = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const std::string entries_ = session::unsent_entries(texts_);

  fs::path journal_path() const { return folder_ / (std::string(journal::kPrefix) + "0000abcd" + journal::kSuffix); }
  fs::path record() const { return folder_ / session::kMoveRecord; }
  // A process that typed `texts` and ended without keeping them.
  void leave_journal(const std::vector<journal::Text>& texts) {
    std::string bytes(journal::kHeader);
    journal::Id id = 1;
    for (const journal::Text& t : texts) bytes += journal::text_record(id++, t.when, t.account, t.typed);
    std::ofstream(journal_path(), std::ios::binary) << bytes;
    fs::permissions(journal_path(), fs::perms::owner_read | fs::perms::owner_write);
  }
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
  // The next start after a cut: every text once and whole after the older
  // one, said once; the journal and the record gone; a start after it
  // finds nothing to do.
  void next_start_completes() {
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
    EXPECT_EQ(read_bytes(unsent_), older_ + entries_);
    EXPECT_EQ(journals(), 0u);
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_EQ(session::recover_journals(folder_), "");
    EXPECT_EQ(read_bytes(unsent_), older_ + entries_) << "written twice";
  }
};

// Cut at every byte of its bytes, once they are synced, or once the
// journal is gone (the start's move) or not yet (an end's append of the
// same texts): the next start writes what is missing and nothing twice.
TEST_F(MoveCut, AMoveCutAtAnyByteIsCompletedByTheNextStart) {
  for (bool by_the_start : {true, false}) {
    for (const Point& p : cut_points(by_the_start)) {
      SCOPED_TRACE(std::string(by_the_start ? "the start's move" : "an end's append") + ", cut at " + p.name());
      start_over();
      cut_at(p.step, p.at);
      if (by_the_start) {
        EXPECT_THROW(session::recover_journals(folder_), Cut);
      } else {
        EXPECT_THROW(session::append_whole(unsent_, entries_), Cut);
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
      {5, 0, 1, 7},                       // in the first header, then a byte at a time
      {header + 3, 2, entries_.size() / 2},  // in a text, twice more
      {second, 0},                        // on an entry's edge, then nothing written
      {1, 1, 1, 1, 1, 1},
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

// An end while a cut move is not complete writes nothing (its texts wait
// in its journal for the start that completes it); after a move whose
// bytes are whole, it writes, and the next start writes nothing twice.
TEST_F(MoveCut, AnEndAfterACutMoveWritesOnlyWhereNothingIsTorn) {
  const std::vector<journal::Text> late = {{"alice", "Typed at the end", t3 + 60}};
  const std::string late_entry = session::unsent_entries(late);
  struct Case {
    const char* name;
    session::MoveStep step;
    std::size_t at;
    bool refused;
  };
  const Case cases[] = {
      {"cut in its bytes", session::MoveStep::bytes, 40, true},
      {"cut on nothing written", session::MoveStep::bytes, 0, false},
      {"cut once its bytes are synced", session::MoveStep::synced, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    cut_at(c.step, c.at);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    const std::string cut = read_bytes(unsent_);
    const session::Appended appended = session::append_whole(unsent_, late_entry);
    if (c.refused) {
      EXPECT_EQ(appended.result, session::Appended::Result::refused);
      EXPECT_EQ(appended.why, session::kCutEarlier);
      EXPECT_EQ(read_bytes(unsent_), cut);
      next_start_completes();
      EXPECT_EQ(session::append_whole(unsent_, late_entry).result, session::Appended::Result::written);
      EXPECT_EQ(read_bytes(unsent_), older_ + entries_ + late_entry);
    } else {
      EXPECT_EQ(appended.result, session::Appended::Result::written);
      EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size()));
      const std::string kept = read_bytes(unsent_);
      EXPECT_EQ(count(kept, late_entry), 1u) << kept;
      for (const journal::Text& t : texts_) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u) << kept;
      EXPECT_EQ(kept.size(), older_.size() + entries_.size() + late_entry.size()) << kept;
      EXPECT_FALSE(fs::exists(record()));
    }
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
    const journal::Text other{account, "Another run's text", t3 + 120};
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

// A cut move that nothing left can complete: its journal removed by hand,
// a journal of other texts, or of fewer texts than were written, the cut
// one not among them. Its bytes stay as they are (a part of a text is
// still the user's), and what comes after starts on a line of its own;
// then ends write again. Where the journal left holds the cut text, among
// fewer than were written, it goes on where it stopped.
TEST_F(MoveCut, ACutMoveNoJournalContinuesIsKeptAsItIs) {
  const std::string late_entry = session::unsent_entries({{"alice", "Typed at the end", t3 + 60}});
  struct Case {
    const char* name;
    std::size_t at;                           // where the move was cut
    std::vector<journal::Text> journal_then;  // what the next start finds; none: no journal
    std::string after;                        // unsent.txt after that start
  };
  const std::size_t in_first = entries_.find('\n') + 4, in_third = entries_.size() - 3;
  const journal::Text other{"bob", "Another run's text", t3 + 120};
  const Case cases[] = {
      {"the journal removed", in_first, {}, older_ + entries_.substr(0, in_first) + "\n\n"},
      {"a journal of other texts", in_first, {other},
       older_ + entries_.substr(0, in_first) + "\n\n" + session::unsent_entries({other})},
      {"a journal of fewer texts, the cut one not among them", in_third, {texts_[0]},
       older_ + entries_.substr(0, in_third) + "\n\n"},
      {"a journal of fewer texts, the cut one among them", in_third, {texts_[2]}, older_ + entries_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    cut_at(session::MoveStep::bytes, c.at);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    fs::remove(journal_path());
    const std::string kept = older_ + entries_.substr(0, c.at) + "\n\n";
    if (!c.journal_then.empty()) {
      leave_journal(c.journal_then);
      EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(c.journal_then.size()));
      EXPECT_EQ(read_bytes(unsent_), c.after);
    } else {
      EXPECT_EQ(session::recover_journals(folder_), "");
      EXPECT_EQ(read_bytes(unsent_), kept);
    }
    EXPECT_FALSE(fs::exists(record()));
    const std::string before = read_bytes(unsent_);
    EXPECT_EQ(session::append_whole(unsent_, late_entry).result, session::Appended::Result::written);
    EXPECT_EQ(read_bytes(unsent_), before + late_entry);
  }
}

// A record not to be trusted speaks for nothing: damaged, of a file put in
// unsent.txt's place since, or a link to another file (never followed nor
// written through, nor is a link left where its new copy is made). The
// move goes on as without one, and the record goes.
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

// Each heading starts a line of its own: none glued to the end of a line.
void expect_headings_on_lines_of_their_own(const std::string& kept) {
  for (const char* heading : {"----- alice, ", "----- bob, ", "----- carol, "}) {
    for (std::size_t at = kept.find(heading); at != std::string::npos; at = kept.find(heading, at + 1))
      EXPECT_TRUE(at == 0 || kept[at - 1] == '\n') << "a heading glued to a line at byte " << at << ":\n" << kept;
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
      if (held.size() >= older_.size()) {
        EXPECT_EQ(kept, older_ + entries_);
      } else {
        EXPECT_EQ(kept, held + (held.ends_with('\n') ? "" : "\n\n") + entries_);
      }
      for (const journal::Text& t : texts_) EXPECT_EQ(count(kept, session::unsent_entries({t})), 1u);
      expect_headings_on_lines_of_their_own(kept);
      EXPECT_EQ(journals(), 0u);
      EXPECT_FALSE(fs::exists(record()));
      EXPECT_EQ(session::recover_journals(folder_), "");
      EXPECT_EQ(read_bytes(unsent_), kept) << "written twice";
    }
  }
}

// A cut move completed beside another journal whose texts come first (so
// its entries are written in another order than the texts are read), the
// completion itself cut once its bytes are synced: the start after it
// finds every entry there, entry by entry, and writes nothing twice.
TEST_F(MoveCut, ACompletedMoveIsFoundEntryByEntryInAnyOrder) {
  const journal::Text other{"bob", "Another run's text", t3 + 120};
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

// The record an earlier version wrote (the file by its inode, each move by
// its place) is completed all the same, also where unsent.txt has been
// saved anew since.
TEST_F(MoveCut, AnEarlierVersionsRecordIsCompleted) {
  auto fnv = [](const std::string& bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", h);
    return std::string(text);
  };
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

// Another start holds the journal of a move that was cut (its lock is
// held here): a start that holds none of its journals never ends the cut
// bytes nor changes the record; with texts of its own it waits for the
// other, and where it waited long enough it leaves them in their journal
// and says so. The start after it completes the cut move and writes each
// text once.
TEST_F(MoveCut, AStartThatHoldsNoneOfACutMovesJournalsLeavesItToTheOneThatDoes) {
  const journal::Text other{"bob", "Another run's text", t3 + 120};
  const fs::path beside = folder_ / (std::string(journal::kPrefix) + "0000ffff" + journal::kSuffix);
  struct Restore {
    ~Restore() { session::set_cut_move_wait_for_tests(std::chrono::milliseconds(0)); }
  } restore;
  for (bool with_texts : {false, true}) {
    SCOPED_TRACE(with_texts ? "with a journal of its own" : "with nothing of its own");
    start_over();
    fs::remove(beside);
    cut_at(session::MoveStep::bytes, 40);
    EXPECT_THROW(session::recover_journals(folder_), Cut);
    uncut();
    const std::string cut = read_bytes(unsent_);
    const std::string record_then = read_bytes(record());
    if (with_texts) {
      std::ofstream(beside, std::ios::binary) << journal::kHeader
                                              << journal::text_record(1, other.when, other.account, other.typed);
      fs::permissions(beside, fs::perms::owner_read | fs::perms::owner_write);
    }
    const int other_start = ::open(journal_path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other_start, 0);
    ASSERT_EQ(::flock(other_start, LOCK_EX | LOCK_NB), 0);
    session::set_cut_move_wait_for_tests(std::chrono::milliseconds(300));
    EXPECT_EQ(session::recover_journals(folder_),
              with_texts ? session::not_recovered_words(1, session::kAnotherStartMoves) : "");
    ::close(other_start);
    EXPECT_EQ(read_bytes(unsent_), cut);
    EXPECT_EQ(read_bytes(record()), record_then);
    EXPECT_EQ(journals(), with_texts ? 2u : 1u);
    session::set_cut_move_wait_for_tests(std::chrono::milliseconds(0));
    EXPECT_EQ(session::recover_journals(folder_), session::recovered_words(texts_.size() + (with_texts ? 1 : 0)));
    EXPECT_EQ(read_bytes(unsent_),
              older_ + entries_ + (with_texts ? session::unsent_entries({other}) : std::string()));
    EXPECT_EQ(journals(), 0u);
    EXPECT_FALSE(fs::exists(record()));
  }
}

// Two starts at once: one holds only a journal of its own, the other the
// cut move's, which it takes once the first has begun: the first waits
// for the second to complete the cut move, then writes after it. Every
// text once, nothing cut left, each start telling of its own.
TEST_F(MoveCut, AStartWithOtherTextsWaitsForTheStartThatCompletesACutMove) {
  const journal::Text other{"bob", "Another run's text", t3 + 120};
  const fs::path beside = folder_ / (std::string(journal::kPrefix) + "0000ffff" + journal::kSuffix);
  struct Restore {
    ~Restore() { session::set_cut_move_wait_for_tests(std::chrono::milliseconds(0)); }
  } restore;
  session::set_cut_move_wait_for_tests(test_support::kWaitLimit);
  start_over();
  cut_at(session::MoveStep::bytes, entries_.size() / 2);
  EXPECT_THROW(session::recover_journals(folder_), Cut);
  uncut();
  std::ofstream(beside, std::ios::binary) << journal::kHeader
                                          << journal::text_record(1, other.when, other.account, other.typed);
  fs::permissions(beside, fs::perms::owner_read | fs::perms::owner_write);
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

// What stands where the record of a move goes, or its new copy, and cannot
// be replaced (a folder) is moved aside, and the save goes on; where it
// cannot be moved aside, the words name it. Gone, it blocks nothing.
TEST_F(UnsentFile, AFolderWhereTheMoveRecordGoesBlocksNoSave) {
  const std::string entry = session::unsent_entries({{"alice", "Kept", 1700000000}});
  for (const std::string where : {".unsent.txt.move", ".unsent.txt.move.new"}) {
    SCOPED_TRACE(where);
    fs::remove(unsent_);
    fs::create_directory(folder_ / where);
    EXPECT_EQ(session::append_whole(unsent_, entry).result, session::Appended::Result::written);
    EXPECT_EQ(read_bytes(unsent_), entry);
    EXPECT_FALSE(fs::exists(folder_ / where));
    const fs::path aside = folder_ / ("in-the-way-" + where.substr(1));
    EXPECT_TRUE(fs::is_directory(aside));
    fs::remove(aside);
  }
  // Every name to move it to taken.
  fs::create_directory(folder_ / session::kMoveRecord);
  std::ofstream(folder_ / "in-the-way-unsent.txt.move").close();
  for (int n = 2; n <= 99; ++n) std::ofstream(folder_ / ("in-the-way-unsent.txt.move." + std::to_string(n))).close();
  const std::string before = read_bytes(unsent_);
  const session::Appended refused = session::append_whole(unsent_, entry);
  EXPECT_EQ(refused.result, session::Appended::Result::refused);
  EXPECT_EQ(refused.why,
            ".unsent.txt.move in the accounts folder is a folder and could not be moved aside: every name to move it "
            "to is taken");
  EXPECT_EQ(read_bytes(unsent_), before);
  EXPECT_EQ(session::not_saved_words(false, refused.why, false, true),
            "What you wrote that has not gone through could not be saved to unsent.txt: .unsent.txt.move in the "
            "accounts folder is a folder and could not be moved aside: every name to move it to is taken. It is "
            "kept in the accounts folder, and the next start puts it in unsent.txt.");
  fs::remove(folder_ / "in-the-way-unsent.txt.move.7");
  EXPECT_EQ(session::append_whole(unsent_, entry).result, session::Appended::Result::written);
  EXPECT_EQ(read_bytes(unsent_), before + entry);
  EXPECT_TRUE(fs::is_directory(folder_ / "in-the-way-unsent.txt.move.7"));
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
  const std::vector<journal::Text> texts = {{"alice", "Dear Bob", 1700000000}};
  {
    std::ofstream out(folder_ / (std::string(journal::kPrefix) + "0000abcd" + journal::kSuffix), std::ios::binary);
    out << journal::kHeader << journal::text_record(1, texts[0].when, texts[0].account, texts[0].typed);
  }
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
