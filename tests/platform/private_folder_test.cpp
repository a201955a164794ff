// The check of a folder no other user may change, walked part by part as
// the path is given: links count with the folder they lie in, and where
// they lead is walked the same way. Another user's folders and links are
// made with chown, as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/private_folder.h"
#include "tests/support/kept_environment.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;

// Sets the mode with chmod because the one given at creation is cut by the umask. Parents that are
// missing are made too, but only the last folder gets `mode`.
fs::path folder(const fs::path& p, mode_t mode) {
  fs::create_directories(p);
  EXPECT_EQ(chmod(p.c_str(), mode), 0) << p;
  return p;
}

// Each case builds its tree in a fresh folder, and the answer is held against both fields: a
// reason in `why` for a path passed over, the resolved folder in `real` for one taken. A missing
// folder, a file and a link loop give neither.
TEST(PrivateFolder, EveryFolderAndLinkOnThePathAsGivenIsLookedAt) {
  struct Case {
    const char* name;
    // Makes what the case needs under `d` and returns the path to check.
    std::function<std::string(const fs::path& d)> make;
    std::string why;   // a part of why it is passed over; "" when taken
    std::string real;  // under `d`, where a taken one leads ("" for nowhere)
    bool as_root = false;
  };
  // Whoever may write to a folder without the sticky bit can rename or remove what others keep in
  // it, so one such folder anywhere on the way spoils the path. With the bit (01777) only the
  // owner of an entry, the owner of the folder or root can do that.
  const std::vector<Case> cases = {
      {"this user's own folder", [](const fs::path& d) { return folder(d / "mine", 0700).string(); }, "", "mine"},
      {"a folder others may write to, sticky", [](const fs::path& d) { return folder(d / "shared", 01777).string(); },
       "", "shared"},
      {"a folder others may write to, not sticky",
       [](const fs::path& d) { return folder(d / "open", 0777).string(); }, "open may be written to by other users", ""},
      {"a folder of this user's inside one others may write to",
       [](const fs::path& d) {
         folder(d / "open", 0777);
         // Its own mode 0700 does not help: another user could move it away and put a different
         // folder under its name in `open`.
         return folder(d / "open" / "mine", 0700).string();
       },
       "open may be written to by other users", ""},
      {"a link of this user's in a folder of theirs, to a folder of theirs",
       [](const fs::path& d) {
         folder(d / "mine", 0700);
         fs::create_directory_symlink(d / "mine", d / "link");
         return (d / "link").string();
       },
       "", "mine"},
      {"a link in a folder others may write to, not sticky, to a folder of this user's",
       [](const fs::path& d) {
         folder(d / "mine", 0700);
         folder(d / "open", 0777);
         // The target is fine here; the folder the link lies in is not, and `why` names that one.
         fs::create_directory_symlink(d / "mine", d / "open" / "link");
         return (d / "open" / "link").string();
       },
       "open may be written to by other users", ""},
      {"a link of this user's in a sticky folder, to a folder of this user's",
       [](const fs::path& d) {
         folder(d / "mine", 0700);
         folder(d / "shared", 01777);
         fs::create_directory_symlink(d / "mine", d / "shared" / "link");
         return (d / "shared" / "link").string();
       },
       "", "mine"},
      {"a link to a folder inside one others may write to",
       [](const fs::path& d) {
         folder(d / "open" / "mine", 0700);
         // `folder` made `open` only as a missing parent, so its mode is set here on its own.
         chmod((d / "open").c_str(), 0777);
         fs::create_directory_symlink(d / "open" / "mine", d / "link");
         return (d / "link").string();
       },
       "open may be written to by other users", ""},
      {"a link to a link that lies in a folder others may write to",
       [](const fs::path& d) {
         folder(d / "mine", 0700);
         folder(d / "open", 0777);
         fs::create_directory_symlink(d / "mine", d / "open" / "second");
         // The path runs first, open/second, mine. Both ends are fine, so only a walk that looks
         // at each link in turn meets `open`.
         fs::create_directory_symlink(d / "open" / "second", d / "first");
         return (d / "first").string();
       },
       "open may be written to by other users", ""},
      {"a relative link leading up and back down",
       [](const fs::path& d) {
         folder(d / "a" / "b", 0700);
         folder(d / "mine", 0700);
         // Read from the folder the link lies in: from a/b two steps up is `d`, then down to mine.
         fs::create_directory_symlink("../../mine", d / "a" / "b" / "up");
         return (d / "a" / "b" / "up").string();
       },
       "", "mine"},
      {"a folder others may write to, passed through on the way up (..)",
       [](const fs::path& d) {
         folder(d / "mine", 0700);
         folder(d / "open", 0777);
         // Tidying the text first would turn open/../mine into mine and lose sight of `open`.
         return (d / "open" / ".." / "mine").string();
       },
       "open may be written to by other users", ""},
      {"nothing there", [](const fs::path& d) { return (d / "gone").string(); }, "", ""},
      {"a file, not a folder",
       [](const fs::path& d) {
         std::ofstream(d / "file") << "x";
         return (d / "file").string();
       },
       "", ""},
      {"links that lead to each other",
       [](const fs::path& d) {
         // `b` is not there yet, which a symbolic link allows. The walk must end by itself, with
         // both answers empty.
         fs::create_directory_symlink(d / "b", d / "a");
         fs::create_directory_symlink(d / "a", d / "b");
         return (d / "a").string();
       },
       "", ""},
      {"another user's folder, only theirs to write to",
       [](const fs::path& d) {
         folder(d / "theirs", 0755);
         EXPECT_EQ(chown((d / "theirs").c_str(), kOther, kOther), 0);
         return (d / "theirs").string();
       },
       "theirs belongs to another user", "", true},
      {"a link in another user's folder that others may write to, not sticky",
       [](const fs::path& d) {
         folder(d / "mine", 0700);
         folder(d / "theirs", 0777);
         fs::create_directory_symlink(d / "mine", d / "theirs" / "link");
         // Two things are wrong with this folder, its owner and its mode 0777; the reason expected
         // is the owner.
         EXPECT_EQ(chown((d / "theirs").c_str(), kOther, kOther), 0);
         return (d / "theirs" / "link").string();
       },
       "theirs belongs to another user", "", true},
      {"another user's link in a sticky folder, to a folder of this user's",
       [](const fs::path& d) {
         folder(d / "mine", 0700);
         folder(d / "shared", 01777);
         fs::create_directory_symlink(d / "mine", d / "shared" / "link");
         // lchown changes the link itself; chown would follow it and give away `mine`.
         EXPECT_EQ(lchown((d / "shared" / "link").c_str(), kOther, kOther), 0);
         return (d / "shared" / "link").string();
       },
       "link is a link that belongs to another user", "", true},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.as_root && geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    const fs::path d = testing_support::make_temp_dir("private-folder");
    const private_folder::Checked checked = private_folder::check(c.make(d));
    // An empty `why` is compared as a whole, since a search for an empty string succeeds in any
    // text.
    if (c.why.empty()) {
      EXPECT_EQ(checked.why, "");
    } else {
      EXPECT_NE(checked.why.find(c.why), std::string::npos) << checked.why;
    }
    // The temp folder may itself lie behind a link, so the expected path is resolved before it is
    // compared.
    EXPECT_EQ(checked.real, c.real.empty() ? "" : fs::canonical(d / c.real).string());
    fs::remove_all(d);
  }
  // Comes last, so the cases that need no root have all run by then.
  if (!skipped.empty()) GTEST_SKIP() << "another user's folders need root to be made; not run: " << skipped.size();
}

// The places are tried in order, TMPDIR, XDG_RUNTIME_DIR and the last: one
// passed over is told with why, one that takes nothing goes on to the next,
// and the first that takes is the one.
TEST(PrivateFolder, ThePlacesAreTriedInOrderAndTheFirstThatTakesIsTheOne) {
  const fs::path d = testing_support::make_temp_dir("private-places");
  const fs::path open = folder(d / "open", 0777), runtime = folder(d / "runtime", 0700),
                 last = folder(d / "last", 0700);
  struct Case {
    const char* name;
    std::optional<std::string> tmpdir, runtime;
    std::vector<std::string> refused;  // folders `use` answers false for
    std::string taken;                 // the place taken, as named: "TMPDIR", "XDG_RUNTIME_DIR", "" (last), "none"
    int told;                          // places passed over
  };
  // With TMPDIR at `open` and XDG_RUNTIME_DIR at `runtime`, the first is told about and the second
  // taken, so `told` is 1. In "TMPDIR takes nothing" both variables name the same refused folder,
  // and the last place is taken with `told` at 0, as a refusal by `use` is not reported.
  const std::vector<Case> cases = {
      {"both unset", std::nullopt, std::nullopt, {}, "", 0},
      {"TMPDIR first", runtime.string(), last.string(), {}, "TMPDIR", 0},
      {"TMPDIR not an absolute path", "relative", runtime.string(), {}, "XDG_RUNTIME_DIR", 0},
      {"TMPDIR names nothing", (d / "gone").string(), runtime.string(), {}, "XDG_RUNTIME_DIR", 0},
      {"TMPDIR changeable by others", open.string(), runtime.string(), {}, "XDG_RUNTIME_DIR", 1},
      {"both changeable by others", open.string(), open.string(), {}, "", 2},
      {"TMPDIR takes nothing", runtime.string(), runtime.string(), {runtime.string()}, "", 0},
      {"none takes anything", runtime.string(), std::nullopt, {runtime.string(), last.string()}, "none", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeptEnvironment kept({"TMPDIR", "XDG_RUNTIME_DIR"});
    // A variable without a value is unset, so nothing from the shell that runs the tests gets in.
    for (const auto& [name, value] : {std::pair{"TMPDIR", c.tmpdir}, std::pair{"XDG_RUNTIME_DIR", c.runtime}})
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    int told = 0;
    const auto taken = private_folder::first(
        private_folder::places(last.string()),
        [&](const std::string& real) { return std::find(c.refused.begin(), c.refused.end(), real) == c.refused.end(); },
        [&](const private_folder::Place&, const std::string& why) {
          // Only `open` is ever reported here; a relative or missing TMPDIR is passed by without a
          // word, which the count in `told` checks.
          EXPECT_NE(why.find("may be written to by other users"), std::string::npos) << why;
          ++told;
        });
    EXPECT_EQ(taken ? taken->named : "none", c.taken);
    EXPECT_EQ(told, c.told);
  }
  fs::remove_all(d);
}

}  // namespace
