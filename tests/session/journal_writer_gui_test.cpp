// The journal's writer under a running program, as the user meets it.
//
// Another program takes the journal's file from under the writer (a
// cleaner of hidden files removes it, or a tool puts a copy in its place):
// the user is told that what they type cannot be kept, then that it is
// again, the file is written anew, and after a SIGKILL the next start
// brings back the whole latest text, once. The same when another program
// empties the file in place, cuts it to half its length, or writes past its
// end (a line, NUL bytes, a record of its own): a message's subject and
// body both come back, nothing of the other program's, and nothing is told
// as a text that could not be read; killed before it could notice, the
// next start still takes none of those bytes for the user's. A journal
// made immutable: what is typed after is refused and told, and after a
// SIGKILL the next start says that what it brings back may be an earlier
// version. A small disk that fills after the
// start (a tmpfs of its own, filled by another file): what a person types
// for a minute is still kept, by the room the file reserved ahead of its
// end, and that room is what lets the end put it in unsent.txt; a paste
// larger than that room is refused, and an end that cannot save it either
// says the next start brings back an earlier version, which it does. Each
// row is a child process (this executable, running the child test at the
// bottom with the window and the exit-signal watch as start-up installs
// them), then the real program started again on the same data folder.
//
// And the warning itself, in this process: cut off by a key, it is said
// again at the next pause in typing, at most once a minute, and it is the
// accessible description of every box the journal keeps until the journal
// has caught up; the news that it has is said once the warning's saying
// has ended.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/speech/speech.h"
#include "program/toolkit/a11y.h"
#include "program/frame/app_window.h"
#include "program/core/discard_guard.h"
#include "program/keeping/exit_signals.h"
#include "program/core/feedback.h"
#include "program/keeping/journal.h"
#include "program/keeping/process.h"
#include "program/frame/prompt.h"
#include "program/compose/message_dialog.h"
#include "program/inbox/message_view.h"
#include "program/session/unsent.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/next_start.h"
#include "tests/support/gui/logged_in.h"
#include "tests/support/gui/message_screen.h"
#include "tests/support/file_text.h"

namespace {

namespace fs = std::filesystem;
using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using namespace std::chrono_literals;

using test_text::read_bytes;
using test_text::count;
using test_text::env_or;

// What was said and cut, for a failure's message.
std::string transcript(const std::vector<speech::Spoken>& heard) {
  std::string out;
  for (const auto& s : heard) out += s.cut ? "[cut]\n" : s.text + "\n";
  return out;
}

// Uncut texts holding `part`.
std::size_t said(const std::vector<speech::Spoken>& heard, const std::string& part) {
  std::size_t n = 0;
  for (const auto& s : heard)
    if (!s.cut) n += count(s.text, part);
  return n;
}

std::string lines_of(const std::string& line, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += line + " " + std::to_string(out.size()) + "\n";
  return out;
}

// The texts: a reply typed, then typed on.
constexpr const char* kFirst = "Dear Bob,\nthe first part of a reply";
constexpr const char* kMore = ",\nand what came after the file went";
// A new message: its subject typed before the file was cut, its body after.
constexpr const char* kSubject = "About Saturday";
constexpr const char* kBody = "Dear Amy,\nwhat I wrote after the file was cut";
// Before a paste larger than the room the journal reserved.
const std::string kShort = "The first part, 57 characters long, before the big paste.";
const std::string kPaste = kShort + "\n" + lines_of("a line of a paste larger than the room reserved", 1536u << 10);
// The words typed in a minute: one a second, a pause after each (the
// journal hears of every one), into a box of `bytes`.
constexpr int kWordsInAMinute = 60;
std::string box_of(std::size_t bytes) { return "The start of it.\n" + lines_of("a line written before", bytes); }
std::string word(int i) { return " word" + std::to_string(i); }

// ---- the parent's tools

constexpr const char* kRemoved = "removed";
constexpr const char* kReplaced = "replaced";
constexpr const char* kTyping = "typing";  // with the box's size
constexpr const char* kPasted = "pasted";
constexpr const char* kEmptied = "emptied";
constexpr const char* kHalved = "halved";
constexpr const char* kEnded = "ended";  // on a full disk, by SIGTERM
// Written past its end by another program while the writer runs.
constexpr const char* kAppendedLine = "appended a line";
constexpr const char* kAppendedNul = "appended NUL bytes";
constexpr const char* kAppendedRecord = "appended a record";
// The same while the process is stopped, then killed: the writer never saw it.
constexpr const char* kStoppedLine = "stopped, appended a line";
constexpr const char* kStoppedNul = "stopped, appended NUL bytes";
constexpr const char* kImmutable = "immutable";
// What the rows that write past its end append.
const std::string kForeignLine = "a log line of another program\n";
const std::string kForeignNul(4096, '\0');
const std::string kPlanted = "Planted by another program";
std::string foreign_bytes(const std::string& row) {
  if (row == kAppendedLine || row == kStoppedLine) return kForeignLine;
  if (row == kAppendedNul || row == kStoppedNul) return kForeignNul;
  return journal::text_record(999, 1700000000, "alice", kPlanted);
}
bool appended_row(const std::string& row) {
  return row == kAppendedLine || row == kAppendedNul || row == kAppendedRecord;
}
bool stopped_row(const std::string& row) { return row == kStoppedLine || row == kStoppedNul; }

// Without blanks: a shell is given paths in it.
fs::path row_folder(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '-');
  std::replace(name.begin(), name.end(), ',', '-');
  return gui_test::scratch_folder() / ("writer-" + name);
}

// A small filesystem of its own on the data folder, for as long as it
// lives: a tmpfs, mounted (root only) and unmounted lazily at the end.
struct SmallDisk {
  fs::path at;
  std::string refused;  // why it could not be mounted
  SmallDisk(const fs::path& folder, std::size_t bytes) : at(folder) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      refused = std::strerror(errno);
      at.clear();
    }
  }
  ~SmallDisk() {
    if (!at.empty()) ::umount2(at.c_str(), MNT_DETACH);
  }
  // Another file takes every byte left.
  bool fill() const {
    int fd = ::open((at / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string chunk(64 << 10, 'f');
    std::size_t size = chunk.size();
    while (size > 0) {
      ssize_t n = ::write(fd, chunk.data(), size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) size /= 2;  // the last pages, a smaller write at a time
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }
  void free_space() const { fs::remove(at / "filler"); }
};

// What one row left.
struct Outcome {
  std::optional<int> code;
  std::vector<speech::Spoken> heard, heard_at_the_start;
  std::string unsent_at_the_end, unsent_after_start, err;
  std::size_t journals_after_start = 0, set_aside_after_start = 0;
  fs::path data;
};

std::size_t names_starting(const fs::path& folder, const std::string& prefix) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) ++n;
  return n;
}

// The child of the row running now, for what the parent does meanwhile.
pid_t row_child = -1;

// The row in a child process: `meanwhile` runs once it is ready (with the
// journal's file it named), `small` mounts a small filesystem on its data
// folder; it ends by `end` once done, or `at_once` after `meanwhile`; then
// `before_next_start`, and the next start.
Outcome run_row(const std::string& row, const std::string& name, std::size_t small, int end,
                const std::function<void(const fs::path& journal, SmallDisk* disk)>& meanwhile,
                bool at_once = false, const std::function<void()>& before_next_start = {}) {
  Outcome o;
  const fs::path folder = row_folder(name);
  const fs::path home = folder / "home";
  const fs::path data = home / ".local" / "share" / "Quorva for Reddit";
  o.data = data;
  if (fs::exists(folder)) ADD_FAILURE() << "row " << name << " is used twice";
  const fs::path run = folder / "run";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all);
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  fs::create_directories(folder / "tmp");
  std::optional<SmallDisk> disk;
  if (small) {
    disk.emplace(data, small);
    if (disk->at.empty()) {
      ADD_FAILURE() << "no small filesystem could be mounted on the data folder (" << disk->refused
                    << "): it needs root";
      return o;
    }
  }
  const fs::path ready = folder / "ready", go = folder / "go", done = folder / "done", words = folder / "words",
                 spoken = folder / "spoken",
                 spoken_start = folder / "spoken-start";
  const fs::path self = fs::read_symlink("/proc/self/exe");
  gui_test::Process child = gui_test::launch(
      {.home = home,
       .env = {{"TMPDIR", (folder / "tmp").string()},
               {"XDG_RUNTIME_DIR", run.string()},
               {"QUORVA_TEST_WRITER_ROW", row},
               {"QUORVA_TEST_WRITER_DATA", data.string()},
               {"QUORVA_TEST_WRITER_SPOKEN", spoken.string()},
               {"QUORVA_TEST_WRITER_READY", ready.string()},
               {"QUORVA_TEST_WRITER_GO", go.string()},
               {"QUORVA_TEST_WRITER_DONE", done.string()},
               {"QUORVA_TEST_WRITER_WORDS", words.string()}},
       .program = self,
       .args = {"--gtest_also_run_disabled_tests", "--gtest_filter=JournalWriterChild.DISABLED_TypesAsTold"}});
  if (child.pid <= 0) {
    ADD_FAILURE() << "the child did not start";
    return o;
  }
  auto wait_file = [&](const fs::path& file, const char* what) {
    if (!gui_test::pump_until([&] { return fs::exists(file) || !child.running(); }) || !fs::exists(file)) {
      ADD_FAILURE() << "the child did not get " << what << ":\n" << child.out() << child.err();
      return false;
    }
    return true;
  };
  if (!wait_file(ready, "ready")) {
    child.kill_now();
    return o;
  }
  row_child = child.pid;
  meanwhile(read_bytes(ready), disk ? &*disk : nullptr);
  if (!at_once) {
    std::ofstream(go).close();
    // A child that types word after word has as long as it goes on: each
    // word it has kept counts as a step.
    std::string kept_words = "none";
    while (!fs::exists(done) && child.running()) {
      const bool moved = gui_test::pump_until([&] {
        return fs::exists(done) || !child.running() || read_bytes(words) != kept_words;
      });
      if (!moved) break;
      kept_words = read_bytes(words);
    }
    if (!wait_file(done, "done")) {
      child.kill_now();
      return o;
    }
  }
  ::kill(child.pid, end);
  o.code = child.wait();
  if (!o.code) {
    ADD_FAILURE() << "the child did not end";
    child.kill_now();
  }
  o.err = child.err();
  EXPECT_EQ(count(child.out(), "[  FAILED  ]"), 0u) << child.out() << o.err;
  EXPECT_EQ(count(child.out(), ": Failure\n"), 0u) << child.out() << o.err;
  o.heard = speech::read_recording_with_cuts(spoken.string());
  o.unsent_at_the_end = read_bytes(data / session::kUnsentFile);
  // Room for the next start's unsent.txt.
  if (disk) disk->free_space();
  if (before_next_start) before_next_start();
  gui_test::start_and_end_the_program(home, run, spoken_start, folder);
  o.unsent_after_start = read_bytes(data / session::kUnsentFile);
  o.heard_at_the_start = speech::read_recording_with_cuts(spoken_start.string());
  o.journals_after_start = names_starting(data, journal::kPrefix);
  o.set_aside_after_start = names_starting(data, journal::kSetAsidePrefix);
  return o;
}

// unsent.txt after the next start holds `texts`, each whole, once, and
// nothing else; the next start said so once, and left no journal.
void recovered_once(const Outcome& o, const std::vector<std::string>& texts) {
  EXPECT_EQ(count(o.unsent_after_start, "----- alice, "), texts.size()) << o.unsent_after_start.substr(0, 2000);
  for (const std::string& text : texts)
    EXPECT_EQ(count(o.unsent_after_start, " -----\n" + text + "\n\n"), 1u)
        << "not the whole latest text: " << o.unsent_after_start.size() << " bytes";
  EXPECT_EQ(said(o.heard_at_the_start, session::recovered_words(texts.size())), 1u)
      << testing::PrintToString(o.heard_at_the_start);
  EXPECT_EQ(said(o.heard_at_the_start, "could not be read"), 0u) << testing::PrintToString(o.heard_at_the_start);
  EXPECT_EQ(o.journals_after_start, 0u);
  EXPECT_EQ(o.set_aside_after_start, 0u);
}

// Ended by SIGKILL, having said once that what is typed cannot be kept
// because another program took the file (or cut it, or wrote to it: `how`
// says which), and once that it is again.
void killed_after_telling_the_file_gone_once(const Outcome& o, int how = journal::kFileGone) {
  EXPECT_EQ(o.code, std::optional<int>(128 + SIGKILL)) << o.err;
  const std::string gone = journal::not_kept_words(how, o.data);
  EXPECT_EQ(said(o.heard, journal::kNotKept), 1u) << testing::PrintToString(o.heard);
  EXPECT_EQ(said(o.heard, gone), 1u) << testing::PrintToString(o.heard);
  EXPECT_EQ(said(o.heard, journal::kKeptAgain), 1u) << testing::PrintToString(o.heard);
}

// ---- the tests

// Removed, or replaced by a copy of itself as it was, while the reply is
// open: told once that what is typed cannot be kept and why, once that it
// is kept again; typed on; SIGKILL; the next start brings back the whole
// latest text once (the copy put in its place is not a second journal).
TEST(JournalWriter, AFileRemovedOrReplacedIsToldWrittenAnewAndItsTextOutlivesSigkill) {
  for (const char* how : {kRemoved, kReplaced}) {
    SCOPED_TRACE(how);
    std::string name_before;
    Outcome o = run_row(how, how, 0, SIGKILL, [&](const fs::path& file, SmallDisk*) {
      name_before = file.filename().string();
      if (std::string(how) == kRemoved) {
        EXPECT_TRUE(fs::remove(file));
      } else {
        const fs::path copy = file.parent_path() / "copy";
        fs::copy_file(file, copy);
        fs::rename(copy, file);
      }
    });
    if (HasFatalFailure()) return;
    killed_after_telling_the_file_gone_once(o);
    recovered_once(o, {std::string(kFirst) + kMore});
    EXPECT_EQ(count(o.err, "the first part"), 0u) << "the text reached the log";
  }
}

// Cuts `file` in place to `size` bytes, as a shell's `: > file` or a
// truncate does: the same file under the same name.
void cut_in_place(const fs::path& file, std::uintmax_t size) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | (size == 0 ? O_TRUNC : 0));
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// Emptied in place, or cut to half its length, while a new message's
// subject is open: the writer notices by itself, tells once that what is
// typed cannot be kept and once that it is again, and writes the file
// anew; the body is typed; SIGKILL; the next start brings back the subject
// and the body, each once, and finds nothing it could not read.
TEST(JournalWriter, AFileCutShortInPlaceIsToldWrittenAnewAndEveryTextOutlivesSigkill) {
  for (const char* how : {kEmptied, kHalved}) {
    SCOPED_TRACE(how);
    Outcome o = run_row(how, how, 0, SIGKILL, [&](const fs::path& file, SmallDisk*) {
      const std::uintmax_t size = fs::file_size(file);
      ASSERT_GT(size, journal::kHeader.size());
      ASSERT_NO_FATAL_FAILURE(cut_in_place(file, std::string(how) == kEmptied ? 0 : size / 2));
    });
    if (HasFatalFailure()) return;
    killed_after_telling_the_file_gone_once(o, journal::kFileCut);
    recovered_once(o, {kSubject, kBody});
    EXPECT_EQ(count(o.err, kSubject), 0u) << "the text reached the log";
  }
}

// Appends `bytes` to `file`, as another program's `>>` does.
void append_to(const fs::path& file, const std::string& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Another program writes past the end of the file while a new message's
// subject is open (a log line, NUL bytes, or a whole record that looks
// like the program's own): the writer notices by itself, tells once that
// what is typed cannot be kept and once that it is again, and writes the
// file anew without those bytes; the body is typed; SIGKILL; the next
// start brings back the subject and the body, each once, nothing of the
// other program's, and finds nothing it could not read.
TEST(JournalWriter, BytesAnotherProgramWritesPastTheEndAreNoticedToldAndNeverTakenForTheUsers) {
  for (const char* how : {kAppendedLine, kAppendedNul, kAppendedRecord}) {
    SCOPED_TRACE(how);
    Outcome o = run_row(how, how, 0, SIGKILL,
                        [&](const fs::path& file, SmallDisk*) { ASSERT_NO_FATAL_FAILURE(append_to(file, foreign_bytes(how))); });
    if (HasFatalFailure()) return;
    killed_after_telling_the_file_gone_once(o, journal::kFileWritten);
    EXPECT_EQ(said(o.heard, "removed or replaced"), 0u) << testing::PrintToString(o.heard);
    recovered_once(o, {kSubject, kBody});
    EXPECT_EQ(count(o.unsent_after_start, kPlanted), 0u);
    EXPECT_EQ(count(o.unsent_after_start, "another program"), 0u);
  }
}

// Whether process `pid` is stopped (by SIGSTOP).
bool stopped(pid_t pid) {
  const std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// The same bytes written past the end while the process is stopped, so
// that its writer never sees them, then SIGKILL: the next start brings
// back the subject once, and takes the bytes past its last record for
// another program's, not for a text of the user's that could not be read.
TEST(JournalWriter, BytesWrittenPastTheEndOfAKilledProcesssJournalAreNotTakenForTheUsers) {
  for (const char* how : {kStoppedLine, kStoppedNul}) {
    SCOPED_TRACE(how);
    Outcome o = run_row(
        how, how, 0, SIGKILL,
        [&](const fs::path& file, SmallDisk*) {
          ASSERT_EQ(::kill(row_child, SIGSTOP), 0);
          ASSERT_TRUE(gui_test::pump_until([] { return stopped(row_child); })) << "never stopped";
          ASSERT_NO_FATAL_FAILURE(append_to(file, foreign_bytes(how)));
        },
        true);
    if (HasFatalFailure()) return;
    EXPECT_EQ(o.code, std::optional<int>(128 + SIGKILL)) << o.err;
    EXPECT_EQ(said(o.heard, journal::kNotKept), 0u) << "the writer saw them: " << testing::PrintToString(o.heard);
    recovered_once(o, {kSubject});
  }
}

// Sets or clears the file's immutable flag, as chattr does; false with
// `why` when the filesystem or the user may not.
bool set_immutable(const fs::path& file, bool on, std::string* why) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!ok) *why = std::strerror(errno);
  ::close(fd);
  return ok;
}

// The journal made immutable while a new message's subject is in it: the
// body typed after is refused and told once; SIGKILL; the next start
// brings back the subject and says that it may be an earlier version.
TEST(JournalWriter, AJournalMadeImmutableThenAKillIsBroughtBackAsPossiblyEarlier) {
  {
    const fs::path probe = gui_test::scratch_folder() / "immutable-probe";
    std::ofstream(probe) << "probe";
    std::string refused;
    const bool taken = set_immutable(probe, true, &refused);
    if (taken) {
      EXPECT_TRUE(set_immutable(probe, false, &refused)) << refused;
    }
    fs::remove(probe);
    if (!taken) GTEST_SKIP() << "the filesystem of the test's folder, or this user, refuses chattr +i: " << refused;
  }
  fs::path journal_file;
  Outcome o = run_row(
      kImmutable, kImmutable, 0, SIGKILL,
      [&](const fs::path& file, SmallDisk*) {
        std::string why;
        ASSERT_TRUE(set_immutable(file, true, &why)) << why;
        journal_file = file;
      },
      false,
      [&] {
        std::string why;
        if (!journal_file.empty()) {
          EXPECT_TRUE(set_immutable(journal_file, false, &why)) << why;
        }
      });
  if (HasFatalFailure()) return;
  EXPECT_EQ(o.code, std::optional<int>(128 + SIGKILL)) << o.err;
  EXPECT_EQ(said(o.heard, journal::not_kept_words(EPERM, o.data)), 1u) << testing::PrintToString(o.heard);
  EXPECT_EQ(said(o.heard, journal::kKeptAgain), 0u);
  EXPECT_EQ(count(o.unsent_after_start, " -----\n" + std::string(kSubject) + "\n\n"), 1u) << o.unsent_after_start;
  // A newer copy its writer was making at the kill may bring the body too.
  EXPECT_LE(count(o.unsent_after_start, kBody), 1u);
  const std::size_t texts = count(o.unsent_after_start, "----- alice, ");
  EXPECT_EQ(said(o.heard_at_the_start, session::recovered_words(texts)), 1u) << testing::PrintToString(o.heard_at_the_start);
  EXPECT_EQ(said(o.heard_at_the_start, session::behind_words(texts, texts)), 1u)
      << testing::PrintToString(o.heard_at_the_start);
  EXPECT_EQ(said(o.heard_at_the_start, "could not be read"), 0u);
  EXPECT_EQ(o.journals_after_start, 0u) << "a journal or its mark stayed";
}

// A small disk that fills after the start. A person types for a minute (a
// word a second, the journal told after every one) into a reply of 1,000
// or 40,000 bytes: every write is taken, nothing is told, and after a
// SIGKILL the next start brings back the whole latest text. A paste larger
// than the room reserved is refused and told; the end (SIGTERM) cannot put
// it in unsent.txt either and says that the next start will bring back an
// earlier version, which the next start does.
TEST(JournalWriter, ASmallDiskThatFillsAfterTheStartStillTakesAMinutesTyping) {
  constexpr std::size_t kDisk = 3u << 20;
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem needs root";
  int number = 0;
  for (std::size_t bytes : {std::size_t{1000}, std::size_t{40000}}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes in the box");
    Outcome o = run_row(std::string(kTyping) + " " + std::to_string(bytes), "typing-" + std::to_string(++number), kDisk,
                        SIGKILL, [](const fs::path&, SmallDisk* disk) { EXPECT_TRUE(disk->fill()) << "not full"; });
    if (HasFatalFailure()) return;
    EXPECT_EQ(o.code, std::optional<int>(128 + SIGKILL)) << o.err;
    EXPECT_EQ(said(o.heard, journal::kNotKept), 0u) << testing::PrintToString(o.heard);
    std::string latest = box_of(bytes);
    for (int i = 0; i < kWordsInAMinute; ++i) latest += word(i);
    recovered_once(o, {latest});
  }

  Outcome o = run_row(kPasted, "pasted", kDisk, SIGTERM,
                      [](const fs::path&, SmallDisk* disk) { EXPECT_TRUE(disk->fill()) << "not full"; });
  if (HasFatalFailure()) return;
  EXPECT_EQ(o.code, std::optional<int>(1)) << o.err;
  EXPECT_EQ(said(o.heard, journal::not_kept_words(ENOSPC, o.data)), 1u) << testing::PrintToString(o.heard);
  EXPECT_EQ(said(o.heard, journal::kKeptAgain), 0u);
  const std::string words =
      session::not_saved_words(false, std::strerror(ENOSPC), false, false, true);
  ASSERT_FALSE(o.heard.empty());
  EXPECT_EQ(o.heard.back().text, words) << testing::PrintToString(o.heard);
  EXPECT_EQ(said(o.heard, words), 1u);
  EXPECT_EQ(o.unsent_at_the_end, "");
  recovered_once(o, {kShort});
}

// The same full disk at the end (SIGTERM): no file of a byte could be
// made in the folder, yet the end puts the text in unsent.txt, with the
// room the journal had reserved, and says so; the journal goes, and the
// next start finds nothing to bring back.
TEST(JournalWriter, OnADiskThatFilledTheEndPutsTheTextInUnsentTxtWithTheJournalsRoom) {
  constexpr std::size_t kDisk = 3u << 20;
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem needs root";
  Outcome o = run_row(kEnded, kEnded, kDisk, SIGTERM, [](const fs::path& file, SmallDisk* disk) {
    ASSERT_TRUE(disk->fill()) << "not full";
    // What the end's append would meet without the journal's room.
    const fs::path probe = file.parent_path() / "probe";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    errno = 0;
    EXPECT_NE(::write(fd, "x", 1), 1) << "the disk is not full";
    EXPECT_EQ(errno, ENOSPC) << std::strerror(errno);
    ::close(fd);
    fs::remove(probe);
  });
  if (HasFatalFailure()) return;
  EXPECT_EQ(o.code, std::optional<int>(1)) << o.err;
  const std::string text = box_of(1000);
  EXPECT_EQ(count(o.unsent_at_the_end, "----- alice, "), 1u) << o.unsent_at_the_end.substr(0, 2000);
  EXPECT_EQ(count(o.unsent_at_the_end, " -----\n" + text + "\n\n"), 1u) << o.unsent_at_the_end.size() << " bytes";
  ASSERT_FALSE(o.heard.empty());
  EXPECT_EQ(o.heard.back().text, session::kNotSentInFile) << testing::PrintToString(o.heard);
  EXPECT_EQ(said(o.heard, journal::kNotKept), 0u) << testing::PrintToString(o.heard);
  EXPECT_EQ(count(o.err, "could not be saved"), 0u) << o.err;
  EXPECT_EQ(o.unsent_after_start, o.unsent_at_the_end);
  EXPECT_EQ(said(o.heard_at_the_start, "unsent.txt"), 0u) << testing::PrintToString(o.heard_at_the_start);
  EXPECT_EQ(o.journals_after_start, 0u);
  EXPECT_EQ(o.set_aside_after_start, 0u);
}

// The warning, in this process with the frame's teller: refused while the
// user writes a note, it is said, cut by a key, said again at the next
// pause in typing; cut again, it waits for a minute to pass, then comes at
// the next pause. Meanwhile it is the accessible description of a box
// opened later (not of the box with the focus, where a screen reader would
// read it out again at once); once the journal has caught up the boxes no
// longer carry it, and once the warning's saying has ended (the recorder
// holds each end until the test says it was spoken), "What you type is
// kept on disk again." is said.
TEST(JournalWarning, CutByAKeyItIsSaidAgainAtTheNextPauseAtMostOnceAMinuteAndReadOnTheBoxUntilCaughtUp) {
  gui_test::main_window();
  const fs::path data = gui_test::data_folder();
  refuse_writes_past_the_size_limit();
  auto ahead = std::make_shared<std::atomic<long>>(0);  // seconds the clock is put forward
  set_warning_clock_for_tests([ahead] { return std::chrono::steady_clock::now() + std::chrono::seconds(ahead->load()); });
  speech::hold_recorded_ends_for_tests(true);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct Undo {
    rlimit limit;
    ~Undo() {
      ::setrlimit(RLIMIT_FSIZE, &limit);
      speech::end_recorded_for_tests();
      speech::hold_recorded_ends_for_tests(false);
      set_warning_clock_for_tests(nullptr);
      journal::reset_for_tests();
    }
  } undo{saved};
  const std::string words = journal::not_kept_words(EFBIG, data);
  auto heard = [&] { return said(gui_test::spoken_with_cuts(), words); };
  bool done = false;
  auto steps = [&](mkm* m) {
    wxTextCtrl* box = m->input;
    gui_test::focus(box);
    // Longer than every other file this process writes (its speech), so
    // that a file size limit just past the journal's refuses the journal's
    // writes and no other.
    const std::string first = "A note, the first part\n" + lines_of("a line of the first part", 70000);
    box->SetValue(first);
    DiscardGuard::record_all();
    ASSERT_TRUE(journal::sync_now(gui_test::kLimit));
    rlimit limited = saved;
    limited.rlim_cur = fs::file_size(journal::file_path()) + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    gui_test::clear_spoken();
    box->SetValue(first + lines_of("and a paste the disk refuses", 8000));
    DiscardGuard::record_all();
    ASSERT_TRUE(gui_test::pump_until([&] { return heard() == 1; })) << testing::PrintToString(gui_test::spoken());
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(accessible_description(box), "") << "the box with the focus would read it out again";
    // Cut off by a key while it is said: said again once typing pauses.
    gui_test::press(WXK_SHIFT);
    ASSERT_TRUE(gui_test::pump_until([&] { return heard() == 2; }))
        << transcript(gui_test::spoken_with_cuts()) << warning_pauses_for_tests() << " pauses";
    const std::vector<speech::Spoken> so_far = gui_test::spoken_with_cuts();
    bool cut_between = false, first_seen = false;
    for (const auto& s : so_far) {
      if (!s.cut && s.text == words) {
        if (first_seen) break;
        first_seen = true;
      } else if (s.cut && first_seen) {
        cut_between = true;
      }
    }
    EXPECT_TRUE(cut_between) << "said again though nothing cut it";
    // Cut again at once: the next pause comes, and within the minute it
    // is not said.
    const int pauses = warning_pauses_for_tests();
    gui_test::press(WXK_SHIFT);
    ASSERT_TRUE(gui_test::pump_until([&] { return warning_pauses_for_tests() > pauses; }));
    ASSERT_TRUE(gui_test::pump_posted());
    EXPECT_EQ(heard(), 2u) << "said again within a minute";
    // A box opened while it stands carries it too.
    struct Other {
      wxDialog* dialog = new wxDialog(nullptr, wxID_ANY, "Another box");
      ~Other() { dialog->Destroy(); }
    } other;
    auto* later = new wxTextCtrl(other.dialog, wxID_ANY);
    {
      auto guard = DiscardGuard::install(*other.dialog, [] {});
      guard->watch({later});
      EXPECT_EQ(accessible_description(later), words);
      // A minute on, typing on, then a pause: said again.
      ahead->store(std::chrono::duration_cast<std::chrono::seconds>(kWarningEvery).count() + 1);
      gui_test::press(WXK_SHIFT);
      ASSERT_TRUE(gui_test::pump_until([&] { return heard() == 3; })) << testing::PrintToString(gui_test::spoken());
      // Space freed: the journal catches up by itself, and the boxes carry
      // the warning no more; that it is kept again is said once the
      // warning's saying has ended.
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
      ASSERT_TRUE(gui_test::pump_until([&] { return accessible_description(later).empty(); }));
      EXPECT_EQ(accessible_description(box), "");
      EXPECT_EQ(said(gui_test::spoken_with_cuts(), journal::kKeptAgain), 0u) << "said over the warning";
      speech::end_recorded_for_tests();
      ASSERT_TRUE(gui_test::wait_spoken(journal::kKeptAgain));
      EXPECT_EQ(said(gui_test::spoken_with_cuts(), journal::kKeptAgain), 1u);
    }
    EXPECT_EQ(heard(), 3u);
    done = true;
  };
  gui_test::when_dialog<mkm>("Write a note.", [&](mkm* m) {
    steps(m);
    m->EndModal(wxID_CANCEL);
  });
  ask("Write a note.", "", "", true);
  EXPECT_TRUE(done);
}

// ---- the child

class JournalWriterChild : public testing::Test {
 protected:
  void SetUp() override {
    if (env_or("QUORVA_TEST_WRITER_ROW").empty()) GTEST_SKIP() << "the child of JournalWriter's tests";
    gui_test::main_window();
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    gui_test::logged_in(session_, "alice", {"Inbox.", "Logout."});
    account_logged_in("alice");
    gui_test::main_window().session.setup_main();
  }

  FakeServer server_;
  reddit::RedditPtr session_;
};

std::size_t heard_here(const std::string& part) {
  return said(speech::read_recording_with_cuts(env_or("QUORVA_TEST_WRITER_SPOKEN")), part);
}

// The box holds `text`, the journal has heard it, and its file holds it.
void typed(wxTextCtrl* box, const std::string& text) {
  box->SetValue(text);
  DiscardGuard::record_all();
  ASSERT_TRUE(gui_test::pump_until([&] {
    for (const journal::Text& t : journal::open_texts())
      if (t.typed == text) return true;
    return false;
  }));
  ASSERT_TRUE(journal::sync_now(gui_test::kLimit)) << "not kept on disk";
}

// Whole once it is there: the parent reads it as soon as the name exists.
void signal_file(const char* variable, const std::string& content = "") {
  const std::string name = env_or(variable), part = name + ".part";
  std::ofstream(part, std::ios::binary) << content;
  fs::rename(part, name);
}

void wait_for_go() { ASSERT_TRUE(gui_test::pump_until([] { return fs::exists(env_or("QUORVA_TEST_WRITER_GO")); })); }

// Run by the tests above in a child process; skipped when run alone.
TEST_F(JournalWriterChild, DISABLED_TypesAsTold) {
  const std::string row = env_or("QUORVA_TEST_WRITER_ROW");
  const fs::path data = env_or("QUORVA_TEST_WRITER_DATA");
  g.path.set(data.string());
  speech::select("record:" + env_or("QUORVA_TEST_WRITER_SPOKEN"));
  // As start-up installs them.
  refuse_writes_past_the_size_limit();
  watch_exit_signals(
      [] {
        if (AppWindow* win = app_window_ptr()) win->Close(true);
        end_process(1);
      },
      1s);
  if (row == kEmptied || row == kHalved || appended_row(row) || stopped_row(row) || row == kImmutable) {
    bool done = false;
    gui_test::when_dialog_if(
        [](wxDialog& d) { return dynamic_cast<compose::message_dlg*>(&d) && d.IsModal(); }, "", [&](wxDialog& d) {
          auto& m = static_cast<compose::message_dlg&>(d);
          ASSERT_NO_FATAL_FAILURE(typed(m.subject, kSubject));
          signal_file("QUORVA_TEST_WRITER_READY", journal::file_path().string());
          // Stopped and killed meanwhile.
          if (stopped_row(row)) gui_test::pump_until([] { return false; }, 1h);
          ASSERT_NO_FATAL_FAILURE(wait_for_go());
          if (row == kImmutable) {
            // Refused, and told.
            m.body->SetValue(kBody);
            DiscardGuard::record_all();
            ASSERT_TRUE(gui_test::pump_until([] { return heard_here(journal::kNotKept) == 1; }));
          } else {
            // Noticed by the writer by itself, with nothing typed.
            ASSERT_TRUE(gui_test::pump_until([] { return heard_here(journal::kKeptAgain) == 1; }));
            ASSERT_NO_FATAL_FAILURE(typed(m.body, kBody));
          }
          done = true;
          signal_file("QUORVA_TEST_WRITER_DONE");
          // The end comes from outside.
          gui_test::pump_until([] { return false; }, 1h);
        });
    compose::new_message(nullptr, "amy");
    EXPECT_TRUE(done);
    gui_test::pump_until([] { return false; }, 1h);
    return;
  }
  inbox::MessageView* view = gui_test::open_message(session_, "alice");
  ASSERT_NE(view, nullptr);
  gui_test::when_dialog<mkm>("Please enter your reply.", [&](mkm* m) {
    wxTextCtrl* box = m->input;
    if (row == kRemoved || row == kReplaced) {
      ASSERT_NO_FATAL_FAILURE(typed(box, kFirst));
      signal_file("QUORVA_TEST_WRITER_READY", journal::file_path().string());
      ASSERT_NO_FATAL_FAILURE(wait_for_go());
      // Noticed by the writer by itself, with nothing typed.
      ASSERT_TRUE(gui_test::pump_until([] { return heard_here(journal::kKeptAgain) == 1; }));
      ASSERT_NO_FATAL_FAILURE(typed(box, std::string(kFirst) + kMore));
    } else if (row == kEnded) {
      ASSERT_NO_FATAL_FAILURE(typed(box, box_of(1000)));
      signal_file("QUORVA_TEST_WRITER_READY", journal::file_path().string());
      ASSERT_NO_FATAL_FAILURE(wait_for_go());
    } else if (row.rfind(kTyping, 0) == 0) {
      std::string text = box_of(std::stoul(row.substr(std::strlen(kTyping) + 1)));
      ASSERT_NO_FATAL_FAILURE(typed(box, text));
      signal_file("QUORVA_TEST_WRITER_READY", journal::file_path().string());
      ASSERT_NO_FATAL_FAILURE(wait_for_go());
      for (int i = 0; i < kWordsInAMinute; ++i) {
        text += word(i);
        ASSERT_NO_FATAL_FAILURE(typed(box, text)) << "word " << i;
        signal_file("QUORVA_TEST_WRITER_WORDS", std::to_string(i + 1));
      }
    } else if (row == kPasted) {
      ASSERT_NO_FATAL_FAILURE(typed(box, kShort));
      signal_file("QUORVA_TEST_WRITER_READY", journal::file_path().string());
      ASSERT_NO_FATAL_FAILURE(wait_for_go());
      box->SetValue(kPaste);
      DiscardGuard::record_all();
      ASSERT_TRUE(gui_test::pump_until([] { return heard_here(journal::kNotKept) == 1; }));
      EXPECT_FALSE(journal::sync_now(gui_test::kLimit));
    } else {
      FAIL() << "no row " << row;
    }
    signal_file("QUORVA_TEST_WRITER_DONE");
    // The end comes from outside.
    gui_test::pump_until([] { return false; }, 1h);
  });
  view->reply();
  gui_test::pump_until([] { return false; }, 1h);
}

}  // namespace
