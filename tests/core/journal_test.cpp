// The journal of typed text: which entries stay open through typing,
// sends, answers, Yes to discard and boxes closing; that its file holds
// exactly what is open, owner-only, whatever a crash cut off at its end;
// that it stays small; and that the next start takes the journal of a
// process that has ended and never one that is alive.

#include "program/core/journal.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "appglobals/appglobals.h"
#include "tests/support/paths.h"
#include "tests/support/wait_limit.h"

namespace {

namespace fs = std::filesystem;
using appglobals::g;

struct Open {
  std::string account, typed;
  bool in_flight = false;
  bool operator==(const Open&) const = default;
};

void PrintTo(const Open& o, std::ostream* os) {
  *os << "{" << o.account << ", \"" << o.typed << "\"" << (o.in_flight ? ", in flight" : "") << "}";
}

std::vector<Open> open_now() {
  std::vector<Open> out;
  for (const journal::Text& t : journal::open_texts()) out.push_back({t.account, t.typed, t.in_flight});
  return out;
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Journal : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::make_temp_dir("journal");
    g.path.set(folder_.string());
    journal::reset_for_tests();
    journal::set_account("alice");
  }
  void TearDown() override {
    journal::reset_for_tests();
    journal::set_account("");
    g.path.set(std::nullopt);
    fs::remove_all(folder_);
  }
  fs::path folder_;
};

// What stays open after each way a text comes and goes.
TEST_F(Journal, EntriesEndOnDeliveryOnYesAndWhenTheirBoxClosesEmpty) {
  using journal::Id;
  struct Case {
    const char* name;
    std::function<void()> steps;
    std::vector<Open> open;
  };
  const Case cases[] = {
      {"typed in a box", [] { journal::record(journal::open_box(), "Dear Bob"); }, {{"alice", "Dear Bob"}}},
      {"typed, then all taken out again",
       [] {
         Id box = journal::open_box();
         journal::record(box, "Dear Bob");
         journal::record(box, "");
       },
       {}},
      {"Yes to discard",
       [] {
         Id box = journal::open_box();
         journal::record(box, "Dear Bob");
         journal::discarded(box, "Dear Bob");
       },
       {}},
      {"Yes to discard, the same text told again (no news)",
       [] {
         Id box = journal::open_box();
         journal::record(box, "Dear Bob");
         journal::discarded(box, "Dear Bob");
         journal::record(box, "Dear Bob");
         journal::box_closed(box, "Dear Bob");
       },
       {}},
      {"Yes to discard, then typed on",
       [] {
         Id box = journal::open_box();
         journal::discarded(box, "Dear Bob");
         journal::record(box, "Dear Bob, again");
       },
       {{"alice", "Dear Bob, again"}}},
      {"the box closes with nothing typed",
       [] {
         Id box = journal::open_box();
         journal::record(box, "Dear Bob");
         journal::box_closed(box, "");
       },
       {}},
      {"the box closes with text that no send claims",
       [] {
         Id box = journal::open_box();
         journal::box_closed(box, "A subject");
         journal::end_unclaimed();
       },
       {}},
      {"a prompt's text goes into its send, which waits",
       [] {
         journal::box_closed(journal::open_box(), "Thanks");
         journal::send_started("alice", "Thanks");
         journal::end_unclaimed();
       },
       {{"alice", "Thanks", true}}},
      {"the send is delivered",
       [] {
         journal::box_closed(journal::open_box(), "Thanks");
         journal::send_answered(journal::send_started("alice", "Thanks"), true);
       },
       {}},
      {"a subject and a body go into one send, which is delivered",
       [] {
         journal::box_closed(journal::open_box(), "Hello");
         journal::box_closed(journal::open_box(), "The body");
         journal::send_answered(journal::send_started("alice", "The body"), true);
       },
       {}},
      {"a subject and a body go into one send, which fails",
       [] {
         journal::box_closed(journal::open_box(), "Hello");
         journal::box_closed(journal::open_box(), "The body");
         journal::send_answered(journal::send_started("alice", "The body"), false, true);
         journal::end_unclaimed();
       },
       {{"alice", "Hello"}, {"alice", "The body"}}},
      {"a failed send kept, then the same text delivered",
       [] {
         journal::send_answered(journal::send_started("alice", "Try again"), false, true);
         journal::send_answered(journal::send_started("alice", "Try again"), true);
       },
       {}},
      {"a failed send kept, then another text delivered",
       [] {
         journal::send_answered(journal::send_started("alice", "Try again"), false, true);
         journal::send_answered(journal::send_started("alice", "Other"), true);
       },
       {{"alice", "Try again"}}},
      {"a failed send kept, the same text delivered for another account",
       [] {
         journal::send_answered(journal::send_started("alice", "Try again"), false, true);
         journal::send_answered(journal::send_started("bob", "Try again"), true);
       },
       {{"alice", "Try again"}}},
      {"a failed send whose dialog holds the text",
       [] {
         Id box = journal::open_box();
         journal::record(box, "Draft");
         journal::send_answered(journal::send_started("alice", "Draft"), false);
       },
       {{"alice", "Draft"}}},
      {"delivered while its dialog still shows it: closing the dialog keeps nothing",
       [] {
         Id box = journal::open_box();
         journal::record(box, "Draft");
         journal::send_answered(journal::send_started("alice", "Draft"), true);
         journal::box_closed(box, "Draft");
         journal::end_unclaimed();
       },
       {}},
      {"a failure kept for the user, twice the same",
       [] {
         journal::keep("alice", "Kept");
         journal::keep("alice", "Kept");
       },
       {{"alice", "Kept"}}},
      {"typed for the account logged in then",
       [] {
         Id box = journal::open_box();
         journal::record(box, "Mine");
         journal::set_account("bob");
         journal::record(journal::open_box(), "His");
       },
       {{"alice", "Mine"}, {"bob", "His"}}},
      {"the send's own text and a retry of it on its way: once, in flight",
       [] {
         journal::keep("alice", "Again");
         journal::send_started("alice", "Again");
       },
       {{"alice", "Again", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal::reset_for_tests();
    journal::set_account("alice");
    c.steps();
    EXPECT_EQ(open_now(), c.open);
  }
}

// The file holds what is open, and nothing more, once synced: created
// with the first text, owner-only, hidden; every change on disk in order.
TEST_F(Journal, TheFileHoldsWhatIsOpen) {
  EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_TRUE(journal::file_path().empty()) << "a file with nothing to hold";
  journal::Id box = journal::open_box();
  journal::record(box, "Dear Bob,\nsee you");
  journal::Id send = journal::send_started("alice", "Sent on");
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path(), folder_);
  const std::string name = file.filename().string();
  EXPECT_EQ(name.rfind(journal::kPrefix, 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - std::string(journal::kSuffix).size()), journal::kSuffix);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto on_disk = [&] {
    std::vector<Open> out;
    for (const journal::Text& t : journal::replay(read_bytes(file))) out.push_back({t.account, t.typed});
    return out;
  };
  EXPECT_EQ(on_disk(), (std::vector<Open>{{"alice", "Dear Bob,\nsee you"}, {"alice", "Sent on"}}));
  journal::record(box, "Dear Bob,\nsee you soon");
  journal::send_answered(send, true);
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_EQ(on_disk(), (std::vector<Open>{{"alice", "Dear Bob,\nsee you soon"}}));
  journal::record(box, "");
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_EQ(on_disk(), std::vector<Open>{});
}

// A record cut short anywhere (a crash in the middle of a write), or one
// whose bytes changed, ends the reading there: what came before it stands.
TEST(JournalRecords, ARecordCutShortOrDamagedEndsTheReading) {
  const std::string first = journal::text_record(1, 1700000000, "alice", "first text");
  const std::string second = journal::text_record(2, 1700000060, "alice", "second\ntext");
  const std::string ended = journal::end_record(1);
  const std::string whole = std::string(journal::kHeader) + first + second + ended;
  auto typed = [](const std::string& bytes) {
    std::vector<std::string> out;
    for (const journal::Text& t : journal::replay(bytes)) out.push_back(t.typed);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(typed(whole), V{"second\ntext"});
  const std::size_t before_second = journal::kHeader.size() + first.size();
  const std::size_t before_end = before_second + second.size();
  for (std::size_t cut = before_second; cut < before_end; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(typed(whole.substr(0, cut)), V{"first text"});
  }
  for (std::size_t cut = before_end; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(typed(whole.substr(0, cut)), (V{"first text", "second\ntext"}));
  }
  struct Case {
    const char* name;
    std::string bytes;
    V typed;
  };
  std::string flipped = whole;
  flipped[before_second + second.size() - 3] ^= 0x20;  // a byte of the second text
  std::string zeros = std::string(journal::kHeader) + first + std::string(40, '\0') + second;
  const Case cases[] = {
      {"a changed byte", flipped, V{"first text"}},
      {"zeros where a record was to be", zeros, V{"first text"}},
      {"no header", first + second, V{}},
      {"a length past the end", std::string(journal::kHeader) + "T 3 0 5 999999 00000000\nalice", V{}},
      {"a number too long",
       std::string(journal::kHeader) + "T 1 0 5 99999999999999999999 00000000\nalice", V{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typed(c.bytes), c.typed);
  }
}

// Typing on and on is written again and again; the file stays a few
// times the size of what it holds, and holds it whole.
TEST_F(Journal, AFileThatGrowsIsWrittenAnewWhole) {
  journal::Id box = journal::open_box();
  std::string text;
  for (int i = 0; i < 600; ++i) {
    text += "word" + std::to_string(i) + " ";
    journal::record(box, text);
    if (i % 50 == 0) {
      ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    }
  }
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  std::vector<fs::path> journals;
  for (const auto& e : fs::directory_iterator(folder_)) journals.push_back(e.path());
  EXPECT_EQ(journals, std::vector<fs::path>{file}) << "another file was left behind";
  const std::uintmax_t size = fs::file_size(file);
  EXPECT_LT(size, 4 * text.size() + (64u << 10) + 8192u) << "never compacted";
  std::vector<std::string> held;
  for (const journal::Text& t : journal::replay(read_bytes(file))) held.push_back(t.typed);
  EXPECT_EQ(held, std::vector<std::string>{text});
}

// The next start takes a journal whose process has gone (nothing holds
// its lock), and removes it once its texts are elsewhere; never a journal
// a live process holds, this one's own included, nor a file that only
// looks like one.
TEST_F(Journal, TheNextStartTakesAnEndedProcesssJournalAndNeverALiveOne) {
  journal::record(journal::open_box(), "Live words");
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path live = journal::file_path();
  ASSERT_FALSE(live.empty());
  // Left by a process that ended: nothing holds it.
  const fs::path dead = folder_ / (std::string(journal::kPrefix) + "0badf00d" + journal::kSuffix);
  {
    std::ofstream out(dead, std::ios::binary);
    out << journal::kHeader << journal::text_record(1, 1700000000, "bob", "Left behind")
        << journal::text_record(2, 1700000000, "bob", "Ended later") << journal::end_record(2);
  }
  fs::permissions(dead, fs::perms::owner_read | fs::perms::owner_write);
  // A part of a file never finished, and a name that only starts alike.
  const fs::path part = folder_ / (std::string(journal::kPrefix) + "12345678.part");
  std::ofstream(part) << "half";
  const fs::path other = folder_ / (std::string(journal::kPrefix) + "notes.txt");
  std::ofstream(other) << "mine";
  {
    journal::Orphans orphans(folder_);
    ASSERT_TRUE(orphans.any());
    std::vector<Open> texts;
    for (const journal::Text& t : orphans.texts()) texts.push_back({t.account, t.typed});
    EXPECT_EQ(texts, (std::vector<Open>{{"bob", "Left behind"}}));
    EXPECT_EQ(orphans.problem(), "");
    // Another start meanwhile finds it held.
    journal::Orphans meanwhile(folder_);
    EXPECT_FALSE(meanwhile.any());
    std::string why;
    EXPECT_TRUE(orphans.remove(&why)) << why;
  }
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(part)) << "an unfinished part stays";
  EXPECT_TRUE(fs::exists(live)) << "a live journal was taken";
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(open_now(), (std::vector<Open>{{"alice", "Live words"}}));
  journal::Orphans again(folder_);
  EXPECT_FALSE(again.any());
}

// The end of the process: what is open is taken, put elsewhere, and then
// ends; the file goes with it. A text changed after it was taken stays.
TEST_F(Journal, WhatTheEndMovedEndsAndTheFileGoes) {
  journal::Id box = journal::open_box();
  journal::record(box, "Typed");
  journal::keep("alice", "Kept");
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  std::optional<journal::Taken> taken = journal::take(test_support::kWaitLimit);
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->texts.size(), 2u);
  journal::record(box, "Typed on");
  journal::moved(*taken, true);
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_EQ(open_now(), (std::vector<Open>{{"alice", "Typed on"}}));
  EXPECT_TRUE(fs::exists(file)) << "the file went with a text still open";
  taken = journal::take(test_support::kWaitLimit);
  ASSERT_TRUE(taken);
  journal::moved(*taken, true);
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_EQ(open_now(), std::vector<Open>{});
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
