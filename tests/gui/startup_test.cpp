// Start-up of the real program, each run in its own working folder and
// home. This process never makes a main window, so it holds no lock.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "appglobals/appglobals.h"
#include "tests/support/child_runs.h"
#include "tests/support/fat_drive.h"
#include "tests/support/gui/gui.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;
using appglobals::g;

namespace {

struct Folders {
  fs::path root = testing_support::make_temp_dir("quorva-startup");
  fs::path home = root / "home";
  fs::path runtime = root / "run";
  Folders() {
    fs::create_directories(home);
    fs::create_directories(runtime);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  gui_test::Launch launch(const fs::path& resources) const {
    gui_test::Launch l;
    l.resources = resources;
    l.home = home;
    l.env["XDG_RUNTIME_DIR"] = runtime.string();
    return l;
  }
};

// Whether `p` holds the single-instance lock of the accounts folder
// `folder`: a lock of its on the folder itself, as the system lists it
// ("1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF").
bool holds_lock(const fs::path& folder, const gui_test::Process& p) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  std::ifstream in("/proc/locks");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, id;
    long pid = 0;
    // A waiter's line has "->" for its kind.
    if (!(words >> number >> kind >> advisory >> mode >> pid >> id) || kind != "FLOCK") continue;
    unsigned major_of = 0, minor_of = 0;
    unsigned long long inode = 0;
    if (std::sscanf(id.c_str(), "%x:%x:%llu", &major_of, &minor_of, &inode) == 3 && pid == p.pid &&
        major_of == major(st.st_dev) && minor_of == minor(st.st_dev) && inode == st.st_ino)
      return true;
  }
  return false;
}

// A value nested `depth` deep, in JSON.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A missing or broken resource costs what it holds (the award table the
// awards, prefs.json the web preferences), not the program: whatever stands
// in its place, a FIFO included, it is told once, in one box, and start-up
// goes on to the account screen.
TEST(Startup, ABadResourceFileIsToldOnceAndStartUpGoesOn) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    std::vector<std::string> logged;
  };
  auto fifo = [](const fs::path& p) {
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  };
  for (const Case& c : {
           Case{"missing", [](const fs::path& r) { fs::remove(r / "table.json"); },
                {"table.json was not read: missing."}},
           Case{"not JSON", [](const fs::path& r) { std::ofstream(r / "table.json") << "{ awards: "; },
                {"table.json was not read: not valid JSON."}},
           Case{"a row that is no award", [](const fs::path& r) { std::ofstream(r / "table.json") << R"([["a", "b"]])"; },
                {"table.json: Row 1 is not"}},
           Case{"the award table a FIFO", [&](const fs::path& r) { ASSERT_NO_FATAL_FAILURE(fifo(r / "table.json")); },
                {"table.json was not read: not a regular file."}},
           Case{"an award holding a value a million deep",
                [](const fs::path& r) {
                  std::ofstream(r / "table.json") << R"([["Silver", "gid_1", "d", "100", )" << nested(1'000'000) << "]]";
                },
                {"table.json was not read: larger than 1048576 bytes."}},
           Case{"an award holding a value a hundred thousand deep",
                [](const fs::path& r) {
                  std::ofstream(r / "table.json") << R"([["Silver", "gid_1", "d", "100", )" << nested(100'000) << "]]";
                },
                {"table.json was not read: nested deeper than 8 levels."}},
           Case{"the award table two megabytes long",
                [](const fs::path& r) {
                  std::ofstream(r / "table.json") << "[" << std::string(2u << 20, ' ') << "]";
                },
                {"table.json was not read: larger than 1048576 bytes."}},
           Case{"no web preferences", [](const fs::path& r) { fs::remove(r / "prefs.json"); },
                {"prefs.json was not read: missing."}},
           Case{"the web preferences a FIFO", [&](const fs::path& r) { ASSERT_NO_FATAL_FAILURE(fifo(r / "prefs.json")); },
                {"prefs.json was not read: not a regular file."}},
           Case{"a preference holding a value a million deep",
                [](const fs::path& r) {
                  std::ofstream(r / "prefs.json") << R"([["over_18", "Adult content.", )" << nested(1'000'000) << "]]";
                },
                {"prefs.json was not read: larger than 1048576 bytes."}},
           Case{"a preference holding a value a hundred thousand deep",
                [](const fs::path& r) {
                  std::ofstream(r / "prefs.json") << R"([["over_18", "Adult content.", )" << nested(100'000) << "]]";
                },
                {"prefs.json was not read: nested deeper than 8 levels."}},
           Case{"both FIFOs",
                [&](const fs::path& r) {
                  ASSERT_NO_FATAL_FAILURE(fifo(r / "table.json"));
                  ASSERT_NO_FATAL_FAILURE(fifo(r / "prefs.json"));
                },
                {"table.json was not read: not a regular file.", "prefs.json was not read: not a regular file."}},
       }) {
    Folders f;
    fs::path resources = gui_test::copy_resources(f.root / "res");
    ASSERT_NO_FATAL_FAILURE(c.spoil(resources));
    gui_test::Process p = gui_test::launch(f.launch(resources));
    ASSERT_TRUE(gui_test::window_appears("Uh oh!")) << c.what << ": " << p.err();
    // One box for all: a single Enter leads on to the account screen.
    ASSERT_TRUE(gui_test::wait_window_focus("Uh oh!")) << c.what << ": " << p.err();
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(gui_test::window_appears("Quorva For Reddit Version " + g.version.get() + ". By Tallowick."))
        << c.what << ": " << p.err();
    EXPECT_TRUE(p.running()) << c.what << ": " << p.err();
    std::string err = p.err();
    for (const std::string& line : c.logged) {
      std::size_t at = err.find(line);
      EXPECT_NE(at, std::string::npos) << c.what << ": " << err;
      if (at != std::string::npos) {
        EXPECT_EQ(err.find(line, at + 1), std::string::npos) << c.what << ": told twice";
      }
    }
    p.kill_now();
  }
}

// The comment cue is read at start-up too; one that cannot be read (here a
// FIFO, which would block a plain open) costs only its sound.
TEST(Startup, ACommentCueThatCannotBeReadCostsOnlyItsSound) {
  Folders f;
  fs::path resources = gui_test::copy_resources(f.root / "res");
  fs::path cue = resources / "sounds" / "packs" / "default" / "hasmore.ogg";
  fs::remove(cue);
  ASSERT_EQ(::mkfifo(cue.c_str(), 0600), 0);
  gui_test::Process p = gui_test::launch(f.launch(resources));
  EXPECT_TRUE(gui_test::window_appears("Quorva For Reddit Version " + g.version.get() + ". By Tallowick."))
      << p.err();
  EXPECT_TRUE(p.running()) << p.err();
  std::string err = p.err();
  // Said once, by the sound layer, naming the file.
  const std::string said = "sounds/packs/default/hasmore.ogg cannot be played: not a regular file";
  std::size_t at = err.find(said);
  EXPECT_NE(at, std::string::npos) << err;
  if (at != std::string::npos) {
    EXPECT_EQ(err.find(said, at + 1), std::string::npos) << err;
  }
  p.kill_now();
}

TEST(Startup, AFreshHomeGetsAPrivateDataFolderWithItsParents) {
  Folders f;
  gui_test::Process p = gui_test::launch(f.launch(gui_test::copy_resources(f.root / "res")));
  fs::path data = f.home / ".local" / "share" / "Quorva for Reddit";
  EXPECT_TRUE(gui_test::pump_until([&] { return fs::is_directory(data); })) << p.err();
  struct stat st {};
  ASSERT_EQ(stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(p.running()) << p.err();
  p.kill_now();
}

TEST(Startup, AnAccountsFolderInTheWorkingFolderIsTheDataFolder) {
  Folders f;
  fs::path resources = gui_test::copy_resources(f.root / "res");
  fs::create_directories(resources / "accounts");
  test_children::Guard first_run{gui_test::launch(f.launch(resources))};
  gui_test::Process& first = first_run.p;
  // Once the first holds the single-instance lock, a second launch leaves
  // its signal in its own data folder.
  ASSERT_TRUE(gui_test::pump_until([&] { return holds_lock(resources / "accounts", first); })) << first.err();
  gui_test::Process second = gui_test::launch(f.launch(resources));
  std::optional<int> second_rc = second.wait(gui_test::kLimit);
  if (!second_rc) second.kill_now();
  EXPECT_EQ(second_rc, std::optional<int>(1));
  EXPECT_TRUE(fs::exists(resources / "accounts" / "quorvaforreddit.pid"));
  EXPECT_FALSE(fs::exists(f.home / ".local")) << "nothing is made outside the working folder";
  EXPECT_TRUE(first.running()) << first.err();
  first.kill_now();
}

// A second start leaves its own signal under the signal file's name in
// place of what stands there: a link (to an account file) is taken away,
// neither followed nor emptied, and a FIFO is taken away unopened, holding
// nothing up. The second start ends as one that called the first, and the
// first goes on.
TEST(Startup, ASecondStartNeverEmptiesNorWaitsOnWhatStandsAtTheSignalsName) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& signal, const fs::path& account)> make;
  };
  const Case cases[] = {
      {"a link to an account file", [](const fs::path& s, const fs::path& a) { fs::create_symlink(a, s); }},
      {"a FIFO", [](const fs::path& s, const fs::path&) { ASSERT_EQ(::mkfifo(s.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    Folders f;
    fs::path resources = gui_test::copy_resources(f.root / "res");
    fs::path data = resources / "accounts";
    fs::create_directories(data);
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
    const std::string record("QFRA\x01\x81\xf6", 7);
    std::ofstream(data / "alice.dat", std::ios::binary) << record;
    test_children::Guard first_run{gui_test::launch(f.launch(resources))};
    gui_test::Process& first = first_run.p;
    ASSERT_TRUE(gui_test::pump_until([&] { return holds_lock(data, first); })) << c.what << ": " << first.err();
    ASSERT_NO_FATAL_FAILURE(c.make(data / "quorvaforreddit.pid", data / "alice.dat"));
    gui_test::Process second = gui_test::launch(f.launch(resources));
    std::optional<int> rc = second.wait(gui_test::kLimit);
    if (!rc) second.kill_now();
    EXPECT_TRUE(rc.has_value()) << c.what << ": the second start hung";
    EXPECT_EQ(rc, std::optional<int>(1)) << c.what << ": " << second.err();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "quorvaforreddit.pid"))) << c.what << ": no call left";
    std::ifstream in(data / "alice.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), record) << c.what;
    EXPECT_TRUE(first.running()) << c.what << ": " << first.err();
    first.kill_now();
  }
}

// Nothing that stands in the accounts folder keeps one copy from running:
// whatever is at the name an earlier version kept its lock under (its
// lock left by a crash, whatever process its number names now, here this
// test's own; a link to an account file; another user's file) is left as
// it is, the program starts without a box, and a second start finds it.
// Another user's file needs root (chown).
TEST(Startup, NothingInTheAccountsFolderKeepsASecondStartFromFindingTheFirst) {
  const std::string title = "Quorva For Reddit Version " + g.version.get() + ". By Tallowick.";
  struct Case {
    const char* what;
    std::function<void(const fs::path& lock, const fs::path& account)> make;
    bool as_root = false;
  };
  const std::string record("QFRA\x01\x81\xf6", 7);
  const Case cases[] = {
      {"an earlier version's lock left by a crash, naming a live process of another program",
       [](const fs::path& lock, const fs::path&) { std::ofstream(lock) << ::getpid() << "\n"; }},
      {"a link to an account file", [](const fs::path& lock, const fs::path& a) { fs::create_symlink(a, lock); }},
      {"another user's file",
       [](const fs::path& lock, const fs::path&) {
         std::ofstream(lock) << "1\n";
         ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
         ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       },
       true},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    if (c.as_root && ::geteuid() != 0) {
      skipped.push_back(c.what);
      continue;
    }
    Folders f;
    fs::path resources = gui_test::copy_resources(f.root / "res");
    fs::path data = resources / "accounts";
    fs::create_directories(data);
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(data / "alice.dat", std::ios::binary) << record;
    const fs::path lock = data / ".quorvaforreddit.lock";
    ASSERT_NO_FATAL_FAILURE(c.make(lock, data / "alice.dat"));
    const std::string before = fs::is_symlink(lock) ? "" : [&] {
      std::ifstream in(lock, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    test_children::Guard first_run{gui_test::launch(f.launch(resources))};
    gui_test::Process& first = first_run.p;
    ASSERT_TRUE(gui_test::window_appears(title)) << c.what << ": " << first.err();
    EXPECT_TRUE(gui_test::wait_window_focus(title)) << c.what << ": " << first.err();
    EXPECT_TRUE(gui_test::pump_until([&] { return holds_lock(data, first); })) << c.what << ": " << first.err();
    gui_test::Process second = gui_test::launch(f.launch(resources));
    std::optional<int> rc = second.wait(gui_test::kLimit);
    if (!rc) second.kill_now();
    EXPECT_EQ(rc, std::optional<int>(1)) << c.what << ": the second start did not find the first";
    EXPECT_TRUE(fs::exists(data / "quorvaforreddit.pid")) << c.what << ": no signal left";
    const std::string err = first.err();
    EXPECT_EQ(err.find("single-instance lock"), std::string::npos) << c.what << ": " << err;
    if (before.empty()) {
      EXPECT_TRUE(fs::is_symlink(lock)) << c.what;
    } else {
      std::ifstream in(lock, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before) << c.what << ": written";
    }
    std::ifstream in(data / "alice.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), record) << c.what << ": the account file changed";
    EXPECT_TRUE(first.running()) << c.what << ": " << first.err();
    first.kill_now();
  }
  if (!skipped.empty()) GTEST_SKIP() << "not run without root (chown): " << skipped.front();
}

// One copy per accounts folder, however each was started: from a terminal
// with TMPDIR set or from the menu without it, each with a runtime folder
// of its own, the first's temporary folder removed under it, or every
// hidden file of the accounts folder removed under it by a cleaner: a
// second start finds the first, leaves its call and ends with 1.
TEST(Startup, OneCopyPerAccountsFolderHoweverItIsStarted) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> first, second;  // "tmp", "run-2": folders of the test's
    bool tmp_removed = false, hidden_removed = false;
  };
  const Case cases[] = {
      {"the first with TMPDIR, the second without", {{"TMPDIR", "tmp"}}, {{"TMPDIR", ""}}},
      {"the first without TMPDIR, the second with it and a runtime folder of its own",
       {{"TMPDIR", ""}},
       {{"TMPDIR", "tmp"}, {"XDG_RUNTIME_DIR", "run-2"}}},
      {"the first's TMPDIR removed under it", {{"TMPDIR", "tmp"}}, {{"TMPDIR", ""}}, true},
      {"the folder's hidden files removed under the first", {}, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folders f;
    fs::path resources = gui_test::copy_resources(f.root / "res");
    const fs::path data = resources / "accounts";
    fs::create_directories(data);
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
    auto launched = [&](const std::map<std::string, std::string>& env) {
      gui_test::Launch l = f.launch(resources);
      for (const auto& [name, folder] : env) {
        if (!folder.empty()) {
          fs::create_directories(f.root / folder);
          fs::permissions(f.root / folder, fs::perms::owner_all, fs::perm_options::replace);
        }
        l.env[name] = folder.empty() ? "" : (f.root / folder).string();
      }
      return gui_test::launch(l);
    };
    test_children::Guard first_run{launched(c.first)};
    gui_test::Process& first = first_run.p;
    ASSERT_TRUE(gui_test::pump_until([&] { return holds_lock(data, first); })) << first.err();
    if (c.tmp_removed) fs::remove_all(f.root / "tmp");
    if (c.hidden_removed) {
      std::vector<fs::path> hidden;
      for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string()[0] == '.') hidden.push_back(e.path());
      for (const fs::path& p : hidden) fs::remove_all(p);
      ASSERT_TRUE(holds_lock(data, first)) << "the lock went with them: " << first.err();
    }
    gui_test::Process second = launched(c.second);
    std::optional<int> rc = second.wait(gui_test::kLimit);
    if (!rc) second.kill_now();
    EXPECT_EQ(rc, std::optional<int>(1)) << "the second start did not find the first: " << second.err();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "quorvaforreddit.pid"))) << "no call left";
    EXPECT_TRUE(first.running()) << first.err();
    first.kill_now();
  }
}

// A portable copy on a drive that keeps no file modes (FAT, through FUSE):
// one copy runs all the same, and a second start calls it. Skipped where
// the machine cannot mount one.
TEST(Startup, OneCopyRunsOnADriveThatKeepsNoModes) {
  test_fat::FatDrive drive;
  if (!drive.up) GTEST_SKIP() << "no FAT drive: " << drive.refused;
  Folders f;
  // Byte by byte: a copy with its modes is refused there.
  const fs::path resources = drive.mounted / "res", data = resources / "accounts";
  for (const auto& e : fs::recursive_directory_iterator(gui_test::build_resources())) {
    const fs::path to = resources / fs::relative(e.path(), gui_test::build_resources());
    if (e.is_directory()) {
      fs::create_directories(to);
    } else {
      fs::create_directories(to.parent_path());
      std::ofstream(to, std::ios::binary) << std::ifstream(e.path(), std::ios::binary).rdbuf();
    }
  }
  fs::create_directories(data);
  test_children::Guard first_run{gui_test::launch(f.launch(resources))};
  gui_test::Process& first = first_run.p;
  ASSERT_TRUE(gui_test::pump_until([&] { return holds_lock(data, first); })) << first.err();
  gui_test::Process second = gui_test::launch(f.launch(resources));
  std::optional<int> rc = second.wait(gui_test::kLimit);
  if (!rc) second.kill_now();
  EXPECT_EQ(rc, std::optional<int>(1)) << "two copies on one folder: " << second.err();
  EXPECT_TRUE(fs::exists(data / "quorvaforreddit.pid")) << "no call left";
  EXPECT_EQ(first.err().find("single-instance lock"), std::string::npos) << first.err();
  EXPECT_TRUE(first.running()) << first.err();
  first.kill_now();
}

// Whether a window of `p` is shown (mapped, not minimised).
bool shown(const gui_test::Process& p) {
  gui_test::Process search = gui_test::launch(
      {.program = "/usr/bin/xdotool",
       .args = {"search", "--onlyvisible", "--pid", std::to_string(p.pid), "--name", "^Quorva For Reddit Version"}});
  const std::optional<int> rc = search.wait();
  if (!rc) search.kill_now();
  return rc == std::optional<int>(0);
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Whatever stands at the signal's name that the running copy can take away
// (a link to nothing, a FIFO, an empty folder), put there before Ctrl+H or
// after it, never keeps a second start from bringing the hidden window
// back: Ctrl+H takes it away as an old call, or the hidden copy takes it
// as a call. A folder holding something cannot be taken away: the window
// hides all the same, a second start ends with 1 saying why, aloud with
// the file as it is found in the accounts folder and in the log with its
// whole path, and the hidden copy is not woken by it, then or later; once
// it is gone, a second start calls again.
TEST(Startup, ASecondStartBringsTheHiddenWindowBackWhateverStandsAtTheSignalsName) {
  const std::string title = "Quorva For Reddit Version " + g.version.get() + ". By Tallowick.";
  Folders f;
  fs::path resources = gui_test::copy_resources(f.root / "res");
  const fs::path data = resources / "accounts", signal = data / "quorvaforreddit.pid", nowhere = f.root / "gone";
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
  gui_test::Launch l = f.launch(resources);
  l.env["QUORVA_SPEECH"] = "record:" + (f.root / "first-spoken").string();
  test_children::Guard first_run{gui_test::launch(l)};
  gui_test::Process& first = first_run.p;
  ASSERT_TRUE(gui_test::window_appears(title)) << first.err();
  ASSERT_TRUE(gui_test::pump_until([&] { return holds_lock(data, first); })) << first.err();
  int starts = 0;
  std::string said;  // what the last second start said aloud
  auto second_start = [&] {
    const fs::path spoken = f.root / ("second-spoken-" + std::to_string(++starts));
    gui_test::Launch s = f.launch(resources);
    s.env["QUORVA_SPEECH"] = "record:" + spoken.string();
    gui_test::Process p = gui_test::launch(s);
    std::optional<int> rc = p.wait(gui_test::kLimit);
    if (!rc) p.kill_now();
    said.clear();
    for (const speech::Spoken& words : speech::read_recording(spoken.string())) said += words.text + "\n";
    return std::make_pair(rc, p.err());
  };
  auto hide = [&] {
    ASSERT_TRUE(gui_test::wait_window_focus(title)) << first.err();
    gui_test::press('h', wxMOD_CONTROL);
    ASSERT_TRUE(gui_test::pump_until([&] { return !shown(first); })) << "Ctrl+H did not hide it: " << first.err();
  };

  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link to nothing", [&] { fs::create_symlink(nowhere, signal); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(signal.c_str(), 0600), 0); }},
      {"an empty folder", [&] { fs::create_directory(signal); }},
  };
  for (const Case& c : cases) {
    for (const bool before : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (before ? ", before Ctrl+H" : ", after Ctrl+H"));
      // The last row's call, left while the window was shown.
      fs::remove(signal);
      if (before) ASSERT_NO_FATAL_FAILURE(c.make());
      ASSERT_NO_FATAL_FAILURE(hide());
      if (before) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(signal))) << "Ctrl+H left an old call";
      } else {
        ASSERT_NO_FATAL_FAILURE(c.make());
      }
      const auto [rc, err] = second_start();
      EXPECT_EQ(rc, std::optional<int>(1)) << err;
      ASSERT_TRUE(gui_test::pump_until([&] { return shown(first); })) << "not brought back: " << first.err();
      EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere))) << "made where the link leads";
      ASSERT_TRUE(first.running()) << first.err();
    }
  }

  const std::string in_the_way = signal.string() + " is a folder with something in it";
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "a folder holding a file, before Ctrl+H" : "a folder holding a file, after Ctrl+H");
    auto make = [&] {
      fs::create_directory(signal);
      std::ofstream(signal / "kept") << "kept\n";
    };
    fs::remove(signal);
    const std::size_t told = count_of(first.err(), in_the_way);
    if (before) make();
    ASSERT_NO_FATAL_FAILURE(hide());
    if (!before) make();
    // The hidden copy has found it in its way.
    ASSERT_TRUE(gui_test::pump_until([&] { return count_of(first.err(), in_the_way) > told; })) << first.err();
    const auto [rc, err] = second_start();
    EXPECT_EQ(rc, std::optional<int>(1)) << err;
    const std::string first_words = "Quorva For Reddit is already running, but it could not be called: ";
    EXPECT_EQ(count_of(err, first_words + in_the_way + "."), 1u) << err;
    const std::string short_why = "quorvaforreddit.pid in the accounts folder is a folder with something in it";
    EXPECT_EQ(count_of(said, first_words + short_why + ".\n"), 1u) << said;
    EXPECT_EQ(count_of(said, signal.parent_path().string()), 0u) << "the whole path read aloud: " << said;
    EXPECT_EQ(err.find("could not start"), std::string::npos) << err;
    std::ifstream kept(signal / "kept");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept\n");
    // Ticks went by while the second start ran: not woken, and told once.
    EXPECT_FALSE(shown(first));
    EXPECT_EQ(count_of(first.err(), in_the_way), told + 1) << first.err();
    // Gone, it is in the way no more.
    fs::remove_all(signal);
    const auto [rc_after, err_after] = second_start();
    EXPECT_EQ(rc_after, std::optional<int>(1)) << err_after;
    ASSERT_TRUE(gui_test::pump_until([&] { return shown(first); })) << "not brought back: " << first.err();
  }
  EXPECT_TRUE(first.running()) << first.err();
  first.kill_now();
}

// A data folder that someone else owns or may write could hold an account
// or settings of theirs: nothing in it is read or written, the box says
// why and what to do, and start-up ends. Giving a folder to another user
// needs root.
TEST(Startup, ADataFolderNotTheUsersAloneIsRefusedSayingWhyAndWhatToDo) {
  struct Case {
    const char* what;
    fs::perms mode;
    bool other_owner;
    const char* logged;
  };
  const Case cases[] = {
      {"writable by all", fs::perms::all, false, "writable by other users"},
      {"writable by its group", fs::perms::owner_all | fs::perms::group_all, false, "writable by other users"},
      {"another user's, writable by all", fs::perms::all, true, "owned by another user"},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    if (c.other_owner && ::geteuid() != 0) {
      skipped.push_back(c.what);
      continue;
    }
    Folders f;
    fs::path data = f.home / ".local" / "share" / "Quorva for Reddit";
    fs::create_directories(data);
    const std::string planted("QFRA\x01\x81\xf6", 7);
    std::ofstream(data / "alice.dat", std::ios::binary) << planted;
    // Were the settings read, the log would be kept in the folder.
    std::ofstream(data / "settings.conf") << "log_file = planted.log\n";
    fs::permissions(data, c.mode, fs::perm_options::replace);
    if (c.other_owner) {
      for (const fs::path& p : {data / "alice.dat", data / "settings.conf", data}) {
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
      }
    }
    gui_test::Process p = gui_test::launch(f.launch(gui_test::copy_resources(f.root / "res")));
    ASSERT_TRUE(gui_test::window_appears("Uh oh!")) << c.what << ": " << p.err();
    ASSERT_TRUE(gui_test::wait_window_focus("Uh oh!")) << c.what << ": " << p.err();
    gui_test::press(WXK_RETURN);
    std::optional<int> rc = p.wait(gui_test::kLimit);
    if (!rc) p.kill_now();
    EXPECT_EQ(rc, std::optional<int>(0)) << c.what << ": " << p.err();
    std::string err = p.err();
    EXPECT_NE(err.find("I won't use the folder " + data.string() + " for your accounts and settings: it is " +
                       c.logged),
              std::string::npos)
        << c.what << ": " << err;
    EXPECT_NE(err.find(c.other_owner ? "Remove or rename it" : "chmod 700"), std::string::npos) << c.what;
    std::ifstream in(data / "alice.dat", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), planted) << c.what;
    EXPECT_FALSE(fs::exists(data / "planted.log")) << c.what << ": the folder's settings were read";
  }
  if (!skipped.empty()) GTEST_SKIP() << "not run without root (chown): " << skipped.front();
}

// The libraries mapped into a running process, by file name.
std::string mapped_libraries(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string maps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return maps;
}

TEST(Startup, TheFirstScreenComesUpWithoutNetworkSoundOrGlLibraries) {
  Folders f;
  gui_test::Process p = gui_test::launch(f.launch(gui_test::copy_resources(f.root / "res")));
  ASSERT_TRUE(gui_test::window_appears(
      "Quorva For Reddit Version " + appglobals::g.version.get() + ". By Tallowick.", gui_test::kLimit))
      << p.err();
  std::string maps = mapped_libraries(p.pid);
  for (const char* lib : {"libcurl", "libSDL2", "libGLX", "libLLVM"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " was loaded before the first screen";
  // The sound output opens a moment later; the network waits for a call.
  EXPECT_TRUE(gui_test::pump_until([&] { return mapped_libraries(p.pid).find("libSDL2_mixer") != std::string::npos; },
                                   gui_test::kLimit))
      << p.err();
  EXPECT_EQ(mapped_libraries(p.pid).find("libcurl"), std::string::npos);
  p.kill_now();
}

// Whether a thread of process `pid` has a name that begins with `prefix`.
bool has_thread(pid_t pid, const std::string& prefix) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

TEST(Startup, SigtermEndsTheProgramOnceItsSoundIsOpen) {
  // SDL's own handlers once swallowed SIGTERM, so a logout could not end
  // the program.
  Folders f;
  gui_test::Process p = gui_test::launch(f.launch(gui_test::copy_resources(f.root / "res")));
  // The output is open once SDL's thread that feeds it runs.
  ASSERT_TRUE(gui_test::pump_until([&] { return has_thread(p.pid, "SDLAudioP"); })) << p.err();
  ::kill(p.pid, SIGTERM);
  std::optional<int> rc = p.wait(gui_test::kLimit);
  if (!rc) p.kill_now();
  EXPECT_TRUE(rc.has_value()) << "still running after SIGTERM";
}

TEST(Startup, ADataFolderThatCannotBeMadeIsToldOnceAndStartUpEnds) {
  Folders f;
  // A file where the folder's parent should be.
  std::ofstream(f.home / ".local") << "in the way";
  gui_test::Process p = gui_test::launch(f.launch(gui_test::copy_resources(f.root / "res")));
  ASSERT_TRUE(gui_test::window_appears("Uh oh!")) << p.err();
  ASSERT_TRUE(gui_test::wait_window_focus("Uh oh!")) << p.err();
  gui_test::press(WXK_RETURN);
  auto rc = p.wait(gui_test::kLimit);
  if (!rc) p.kill_now();
  EXPECT_EQ(rc, std::optional<int>(0)) << p.err();
}

}  // namespace
