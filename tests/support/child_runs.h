#pragma once
// Child processes of a test executable: this executable again, running one
// disabled test of `suite` only, in a folder of its own.
//
//   test_children::Guard child{test_children::start("UnsentMoveChild", "MovesTheJournal", folder, env)};
//   EXPECT_EQ(child.p.wait(), std::optional<int>(0)) << child.p.err();

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/file_text.h"
#include "tests/support/gui/gui.h"

namespace test_children {

// A child process, killed by its guard whatever happens to the test.
struct Guard {
  gui_test::Process p;
  ~Guard() { p.kill_now(); }
};

// This executable again, running `suite`.DISABLED_`child` only, with `env`,
// its runtime folder `run_name` in `folder`.
inline gui_test::Process start(const std::string& suite, const std::string& child, const std::filesystem::path& folder,
                               std::map<std::string, std::string> env, const std::string& run_name = "run") {
  const std::filesystem::path run = folder / run_name;
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  env["XDG_RUNTIME_DIR"] = run.string();
  return gui_test::launch({.home = folder / "home",
                           .env = env,
                           .program = std::filesystem::read_symlink("/proc/self/exe"),
                           .args = {"--gtest_also_run_disabled_tests",
                                    "--gtest_filter=" + suite + ".DISABLED_" + child}});
}

// How many bytes `pid` has read and written so far, by the system's count
// of its reads and writes; 0 where that cannot be read.
inline std::uint64_t bytes_through(pid_t pid) {
  const std::string io = test_text::read_bytes("/proc/" + std::to_string(pid) + "/io");
  std::uint64_t sum = 0;
  for (const std::string key : {"rchar: ", "wchar: "})
    if (const std::size_t at = io.find(key); at != std::string::npos)
      sum += std::strtoull(io.c_str() + at + key.size(), nullptr, 10);
  return sum;
}

// Handles events until `done`, for as long as `child` works on: the limit
// `still` starts again whenever the bytes it has read and written grow,
// so that a child a loaded machine or a sanitizer slows is waited for and
// one that is stuck is not; `overall` bounds it all. False when it did not
// come.
inline bool pump_while_working(const gui_test::Process& child, const std::function<bool()>& done,
                               gui_test::Millis still = gui_test::kLimit,
                               gui_test::Millis overall = 8 * gui_test::kLimit) {
  std::uint64_t last = bytes_through(child.pid);
  auto since = std::chrono::steady_clock::now();
  bool stuck = false;
  const bool came = gui_test::pump_until(
      [&] {
        if (done()) return true;
        if (const std::uint64_t now = bytes_through(child.pid); now != last) {
          last = now;
          since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= still) {
          stuck = true;
        }
        return stuck;
      },
      overall);
  return came && !stuck;
}

// A folder of its own for each run, with a data folder in it.
inline std::filesystem::path new_folder(const std::string& name) {
  const std::filesystem::path folder = gui_test::scratch_folder() / name;
  if (std::filesystem::exists(folder)) ADD_FAILURE() << name << " is used twice";
  std::filesystem::create_directories(folder / "data");
  std::filesystem::permissions(folder / "data", std::filesystem::perms::owner_all);
  return folder;
}

// Two children started by `start("1")` and `start("2")`, each standing
// ready once `folder`/ready-<n> is there, released together by making
// `folder`/release: what each said (`folder`/said-<n>) once both ended,
// sorted; both must end well.
inline std::vector<std::string> released_together(const std::filesystem::path& folder,
                                                  const std::function<gui_test::Process(const std::string&)>& start) {
  Guard children[2] = {{start("1")}, {start("2")}};
  for (Guard& c : children)
    if (c.p.pid <= 0) {
      ADD_FAILURE() << "a child did not start";
      return {};
    }
  if (!gui_test::pump_until([&] {
        return (std::filesystem::exists(folder / "ready-1") && std::filesystem::exists(folder / "ready-2")) ||
               !children[0].p.running() || !children[1].p.running();
      }))
    ADD_FAILURE() << "the children never stood ready";
  std::ofstream(folder / "release").close();
  for (Guard& c : children) EXPECT_EQ(c.p.wait(), std::optional<int>(0)) << c.p.err();
  std::vector<std::string> said = {test_text::read_bytes(folder / "said-1"), test_text::read_bytes(folder / "said-2")};
  std::sort(said.begin(), said.end());
  return said;
}

}  // namespace test_children
