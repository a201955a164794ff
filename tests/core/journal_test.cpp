// The journal of typed text: which entries stay open through typing,
// sends, answers, Yes to discard and boxes closing; that its file holds
// exactly what is open, owner-only, whatever a crash cut off at its end;
// that it stays small; and that the next start takes the journal of a
// process that has ended and never one that is alive.

#include "program/keeping/journal.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <linux/falloc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appglobals/appglobals.h"
#include "program/core/standing_warning.h"
#include "program/keeping/process.h"
#include "tests/support/fat_drive.h"
#include "tests/support/paths.h"
#include "tests/support/wait_limit.h"
#include "tests/support/file_text.h"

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

using test_text::read_bytes;
using test_text::env_or;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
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

// A send that takes over its boxes' texts is one write: cut anywhere (a
// crash in the middle of it), what it leaves holds every text still.
TEST_F(Journal, AWriteCutAnywhereAsASendTakesOverItsBoxesLosesNoText) {
  journal::Id title = journal::open_box();
  journal::record(title, "Title");
  journal::Id body = journal::open_box();
  journal::record(body, "Body");
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  const std::size_t before = read_bytes(file).size();
  journal::send_started("alice", "Title\n\nBody", {title, body});
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const std::string bytes = read_bytes(file);
  ASSERT_GT(bytes.size(), before);
  for (std::size_t cut = before; cut <= bytes.size(); ++cut) {
    bool send = false, both = false, title_there = false, body_there = false;
    for (const journal::Text& t : journal::replay(std::string_view(bytes).substr(0, cut))) {
      send = send || t.typed == "Title\n\nBody";
      title_there = title_there || t.typed == "Title";
      body_there = body_there || t.typed == "Body";
    }
    both = title_there && body_there;
    EXPECT_TRUE(send || both) << "cut at " << cut << " of " << bytes.size();
  }
  EXPECT_EQ(open_now().size(), 1u);
}

// A record cut short anywhere (a crash in the middle of a write), or one
// whose bytes changed, costs only itself: the reading goes on at the next
// whole record, and counts the texts it could not read. NUL bytes where
// records were (a filesystem that crashed after the file grew) are damage
// too: the writer never leaves such a hole. A damaged header line, an end
// or a copy's mark holds no text.
TEST(JournalRecords, PastARecordCutShortOrDamagedTheReadingGoesOn) {
  const std::string first = journal::text_record(1, 1700000000, "alice", "first text");
  const std::string second = journal::text_record(2, 1700000060, "alice", "second\ntext");
  const std::string ended = journal::end_record(1);
  const std::string whole = std::string(journal::kHeader) + first + second + ended;
  using V = std::vector<std::string>;
  struct Read {
    V typed;
    std::size_t unread = 0;
    bool operator==(const Read&) const = default;
  };
  auto read = [](const std::string& bytes) {
    Read out;
    for (const journal::Text& t : journal::replay(bytes, &out.unread)) out.typed.push_back(t.typed);
    return out;
  };
  EXPECT_EQ(read(whole), (Read{V{"second\ntext"}, 0}));
  const std::size_t before_second = journal::kHeader.size() + first.size();
  const std::size_t before_end = before_second + second.size();
  EXPECT_EQ(read(whole.substr(0, before_second)), (Read{V{"first text"}, 0}));
  for (std::size_t cut = before_second + 1; cut < before_end; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(read(whole.substr(0, cut)), (Read{V{"first text"}, 1}));
  }
  for (std::size_t cut = before_end; cut < whole.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(read(whole.substr(0, cut)), (Read{V{"first text", "second\ntext"}, 0})) << "an end cut short is no text";
  }
  std::string flipped = whole;
  flipped[before_second + second.size() - 3] ^= 0x20;  // a byte of the second text
  std::string flipped_head = whole;
  flipped_head[before_second + 2] = 'x';  // its entry's number: the head names no entry
  const std::string later = journal::text_record(1, 1700000120, "alice", "first text, typed on");
  // NUL bytes where a record was, then a later one.
  const std::string hole = std::string(journal::kHeader) + first + std::string(3979, '\0') + later;
  const std::string h = std::string(journal::kHeader);
  struct Case {
    const char* name;
    std::string bytes;
    Read read;
  };
  const Case cases[] = {
      {"a changed byte: the end after it is read", flipped, {V{}, 1}},
      {"a changed head", flipped_head, {V{}, 1}},
      {"a damaged text written again later", std::string(journal::kHeader) + flipped.substr(journal::kHeader.size(), first.size() + second.size()) + second,
       {V{"first text", "second\ntext"}, 0}},
      {"NUL bytes where records were, then the whole text: what they held is unknown", hole,
       {V{"first text, typed on"}, 1}},
      {"NUL bytes where a record was, between two", h + first + std::string(40, '\0') + second,
       {V{"first text", "second\ntext"}, 1}},
      {"NUL bytes where the newer record was, at the end", h + first + std::string(later.size(), '\0'),
       {V{"first text"}, 1}},
      {"a newer record cut short by NUL bytes", h + first + later.substr(0, 30) + std::string(later.size() - 30, '\0'),
       {V{"first text"}, 1}},
      {"the same entry cut twice is one text", h + first + later.substr(0, 30) + "\n" + later.substr(0, 31) + "\n",
       {V{"first text"}, 1}},
      {"an end cut short, then NUL bytes where texts may have been",
       h + first + ended.substr(0, 5) + std::string(60, '\0'), {V{"first text"}, 1}},
      {"a damaged header line, every record whole", "quorva jXurnal 1\n" + first + second,
       {V{"first text", "second\ntext"}, 0}},
      {"the header replaced by NUL bytes, every record whole", std::string(h.size(), '\0') + first + second,
       {V{"first text", "second\ntext"}, 0}},
      {"a journal a copy became: its mark is no news", h + journal::part_mark(first.size(), false) + first + second,
       {V{"first text", "second\ntext"}, 0}},
      {"a copy's mark damaged holds no text", h + "P 12 0 0000000\n" + first, {V{"first text"}, 0}},
      {"bytes that name nothing, then a whole record", std::string(journal::kHeader) + "w\x01rds\n" + second,
       {V{"second\ntext"}, 1}},
      {"no header: the records still read, and what its start held is lost", first + second,
       {V{"first text", "second\ntext"}, 1}},
      {"nothing at all: its start is lost", "", {V{}, 1}},
      {"a length past the end", std::string(journal::kHeader) + "T 3 0 5 999999 00000000\nalice", {V{}, 1}},
      {"a number too long", std::string(journal::kHeader) + "T 1 0 5 99999999999999999999 00000000\nalice",
       {V{}, 1}},
      {"two texts cut: one ended later, one lost",
       std::string(journal::kHeader) + second.substr(0, 10) + "\n" + first.substr(0, 12) + "\n" + ended, {V{}, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.bytes), c.read);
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

// The disk refuses a write (here the file size limit stands for a full
// disk): the file is cut back to what it held, never left with a hole; the
// user is told once that what they type cannot be kept, however often the
// writer tries again meanwhile, sync_now says the file is behind, and a
// mark beside the file says so to a next start after a kill. Once the disk
// takes writes again, the writer catches up by itself, or with the next
// text typed: the whole file from memory, no change dropped, the mark
// gone, and the user is told once that it is kept again.
TEST_F(Journal, ARefusedWriteIsToldAndTheWholeFileIsWrittenOnceTheDiskTakesWritesAgain) {
  refuse_writes_past_the_size_limit();
  std::mutex told_mutex;
  std::condition_variable told_more;
  std::vector<std::string> told;
  journal::tell_through([&](const std::vector<journal::News>& news) {
    {
      std::lock_guard lock(told_mutex);
      // Whether it stands is said with the words: only the last stands no more.
      for (const auto& [words, kept] : news)
        told.push_back(words + (kept == (words == journal::kKeptAgain) ? "" : " (told as standing wrongly)"));
    }
    told_more.notify_all();
  });
  auto told_now = [&] {
    std::lock_guard lock(told_mutex);
    return told;
  };
  struct Untell {
    ~Untell() { journal::tell_through(nullptr); }
  } untell;
  const std::string first = "Dear Bob,\nthe first part";
  const std::string pasted = first + "\n" + std::string(6000, 'p');
  struct Case {
    const char* name;
    bool first_on_disk;  // the first part was written before the disk filled
    std::string typed_after;  // typed once the disk takes writes again; "" for nothing
  };
  const Case cases[] = {
      {"refused, space freed, nothing typed after", true, ""},
      {"refused, space freed, typed on", true, " omega"},
      {"the folder full from the start, space freed, nothing typed after", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal::reset_for_tests();
    journal::set_account("alice");
    {
      std::lock_guard lock(told_mutex);
      told.clear();
    }
    journal::Id box = journal::open_box();
    std::string before;  // what the file held before the disk filled
    if (c.first_on_disk) {
      journal::record(box, first);
      ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
      before = read_bytes(journal::file_path());
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // Room for a part of the write, so that a part of it lands first.
    limited.rlim_cur = before.size() + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    journal::record(box, pasted);
    const bool synced_while_full = journal::sync_now(test_support::kWaitLimit);
    // Tried again, refused again: told nothing more.
    const bool synced_again = journal::sync_now(test_support::kWaitLimit);
    const journal::OnDisk on_disk_while_full = journal::on_disk();
    const std::vector<std::string> told_while_full = told_now();
    const std::string held_while_full = c.first_on_disk ? read_bytes(journal::file_path()) : "";
    const bool marked_while_full =
        c.first_on_disk && fs::exists(journal::file_path().string() + journal::kBehindSuffix);
    std::vector<fs::path> files_while_full;
    for (const auto& e : fs::directory_iterator(folder_)) files_while_full.push_back(e.path().filename());
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_FALSE(synced_while_full) << "said whole while the file is behind";
    EXPECT_FALSE(synced_again);
    // What the next start would bring back meanwhile: the first part, or nothing.
    EXPECT_EQ(on_disk_while_full, c.first_on_disk ? journal::OnDisk::earlier : journal::OnDisk::none);
    EXPECT_EQ(told_while_full, std::vector<std::string>{journal::not_kept_words(EFBIG, folder_)});
    EXPECT_EQ(held_while_full, before) << "the refused write was not cut back";
    EXPECT_EQ(marked_while_full, c.first_on_disk) << "an earlier state on disk, unmarked";
    if (!c.first_on_disk) {
      EXPECT_EQ(files_while_full, std::vector<fs::path>{}) << "a file was left for a write that was refused";
    }
    std::string latest = pasted;
    if (!c.typed_after.empty()) {
      latest += c.typed_after;
      journal::record(box, latest);
    }
    // Caught up without a sync asked for.
    const std::vector<std::string> expected_told = {journal::not_kept_words(EFBIG, folder_), journal::kKeptAgain};
    {
      std::unique_lock lock(told_mutex);
      EXPECT_TRUE(told_more.wait_for(lock, test_support::kWaitLimit, [&] { return told == expected_told; }))
          << testing::PrintToString(told);
    }
    EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
    EXPECT_EQ(journal::on_disk(), journal::OnDisk::whole);
    EXPECT_EQ(names_in(folder_), std::vector<std::string>{journal::file_path().filename().string()})
        << "the mark outlived the catching up";
    const std::string on_disk = read_bytes(journal::file_path());
    EXPECT_EQ(on_disk.find('\0'), std::string::npos) << "a hole in the file";
    std::size_t unread = 99;
    std::vector<std::string> held;
    for (const journal::Text& t : journal::replay(on_disk, &unread)) held.push_back(t.typed);
    EXPECT_EQ(held, std::vector<std::string>{latest});
    EXPECT_EQ(unread, 0u);
  }
}

// What the user hears when the journal cannot be written: why, and what
// to do in which folder.
TEST(JournalWords, WhyAndWhatToDo) {
  const fs::path folder = "/home/u/.local/share/Quorva for Reddit";
  struct Case {
    int error;
    std::string said;
  };
  const Case cases[] = {
      {ENOSPC, "What you type cannot be kept on disk: No space left on device. Free some space in the accounts "
               "folder, /home/u/.local/share/Quorva for Reddit."},
      {EACCES, "What you type cannot be kept on disk: Permission denied. Let the program write to the accounts "
               "folder, /home/u/.local/share/Quorva for Reddit."},
      {EIO, "What you type cannot be kept on disk: Input/output error. Check the disk that holds the accounts "
            "folder, /home/u/.local/share/Quorva for Reddit."},
      {0, "What you type cannot be kept on disk: there is no accounts folder."},
  };
  for (const Case& c : cases) EXPECT_EQ(journal::not_kept_words(c.error, folder), c.said);
  // A file another program took away, cut or wrote to; something in the
  // way of its copy: what happened, and what to do.
  EXPECT_EQ(journal::not_kept_words(journal::kFileGone, folder),
            "What you type cannot be kept on disk: another program removed or replaced its file. Keep programs that "
            "clean hidden files away from the accounts folder, /home/u/.local/share/Quorva for Reddit.");
  EXPECT_EQ(journal::not_kept_words(journal::kFileCut, folder),
            "What you type cannot be kept on disk: another program cut its file short or wrote over it. Keep other "
            "programs away from the hidden files in the accounts folder, /home/u/.local/share/Quorva for Reddit.");
  EXPECT_EQ(journal::not_kept_words(journal::kFileWritten, folder),
            "What you type cannot be kept on disk: another program wrote to its file. Keep other programs away from "
            "the hidden files in the accounts folder, /home/u/.local/share/Quorva for Reddit.");
  EXPECT_EQ(journal::in_the_way_words(".typed-1a2b3c4d.journal.part", true, folder),
            "What you type cannot be kept on disk: a folder named .typed-1a2b3c4d.journal.part is in its way. Move it "
            "out of the accounts folder, /home/u/.local/share/Quorva for Reddit.");
  EXPECT_EQ(journal::in_the_way_words(".typed-1a2b3c4d.journal.part", false, folder),
            "What you type cannot be kept on disk: something that is not a file named .typed-1a2b3c4d.journal.part "
            "is in its way. Move it out of the accounts folder, /home/u/.local/share/Quorva for Reddit.");
  // The folder as the program was given it, relative to where it runs:
  // named where it is.
  const std::string here = fs::current_path().string();
  for (const char* given : {"accounts", "./accounts", "accounts/", "x/../accounts"}) {
    SCOPED_TRACE(given);
    EXPECT_EQ(journal::not_kept_words(ENOSPC, given),
              "What you type cannot be kept on disk: No space left on device. Free some space in the accounts "
              "folder, " + here + "/accounts.");
  }
}

// What the writer tells, as the frame's teller hears it: the words, and
// whether what is typed is kept from then on; and how many calls brought
// them.
class Told {
 public:
  using Said = std::pair<std::string, bool>;
  Told() {
    journal::tell_through([this](const std::vector<journal::News>& news) {
      {
        std::lock_guard lock(mutex_);
        for (const auto& n : news) said_.emplace_back(n.words, n.kept);
        ++calls_;
      }
      more_.notify_all();
    });
  }
  ~Told() { journal::tell_through(nullptr); }
  std::vector<Said> now() {
    std::lock_guard lock(mutex_);
    return said_;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool wait_for(const std::vector<Said>& expected) {
    std::unique_lock lock(mutex_);
    return more_.wait_for(lock, test_support::kWaitLimit, [&] { return said_ == expected; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable more_;
  std::vector<Said> said_;
  int calls_ = 0;
};

// Whether another process could take the file for the journal of one
// that ended: nothing holds its lock.
bool unlocked(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Cuts the file in place to `size` bytes, as a shell's `: > file` or a
// truncate does: the same file, under the same name.
void cut_in_place(const fs::path& file, std::uintmax_t size) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | (size == 0 ? O_TRUNC : 0));
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Appends `bytes` to `file`, as another program's `>>` does.
void append_to(const fs::path& file, const std::string& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Another program (a cleaner of hidden files, a tool that puts back an
// older copy, one that empties or cuts files in place, or writes past its
// end) takes the file from under the writer while it holds a text: the
// writer notices by itself within a second, or before the next write,
// tells the user that what they type is not kept and then that it is
// again (both at once), and the file is written anew whole, held, in the folder, with
// nothing of the other program's in it; the name is the same unless
// something else now sits there. A file that held nothing when it went is
// no news.
TEST_F(Journal, AFileRemovedOrReplacedUnderTheWriterIsToldAndWrittenAnew) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, const std::string& older)> take;
    bool typed_on_at_once;  // the next text comes before the writer looks
    bool same_name;
    int told;  // what happened, as the words say it
  };
  using journal::kFileGone, journal::kFileCut, journal::kFileWritten;
  const Case cases[] = {
      {"removed", [](const fs::path& file, const std::string&) { fs::remove(file); }, false, true, kFileGone},
      {"removed, typed on at once", [](const fs::path& file, const std::string&) { fs::remove(file); }, true, true,
       kFileGone},
      {"replaced by an older copy of itself",
       [](const fs::path& file, const std::string& older) {
         const fs::path copy = file.parent_path() / "copy";
         std::ofstream(copy, std::ios::binary) << older;
         fs::rename(copy, file);
       },
       false, true, kFileGone},
      {"moved to another folder",
       [](const fs::path& file, const std::string&) {
         fs::create_directory(file.parent_path() / "bin");
         fs::rename(file, file.parent_path() / "bin" / file.filename());
       },
       false, true, kFileGone},
      {"a folder in its place",
       [](const fs::path& file, const std::string&) {
         fs::remove(file);
         fs::create_directory(file);
       },
       false, false, kFileGone},
      {"cut to nothing in place", [](const fs::path& file, const std::string&) { cut_in_place(file, 0); }, false, true,
       kFileCut},
      {"cut to nothing in place, typed on at once",
       [](const fs::path& file, const std::string&) { cut_in_place(file, 0); }, true, true, kFileCut},
      {"cut to half its length in place",
       [](const fs::path& file, const std::string&) { cut_in_place(file, fs::file_size(file) / 2); }, false, true,
       kFileCut},
      {"its start written over, its length the same",
       [](const fs::path& file, const std::string&) {
         int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         EXPECT_EQ(::pwrite(fd, "#", 1, 0), 1);
         ::close(fd);
       },
       false, true, kFileCut},
      {"a line written past its end",
       [](const fs::path& file, const std::string&) { append_to(file, "a log line of another program\n"); }, false,
       true, kFileWritten},
      {"NUL bytes written past its end",
       [](const fs::path& file, const std::string&) { append_to(file, std::string(4096, '\0')); }, false, true,
       kFileWritten},
      {"a whole record written past its end, typed on at once",
       [](const fs::path& file, const std::string&) {
         append_to(file, journal::text_record(99, 1700000000, "alice", "Planted by another program"));
       },
       true, true, kFileWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal::reset_for_tests();
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
    journal::set_account("alice");
    Told told;
    journal::Id box = journal::open_box();
    journal::record(box, "Dear Bob,");
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    const std::string older = read_bytes(journal::file_path());
    std::string latest = "Dear Bob,\nthe second line";
    journal::record(box, latest);
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    const fs::path file = journal::file_path();
    std::vector<std::string> before = names_in(folder_);
    c.take(file, older);
    if (c.typed_on_at_once) {
      latest += ", typed on";
      journal::record(box, latest);
      EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit)) << "not written anew before the next write";
    }
    EXPECT_TRUE(told.wait_for({{journal::not_kept_words(c.told, folder_), false}, {journal::kKeptAgain, true}}))
        << testing::PrintToString(told.now());
    // Written anew in the pass that found it gone: both in one call, so the
    // frame never shows a warning that is over.
    EXPECT_EQ(told.calls(), 1);
    EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
    EXPECT_EQ(journal::on_disk(), journal::OnDisk::whole);
    const fs::path anew = journal::file_path();
    EXPECT_EQ(anew.parent_path(), folder_);
    if (c.same_name) {
      EXPECT_EQ(anew, file);
    } else {
      EXPECT_NE(anew, file);
      const std::string name = anew.filename().string();
      EXPECT_EQ(name.rfind(journal::kPrefix, 0), 0u) << name;
      EXPECT_TRUE(fs::is_directory(file)) << "what sat in its place was not left alone";
    }
    struct stat st {};
    ASSERT_EQ(::lstat(anew.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(unlocked(anew)) << "a next start could take the journal of a live process";
    std::size_t unread = 99;
    std::vector<std::string> held;
    for (const journal::Text& t : journal::replay(read_bytes(anew), &unread)) held.push_back(t.typed);
    EXPECT_EQ(held, std::vector<std::string>{latest});
    EXPECT_EQ(unread, 0u);
    // Nothing else was left in the folder: no part of a file.
    std::vector<std::string> expected = {anew.filename().string()};
    if (!c.same_name) expected.push_back(file.filename().string());
    if (std::string(c.name) == "moved to another folder") expected.push_back("bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder_), expected);
    // Typing on is kept as ever, and told nothing more.
    journal::record(box, latest + " And more.");
    EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
    EXPECT_EQ(told.now().size(), 2u) << testing::PrintToString(told.now());
  }

  // The file held nothing when it went, or was cut: nothing lost, nothing
  // said; the next text finds a whole file.
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed, holding nothing" : "cut, holding nothing");
    journal::reset_for_tests();
    journal::set_account("alice");
    Told told;
    journal::Id box = journal::open_box();
    journal::record(box, "Gone again");
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    journal::record(box, "");
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    const fs::path emptied = journal::file_path();
    ASSERT_FALSE(emptied.empty());
    if (removed) {
      fs::remove(emptied);
    } else {
      cut_in_place(emptied, 0);
    }
    EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
    journal::record(box, "A new text");
    EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
    std::size_t unread = 99;
    std::vector<std::string> held;
    for (const journal::Text& t : journal::replay(read_bytes(journal::file_path()), &unread)) held.push_back(t.typed);
    EXPECT_EQ(held, std::vector<std::string>{"A new text"});
    EXPECT_EQ(unread, 0u);
    EXPECT_EQ(read_bytes(journal::file_path()).rfind(journal::kHeader, 0), 0u) << "no header";
    EXPECT_EQ(told.now(), std::vector<Told::Said>{});
  }
}

// A folder of the user's at the name the journal's copy is made under,
// when the writer must write it anew (its file removed): told as in its
// way, by name, never removed; once it is moved away the file is written
// anew within a second and that is told.
TEST_F(Journal, AFolderWhereTheCopyIsMadeIsToldAsInTheWay) {
  Told told;
  journal::Id box = journal::open_box();
  journal::record(box, "Dear Bob,");
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  const fs::path part = file.string() + journal::kPartSuffix;
  fs::create_directory(part);
  std::ofstream(part / "mine").close();
  fs::remove(file);
  const std::string in_the_way = journal::in_the_way_words(part.filename().string(), true, folder_);
  EXPECT_TRUE(told.wait_for({{in_the_way, false}})) << testing::PrintToString(told.now());
  EXPECT_TRUE(fs::exists(part / "mine")) << "the user's folder was not left alone";
  fs::remove_all(part);
  EXPECT_TRUE(told.wait_for({{in_the_way, false}, {journal::kKeptAgain, true}})) << testing::PrintToString(told.now());
  EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
  std::size_t unread = 99;
  std::vector<std::string> held;
  for (const journal::Text& t : journal::replay(read_bytes(journal::file_path()), &unread)) held.push_back(t.typed);
  EXPECT_EQ(held, std::vector<std::string>{"Dear Bob,"});
  EXPECT_EQ(unread, 0u);
}

// Appends `bytes` to `file` from a process of its own, which no file size
// limit of this one's holds back.
void append_from_another_process(const fs::path& file, const std::string& bytes) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    rlimit hard{};
    ::getrlimit(RLIMIT_FSIZE, &hard);
    none.rlim_cur = none.rlim_max = hard.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &none);
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::_exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not appended";
}

// Another program writes past the file's end, and the disk refuses the
// file written anew (the file size limit stands for a full disk): the
// writer never cuts the file back to what it wrote itself, as the bytes
// past that are not its own to drop; it marks the file behind and tells
// why. Once the disk takes writes again the file is written anew, whole
// and without them, and the mark goes.
TEST_F(Journal, BytesAnotherProgramWrotePastTheEndAreNeverCutAwayWhenTheFileWrittenAnewIsRefused) {
  refuse_writes_past_the_size_limit();
  Told told;
  journal::Id box = journal::open_box();
  journal::record(box, "Dear Bob,\nthe first part");
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  const fs::path mark = file.string() + journal::kBehindSuffix;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct Undo {
    rlimit limit;
    ~Undo() { ::setrlimit(RLIMIT_FSIZE, &limit); }
  } undo{saved};
  // No file as large as this one can be written from here on.
  rlimit limited = saved;
  limited.rlim_cur = fs::file_size(file) - 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  ASSERT_NO_FATAL_FAILURE(append_from_another_process(file, "a log line of another program\n"));
  const std::string grown = read_bytes(file);
  const std::string latest = "Dear Bob,\nthe first part, and the second";
  journal::record(box, latest);
  EXPECT_FALSE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_TRUE(told.wait_for({{journal::not_kept_words(EFBIG, folder_), false}})) << testing::PrintToString(told.now());
  EXPECT_EQ(read_bytes(file), grown) << "cut back over bytes the writer did not write";
  EXPECT_EQ(journal::on_disk(), journal::OnDisk::earlier);
  EXPECT_TRUE(fs::exists(mark)) << "behind, and not marked";

  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_TRUE(told.wait_for({{journal::not_kept_words(EFBIG, folder_), false}, {journal::kKeptAgain, true}}))
      << testing::PrintToString(told.now());
  EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_EQ(journal::file_path(), file);
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{file.filename().string()}) << "the mark outlived the catching up";
  const std::string anew = read_bytes(file);
  EXPECT_EQ(anew.find("another program"), std::string::npos);
  std::size_t unread = 99;
  std::vector<std::string> held;
  for (const journal::Text& t : journal::replay(anew, &unread)) held.push_back(t.typed);
  EXPECT_EQ(held, std::vector<std::string>{latest});
  EXPECT_EQ(unread, 0u);
}

// At the next start, bytes past a journal's last whole record that name
// no entry (a log line, NUL bytes, anything another program wrote past its
// end) are not a text of the user's when the file was last written after
// the system started: no crash of the system came since, so no filesystem
// left a hole there, and the program itself leaves past its last whole
// record only a record cut short, which names its entry. Written before
// the system started, they may be where the newest records were: a text
// that could not be read, as ever. The file goes once read whole, and is
// set aside otherwise.
TEST_F(Journal, BytesPastTheLastRecordThatNameNoEntryAreAnotherProgramsSinceTheSystemStarted) {
  const std::string first = journal::text_record(1, 1700000000, "bob", "first text");
  const std::string later = journal::text_record(1, 1700000120, "bob", "first text, typed on");
  struct Case {
    const char* name;
    std::string tail;
    std::size_t unread_this_boot, unread_before;
  };
  const Case cases[] = {
      {"a log line", "a log line of another program\n", 0, 1},
      {"NUL bytes", std::string(4096, '\0'), 0, 1},
      {"bytes that are no text", std::string("\x01\x02\xff\xfe junk \x7f", 12), 0, 1},
      {"the newer record cut short", later.substr(0, 30), 1, 1},
      {"the newer record cut short, then NUL bytes", later.substr(0, 30) + std::string(50, '\0'), 1, 1},
      {"the newer record cut after its first byte", "T", 1, 1},
      {"an end cut short", journal::end_record(1).substr(0, 5), 0, 0},
  };
  timespec now{}, up{};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
  ASSERT_EQ(::clock_gettime(CLOCK_BOOTTIME, &up), 0);
  const time_t before_the_start = now.tv_sec - up.tv_sec - 3600;
  for (const Case& c : cases) {
    for (bool this_boot : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (this_boot ? ", written since the system started" : ", written before"));
      for (const auto& e : fs::directory_iterator(folder_)) fs::remove_all(e.path());
      const fs::path dead = folder_ / (std::string(journal::kPrefix) + "0badf00d" + journal::kSuffix);
      std::ofstream(dead, std::ios::binary) << journal::kHeader << first << c.tail;
      fs::permissions(dead, fs::perms::owner_read | fs::perms::owner_write);
      if (!this_boot) {
        const timespec times[2] = {{before_the_start, 0}, {before_the_start, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dead.c_str(), times, 0), 0);
      }
      journal::Orphans orphans(folder_);
      std::vector<Open> texts;
      for (const journal::Text& t : orphans.texts()) texts.push_back({t.account, t.typed});
      EXPECT_EQ(texts, (std::vector<Open>{{"bob", "first text"}}));
      const std::size_t unread = this_boot ? c.unread_this_boot : c.unread_before;
      EXPECT_EQ(orphans.unread(), unread);
      std::string why;
      EXPECT_TRUE(orphans.remove(&why)) << why;
      EXPECT_EQ(orphans.set_aside().size(), unread);
      EXPECT_FALSE(fs::exists(dead));
    }
  }
}

// Nothing the writer does itself is taken for a cut: a file written anew
// as it grows (through its copy, renamed into place), the room reserved
// ahead of its end, the room given back. Every pass a sync asks for looks
// at the file; typed on past compactions, nothing is ever told.
TEST_F(Journal, WhatTheWriterDoesItselfIsNeverTakenForACut) {
  Told told;
  journal::Id box = journal::open_box();
  std::string text = "The start.\n" + std::string(20000, 'a');
  journal::record(box, text);
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  struct stat first {};
  ASSERT_EQ(::stat(file.c_str(), &first), 0);
  // Written anew in place of itself more than once, each looked at
  // after.
  int anew = 0;
  ino_t inode = first.st_ino;
  for (int i = 0; i < 40 || anew < 2; ++i) {
    text += " word" + std::to_string(i);
    journal::record(box, text);
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    if (now.st_ino != inode) ++anew;
    inode = now.st_ino;
    ASSERT_LT(i, 1000) << "never written anew";
  }
  EXPECT_TRUE(journal::give_room_back(test_support::kWaitLimit));
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  text += " after the room went back";
  journal::record(box, text);
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_EQ(journal::file_path(), file);
  EXPECT_EQ(told.now(), std::vector<Told::Said>{});
  std::vector<std::string> held;
  for (const journal::Text& t : journal::replay(read_bytes(file))) held.push_back(t.typed);
  EXPECT_EQ(held, std::vector<std::string>{text});
}

// On a FAT drive (through its FUSE driver, which takes a file's writes
// only through the descriptor that made it, loses them once the file is
// renamed, and moves where the next write lands with every read through
// it): typing, with looks between and each look asking the driver (as
// after a pause), a text grown past a compaction and the room given back
// tell nothing, and the file holds the latest text. Another program's cut
// on the same drive is told, and the file is written anew.
TEST_F(Journal, OnAFatDriveOnlyAnotherProgramsCutIsTold) {
  test_fat::FatDrive drive("attr_timeout=0,entry_timeout=0");
  if (!drive.up) GTEST_SKIP() << "no FAT drive: " << drive.refused;
  // The journal lets go of its file before the drive is unmounted.
  struct LetGo {
    ~LetGo() {
      journal::reset_for_tests();
      g.path.set(std::nullopt);
    }
  } let_go;
  g.path.set(drive.mounted.string());
  journal::reset_for_tests();
  journal::set_account("alice");
  Told told;
  // Whether the file holds `text` alone, whole (it is too long to print).
  auto holds = [](const std::string& text) {
    std::size_t unread = 99;
    const std::vector<journal::Text> held = journal::replay(read_bytes(journal::file_path()), &unread);
    return unread == 0 && held.size() == 1 && held[0].typed == text;
  };
  journal::Id box = journal::open_box();
  std::string text = "Dear Bob,";
  for (int i = 0; i < 24; ++i) {
    text += " word" + std::to_string(i);
    if (i == 8) text += "\n" + std::string(70000, 'a');
    journal::record(box, text);
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit)) << i;
    // A pass that only looks, as the writer's own while typing pauses.
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit)) << i;
    if (i == 16) {
      ASSERT_TRUE(journal::give_room_back(test_support::kWaitLimit));
    }
    ASSERT_TRUE(holds(text)) << i;
  }
  EXPECT_EQ(told.now(), std::vector<Told::Said>{});
  const fs::path file = journal::file_path();
  EXPECT_EQ(file.parent_path(), drive.mounted);
  cut_in_place(file, fs::file_size(file) / 2);
  EXPECT_TRUE(told.wait_for({{journal::not_kept_words(journal::kFileCut, drive.mounted), false},
                             {journal::kKeptAgain, true}}))
      << testing::PrintToString(told.now());
  EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_TRUE(holds(text));
  text += " typed on";
  journal::record(box, text);
  EXPECT_TRUE(journal::sync_now(test_support::kWaitLimit));
  EXPECT_TRUE(holds(text));
  EXPECT_EQ(told.now().size(), 2u) << testing::PrintToString(told.now());
}

// The file keeps room reserved ahead of its end (a mebibyte at least,
// renewed once half of it is used), so that a disk that fills later still
// takes what is typed meanwhile; its
// size, what a reader sees, is its records and nothing more, and it is
// read whole. Typing on, compactions included, keeps the room.
TEST_F(Journal, RoomIsReservedAheadOfTheFilesEnd) {
  {
    const fs::path probe = folder_ / "probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const bool reserves = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
    ::close(fd);
    fs::remove(probe);
    if (!reserves) GTEST_SKIP() << "the filesystem of " << folder_ << " reserves no room";
  }
  constexpr std::uintmax_t kAhead = 1u << 19;
  journal::Id box = journal::open_box();
  std::string text(1000, 'a');
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    const fs::path file = journal::file_path();
    const std::string bytes = read_bytes(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), bytes.size());
    EXPECT_GE(static_cast<std::uintmax_t>(st.st_blocks) * 512, static_cast<std::uintmax_t>(st.st_size) + kAhead);
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    std::vector<std::string> held;
    for (const journal::Text& t : journal::replay(bytes)) held.push_back(t.typed);
    EXPECT_EQ(held, std::vector<std::string>{text});
  };
  journal::record(box, text);
  check("the first text");
  for (int i = 0; i < 300; ++i) {
    text += " word" + std::to_string(i);
    journal::record(box, text);
    if (i % 10 == 0) {
      ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    }
  }
  check("typed on past a compaction");
}

// The end gives back the room reserved ahead of the file's end, for
// unsent.txt on a disk that filled: the file's bytes stay as they were,
// what it takes up is its records, and it reserves none again, typed on
// or written anew.
TEST_F(Journal, TheEndGetsTheRoomReservedAheadOfTheFilesEnd) {
  constexpr std::uintmax_t kAhead = 1u << 19;
  journal::Id box = journal::open_box();
  std::string text(1000, 'a');
  journal::record(box, text);
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  auto taken_up = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return static_cast<std::uintmax_t>(st.st_blocks) * 512;
  };
  const std::string before = read_bytes(file);
  if (taken_up() < before.size() + kAhead) GTEST_SKIP() << "the filesystem of " << folder_ << " reserves no room";
  ASSERT_TRUE(journal::give_room_back(test_support::kWaitLimit));
  EXPECT_EQ(read_bytes(file), before);
  EXPECT_LT(taken_up(), before.size() + kAhead) << "the room was not given back";
  // Typed on past a compaction: still none reserved, the text whole.
  struct stat was {};
  ASSERT_EQ(::stat(file.c_str(), &was), 0);
  for (int i = 0; i < 300; ++i) {
    text += " word" + std::to_string(i);
    journal::record(box, text);
    if (i % 10 == 0) {
      ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    }
  }
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const std::string after = read_bytes(journal::file_path());
  struct stat st {};
  ASSERT_EQ(::stat(journal::file_path().c_str(), &st), 0);
  EXPECT_NE(st.st_ino, was.st_ino) << "not written anew";
  EXPECT_LT(static_cast<std::uintmax_t>(st.st_blocks) * 512, after.size() + kAhead);
  std::vector<std::string> held;
  for (const journal::Text& t : journal::replay(after)) held.push_back(t.typed);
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
  // A copy the program's earlier version named apart from its journal: a
  // journal of its own; a copy of the live journal, which its process may
  // yet rename; and a name that only starts alike.
  const fs::path part = folder_ / (std::string(journal::kPrefix) + "12345678.part");
  std::ofstream(part, std::ios::binary) << journal::kHeader
                                        << journal::text_record(5, 1700000000, "bob", "In an old copy");
  fs::permissions(part, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path live_part = live.string() + journal::kPartSuffix;
  const std::string live_records = journal::text_record(1, 1700000000, "alice", "Not the next start's");
  const std::string live_copy =
      std::string(journal::kHeader) + journal::part_mark(live_records.size(), false) + live_records;
  std::ofstream(live_part, std::ios::binary) << live_copy;
  fs::permissions(live_part, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path other = folder_ / (std::string(journal::kPrefix) + "notes.txt");
  std::ofstream(other) << "mine";
  {
    journal::Orphans orphans(folder_);
    ASSERT_TRUE(orphans.any());
    std::vector<Open> texts;
    for (const journal::Text& t : orphans.texts()) texts.push_back({t.account, t.typed});
    EXPECT_EQ(texts, (std::vector<Open>{{"bob", "Left behind"}, {"bob", "In an old copy"}}));
    EXPECT_EQ(orphans.problem(), "");
    // Another start meanwhile finds it held.
    journal::Orphans meanwhile(folder_);
    EXPECT_FALSE(meanwhile.any());
    std::string why;
    EXPECT_TRUE(orphans.remove(&why)) << why;
  }
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(part)) << "a copy read whole stays";
  EXPECT_TRUE(fs::exists(live)) << "a live journal was taken";
  EXPECT_EQ(read_bytes(live_part), live_copy) << "a live journal's copy was taken";
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(open_now(), (std::vector<Open>{{"alice", "Live words"}}));
  journal::Orphans again(folder_);
  EXPECT_FALSE(again.any());
}

// A journal with texts the next start could not read is never removed: its
// readable texts are taken, and it is kept aside under a name no start
// takes for a journal, and said how many it could not read. One read
// whole goes as ever.
TEST_F(Journal, AJournalNotReadWholeIsKeptAsideNeverRemoved) {
  const std::string good = journal::text_record(1, 1700000000, "bob", "Read well");
  std::string damaged = journal::text_record(2, 1700000000, "bob", "Damaged");
  damaged[damaged.size() - 3] ^= 0x20;
  const std::string after = journal::text_record(3, 1700000000, "bob", "After the damage");
  const fs::path bad = folder_ / (std::string(journal::kPrefix) + "0badf00d" + journal::kSuffix);
  const fs::path fine = folder_ / (std::string(journal::kPrefix) + "0000f00d" + journal::kSuffix);
  const std::string bad_bytes = std::string(journal::kHeader) + good + damaged + after;
  std::ofstream(bad, std::ios::binary) << bad_bytes;
  std::ofstream(fine, std::ios::binary) << journal::kHeader << journal::text_record(1, 1700000100, "bob", "Whole");
  for (const fs::path& p : {bad, fine}) fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  {
    journal::Orphans orphans(folder_);
    std::vector<Open> texts;
    for (const journal::Text& t : orphans.texts()) texts.push_back({t.account, t.typed});
    // Files are taken in the order of their names.
    EXPECT_EQ(texts, (std::vector<Open>{{"bob", "Whole"}, {"bob", "Read well"}, {"bob", "After the damage"}}));
    EXPECT_EQ(orphans.unread(), 1u);
    std::string why;
    EXPECT_TRUE(orphans.remove(&why)) << why;
    const std::string aside = std::string(journal::kSetAsidePrefix) + "typed-0badf00d" + journal::kSuffix;
    EXPECT_EQ(orphans.set_aside(), std::vector<std::string>{aside});
    EXPECT_EQ(read_bytes(folder_ / aside), bad_bytes) << "not kept whole";
  }
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_FALSE(fs::exists(fine));
  journal::Orphans again(folder_);
  EXPECT_FALSE(again.any()) << "a file kept aside was taken again";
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

// The end's file goes aside while unsent.txt is looked at once more,
// whole, and comes back under its name as it was, or goes for good with
// what the end moved; a change meanwhile puts it back under its name,
// holding that change. A start reads one left aside as the journal under
// its name.
TEST_F(Journal, TheEndsFileGoesAsideAndComesBackWhole) {
  const journal::Id box = journal::open_box();
  journal::record(box, "Typed");
  ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
  const fs::path file = journal::file_path();
  const fs::path aside = file.string() + journal::kGoingSuffix;
  enum class Then { comes_back, changes, goes, is_left };
  struct Row {
    const char* name;
    Then then;
  };
  const Row rows[] = {
      {"back under its name", Then::comes_back},
      {"a change meanwhile", Then::changes},
      {"left aside by a kill", Then::is_left},
      {"gone with what the end moved", Then::goes},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string bytes = read_bytes(file);
    ASSERT_TRUE(journal::go_aside(test_support::kWaitLimit));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(read_bytes(aside), bytes);
    switch (r.then) {
      case Then::comes_back:
        EXPECT_TRUE(journal::come_back(test_support::kWaitLimit));
        EXPECT_EQ(read_bytes(file), bytes);
        EXPECT_FALSE(fs::exists(aside));
        break;
      case Then::changes: {
        journal::record(box, "Typed on");
        ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
        EXPECT_EQ(journal::file_path(), file);
        EXPECT_FALSE(fs::exists(aside));
        EXPECT_EQ(journal::replay(read_bytes(file)).at(0).typed, "Typed on");
        journal::record(box, "Typed");
        ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
        break;
      }
      case Then::goes: {
        std::optional<journal::Taken> taken = journal::take(test_support::kWaitLimit);
        ASSERT_TRUE(taken);
        journal::moved(*taken, true);
        ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
        EXPECT_EQ(names_in(folder_), std::vector<std::string>{});
        break;
      }
      case Then::is_left: {
        // As a process killed then leaves it: unlocked, aside.
        const fs::path left = folder_ / (std::string(journal::kPrefix) + "0000dead" + journal::kSuffix +
                                         journal::kGoingSuffix);
        fs::copy_file(aside, left);
        journal::Orphans orphans(folder_);
        ASSERT_EQ(orphans.texts().size(), 1u);
        EXPECT_EQ(orphans.texts()[0].typed, "Typed");
        ASSERT_EQ(orphans.texts()[0].from.size(), 1u);
        EXPECT_EQ(orphans.texts()[0].from[0].journal, std::string(journal::kPrefix) + "0000dead" + journal::kSuffix);
        EXPECT_EQ(orphans.held(), std::vector<std::string>{orphans.texts()[0].from[0].journal});
        std::string why;
        EXPECT_TRUE(orphans.remove(&why)) << why;
        EXPECT_FALSE(fs::exists(left));
        EXPECT_TRUE(journal::come_back(test_support::kWaitLimit));
        break;
      }
    }
  }
}

// ---- the warning the user hears of it

// A standing warning whose hooks keep what it said, told and showed, on a
// clock the test moves: a pause, or a saying's bound, comes when its time
// is passed.
class WarningSteps {
 public:
  using Clock = StandingWarning::Clock;
  enum Op { stand, over, spoken, cut, lost, stale_spoken, key, wait_ms };
  struct Step {
    Op op;
    std::string words = "";
    long ms = 0;
  };

  void run(const Step& s) {
    switch (s.op) {
      case stand:
        warning_.stand(s.words);
        break;
      case over:
        warning_.over(s.words);
        break;
      case spoken:
        warning_.ended(saying_, speech::Ended::spoken);
        break;
      case cut:
        warning_.ended(saying_, speech::Ended::cut);
        break;
      case lost:
        warning_.ended(saying_, speech::Ended::lost);
        break;
      case stale_spoken:
        warning_.ended(saying_ - 1, speech::Ended::spoken);
        break;
      case key:
        warning_.key();
        break;
      case wait_ms: {
        const auto until = now_ + std::chrono::milliseconds(s.ms);
        while (pause_ && *pause_ <= until) {
          now_ = *pause_;
          pause_.reset();
          warning_.paused();
        }
        now_ = until;
        break;
      }
    }
  }

  std::vector<std::string> done;   // "say ..." and "tell ..." in order
  std::vector<std::string> shows;  // each change of what the boxes show

 private:
  Clock::time_point now_ = Clock::now();
  std::optional<Clock::time_point> pause_;
  std::uint64_t saying_ = 0;
  StandingWarning warning_{{
      .now = [this] { return now_; },
      .say =
          [this](const std::string& words, std::uint64_t saying) {
            done.push_back("say " + words);
            saying_ = saying;
          },
      .tell = [this](const std::string& words) { done.push_back("tell " + words); },
      .show = [this](const std::string& words) { shows.push_back(words); },
      .pause_in =
          [this](std::optional<std::chrono::milliseconds> in) {
            pause_.reset();
            if (in) pause_ = now_ + *in;
          },
  }};
};

// The warning is said whole and shown on the boxes from then until it is
// over; what is over is said once the warning's saying has ended (reported
// spoken, cut off or lost, or past its bound), never with it, never over
// it. While it stands it is said again only when a key cut it off: at the
// next pause in typing, once freely, then at most once a minute. One no
// server took, or whose end never came, is not said again. The boxes are
// told each change once: the warning, then none.
TEST(StandingWarningTest, ItIsHeardOnceAndWhatIsOverIsSaidOnceItsSayingHasEnded) {
  using S = WarningSteps;
  const std::string w = "What you type cannot be kept on disk: another program removed or replaced its file. Keep "
                        "programs that clean hidden files away from the accounts folder, /home/a/data.";
  const std::string k = "What you type is kept on disk again.";
  const std::string v = "What you type cannot be kept on disk: No space left on device. Free some space.";
  const long bound = speech::longest_saying(w).count();
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<S::Step> steps;
    V done;
    V shows;
  } cases[] = {
      {"over once it was heard: said at once", {{S::stand, w}, {S::spoken}, {S::over, k}}, {"say " + w, "tell " + k},
       {w, ""}},
      {"over while it is said: the boxes cleared, the news waits for its end",
       {{S::stand, w}, {S::over, k}},
       {"say " + w},
       {w, ""}},
      {"and follows it once it was spoken", {{S::stand, w}, {S::over, k}, {S::spoken}}, {"say " + w, "tell " + k}, {w, ""}},
      {"or cut off", {{S::stand, w}, {S::over, k}, {S::cut}, {S::wait_ms, "", 120000}}, {"say " + w, "tell " + k}, {w, ""}},
      {"or lost", {{S::stand, w}, {S::over, k}, {S::lost}}, {"say " + w, "tell " + k}, {w, ""}},
      {"or, with no report, not before its bound", {{S::stand, w}, {S::over, k}, {S::wait_ms, "", bound - 1}}, {"say " + w},
       {w, ""}},
      {"but once its bound has passed", {{S::stand, w}, {S::over, k}, {S::wait_ms, "", bound}}, {"say " + w, "tell " + k},
       {w, ""}},
      {"and a report after the bound changes nothing",
       {{S::stand, w}, {S::over, k}, {S::wait_ms, "", bound}, {S::spoken}},
       {"say " + w, "tell " + k},
       {w, ""}},
      {"cut off while it stands: said again at the next pause",
       {{S::stand, w}, {S::cut}, {S::wait_ms, "", 1500}},
       {"say " + w, "say " + w},
       {w}},
      {"lost while it stands (no server): not said again",
       {{S::stand, w}, {S::lost}, {S::key}, {S::wait_ms, "", 1500}, {S::key}, {S::wait_ms, "", 600000}},
       {"say " + w},
       {w}},
      {"past its bound while it stands: not said again",
       {{S::stand, w}, {S::wait_ms, "", bound}, {S::key}, {S::wait_ms, "", 600000}},
       {"say " + w},
       {w}},
      {"every key puts the pause off",
       {{S::stand, w}, {S::cut}, {S::wait_ms, "", 1000}, {S::key}, {S::wait_ms, "", 1400}},
       {"say " + w},
       {w}},
      {"cut off again: not within the minute",
       {{S::stand, w}, {S::cut}, {S::wait_ms, "", 1500}, {S::cut}, {S::wait_ms, "", 50000}},
       {"say " + w, "say " + w},
       {w}},
      {"then at the first pause after it",
       {{S::stand, w}, {S::cut}, {S::wait_ms, "", 1500}, {S::cut}, {S::wait_ms, "", 61000}},
       {"say " + w, "say " + w, "say " + w},
       {w}},
      {"over while cut off: the news at once, the warning not again",
       {{S::stand, w}, {S::cut}, {S::over, k}, {S::wait_ms, "", 120000}},
       {"say " + w, "tell " + k},
       {w, ""}},
      {"the end of an earlier saying changes nothing",
       {{S::stand, w}, {S::cut}, {S::wait_ms, "", 1500}, {S::stale_spoken}, {S::over, k}},
       {"say " + w, "say " + w},
       {w, ""}},
      {"heard whole, it stands and is not said again",
       {{S::stand, w}, {S::spoken}, {S::key}, {S::wait_ms, "", 120000}},
       {"say " + w},
       {w}},
      {"back while it is said: not over any more, and not shown again",
       {{S::stand, w}, {S::over, k}, {S::stand, w}, {S::spoken}},
       {"say " + w},
       {w, ""}},
      {"and over again: the news after that saying",
       {{S::stand, w}, {S::over, k}, {S::stand, w}, {S::over, k}, {S::spoken}},
       {"say " + w, "tell " + k},
       {w, ""}},
      {"another warning takes its place at once", {{S::stand, w}, {S::stand, v}}, {"say " + w, "say " + v}, {w, v}},
      {"none ends it, silently", {{S::stand, w}, {S::stand, ""}}, {"say " + w}, {w, ""}},
      {"over with none standing: nothing", {{S::over, k}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WarningSteps steps;
    for (const S::Step& s : c.steps) steps.run(s);
    EXPECT_EQ(steps.done, c.done);
    EXPECT_EQ(steps.shows, c.shows);
  }
}

// A cleaner that removes the journal again and again: each removal stands
// the warning and the writing anew ends it at once. The first is said and
// shown, the news once after its saying; the removals within the minute of
// that saying are neither said, shown nor followed by news, whether they
// come while it is said (four, 7 s apart) or after (a hundred, 120 ms
// apart). One after the minute is said and shown once more. One that
// stands (not written anew) within the minute is said and shown once the
// minute has passed, at the next pause.
TEST(StandingWarningTest, AWarningThatComesBackAgainAndAgainIsHeardAtMostOnceAMinute) {
  using S = WarningSteps;
  const std::string w = "What you type cannot be kept on disk: another program removed or replaced its file.";
  const std::string k = "What you type is kept on disk again.";
  WarningSteps steps;
  auto removed = [&] {
    steps.run({S::stand, w});
    steps.run({S::over, k});
  };
  // Four, 7 s apart, the first one's saying taking 14 s.
  removed();
  for (int i = 0; i < 3; ++i) {
    steps.run({S::wait_ms, "", 7000});
    if (i == 1) steps.run({S::spoken});
    removed();
  }
  const std::vector<std::string> first = {"say " + w, "tell " + k};
  EXPECT_EQ(steps.done, first);
  EXPECT_EQ(steps.shows, (std::vector<std::string>{w, ""}));
  for (int i = 0; i < 100; ++i) {
    steps.run({S::wait_ms, "", 120});
    removed();
  }
  steps.run({S::key});
  steps.run({S::wait_ms, "", 120000});
  EXPECT_EQ(steps.done, first) << "said again within the minute, or with nothing standing";
  EXPECT_EQ(steps.shows, (std::vector<std::string>{w, ""})) << "the boxes changed";
  // A minute on: said and shown again, the news after its saying.
  removed();
  steps.run({S::spoken});
  std::vector<std::string> then = first;
  then.insert(then.end(), {"say " + w, "tell " + k});
  EXPECT_EQ(steps.done, then);
  EXPECT_EQ(steps.shows, (std::vector<std::string>{w, "", w, ""}));
  // Back within the minute, and standing: unsaid, unshown, until the first
  // pause once the minute has passed.
  steps.run({S::wait_ms, "", 2000});
  steps.run({S::stand, w});
  steps.run({S::wait_ms, "", 50000});
  EXPECT_EQ(steps.done, then);
  EXPECT_EQ(steps.shows, (std::vector<std::string>{w, "", w, ""}));
  steps.run({S::wait_ms, "", 10000});
  then.push_back("say " + w);
  EXPECT_EQ(steps.done, then);
  EXPECT_EQ(steps.shows, (std::vector<std::string>{w, "", w, "", w}));
  steps.run({S::over, k});
  steps.run({S::spoken});
  then.push_back("tell " + k);
  EXPECT_EQ(steps.done, then);
}

// ---- a process that dies between its copy's write and its rename

// Kills this process, whichever thread makes it, at its next rename: the
// moment between a journal's newer copy written whole and its rename into
// place, which a kill or a crash may hit.
void die_at_the_next_rename() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#ifdef __NR_rename
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 3, 0),
#endif
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  ASSERT_EQ(::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0) << std::strerror(errno);
  ASSERT_EQ(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program), 0)
      << std::strerror(errno);
}

const std::string kOlder = "Dear Bob,\nthe first part";
const std::string kNewest = kOlder + "\n" + std::string(400, 'n') + " and the last word";

// The child of the test below: types, and dies at the rename of its
// journal's copy: its first file, or the whole file written anew once the
// disk takes writes again after one was refused.
TEST(JournalCopyChild, DISABLED_DiesAtTheRename) {
  const std::string how = env_or("QUORVA_TEST_COPY_HOW");
  if (how.empty()) GTEST_SKIP() << "the child of JournalCopy's test";
  g.path.set(env_or("QUORVA_TEST_COPY_DATA"));
  journal::set_account("alice");
  const journal::Id box = journal::open_box();
  if (how == "first") {
    ASSERT_NO_FATAL_FAILURE(die_at_the_next_rename());
    journal::record(box, kNewest);
    journal::sync_now(test_support::kWaitLimit);
  } else {
    journal::record(box, kOlder);
    ASSERT_TRUE(journal::sync_now(test_support::kWaitLimit));
    ASSERT_NO_FATAL_FAILURE(die_at_the_next_rename());
    refuse_writes_past_the_size_limit();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = fs::file_size(journal::file_path()) + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    journal::record(box, kNewest);
    EXPECT_FALSE(journal::sync_now(test_support::kWaitLimit)) << "the full disk took the write";
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    journal::sync_now(test_support::kWaitLimit);
  }
  ADD_FAILURE() << "no rename ended the process";
}

// The real writer dies after its journal's newer copy is written whole and
// before the rename: the copy stays, named after its journal, beside it
// (or alone, for the process's first file), with the mark that the journal
// is behind where a write was refused before. The next start reads the
// copy as the newest, takes the text from it whole, says nothing of an
// earlier version, and removes every file.
TEST(JournalCopy, AProcessThatDiedBeforeItsCopysRenameIsReadFromTheCopy) {
  struct Row {
    const char* name;
    const char* how;
    bool journal_too;  // the older journal beside the copy
  };
  const Row rows[] = {
      {"its first file", "first", false},
      {"the whole file written anew after a refused write", "catching-up", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = testing_support::make_temp_dir("journal-copy");
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.emplace_back(*e);
    vars.push_back(std::string("QUORVA_TEST_COPY_HOW=") + row.how);
    vars.push_back("QUORVA_TEST_COPY_DATA=" + folder.string());
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=JournalCopyChild.DISABLED_DiesAtTheRename";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    bool ended = false;
    for (auto until = std::chrono::steady_clock::now() + test_support::kWaitLimit;
         !ended && std::chrono::steady_clock::now() < until;) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child never ended";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "the child ended otherwise: " << status;

    std::vector<std::string> names;
    bool marked = false;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (name.size() > std::strlen(journal::kBehindSuffix) &&
          name.compare(name.size() - std::strlen(journal::kBehindSuffix), std::string::npos, journal::kBehindSuffix) == 0)
        marked = true;
      else
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(marked, row.journal_too) << "marked behind, or not, wrongly";
    ASSERT_EQ(names.size(), row.journal_too ? 2u : 1u) << testing::PrintToString(names);
    const std::string copy = names.back();
    const std::string journal_name = copy.substr(0, copy.size() - std::string(journal::kPartSuffix).size());
    EXPECT_EQ(copy, journal_name + journal::kPartSuffix) << "the copy is not named after its journal";
    EXPECT_EQ(journal_name.rfind(journal::kPrefix, 0), 0u) << journal_name;
    if (row.journal_too) {
      EXPECT_EQ(names.front(), journal_name);
      std::vector<std::string> older;
      for (const journal::Text& t : journal::replay(read_bytes(folder / journal_name))) older.push_back(t.typed);
      EXPECT_EQ(older, std::vector<std::string>{kOlder}) << "the journal beside it is not the older one";
    }
    {
      journal::Orphans orphans(folder);
      std::vector<Open> texts;
      for (const journal::Text& t : orphans.texts()) texts.push_back({t.account, t.typed});
      EXPECT_EQ(texts, (std::vector<Open>{{"alice", kNewest}}));
      EXPECT_EQ(orphans.unread(), 0u);
      EXPECT_EQ(orphans.earlier() + orphans.maybe_earlier() + orphans.behind(), 0u);
      std::string why;
      EXPECT_TRUE(orphans.remove(&why)) << why;
    }
    EXPECT_TRUE(fs::is_empty(folder)) << "a file stays once its text is elsewhere";
    fs::remove_all(folder);
  }
}

}  // namespace
