// The single-instance lock: its folder, chosen as the speech doors' is, and
// what it does with whatever stands at its name. Another user's folders and
// files are made with chown, as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/private_folder.h"
#include "program/frame/instance_lock.h"
#include "tests/support/kept_environment.h"
#include "tests/support/log_lines.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;
const char* const kPassedOver = "the single-instance lock is not made in";
const char* const kNotUsed = "is not used as the single-instance lock";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path folder(const fs::path& p, mode_t mode) {
  fs::create_directories(p);
  EXPECT_EQ(chmod(p.c_str(), mode), 0) << p;
  return p;
}

// The lock goes where the speech doors would: the first of TMPDIR,
// XDG_RUNTIME_DIR and the last place that no other user may change, the
// others passed over and said once; TMPDIR or XDG_RUNTIME_DIR a link lying
// in a folder others may write to (not sticky) is passed over, and nothing
// is made where it leads.
TEST(InstanceLock, ItsFolderIsTheFirstPlaceTheSpeechDoorsWouldTake) {
  enum Where { tmpdir, runtime, last };
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(const fs::path& d)> tmpdir, runtime;
    Where where;
    const char* passed_over;  // the place said, "" for none
    bool as_root = false;
  };
  auto own = [](const char* name) {
    return [name](const fs::path& d) { return std::optional<std::string>(folder(d / name, 0700).string()); };
  };
  auto unset = [](const fs::path&) { return std::optional<std::string>(); };
  // A link lying in a folder everyone may write to, to a folder of this
  // user's ("target"): the folder belongs to another user when `theirs`.
  auto swappable_link = [](bool theirs) {
    return [theirs](const fs::path& d) {
      folder(d / "target", 0700);
      folder(d / "open", 0777);
      fs::create_directory_symlink(d / "target", d / "open" / "link");
      if (theirs) {
        EXPECT_EQ(chown((d / "open").c_str(), kOther, kOther), 0);
      }
      return std::optional<std::string>((d / "open" / "link").string());
    };
  };
  const std::vector<Case> cases = {
      {"TMPDIR a folder of this user's", own("tmp"), own("run"), tmpdir, ""},
      {"TMPDIR unset", unset, own("run"), runtime, ""},
      {"TMPDIR names nothing", [](const fs::path& d) { return std::optional<std::string>((d / "gone").string()); },
       own("run"), runtime, ""},
      {"TMPDIR a link in a folder everyone may write to, not sticky", swappable_link(false), own("run"), runtime,
       "TMPDIR"},
      {"XDG_RUNTIME_DIR a link in a folder everyone may write to, not sticky", unset, swappable_link(false), last,
       "XDG_RUNTIME_DIR"},
      {"XDG_RUNTIME_DIR a link in another user's folder everyone may write to, not sticky", unset,
       swappable_link(true), last, "XDG_RUNTIME_DIR", true},
      {"XDG_RUNTIME_DIR another user's folder",
       unset,
       [](const fs::path& d) {
         folder(d / "theirs", 0700);
         EXPECT_EQ(chown((d / "theirs").c_str(), kOther, kOther), 0);
         return std::optional<std::string>((d / "theirs").string());
       },
       last, "XDG_RUNTIME_DIR", true},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_root && geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    const testing_support::TempDir scratch("instance-lock-place");
    const fs::path& d = scratch.path;
    const fs::path last_place = folder(d / "last", 0700);
    KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
    std::optional<std::string> places[2] = {c.tmpdir(d), c.runtime(d)};
    const char* names[2] = {"TMPDIR", "XDG_RUNTIME_DIR"};
    for (int i = 0; i < 2; ++i)
      if (places[i])
        setenv(names[i], places[i]->c_str(), 1);
      else
        unsetenv(names[i]);
    LogLines log;
    {
      const InstanceLock lock = InstanceLock::take(private_folder::places(last_place.string()));
      EXPECT_EQ(lock.state(), InstanceLock::State::taken);
      const fs::path expected = (c.where == last ? last_place : fs::path(*places[c.where])) / InstanceLock::file_name();
      EXPECT_EQ(lock.path(), (fs::canonical(expected.parent_path()) / InstanceLock::file_name()).string());
      EXPECT_EQ(read_text(lock.path()), std::to_string(getpid()) + "\n");
      // Where the same table takes the speech doors.
      const auto door_place = private_folder::first(
          private_folder::places(last_place.string()), [](const std::string&) { return true; }, {});
      ASSERT_TRUE(door_place);
      EXPECT_EQ(door_place->named, c.where == tmpdir ? "TMPDIR" : c.where == runtime ? "XDG_RUNTIME_DIR" : "");
    }
    EXPECT_EQ(log.count(kPassedOver), *c.passed_over ? 1 : 0);
    if (*c.passed_over) {
      EXPECT_EQ(log.count(std::string(kPassedOver) + " " + c.passed_over + " ("), 1);
    }
    if (fs::exists(d / "target")) {
      EXPECT_TRUE(fs::is_empty(d / "target")) << "made where the link leads";
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "another user's folders need root to be made; not run: " << skipped.size();
}

// Held, the lock tells a second taker that another copy runs, and is
// free again once let go. A file left behind is held by no one, whatever
// process its number names now: it is taken. Whatever else stands at its
// name (another user's file, one others may write, a link, a FIFO, another
// name of a file of the user's, a folder) is neither opened for long,
// followed, emptied nor written: it is said once in the log, and the
// program runs without a lock, never ending for it.
TEST(InstanceLock, WhatStandsAtItsNameIsTakenOnlyWhenItIsAFileOfTheUsersAlone) {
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
      {"a file others may write to",
       [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "1\n";
         chmod(at.c_str(), 0666);
       },
       InstanceLock::State::none, "writable by other users"},
      {"a link to a file of the user's",
       [](const fs::path& at, const fs::path& own) { fs::create_symlink(own, at); }, InstanceLock::State::none,
       "a symbolic link"},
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
    const fs::path& d = scratch.path;
    const fs::path run = folder(d / "run", 0700), last = folder(d / "last", 0700),
                   at = run / InstanceLock::file_name(), own = d / "alice.dat";
    std::ofstream(own) << content;
    chmod(own.c_str(), 0600);
    ASSERT_NO_FATAL_FAILURE(c.make(at, own));
    KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
    unsetenv("TMPDIR");
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    LogLines log;
    {
      const InstanceLock first = InstanceLock::take(private_folder::places(last.string()));
      EXPECT_EQ(first.state(), c.state);
      EXPECT_EQ(first.path(), (fs::canonical(run) / InstanceLock::file_name()).string());
      if (c.state == InstanceLock::State::taken) {
        EXPECT_EQ(read_text(at), std::to_string(getpid()) + "\n");
        const InstanceLock second = InstanceLock::take(private_folder::places(last.string()));
        EXPECT_EQ(second.state(), InstanceLock::State::held_elsewhere) << "a second copy would run";
      }
    }
    EXPECT_EQ(log.count(kNotUsed), *c.logged ? 1 : 0);
    if (*c.logged) {
      EXPECT_EQ(log.count(c.logged), 1);
    }
    EXPECT_EQ(read_text(own), content) << "a file of the user's was written";
    // Let go, it is free for the next start.
    if (c.state == InstanceLock::State::taken) {
      EXPECT_EQ(InstanceLock::take(private_folder::places(last.string())).state(),
                InstanceLock::State::taken);
    }
    EXPECT_TRUE(fs::is_empty(last)) << "the next place was tried";
  }
  if (!skipped.empty()) GTEST_SKIP() << "another user's files need root to be made; not run: " << skipped.size();
}

}  // namespace
