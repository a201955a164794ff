// Where unsent.txt can be made at all: a folder without hard links (a FAT
// drive, and the link refused as FAT refuses it) gets it made at its name
// and written, each text once and each byte once, nothing left beside it.
// What a kill left beside it of a write into a new one goes with the next
// write that can vouch for every entry in it; a file of the user's at such
// a name stays.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/common/files.h"
#include "program/keeping/journal.h"
#include "program/keeping/process.h"
#include "program/session/unsent.h"
#include "program/session/unsent_append.h"
#include "platform/speech/speech.h"
#include "tests/support/fat_drive.h"
#include "tests/support/file_text.h"
#include "tests/support/left_journals.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test_journals::held_in;
using test_journals::journal_named;
using test_journals::journals_in;
using test_journals::leave_journal;
using test_text::read_bytes;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

void plant(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

class UnsentMade : public testing::Test {
 protected:
  void TearDown() override {
    session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
    files::set_no_links_for_tests(false);
    files::set_no_unnamed_files_for_tests(false);
    appglobals::g.path.set(std::nullopt);
  }
  const std::string older_ = "----- carol, 2023-01-01 10:00 -----\nOlder text\n\n";
  const std::vector<journal::Text> texts_ =
      held_in("0000abcd", {{"alice", "First", 1700000000}, {"bob", "Second", 1700000100}});
  const std::string entries_ = session::unsent_entries(texts_);
  const std::vector<journal::Text> later_texts_ = {{"alice", "Later", 1700000200}};
  const std::string later_ = session::unsent_entries(later_texts_);

  // Counts how many times a write passes its 7th byte: once where each
  // byte is written once.
  static void count_passes(int* passes) {
    session::set_move_pause_for_tests(session::MoveStep::bytes, 7, [passes] { ++*passes; });
  }

  // In `folder`, where no file can be put in place by a link: an end's
  // append makes unsent.txt, a second appends to it, and a start moves a
  // left journal into a new one; each text once, each byte written once
  // (the folder known to have no links before the first), nothing beside
  // it. A write refused part of the way leaves it empty or not there,
  // which the next reads as nothing.
  void made_without_links(const fs::path& folder) {
    const fs::path unsent = folder / session::kUnsentFile;
    for (bool by_the_start : {false, true}) {
      SCOPED_TRACE(by_the_start ? "the start's move" : "the end's append");
      for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
      int passes = 0;
      count_passes(&passes);
      if (by_the_start) {
        leave_journal(folder, texts_);
        EXPECT_EQ(session::recover_journals(folder), session::recovered_words(texts_.size()));
        EXPECT_EQ(journals_in(folder), 0u);
      } else {
        const session::Appended appended = session::append_whole(unsent, texts_);
        EXPECT_EQ(appended.result, session::Appended::Result::written) << appended.why;
      }
      session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
      EXPECT_EQ(passes, 1) << "its bytes written more than once";
      EXPECT_EQ(read_bytes(unsent), entries_);
      const session::Appended after = session::append_whole(unsent, later_texts_);
      EXPECT_EQ(after.result, session::Appended::Result::written) << after.why;
      EXPECT_EQ(read_bytes(unsent), entries_ + later_);
      EXPECT_EQ(names_in(folder), std::vector<std::string>{session::kUnsentFile});
    }
    // Refused part of the way: the file made at its name is left empty (or
    // not there), and reads as nothing to the next write.
    refuse_writes_past_the_size_limit();
    fs::remove(unsent);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const session::Appended refused = session::append_whole(unsent, texts_);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(refused.result, session::Appended::Result::refused);
    EXPECT_EQ(refused.why, std::strerror(EFBIG));
    EXPECT_EQ(fs::exists(unsent) ? read_bytes(unsent) : "", "");
    leave_journal(folder, texts_);
    EXPECT_EQ(session::recover_journals(folder), session::recovered_words(texts_.size()));
    EXPECT_EQ(read_bytes(unsent), entries_);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{session::kUnsentFile});
  }
};

// The link refused as a FAT drive refuses it (EPERM), with and without
// files of no name.
TEST_F(UnsentMade, AFolderThatRefusesLinksGetsUnsentTxtMadeAtItsName) {
  const testing_support::TempDir scratch("unsent-no-links");
  files::set_no_links_for_tests(true);
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "files of no name" : "no files of no name");
    files::set_no_unnamed_files_for_tests(!unnamed);
    ASSERT_NO_FATAL_FAILURE(made_without_links(scratch.path));
    // Another copy of the program makes it first, once this one knows the
    // folder has no links and before it makes it itself: the texts go
    // after what that one holds, once.
    const std::string theirs = "----- bob, 2023-02-02 10:00 -----\nMade by another copy meanwhile\n\n";
    for (const auto& e : fs::directory_iterator(scratch.path)) fs::remove_all(e.path());
    const fs::path unsent = scratch.path / session::kUnsentFile;
    int made = 0;
    session::set_move_pause_for_tests(session::MoveStep::making, 0, [&] {
      if (made++ == 0) plant(unsent, theirs);
    });
    const session::Appended appended = session::append_whole(unsent, texts_);
    session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
    EXPECT_EQ(appended.result, session::Appended::Result::written) << appended.why;
    EXPECT_EQ(made, 1) << "made at its name again over the other's";
    EXPECT_EQ(read_bytes(unsent), theirs + entries_);
    EXPECT_EQ(names_in(scratch.path), std::vector<std::string>{session::kUnsentFile});
  }
}

// A FAT drive itself, where the machine lets one be mounted: an end and a
// start each make unsent.txt there, a temporary file a kill left goes, and
// nothing is left beside it. (Its FUSE driver writes nothing at the end of
// a file opened anew, so appending to one already there is left to the
// refused link above.)
TEST_F(UnsentMade, AFatDriveGetsUnsentTxtMadeAtItsName) {
  test_fat::FatDrive drive;
  if (!drive.up) GTEST_SKIP() << "no FAT drive: " << drive.refused;
  const fs::path& folder = drive.mounted;
  const fs::path unsent = folder / session::kUnsentFile;
  const fs::path left = folder / ".unsent.txt.new-Ab12cD";
  for (bool by_the_start : {false, true}) {
    SCOPED_TRACE(by_the_start ? "the start's move" : "the end's append");
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    // As a kill leaves it while it is written (FAT has no second names).
    std::ofstream(left, std::ios::binary) << entries_.substr(0, 9);
    int passes = 0;
    count_passes(&passes);
    if (by_the_start) {
      // The drive keeps no permissions: the journal as it is left there.
      std::string bytes(journal::kHeader);
      for (const journal::Text& t : texts_)
        bytes += journal::text_record(t.from.at(0).entry, t.when, t.account, t.typed);
      std::ofstream(folder / journal_named("0000abcd"), std::ios::binary) << bytes;
      EXPECT_EQ(session::recover_journals(folder), session::recovered_words(texts_.size()));
      EXPECT_EQ(journals_in(folder), 0u);
    } else {
      const session::Appended appended = session::append_whole(unsent, texts_);
      EXPECT_EQ(appended.result, session::Appended::Result::written) << appended.why;
    }
    session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
    EXPECT_EQ(passes, 1) << "its bytes written more than once";
    EXPECT_EQ(read_bytes(unsent), entries_);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{session::kUnsentFile});
  }
}

// A FAT drive with unsent.txt there already: empty (made by hand, or by a
// copy of the program that wrote nothing), then holding texts, which that
// drive's FUSE driver will not make longer once it is opened anew. Ends
// and starts one after another, in either order: each saves its texts and
// says so, every text once after what was there, nothing left beside it,
// and the journals go. A start cut inside the file it made there is
// completed by the next.
TEST_F(UnsentMade, EveryEndAndStartOnAFatDriveSavesItsTexts) {
  test_fat::FatDrive drive;
  if (!drive.up) GTEST_SKIP() << "no FAT drive: " << drive.refused;
  const fs::path& folder = drive.mounted;
  const fs::path unsent = folder / session::kUnsentFile;
  const fs::path spoken = drive.scratch.path / "spoken";
  struct Restore {
    ~Restore() {
      speech::select("off");
      journal::reset_for_tests();
      end_step_again_for_tests();
    }
  } restore;
  // An end of a process that typed `typed`: what it says.
  auto end_with = [&](const std::string& typed) {
    speech::select("record:" + spoken.string());
    end_step_again_for_tests();
    journal::reset_for_tests();
    appglobals::g.path.set(folder.string());
    journal::set_account("alice");
    journal::record(journal::open_box(), typed);
    EXPECT_TRUE(journal::sync_now(std::chrono::seconds(30)));
    EXPECT_EQ(session::keep_at_end(EndBy::watcher), session::KeptIn::file);
    std::string heard;
    for (const speech::Spoken& said : speech::read_recording(spoken.string())) heard += said.text;
    speech::select("off");
    fs::remove(spoken);
    journal::reset_for_tests();
    return heard;
  };
  // A start after a process that typed `typed` and was killed: what it says.
  auto start_after = [&](const std::string& typed, const std::string& letters) {
    std::ofstream(folder / journal_named(letters), std::ios::binary)
        << std::string(journal::kHeader) + journal::text_record(1, 1700000000, "bob", typed);
    return session::recover_journals(folder);
  };
  for (bool start_first : {false, true}) {
    SCOPED_TRACE(start_first ? "a start first" : "an end first");
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    std::ofstream(unsent, std::ios::binary).close();
    std::vector<std::string> typed;
    for (int step = 0; step < 4; ++step) {
      const bool start = (step % 2 == 0) == start_first;
      const std::string text = "Text " + std::to_string(step) + (start ? ", left by a kill" : ", kept by an end");
      SCOPED_TRACE(std::string(start ? "start " : "end ") + std::to_string(step) +
                   (step < 2 ? ", unsent.txt empty before" : ", unsent.txt holding texts"));
      const std::string before = read_bytes(unsent);
      if (start) {
        EXPECT_EQ(start_after(text, "0000ab0" + std::to_string(step)), session::recovered_words(1));
      } else {
        EXPECT_EQ(end_with(text), session::kNotSentInFile);
      }
      typed.push_back(text);
      const std::string after = read_bytes(unsent);
      EXPECT_TRUE(after.starts_with(before)) << after;
      for (const std::string& t : typed) EXPECT_EQ(test_text::count(after, "\n" + t + "\n\n"), 1u) << after;
      EXPECT_EQ(names_in(folder), std::vector<std::string>{session::kUnsentFile});
    }
  }
  // A start cut inside the unsent.txt it made at its name: the next start
  // goes on after what it left, every text once, nothing beside it.
  struct Cut {};
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
  const std::string cut_text = "Cut inside a new file";
  std::ofstream(folder / journal_named("0000cccc"), std::ios::binary)
      << std::string(journal::kHeader) + journal::text_record(1, 1700000000, "bob", cut_text);
  session::set_move_pause_for_tests(session::MoveStep::bytes, 20, [] { throw Cut{}; });
  EXPECT_THROW(session::recover_journals(folder), Cut);
  session::set_move_pause_for_tests(session::MoveStep::bytes, 0, nullptr);
  ASSERT_EQ(read_bytes(unsent).size(), 20u);
  EXPECT_EQ(session::recover_journals(folder), session::recovered_words(1));
  const std::string after = read_bytes(unsent);
  EXPECT_EQ(test_text::count(after, "\n" + cut_text + "\n\n"), 1u) << after;
  EXPECT_EQ(test_text::count(after, "----- bob"), 1u) << after;
  EXPECT_EQ(names_in(folder), std::vector<std::string>{session::kUnsentFile});

  // Written over in place with as many other bytes once the journals have
  // gone aside: this drive keeps no time of it, so only the bytes tell.
  // The text is at the name afterwards, written again, never told there
  // while it is in no file.
  for (bool start : {false, true}) {
    SCOPED_TRACE(start ? "a start's move" : "an end");
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    std::ofstream(unsent, std::ios::binary) << older_;
    int overwrites = 0;
    session::set_move_pause_for_tests(session::MoveStep::aside, 0, [&] {
      if (overwrites++ > 0) return;
      const std::string now = read_bytes(unsent);
      std::ofstream(unsent, std::ios::binary | std::ios::in | std::ios::out) << std::string(now.size(), 'x');
    });
    const std::string text = start ? "Moved, then written over" : "Kept, then written over";
    if (start) {
      EXPECT_EQ(start_after(text, "0000ee01"), session::recovered_words(1));
    } else {
      EXPECT_EQ(end_with(text), session::kNotSentInFile);
    }
    session::set_move_pause_for_tests(session::MoveStep::aside, 0, nullptr);
    EXPECT_EQ(overwrites, 2) << "not looked at again";
    const std::string kept = read_bytes(unsent);
    EXPECT_EQ(test_text::count(kept, "\n" + text + "\n\n"), 1u) << kept;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{session::kUnsentFile});
  }
}

// What the real writer leaves beside unsent.txt in `folder` when it is
// killed once it has written `at` bytes of `texts` into a new unsent.txt
// there (with named temporary files): a child process writes them, stops
// at that byte, and is killed. The leftover's name, "" where none is left.
std::string killed_writing(const fs::path& folder, const std::vector<journal::Text>& texts, std::size_t at) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    return "";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    files::set_no_unnamed_files_for_tests(true);
    session::set_move_pause_for_tests(session::MoveStep::bytes, at, [&] {
      if (::write(ready[1], "r", 1) != 1) ::_exit(2);
      for (;;) ::pause();
    });
    session::append_whole(folder / session::kUnsentFile, texts);
    ::_exit(1);
  }
  ::close(ready[1]);
  pollfd reading{ready[0], POLLIN, 0};
  char c = 0;
  const bool reached = child > 0 && ::poll(&reading, 1, 60'000) == 1 && ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  int status = 0;
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_TRUE(reached) << "the writer never reached byte " << at;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer was not killed there";
  std::string left;
  for (const std::string& name : names_in(folder))
    if (name.starts_with(".unsent.txt.new-")) left = name;
  return left;
}

// A write into a new unsent.txt killed anywhere leaves a temporary file
// holding the first bytes of its entries, nobody holding it: the next
// start, whose journal holds their texts, removes it, and so does a later
// end once the texts are in unsent.txt and their journal gone. Every text
// once, nothing beside unsent.txt, nothing said of it in the log. One
// holding a text newer than its journal's (an end whose journal had
// fallen behind, killed as it wrote) is the only copy of that text, and
// stays.
TEST_F(UnsentMade, ATemporaryFileAKillLeftGoesWithTheNextWrite) {
  const testing_support::TempDir scratch("unsent-leftover");
  const fs::path& folder = scratch.path;
  const fs::path unsent = folder / session::kUnsentFile;
  const std::size_t first = entries_.find("\n\n") + 2;  // the first entry, whole
  const std::size_t first_id = entries_.find(", id ") + 5;
  struct Point {
    const char* name;
    std::size_t at;
  };
  const Point points[] = {
      {"before its first byte", 0},
      {"in a heading's opening", 3},
      {"in a heading's account and minute", 20},
      {"in a heading's first id", first_id + 3},
      {"in a heading after its first id", entries_.find(" -----", first_id) + 2},
      {"after a heading", entries_.find('\n') + 1},
      {"in a text", entries_.find("First") + 2},
      {"in a text's blank line", first - 1},
      {"after an entry", first},
      {"in the second heading", first + 20},
      {"in the second heading's id", entries_.find(", id ", first) + 9},
      {"at its last byte", entries_.size() - 1},
      {"with every byte written", entries_.size()},
  };
  for (bool by_the_start : {true, false}) {
    for (const Point& p : points) {
      SCOPED_TRACE(std::string(by_the_start ? "the next start, " : "a later end, ") + "killed " + p.name);
      for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
      const std::string left = killed_writing(folder, texts_, p.at);
      ASSERT_FALSE(left.empty()) << "nothing left";
      ASSERT_EQ(read_bytes(folder / left), entries_.substr(0, p.at));
      ASSERT_FALSE(fs::exists(unsent));
      LogLines log;
      if (by_the_start) {
        leave_journal(folder, texts_);
        EXPECT_EQ(session::recover_journals(folder), session::recovered_words(texts_.size()));
        EXPECT_EQ(read_bytes(unsent), entries_);
      } else {
        // Moved since, their journal gone.
        plant(unsent, entries_);
        const session::Appended appended = session::append_whole(unsent, later_texts_);
        EXPECT_EQ(appended.result, session::Appended::Result::written) << appended.why;
        EXPECT_EQ(read_bytes(unsent), entries_ + later_);
      }
      EXPECT_EQ(names_in(folder), std::vector<std::string>{session::kUnsentFile});
      EXPECT_EQ(log.count("is left alone"), 0);
    }
  }
  std::vector<journal::Text> newer = texts_;
  newer[0].typed = "First, typed on";
  const std::string newer_entries = session::unsent_entries(newer);
  for (const std::size_t at : {newer_entries.find("typed on"), newer_entries.size()}) {
    SCOPED_TRACE("a newer text, killed at byte " + std::to_string(at));
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    const std::string left = killed_writing(folder, newer, at);
    ASSERT_FALSE(left.empty()) << "nothing left";
    LogLines log;
    leave_journal(folder, texts_);
    EXPECT_EQ(session::recover_journals(folder), session::recovered_words(texts_.size()));
    EXPECT_EQ(read_bytes(unsent), entries_);
    EXPECT_EQ(read_bytes(folder / left), newer_entries.substr(0, at));
    EXPECT_EQ(log.count(left + " is left alone"), 1);
  }
}

// A file at a leftover's name is taken for one only where it is the
// program's beyond doubt: one name, the user's, private, and every entry
// in it held whole elsewhere (in unsent.txt, or in the journal a start
// moves), by its id. A file of the user's there (a copy of unsent.txt
// readable by others, or holding an entry that is nowhere else; notes
// under a heading-like line; a file of other permissions) stays byte for
// byte through a start and an end, said once in the log, and both write
// beside it as ever, every text once.
TEST_F(UnsentMade, AUsersFileAtALeftoversNameStays) {
  const testing_support::TempDir scratch("unsent-users-file");
  const fs::path& folder = scratch.path;
  const fs::path unsent = folder / session::kUnsentFile;
  const std::string heading = entries_.substr(0, entries_.find('\n') + 1);
  // An entry the user deleted from unsent.txt, whose journal is long gone.
  const std::string deleted = session::unsent_entries(held_in("0000dead", {{"carol", "Deleted since", 1700000300}}));
  std::string edited = entries_;
  edited.replace(edited.find("First"), 5, "First, edited");
  const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read;
  struct Row {
    const char* name;
    const char* file;
    std::string bytes;
    fs::perms perms;
    bool stays;
  };
  const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
  const Row rows[] = {
      {"your copy of unsent.txt, readable by others", ".unsent.txt.new-backup", entries_, readable, true},
      {"your copy, holding an entry deleted from unsent.txt", ".unsent.txt.new-Backup", entries_ + deleted, own, true},
      {"your copy, a text in it edited", ".unsent.txt.new-edited", edited, own, true},
      {"your copy, cut in an entry deleted since", ".unsent.txt.new-CutDel",
       entries_ + deleted.substr(0, deleted.size() - 4), own, true},
      {"notes under a heading-like line", ".unsent.txt.new-Notes1", "----- my notes -----\nbuy milk\n", own, true},
      {"notes under a text's heading", ".unsent.txt.new-Notes2", heading + "my own words\n\n", own, true},
      {"notes under a line of dashes", ".unsent.txt.new-dashes", "-----\n" + entries_, own, true},
      {"notes", ".unsent.txt.new-mynote", "My notes\nbuy milk\n", own, true},
      {"a line of words without a line end", ".unsent.txt.new-a1B2c3", "draft", own, true},
      {"a line of dashes without a line end", ".unsent.txt.new-a1B2c4", "----- my notes", own, true},
      {"a kill's bytes, readable by others", ".unsent.txt.new-Rw0644", entries_.substr(0, 30), readable, true},
      {"a kill's bytes, executable", ".unsent.txt.new-Rw0700", entries_,
       own | fs::perms::owner_exec, true},
      {"nothing", ".unsent.txt.new-nOthin", "", own, false},
      {"a copy every entry of which unsent.txt holds", ".unsent.txt.new-Dup001", entries_, own, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    const fs::path file = folder / row.file;
    plant(unsent, entries_);
    std::ofstream(file, std::ios::binary) << row.bytes;
    fs::permissions(file, row.perms);
    LogLines log;
    // A start whose journal holds texts unsent.txt holds already (a move
    // killed before its journal went), then an end.
    leave_journal(folder, texts_);
    EXPECT_EQ(session::recover_journals(folder), session::recovered_words(texts_.size()));
    const session::Appended appended = session::append_whole(unsent, later_texts_);
    EXPECT_EQ(appended.result, session::Appended::Result::written) << appended.why;
    EXPECT_EQ(read_bytes(unsent), entries_ + later_);
    EXPECT_EQ(fs::exists(file), row.stays);
    if (row.stays) {
      EXPECT_TRUE(read_bytes(file) == row.bytes) << "not kept byte for byte";
      EXPECT_EQ(fs::status(file).permissions(), row.perms);
    }
    EXPECT_EQ(log.count(std::string(row.file) + " is left alone"), row.stays ? 1 : 0);
  }
}

// A second name of unsent.txt at a leftover's name (the user's link, or a
// kill's between the link that put a new one in place and the removal of
// its temporary name: the two look the same) stays: both names keep it
// byte for byte, and unsent.txt, a file with two names, is written by no
// end or start, which keep the texts in their journal and say why.
TEST_F(UnsentMade, ASecondNameOfUnsentTxtStays) {
  const testing_support::TempDir scratch("unsent-second-name");
  const fs::path& folder = scratch.path;
  const fs::path unsent = folder / session::kUnsentFile;
  const fs::path link = folder / ".unsent.txt.new-Ab12cD";
  plant(unsent, older_);
  fs::create_hard_link(unsent, link);
  LogLines log;
  const session::Appended appended = session::append_whole(unsent, later_texts_);
  EXPECT_EQ(appended.result, session::Appended::Result::refused);
  EXPECT_EQ(appended.why, "a file with other names as well");
  leave_journal(folder, texts_);
  EXPECT_EQ(session::recover_journals(folder),
            session::not_recovered_words(texts_.size(), "a file with other names as well"));
  EXPECT_EQ(journals_in(folder), 1u);
  EXPECT_EQ(read_bytes(unsent), older_);
  EXPECT_EQ(fs::hard_link_count(unsent), 2u);
  EXPECT_EQ(log.count(".unsent.txt.new-Ab12cD is left alone: it is another name of unsent.txt"), 1);
}

}  // namespace
