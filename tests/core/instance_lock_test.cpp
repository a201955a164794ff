// The single-instance lock of an accounts folder: the folder itself,
// locked, with nothing put in it; where its file system refuses that, a
// file in the runtime folder named after it stands in, taken only where
// it is a file of the user's own and taken again when it is taken away;
// where neither can be had, the user is told. Then the call a second start
// leaves for the first. Within one process every take opens anew, so a
// second take finds the first's lock held as a second copy of the program
// would. Another user's files are made with chown, as root.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/files.h"
#include "platform/speech/speech.h"
#include "program/core/settings.h"
#include "program/frame/instance_lock.h"
#include "program/keeping/journal.h"
#include "program/session/account.h"
#include "tests/support/fat_drive.h"
#include "tests/support/kept_environment.h"
#include "tests/support/log_lines.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;
const char* const kNotUsed = "is not used as the single-instance lock";
const char* const kNotLookedFor = "another copy of the program is not looked for";
const char* const kNotAgain = "the single-instance lock cannot be taken there again";
const char* const kAgain = "the single-instance lock is held there again";
const char* const kSeenLate = "are seen late";
// The name an earlier version kept its lock under, in the accounts folder.
const char* const kEarlierLock = ".quorvaforreddit.lock";

using State = InstanceLock::State;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path folder(const fs::path& p, mode_t mode = 0700) {
  fs::create_directories(p);
  EXPECT_EQ(chmod(p.c_str(), mode), 0) << p;
  return p;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string pid_line() { return std::to_string(getpid()) + "\n"; }

std::vector<std::string> names_in(const fs::path& p) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(p)) names.push_back(e.path().filename().string());
  return names;
}

// Runs the default GLib main context, as the program's UI thread does,
// until `done`; false when the limit came first.
bool loop_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + test_support::kWaitLimit;
  // Wakes the loop now and then, so that `done` is asked again.
  const guint tick = g_timeout_add(20, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < until) {
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

// Each test with a runtime folder of its own, its speech recorded, and
// nothing refused once it ends.
class InstanceLockTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    speech::select("record:" + (scratch_.path / "speech").string());
  }
  void TearDown() override {
    InstanceLock::refuse_for_tests({});
    speech::select("");
  }
  // How often `words` was said aloud so far.
  int said(const std::string& words) {
    int n = 0;
    for (const speech::Spoken& s : speech::read_recording((scratch_.path / "speech").string())) n += s.text == words;
    return n;
  }
  // The runtime folder's file that stands in for the lock of `accounts`,
  // which is left free and made again by the next take.
  fs::path stand_in(const fs::path& accounts) {
    InstanceLock::refuse_for_tests({.folder_lock = true});
    const fs::path at = InstanceLock::take(accounts.string()).path();
    EXPECT_EQ(at.parent_path(), runtime_);
    fs::remove(at);
    return at;
  }

  testing_support::TempDir scratch_{"instance-lock"};
  KeptEnvironment kept_{{"TMPDIR", "XDG_RUNTIME_DIR"}};
  const fs::path runtime_ = folder(scratch_.path / "run");
};

// Held, the lock tells a second taker that another copy runs, and is free
// again once let go; it is the folder itself, so nothing is put in the
// folder for it and none of the program's files is taken for it.
TEST_F(InstanceLockTest, ItPutsNothingInTheAccountsFolder) {
  const fs::path accounts = folder(scratch_.path / "accounts");
  {
    const InstanceLock lock = InstanceLock::take(accounts.string());
    ASSERT_EQ(lock.state(), State::taken);
    EXPECT_EQ(lock.path(), accounts.string());
    EXPECT_FALSE(lock.in_runtime_folder());
    EXPECT_EQ(InstanceLock::take(accounts.string()).state(), State::held_elsewhere) << "a second copy would run";
    EXPECT_TRUE(names_in(accounts).empty());
    EXPECT_TRUE(names_in(runtime_).empty());
    EXPECT_TRUE(session::account_rows(accounts).empty());
    EXPECT_EQ(session::remove_stale_temporary_files(accounts), 0u);
  }
  EXPECT_EQ(InstanceLock::take(accounts.string()).state(), State::taken) << "not let go";
  EXPECT_EQ(said(InstanceLock::kUnnoticed), 0);
}

// The copy that holds the folder locked looks at its journals at once: a
// look of its own at the folder never waits on its own lock, while a lock
// held through any other descriptor still keeps it waiting, as another
// start's does.
TEST_F(InstanceLockTest, ThisCopysOwnLockKeepsNoLookOfItsOwnWaiting) {
  const std::string waited = "another start held the accounts folder";
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "held by this copy's lock" : "held through another descriptor");
    const fs::path accounts = folder(scratch_.path / (own ? "own" : "other"));
    std::optional<InstanceLock> lock;
    int other = -1;
    if (own) {
      lock.emplace(InstanceLock::take(accounts.string()));
      ASSERT_EQ(lock->state(), State::taken);
    } else {
      other = ::open(accounts.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    LogLines log;
    { const journal::Orphans looked(accounts); }
    EXPECT_EQ(log.count(waited), own ? 0 : 1);
    if (other >= 0) ::close(other);
  }
}

// Whatever stands in the folder, at the name an earlier version kept its
// lock under included, plays no part: it is neither opened, followed,
// emptied nor written, and the lock is taken. A cleaner that takes away
// everything in the folder, hidden files and all, leaves the lock held.
TEST_F(InstanceLockTest, NothingInTheFolderStandsInItsWayNorTakesItAway) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& own)> make;
  };
  const std::vector<Case> cases = {
      {"an earlier version's lock, left by a crash",
       [](const fs::path& at, const fs::path&) { std::ofstream(at) << getppid() << "\n"; }},
      {"a link to a file of the user's", [](const fs::path& at, const fs::path& own) { fs::create_symlink(own, at); }},
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
  };
  const std::string content = "account record\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path accounts = folder(scratch_.path / "accounts"), at = accounts / kEarlierLock,
                   own = accounts / "alice.dat";
    std::ofstream(own) << content;
    ASSERT_NO_FATAL_FAILURE(c.make(at, own));
    const fs::file_type type = fs::symlink_status(at).type();
    LogLines log;
    {
      const InstanceLock first = InstanceLock::take(accounts.string());
      EXPECT_EQ(first.state(), State::taken);
      EXPECT_EQ(fs::symlink_status(at).type(), type);
      EXPECT_EQ(read_text(own), content) << "a file of the user's was written";
      for (const auto& e : fs::directory_iterator(accounts)) fs::remove_all(e.path());
      EXPECT_EQ(InstanceLock::take(accounts.string()).state(), State::held_elsewhere)
          << "the lock went with the folder's files";
    }
    EXPECT_EQ(log.take().size(), 0u);
    fs::remove_all(accounts);
  }
}

// Where the folder's file system refuses flock, the runtime folder's file
// stands in. A file left behind there is held by no one, whatever process
// its number names now: it is taken. The program's own file at another
// mode is made sticky (the runtime folder's clean-up leaves such files)
// and used. Whatever else stands at its name (another user's file, a link,
// a FIFO, another name of a file of the user's, a folder) is neither
// opened for long, followed, emptied nor written: it is said once in the
// log, the user hears once that a second copy will not be noticed, and
// the program runs without a lock, never ending for it.
TEST_F(InstanceLockTest, WhatStandsAtTheStandInsNameIsTakenOnlyWhenItIsAFileOfTheUsersOwn) {
  struct Case {
    const char* name;
    // Puts something at `at`; `own` is a file of the user's with content.
    std::function<void(const fs::path& at, const fs::path& own)> make;
    State state;
    const char* logged;  // "" for nothing
    bool as_root = false;
  };
  const std::string content = "account record\n";
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&, const fs::path&) {}, State::taken, ""},
      {"a lock left by a crash, naming a live process of another program",
       [](const fs::path& at, const fs::path&) { std::ofstream(at) << getppid() << "\n"; }, State::taken, ""},
      {"a lock left by a crash, naming no process",
       [](const fs::path& at, const fs::path&) { std::ofstream(at) << "junk that is no number"; }, State::taken, ""},
      {"the program's own lock file, writable by everyone",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "1\n";
         ASSERT_EQ(chmod(at.c_str(), 0666), 0);
       },
       State::taken, ""},
      {"a link to a file of the user's", [](const fs::path& at, const fs::path& own) { fs::create_symlink(own, at); },
       State::none, "a symbolic link"},
      {"a link to nothing", [](const fs::path& at, const fs::path& own) { fs::create_symlink(own / "gone", at); },
       State::none, "a symbolic link"},
      {"another name of a file of the user's",
       [](const fs::path& at, const fs::path& own) { fs::create_hard_link(own, at); }, State::none,
       "a file with other names as well"},
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, State::none,
       "not a regular file"},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, State::none,
       "not a regular file"},
      {"another user's file",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "1\n";
         chmod(at.c_str(), 0600);
         ASSERT_EQ(chown(at.c_str(), kOther, kOther), 0);
       },
       State::none, "owned by another user", true},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_root && geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    const fs::path accounts = folder(scratch_.path / "accounts"), own = scratch_.path / "alice.dat";
    const fs::path at = stand_in(accounts);
    std::ofstream(own) << content;
    chmod(own.c_str(), 0600);
    ASSERT_NO_FATAL_FAILURE(c.make(at, own));
    const int told_before = said(InstanceLock::kUnnoticed);
    LogLines log;
    {
      const InstanceLock first = InstanceLock::take(accounts.string());
      EXPECT_EQ(first.state(), c.state);
      EXPECT_EQ(first.path(), at.string());
      if (c.state == State::taken) {
        EXPECT_TRUE(first.in_runtime_folder());
        EXPECT_EQ(read_text(at), pid_line());
        EXPECT_EQ(mode_of(at), 01600u);
        const InstanceLock second = InstanceLock::take(accounts.string());
        EXPECT_EQ(second.state(), State::held_elsewhere) << "a second copy would run";
      }
    }
    EXPECT_EQ(log.count(kNotUsed), *c.logged ? 1 : 0);
    EXPECT_EQ(log.count(kNotLookedFor), *c.logged ? 1 : 0);
    EXPECT_EQ(said(InstanceLock::kUnnoticed) - told_before, *c.logged ? 1 : 0);
    if (*c.logged) {
      EXPECT_EQ(log.count(c.logged), 1);
      EXPECT_TRUE(fs::is_symlink(at) || fs::exists(at)) << "what stood there was taken away";
    }
    EXPECT_EQ(read_text(own), content) << "a file of the user's was written";
    EXPECT_TRUE(names_in(accounts).empty());
    // Let go, it is free for the next start.
    if (c.state == State::taken) {
      EXPECT_EQ(InstanceLock::take(accounts.string()).state(), State::taken);
    }
    fs::remove_all(at);
    fs::remove_all(accounts);
  }
  if (!skipped.empty()) GTEST_SKIP() << "another user's files need root to be made; not run: " << skipped.size();
}

// The lock is the accounts folder's: the temporary folders a start is
// given (TMPDIR, XDG_RUNTIME_DIR), and one of them taken away under a
// running copy, play no part, nor does the name the folder is reached by;
// nor, where its file system refuses flock, whether the folder or the
// runtime folder's file stands in, as long as the starts share their
// runtime folder.
TEST_F(InstanceLockTest, ItIsTheAccountsFoldersHoweverTheProgramIsStarted) {
  struct Start {
    std::optional<std::string> tmpdir, runtime;  // names in the scratch folder; none: unset
    const char* named = "accounts";              // how the accounts folder is named
  };
  struct Case {
    const char* name;
    Start first, second;
    bool tmp_removed_between = false;
  };
  const std::vector<Case> cases = {
      {"the first with TMPDIR, the second without", {"tmp", "run"}, {std::nullopt, "run"}},
      {"the first without TMPDIR, the second with it", {std::nullopt, "run"}, {"tmp", "run"}},
      {"each its own runtime folder, no TMPDIR", {std::nullopt, "run-1"}, {std::nullopt, "run-2"}},
      {"the first's TMPDIR removed under it", {"tmp", "run"}, {std::nullopt, "run"}, true},
      {"the folder reached through a link", {"tmp", "run"}, {std::nullopt, "run", "link"}},
      {"the folder named with a step up and back", {"tmp", "run"}, {"tmp", "run", "tmp/../accounts"}},
  };
  for (const bool refused : {false, true}) {
    for (const Case& c : cases) {
      if (refused && c.first.runtime != c.second.runtime) continue;
      SCOPED_TRACE(std::string(c.name) + (refused ? ", flock refused on the folder" : ""));
      InstanceLock::refuse_for_tests({.folder_lock = refused});
      const testing_support::TempDir scratch("instance-lock-start");
      KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
      const fs::path& d = scratch.path;
      folder(d / "accounts");
      fs::create_directory_symlink(d / "accounts", d / "link");
      auto started = [&](const Start& s) {
        for (auto [name, value] : {std::pair{"TMPDIR", s.tmpdir}, std::pair{"XDG_RUNTIME_DIR", s.runtime}})
          if (value)
            setenv(name, folder(d / *value).c_str(), 1);
          else
            unsetenv(name);
        return InstanceLock::take((d / s.named).string());
      };
      const InstanceLock first = started(c.first);
      ASSERT_EQ(first.state(), State::taken);
      EXPECT_EQ(first.in_runtime_folder(), refused);
      if (c.tmp_removed_between) fs::remove_all(d / *c.first.tmpdir);
      EXPECT_EQ(started(c.second).state(), State::held_elsewhere) << "two copies on one folder";
      EXPECT_TRUE(names_in(d / "accounts").empty());
      if (refused) {
        EXPECT_EQ(read_text(first.path()), pid_line());
      }
    }
  }
}

// Where no lock can be had at all (the folder's file system refuses
// flock, and the runtime folder is missing, not the user's alone, or
// refuses it too), the program runs: the log says why, and the user hears
// once that a second copy will not be noticed. Nothing is said where a
// lock is had, or where another copy holds it.
TEST_F(InstanceLockTest, WhereNoLockCanBeHadTheUserIsToldOnce) {
  struct Case {
    const char* name;
    InstanceLock::Refusals refused;
    std::function<void(const fs::path& runtime)> runtime;
    const char* logged;  // "" where a lock is had
  };
  const std::vector<Case> cases = {
      {"flock refused on the folder, no runtime folder", {.folder_lock = true},
       [](const fs::path&) { unsetenv("XDG_RUNTIME_DIR"); }, "XDG_RUNTIME_DIR is not set"},
      {"flock refused on the folder, a runtime folder all may write", {.folder_lock = true},
       [](const fs::path& r) { ASSERT_EQ(chmod(r.c_str(), 0777), 0); }, "writable by other users"},
      {"flock refused on the folder, a runtime folder given as a relative path", {.folder_lock = true},
       [](const fs::path&) { setenv("XDG_RUNTIME_DIR", "run", 1); }, "is not an absolute path"},
      {"flock refused on the folder and in the runtime folder", {.folder_lock = true, .file_lock = true},
       [](const fs::path&) {}, "it cannot be locked (Operation not supported)"},
      {"flock refused on the folder only", {.folder_lock = true}, [](const fs::path&) {}, ""},
      {"nothing refused, no runtime folder", {}, [](const fs::path&) { unsetenv("XDG_RUNTIME_DIR"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path accounts = folder(scratch_.path / "accounts");
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(c.runtime(runtime_));
    InstanceLock::refuse_for_tests(c.refused);
    const int before = said(InstanceLock::kUnnoticed);
    LogLines log;
    {
      const InstanceLock first = InstanceLock::take(accounts.string());
      EXPECT_EQ(first.state(), *c.logged ? State::none : State::taken);
      const InstanceLock second = InstanceLock::take(accounts.string());
      EXPECT_EQ(second.state(), *c.logged ? State::none : State::held_elsewhere);
    }
    const int told = *c.logged ? 2 : 0;  // once by each start
    EXPECT_EQ(log.count(kNotLookedFor), told);
    if (*c.logged) {
      EXPECT_EQ(log.count(c.logged), told);
    }
    EXPECT_EQ(said(InstanceLock::kUnnoticed) - before, told);
    chmod(runtime_.c_str(), 0700);
    fs::remove_all(accounts);
    for (const auto& e : fs::directory_iterator(runtime_)) fs::remove_all(e.path());
  }
}

// On a drive that keeps no file modes (FAT, where fchmod answers
// "Function not implemented"), one copy runs all the same: through the
// folder's lock, and through the runtime folder's file where that is on
// such a drive too. Where no FAT drive can be mounted, fchmod is refused
// by the test.
TEST_F(InstanceLockTest, OneCopyOnADriveThatKeepsNoModes) {
  test_fat::FatDrive drive;
  struct Case {
    const char* name;
    bool on_fat;
    InstanceLock::Refusals refused;
  };
  const std::vector<Case> cases = {
      {"the accounts folder on a FAT drive", true, {}},
      {"the accounts folder and the runtime folder on a FAT drive, flock refused on the folder", true,
       {.folder_lock = true}},
      {"fchmod refused on the runtime folder's file, flock refused on the folder", false,
       {.folder_lock = true, .modes = true}},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.on_fat && !drive.up) {
      skipped.push_back(c.name);
      continue;
    }
    // A FAT drive's folders have the mode of its mount, which no chmod
    // changes.
    const fs::path base = c.on_fat ? drive.mounted : scratch_.path, accounts = base / "accounts";
    fs::create_directories(accounts);
    if (c.on_fat) {
      fs::create_directories(base / "run");
      setenv("XDG_RUNTIME_DIR", (base / "run").c_str(), 1);
      ASSERT_EQ(files::foreign_folder(base / "run"), "");
    }
    ASSERT_EQ(files::foreign_folder(accounts), "");
    InstanceLock::refuse_for_tests(c.refused);
    LogLines log;
    {
      const InstanceLock first = InstanceLock::take(accounts.string());
      ASSERT_EQ(first.state(), State::taken);
      EXPECT_EQ(first.in_runtime_folder(), c.refused.folder_lock);
      if (c.refused.folder_lock) {
        EXPECT_EQ(read_text(first.path()), pid_line());
      }
      EXPECT_EQ(InstanceLock::take(accounts.string()).state(), State::held_elsewhere) << "two copies on one folder";
    }
    EXPECT_EQ(InstanceLock::take(accounts.string()).state(), State::taken) << "not let go";
    EXPECT_EQ(log.count(kNotLookedFor), 0);
    InstanceLock::refuse_for_tests({});
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    fs::remove_all(accounts);
  }
  if (!skipped.empty()) GTEST_SKIP() << "no FAT drive (" << drive.refused << "); not run: " << skipped.size();
}

// The runtime folder's file taken away under a running copy (a cleaner
// removes or renames it, puts another file in its place) is taken again
// at its name by the program's loop alone, shown window or hidden: at once
// where its folder can be watched, else on a timer, which the log says
// once. What keeps it from the name (a link put there) is said once, and
// the copy takes the name again once it is free; a later start finds it.
TEST_F(InstanceLockTest, ALockFileTakenAwayIsTakenAgainAtItsName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at)> take_away;
    // What keeps the name, when something does; undone to free it.
    const char* logged = "";
    std::function<void(const fs::path& at)> free = {};
  };
  const std::vector<Case> cases = {
      {"removed", [](const fs::path& at) { fs::remove(at); }},
      {"renamed", [](const fs::path& at) { fs::rename(at, at.parent_path() / "elsewhere"); }},
      {"another file put in its place",
       [](const fs::path& at) {
         std::ofstream(at.string() + ".new") << "other\n";
         fs::rename(at.string() + ".new", at);
       }},
      {"a link put in its place",
       [](const fs::path& at) {
         fs::remove(at);
         fs::create_symlink(at.parent_path() / "elsewhere", at);
       },
       "a symbolic link", [](const fs::path& at) { fs::remove(at); }},
  };
  for (const bool watched : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (watched ? "" : ", no watch to be had"));
      const fs::path accounts = folder(scratch_.path / "accounts"), at = stand_in(accounts);
      InstanceLock::refuse_for_tests({.folder_lock = true, .watch = !watched});
      LogLines log;
      InstanceLock lock = InstanceLock::take(accounts.string());
      ASSERT_EQ(lock.state(), State::taken);
      ASSERT_EQ(lock.path(), at.string());
      EXPECT_EQ(lock.watch_fd() >= 0, watched);
      EXPECT_EQ(log.count(kSeenLate), watched ? 0 : 1);
      lock.keep_in_loop();
      c.take_away(at);
      if (*c.logged) {
        ASSERT_TRUE(loop_until([&] { return log.count(kNotAgain) > 0; })) << "never looked at";
        lock.keep();
        lock.keep();
        EXPECT_EQ(log.count(kNotAgain), 1);
        EXPECT_EQ(log.count(c.logged), 1);
        c.free(at);
      }
      EXPECT_TRUE(loop_until([&] { return read_text(at) == pid_line(); })) << "not taken again";
      EXPECT_EQ(InstanceLock::take(accounts.string()).state(), State::held_elsewhere)
          << "a later start would run beside it";
      EXPECT_EQ(log.count(kNotAgain), *c.logged ? 1 : 0);
      EXPECT_EQ(log.count(kAgain), 1);
      EXPECT_EQ(log.count(kSeenLate), watched ? 0 : 1);
      fs::remove_all(accounts);
      for (const auto& e : fs::directory_iterator(runtime_)) fs::remove_all(e.path());
    }
  }
}

// Another start that came in the moment the file was gone holds the new
// one: the running copy says once that a later start may not find it.
TEST_F(InstanceLockTest, AStartInTheGapIsSaidOnce) {
  const fs::path accounts = folder(scratch_.path / "accounts"), at = stand_in(accounts);
  InstanceLock::refuse_for_tests({.folder_lock = true});
  LogLines log;
  InstanceLock first = InstanceLock::take(accounts.string());
  ASSERT_EQ(first.state(), State::taken);
  fs::remove(at);
  const InstanceLock second = InstanceLock::take(accounts.string());
  ASSERT_EQ(second.state(), State::taken);
  first.keep();
  first.keep();
  EXPECT_EQ(log.count(kNotAgain), 1);
  EXPECT_EQ(log.count("another copy of the program holds the file there now"), 1);
  EXPECT_EQ(read_text(at), pid_line());
}

// A cleaner that takes the file away again and again, or puts a FIFO in
// its place again and again, does not fill the log: the re-take is said
// once, then at most once a minute, and a name that cannot be taken again
// is said once for as long as the reason stays the same.
TEST_F(InstanceLockTest, AThousandRemovalsAddAFewLinesToTheLog) {
  const fs::path accounts = folder(scratch_.path / "accounts"), at = stand_in(accounts);
  InstanceLock::refuse_for_tests({.folder_lock = true});
  LogLines log;
  const auto began = std::chrono::steady_clock::now();
  InstanceLock lock = InstanceLock::take(accounts.string());
  ASSERT_EQ(lock.state(), State::taken);
  const std::size_t at_start = log.take().size();
  EXPECT_EQ(at_start, 1u) << "the runtime folder's file in place of the folder's lock is said";
  constexpr int kRemovals = 1000;
  for (int i = 0; i < kRemovals; ++i) {
    fs::remove(at);
    lock.keep();
    ASSERT_EQ(read_text(at), pid_line()) << "removal " << i << " not taken again";
  }
  for (int i = 0; i < kRemovals; ++i) {
    fs::remove(at);
    ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
    lock.keep();
    fs::remove(at);
    lock.keep();
  }
  EXPECT_EQ(InstanceLock::take(accounts.string()).state(), State::held_elsewhere);
  // One line, and one more for each minute gone by.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - began);
  const int bound = 1 + static_cast<int>(minutes.count()) + 1;
  EXPECT_GE(log.count(kAgain), 1);
  EXPECT_LE(log.count(kAgain), bound);
  EXPECT_EQ(log.count(kNotAgain), 1);
  EXPECT_EQ(log.count("not a regular file"), 1);
  EXPECT_LE(static_cast<int>(log.take().size()), bound + 1);
}

// The call of a second start: whatever stands at the signal's name is a
// call to the running copy, which takes it away as what it is (a link
// never followed, a FIFO never opened, a folder only when empty); a second
// start puts its own call in place of any of these. A folder holding
// something cannot be taken away: it is no call, said once however often
// the copy looks, and the second start says why it could not call: the
// file as it is found in the accounts folder aloud, its whole path in the
// log.
TEST(InstanceLock, WhatStandsAtTheCallsNameIsACallWhenItCanBeTakenAway) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& own)> make;
    CallSignal::Found found;
  };
  const std::string content = "account record\n";
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&, const fs::path&) {}, CallSignal::Found::nothing},
      {"an empty file", [](const fs::path& at, const fs::path&) { std::ofstream(at).close(); },
       CallSignal::Found::call},
      {"a file with something in it", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "12\n"; },
       CallSignal::Found::call},
      {"a link to nothing", [](const fs::path& at, const fs::path& own) { fs::create_symlink(own / "gone", at); },
       CallSignal::Found::call},
      {"a link to an account file", [](const fs::path& at, const fs::path& own) { fs::create_symlink(own, at); },
       CallSignal::Found::call},
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       CallSignal::Found::call},
      {"an empty folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
       CallSignal::Found::call},
      {"a folder holding a file",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         std::ofstream(at / "kept") << "kept\n";
       },
       CallSignal::Found::in_the_way},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir scratch("instance-lock-call");
    const fs::path accounts = folder(scratch.path / "accounts"), at = accounts / "quorvaforreddit.pid",
                   own = accounts / "alice.dat";
    std::ofstream(own) << content;
    const bool stuck = c.found == CallSignal::Found::in_the_way;
    LogLines log;
    // The running copy.
    ASSERT_NO_FATAL_FAILURE(c.make(at, own));
    CallSignal watch(at.string());
    std::string why;
    EXPECT_EQ(watch.take(&why), c.found);
    EXPECT_EQ(fs::exists(fs::symlink_status(at)), stuck);
    EXPECT_EQ(watch.take(), stuck ? CallSignal::Found::in_the_way : CallSignal::Found::nothing) << "taken twice";
    EXPECT_EQ(log.count(at.string() + " is a folder with something in it"), stuck ? 1 : 0);
    // A second start, with the same thing there again.
    if (!stuck) {
      ASSERT_NO_FATAL_FAILURE(c.make(at, own));
    }
    CallSignal::Why not_called;
    EXPECT_EQ(CallSignal::leave(at.string(), &not_called), !stuck);
    if (stuck) {
      EXPECT_EQ(not_called.whole, at.string() + " is a folder with something in it");
      EXPECT_EQ(not_called.said, "quorvaforreddit.pid in the accounts folder is a folder with something in it");
      EXPECT_EQ(read_text(at / "kept"), "kept\n");
      EXPECT_EQ(watch.take(), CallSignal::Found::in_the_way);
      EXPECT_EQ(log.count(" is a folder with something in it"), 1) << "the copy was woken again";
      // Once it is gone, a second start calls again.
      fs::remove_all(at);
      EXPECT_TRUE(CallSignal::leave(at.string(), &not_called)) << not_called.whole;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << "no call of the second start's own";
    EXPECT_EQ(watch.take(), CallSignal::Found::call);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    EXPECT_EQ(read_text(own), content) << "an account file was written through a link";
  }
}

}  // namespace
