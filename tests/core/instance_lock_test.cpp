// The single-instance lock of an accounts folder, what it does with
// whatever stands at its name, how it is kept when its file is taken away,
// and the call a second start leaves for the first. Within one process
// every take opens the file anew, so a second take finds the first's lock
// held as a second copy of the program would. Another user's files are
// made with chown, as root.
#include <gtest/gtest.h>
#include <poll.h>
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

#include "program/core/settings.h"
#include "program/frame/instance_lock.h"
#include "program/session/account.h"
#include "tests/support/kept_environment.h"
#include "tests/support/log_lines.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_limit.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;
const char* const kNotUsed = "is not used as the single-instance lock";
const char* const kNotAgain = "the single-instance lock cannot be taken there again";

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

// Held, the lock tells a second taker that another copy runs, and is free
// again once let go. A file left behind is held by no one, whatever process
// its number names now: it is taken. The program's own file at a wider
// mode is set back to 0600 and used. Whatever else stands at its name
// (another user's file, a link, a FIFO, another name of a file of the
// user's, a folder) is neither opened for long, followed, emptied nor
// written: it is said once in the log, and the program runs without a
// lock, never ending for it.
TEST(InstanceLock, WhatStandsAtItsNameIsTakenOnlyWhenItIsAFileOfTheUsersOwn) {
  struct Case {
    const char* name;
    // Puts something at `at`; `own` is a file of the user's with content.
    std::function<void(const fs::path& at, const fs::path& own)> make;
    InstanceLock::State state;
    const char* logged;  // "" for nothing
    bool as_root = false;
  };
  const std::string content = "account record\n";
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&, const fs::path&) {}, InstanceLock::State::taken, ""},
      {"a lock left by a crash, naming a live process of another program",
       [](const fs::path& at, const fs::path&) { std::ofstream(at) << getppid() << "\n"; }, InstanceLock::State::taken,
       ""},
      {"a lock left by a crash, naming no process",
       [](const fs::path& at, const fs::path&) { std::ofstream(at) << "junk that is no number"; },
       InstanceLock::State::taken, ""},
      {"the program's own lock file, writable by everyone",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "1\n";
         ASSERT_EQ(chmod(at.c_str(), 0666), 0);
       },
       InstanceLock::State::taken, ""},
      {"a link to a file of the user's",
       [](const fs::path& at, const fs::path& own) { fs::create_symlink(own, at); }, InstanceLock::State::none,
       "a symbolic link"},
      {"a link to nothing", [](const fs::path& at, const fs::path& own) { fs::create_symlink(own / "gone", at); },
       InstanceLock::State::none, "a symbolic link"},
      {"another name of a file of the user's",
       [](const fs::path& at, const fs::path& own) { fs::create_hard_link(own, at); }, InstanceLock::State::none,
       "a file with other names as well"},
      {"a FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       InstanceLock::State::none, "not a regular file"},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, InstanceLock::State::none,
       "not a regular file"},
      {"another user's file",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "1\n";
         chmod(at.c_str(), 0600);
         ASSERT_EQ(chown(at.c_str(), kOther, kOther), 0);
       },
       InstanceLock::State::none, "owned by another user", true},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_root && geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    const testing_support::TempDir scratch("instance-lock-name");
    const fs::path accounts = folder(scratch.path / "accounts"), at = accounts / InstanceLock::kFileName,
                   own = scratch.path / "alice.dat";
    std::ofstream(own) << content;
    chmod(own.c_str(), 0600);
    ASSERT_NO_FATAL_FAILURE(c.make(at, own));
    LogLines log;
    {
      const InstanceLock first = InstanceLock::take(accounts.string());
      EXPECT_EQ(first.state(), c.state);
      EXPECT_EQ(first.path(), at.string());
      if (c.state == InstanceLock::State::taken) {
        EXPECT_EQ(read_text(at), pid_line());
        EXPECT_EQ(mode_of(at), 0600u);
        const InstanceLock second = InstanceLock::take(accounts.string());
        EXPECT_EQ(second.state(), InstanceLock::State::held_elsewhere) << "a second copy would run";
      }
    }
    EXPECT_EQ(log.count(kNotUsed), *c.logged ? 1 : 0);
    if (*c.logged) {
      EXPECT_EQ(log.count(c.logged), 1);
      EXPECT_TRUE(fs::is_symlink(at) || fs::exists(at)) << "what stood there was taken away";
    }
    EXPECT_EQ(read_text(own), content) << "a file of the user's was written";
    // Let go, it is free for the next start.
    if (c.state == InstanceLock::State::taken) {
      EXPECT_EQ(InstanceLock::take(accounts.string()).state(), InstanceLock::State::taken);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "another user's files need root to be made; not run: " << skipped.size();
}

// The lock is the accounts folder's: the temporary folders a start is
// given (TMPDIR, XDG_RUNTIME_DIR), and one of them taken away under a
// running copy, play no part, nor does the name the folder is reached by.
TEST(InstanceLock, ItIsTheAccountsFoldersHoweverTheProgramIsStarted) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir scratch("instance-lock-start");
    const fs::path& d = scratch.path;
    folder(d / "accounts");
    fs::create_directory_symlink(d / "accounts", d / "link");
    KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
    auto started = [&](const Start& s) {
      for (auto [name, value] : {std::pair{"TMPDIR", s.tmpdir}, std::pair{"XDG_RUNTIME_DIR", s.runtime}})
        if (value)
          setenv(name, folder(d / *value).c_str(), 1);
        else
          unsetenv(name);
      return InstanceLock::take((d / s.named).string());
    };
    const InstanceLock first = started(c.first);
    ASSERT_EQ(first.state(), InstanceLock::State::taken);
    if (c.tmp_removed_between) fs::remove_all(d / *c.first.tmpdir);
    EXPECT_EQ(started(c.second).state(), InstanceLock::State::held_elsewhere) << "two copies on one folder";
    EXPECT_EQ(read_text(d / "accounts" / InstanceLock::kFileName), pid_line());
  }
}

// Hidden, the lock is none of the files the program keeps in the folder:
// no account is listed for it, the clean-up of interrupted saves leaves
// it, and the log may not be kept under its name.
TEST(InstanceLock, ItIsNoneOfTheOtherFilesOfTheAccountsFolder) {
  const testing_support::TempDir scratch("instance-lock-own");
  const fs::path accounts = folder(scratch.path / "accounts");
  const InstanceLock lock = InstanceLock::take(accounts.string());
  ASSERT_EQ(lock.state(), InstanceLock::State::taken);
  EXPECT_TRUE(session::account_rows(accounts).empty());
  EXPECT_EQ(session::remove_stale_temporary_files(accounts), 0u);
  EXPECT_TRUE(fs::exists(accounts / InstanceLock::kFileName));
  EXPECT_FALSE(settings::log_file_name_allowed(InstanceLock::kFileName));
}

// Whether the lock's watch tells of a change within the limit.
bool watch_woke(const InstanceLock& lock) {
  pollfd p{lock.watch_fd(), POLLIN, 0};
  return poll(&p, 1, static_cast<int>(test_support::kWaitLimit.count())) == 1;
}

// A lock file taken away under a running copy (a cleaner of hidden files
// removes or renames it, puts another file in its place) wakes the
// copy's watch, and the copy takes the lock again at its name: a later
// start still finds it. What keeps it from that (a link put there, another
// copy that came in between) is said once, and the copy takes the name
// again once it is free.
TEST(InstanceLock, ALockFileTakenAwayIsTakenAgainAtItsName) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::TempDir scratch("instance-lock-keep");
    const fs::path accounts = folder(scratch.path / "accounts"), at = accounts / InstanceLock::kFileName;
    LogLines log;
    InstanceLock lock = InstanceLock::take(accounts.string());
    ASSERT_EQ(lock.state(), InstanceLock::State::taken);
    ASSERT_GE(lock.watch_fd(), 0);
    lock.keep();
    c.take_away(at);
    ASSERT_TRUE(watch_woke(lock));
    lock.keep();
    lock.keep();
    if (*c.logged) {
      EXPECT_EQ(log.count(kNotAgain), 1);
      EXPECT_EQ(log.count(c.logged), 1);
      c.free(at);
      lock.keep();
    }
    EXPECT_EQ(read_text(at), pid_line());
    EXPECT_EQ(InstanceLock::take(accounts.string()).state(), InstanceLock::State::held_elsewhere)
        << "a later start would run beside it";
    EXPECT_EQ(log.count(kNotAgain), *c.logged ? 1 : 0);
  }
}

// Another start that came in the moment the file was gone holds the new
// one: the running copy says once that a later start may not find it.
TEST(InstanceLock, AStartInTheGapIsSaidOnce) {
  const testing_support::TempDir scratch("instance-lock-gap");
  const fs::path accounts = folder(scratch.path / "accounts"), at = accounts / InstanceLock::kFileName;
  LogLines log;
  InstanceLock first = InstanceLock::take(accounts.string());
  ASSERT_EQ(first.state(), InstanceLock::State::taken);
  fs::remove(at);
  const InstanceLock second = InstanceLock::take(accounts.string());
  ASSERT_EQ(second.state(), InstanceLock::State::taken);
  first.keep();
  first.keep();
  EXPECT_EQ(log.count(kNotAgain), 1);
  EXPECT_EQ(log.count("another copy of the program holds the file there now"), 1);
  EXPECT_EQ(read_text(at), pid_line());
}

// The call of a second start: whatever stands at the signal's name is a
// call to the running copy, which takes it away as what it is (a link
// never followed, a FIFO never opened, a folder only when empty); a second
// start puts its own call in place of any of these. A folder holding
// something cannot be taken away: it is no call, said once however often
// the copy looks, and the second start says why it could not call.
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
    if (!stuck) ASSERT_NO_FATAL_FAILURE(c.make(at, own));
    std::string not_called;
    EXPECT_EQ(CallSignal::leave(at.string(), &not_called), !stuck);
    if (stuck) {
      EXPECT_EQ(not_called, at.string() + " is a folder with something in it");
      EXPECT_EQ(read_text(at / "kept"), "kept\n");
      EXPECT_EQ(watch.take(), CallSignal::Found::in_the_way);
      EXPECT_EQ(log.count(" is a folder with something in it"), 1) << "the copy was woken again";
      // Once it is gone, a second start calls again.
      fs::remove_all(at);
      EXPECT_TRUE(CallSignal::leave(at.string(), &not_called)) << not_called;
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << "no call of the second start's own";
    EXPECT_EQ(watch.take(), CallSignal::Found::call);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    EXPECT_EQ(read_text(own), content) << "an account file was written through a link";
  }
}

}  // namespace
