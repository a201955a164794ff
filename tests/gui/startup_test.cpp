// Start-up of the real program, each run in its own working folder and
// home. This process never makes a main window, so it holds no lock.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "appglobals/appglobals.h"
#include "tests/support/gui/gui.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;
using appglobals::g;
using namespace std::chrono_literals;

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

// A missing or broken award table costs the awards, not the program: it is
// told once, and start-up goes on to the account screen.
TEST(Startup, ABadTableJsonIsToldAndStartUpGoesOn) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    const char* logged;
  };
  for (const Case& c : {
           Case{"missing", [](const fs::path& r) { fs::remove(r / "table.json"); }, "It is missing"},
           Case{"not JSON", [](const fs::path& r) { std::ofstream(r / "table.json") << "{ awards: "; },
                "It is not valid JSON."},
           Case{"a row that is no award", [](const fs::path& r) { std::ofstream(r / "table.json") << R"([["a", "b"]])"; },
                "Row 1 is not"},
       }) {
    Folders f;
    fs::path resources = gui_test::copy_resources(f.root / "res");
    c.spoil(resources);
    gui_test::Process p = gui_test::launch(f.launch(resources));
    ASSERT_TRUE(gui_test::window_appears("Uh oh!")) << c.what << ": " << p.err();
    gui_test::pump_for(300ms);
    gui_test::press(WXK_RETURN);
    EXPECT_TRUE(gui_test::window_appears("Quorva For Reddit Version " + g.version.get() + ". By Tallowick."))
        << c.what << ": " << p.err();
    EXPECT_TRUE(p.running()) << c.what << ": " << p.err();
    EXPECT_NE(p.err().find("table.json: " + std::string(c.logged)), std::string::npos) << c.what << ": " << p.err();
    p.kill_now();
  }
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
  gui_test::Process first = gui_test::launch(f.launch(resources));
  // Once the first holds the single-instance lock, a second launch leaves
  // its signal in its own data folder.
  ASSERT_TRUE(gui_test::pump_until([&] { return fs::exists(f.runtime / "Quorva For Reddit."); }))
      << first.err();
  gui_test::Process second = gui_test::launch(f.launch(resources));
  std::optional<int> second_rc = second.wait(gui_test::kLimit);
  if (!second_rc) second.kill_now();
  EXPECT_EQ(second_rc, std::optional<int>(1));
  EXPECT_TRUE(fs::exists(resources / "accounts" / "quorvaforreddit.pid"));
  EXPECT_FALSE(fs::exists(f.home / ".local")) << "nothing is made outside the working folder";
  EXPECT_TRUE(first.running()) << first.err();
  first.kill_now();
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

TEST(Startup, SigtermEndsTheProgramOnceItsSoundIsOpen) {
  // SDL's own handlers once swallowed SIGTERM, so a logout could not end
  // the program.
  Folders f;
  gui_test::Process p = gui_test::launch(f.launch(gui_test::copy_resources(f.root / "res")));
  ASSERT_TRUE(gui_test::pump_until(
      [&] { return mapped_libraries(p.pid).find("libSDL2_mixer") != std::string::npos; }, gui_test::kLimit))
      << p.err();
  gui_test::pump_for(300ms);  // the output is being opened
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
  gui_test::pump_for(300ms);
  gui_test::press(WXK_RETURN);
  auto rc = p.wait(gui_test::kLimit);
  if (!rc) p.kill_now();
  EXPECT_EQ(rc, std::optional<int>(0)) << p.err();
}

}  // namespace
