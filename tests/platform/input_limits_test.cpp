// The guards in front of outside input: the nesting of a JSON text,
// measured without parsing; files read without waiting on whatever stands
// in their place, within a size and, for structured data, a depth and an
// item budget; files written without following a link or emptying what is
// there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/common/files.h"
#include "platform/common/json_depth.h"
#include "tests/support/nesting.h"
#include "tests/support/paths.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t deepest;  // within this limit, not within one less
  };
  const Case cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"({"a":[1,{"b":[]}]})", 4},
      {R"(["[[[[", "{{{{"])", 1},
      {R"(["a \"[[[[\" b", []])", 2},
      {R"(["a \\", [[]]])", 3},  // an escaped backslash ends before the quote
      {R"(["\\\"[[[["])", 1},
      {"]]]][[", 2},             // not JSON: the parser says so; the count stays sane
      {std::string(3, '[') + "\"" + std::string(100, '['), 3},  // an unclosed string hides the rest
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(json_depth::within(c.text, c.deepest)) << c.text;
    if (c.deepest > 0) {
      EXPECT_FALSE(json_depth::within(c.text, c.deepest - 1)) << c.text;
    }
  }
  for (const auto& c : testing_support::json_nesting_cases()) {
    EXPECT_FALSE(json_depth::within(c.text, 512)) << c.name;
    EXPECT_TRUE(json_depth::within(c.text, 1'000'000)) << c.name;
  }
}

TEST(UserFiles, OnlyARegularFileOfBoundedSizeIsRead) {
  fs::path dir = testing_support::make_temp_dir("user-files");
  std::ofstream(dir / "small") << "hello";
  std::ofstream(dir / "large") << std::string(2000, 'x');
  std::ofstream(dir / "empty");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "small", dir / "link");
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::string why;
  };
  const Case cases[] = {
      {"small", "hello", ""},
      {"empty", "", ""},
      {"link", "hello", ""},
      {"large", std::nullopt, "larger than 1000 bytes"},
      {"fifo", std::nullopt, "not a regular file"},
      {"folder", std::nullopt, "not a regular file"},
      {"zero", std::nullopt, "not a regular file"},
      {"missing", std::nullopt, files::kMissing},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(files::read_regular(dir / c.name, 1000, &why), c.text) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  // Writing: a FIFO is refused whether or not a reader waits on it.
  int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string why;
  EXPECT_EQ(files::open_regular(dir / "fifo", O_WRONLY | O_APPEND, 0, &why), -1);
  EXPECT_EQ(why, "not a regular file");
  ::close(reader);
  EXPECT_EQ(files::open_regular(dir / "fifo", O_WRONLY | O_APPEND, 0, &why), -1);
  int fd = files::open_regular(dir / "new.log", O_WRONLY | O_CREAT | O_APPEND, 0, &why, 0600);
  ASSERT_GE(fd, 0) << why;
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocking again once known to be a file";
  ::close(fd);
  fs::remove_all(dir);
}

namespace {

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::string text_of(const fs::path& p) { return files::read_regular(p, 0, nullptr).value_or("<unread>"); }

}  // namespace

// A file that speaks for the user (an account file) is read only when the
// user owns it and no one else may write it; reading it is no business of
// this rule. Giving a file to another user needs root.
TEST(UserFiles, AFileThatSpeaksForTheUserMustBeTheirsAlone) {
  fs::path dir = testing_support::make_temp_dir("own-files");
  struct Case {
    const char* name;
    mode_t mode;
    bool other_owner;
    std::string why;
  };
  const Case cases[] = {
      {"private", 0600, false, ""},
      {"readable by all", 0644, false, ""},
      {"writable by its group", 0620, false, files::kWritableByOthers},
      {"writable by all", 0602, false, files::kWritableByOthers},
      {"another user's", 0600, true, files::kOwnedByAnother},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    if (c.other_owner && ::geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    fs::path p = dir / c.name;
    std::ofstream(p) << "record";
    ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    if (c.other_owner) {
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
    std::string why;
    auto text = files::read_regular(p, files::Limits{1000, true}, &why);
    EXPECT_EQ(text, c.why.empty() ? std::optional<std::string>("record") : std::nullopt) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
    EXPECT_EQ(files::read_regular(p, 1000, nullptr), "record") << c.name << ": refused without the rule";
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(files::foreign(st), c.why) << c.name;
  }
  // A folder: missing is no refusal (it is made), anything else as a file.
  EXPECT_EQ(files::foreign_folder(dir / "none"), "");
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  EXPECT_EQ(files::foreign_folder(dir), files::kWritableByOthers);
  ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
  EXPECT_EQ(files::foreign_folder(dir), "");
  fs::remove_all(dir);
  if (!skipped.empty()) GTEST_SKIP() << "not run without root (chown): " << skipped.front();
}

// Structured files are parsed within a depth and an item budget, measured
// before the tree is built; everything else as any file read whole.
TEST(JsonFiles, AreParsedWithinTheirBudgetsOrRefusedSayingWhy) {
  fs::path dir = testing_support::make_temp_dir("json-files");
  const files::JsonLimits limits{1000, 2, 6};
  struct Case {
    const char* name;
    std::string text;  // the file's bytes; "fifo" makes a FIFO
    std::string why;   // "" when read
  };
  const Case cases[] = {
      {"rows", R"([["a", 1], ["b"]])", ""},
      {"as deep as allowed", "[[1]]", ""},
      {"one level deeper", "[[[1]]]", "nested deeper than 2 levels"},
      {"an object one level deeper", R"({"a": {"b": {}}})", "nested deeper than 2 levels"},
      {"brackets in strings", R"(["[[[[", "{{{"])", ""},
      {"as many items as allowed", "[1, 2, 3, [4]]", ""},  // two lists and four numbers
      {"one item more", "[1, 2, 3, 4, 5, 6]", "more than 6 items"},
      {"not JSON", "[1, 2", "not valid JSON"},
      {"too large", "[" + std::string(2000, ' ') + "]", "larger than 1000 bytes"},
      {"fifo", "fifo", "not a regular file"},
  };
  for (const Case& c : cases) {
    fs::path p = dir / c.name;
    if (c.text == "fifo") {
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    } else {
      std::ofstream(p) << c.text;
    }
    std::string why;
    auto json = files::read_json(p, limits, &why);
    EXPECT_EQ(json.has_value(), c.why.empty()) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
  EXPECT_EQ(files::read_json(dir / "rows", limits, nullptr), nlohmann::json::parse(R"([["a", 1], ["b"]])"));
  for (const auto& c : testing_support::json_nesting_cases()) {
    std::string why;
    EXPECT_FALSE(files::parse_json(c.text, {0, 8, 1'000'000}, &why)) << c.name;
    EXPECT_EQ(why, "nested deeper than 8 levels") << c.name;
  }
  EXPECT_EQ(files::not_read("table.json", "not valid JSON"), "table.json was not read: not valid JSON.");
  fs::remove_all(dir);
}

// Writing never follows a link, never waits on a FIFO and never empties
// what stands under the name: a signal is made when missing, a log is
// appended to a file of the user's own only.
TEST(FileWriters, NeverFollowALinkWaitOnAFifoOrEmptyWhatIsThere) {
  fs::path dir = testing_support::make_temp_dir("file-writers");
  const fs::path account = dir / "alice.dat";
  std::ofstream(account) << "QFRA token";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string touch_why;   // "" when touch succeeds
    std::string append_why;  // "" when open_append succeeds
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&) {}, "", ""},
      {"a file of ours", [](const fs::path& p) { std::ofstream(p) << "kept"; }, "", ""},
      {"a link to an account file", [&](const fs::path& p) { fs::create_symlink(account, p); }, "a symbolic link",
       "a symbolic link"},
      {"a hard link to an account file", [&](const fs::path& p) { fs::create_hard_link(account, p); }, "",
       "a file with other names as well"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file",
       "not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory", "Is a directory"},
  };
  for (const Case& c : cases) {
    const fs::path p = dir / "probe";
    fs::remove_all(p);
    ASSERT_NO_FATAL_FAILURE(c.make(p));
    bool had_file = fs::is_regular_file(fs::symlink_status(p));
    std::string before = had_file ? text_of(p) : "";
    std::string why;
    EXPECT_EQ(files::touch(p, &why), c.touch_why.empty()) << c.name;
    EXPECT_EQ(why, c.touch_why) << c.name;
    if (c.touch_why.empty()) {
      EXPECT_EQ(text_of(p), before) << c.name << ": what was there changed";
    }
    why.clear();
    int fd = files::open_append(p, &why);
    EXPECT_EQ(fd >= 0, c.append_why.empty()) << c.name;
    EXPECT_EQ(why, c.append_why) << c.name;
    if (fd >= 0) {
      EXPECT_EQ(mode_of(p), 0600u) << c.name;
      ::close(fd);
    }
    EXPECT_EQ(text_of(account), "QFRA token") << c.name;
  }
  // A FIFO with a reader waiting is refused just the same.
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(files::touch(fifo, nullptr));
  EXPECT_LT(files::open_append(fifo, nullptr), 0);
  ::close(reader);
  fs::remove_all(dir);
}

// A whole file is replaced through a private temporary file: a link at the
// name is replaced, not followed, and nothing is left behind.
TEST(FileWriters, AReplacedFileIsPrivateWholeAndNeverWrittenThroughALink) {
  fs::path dir = testing_support::make_temp_dir("file-replace");
  const fs::path other = dir / "other";
  std::ofstream(other) << "not this one";
  const fs::path target = dir / "alice.dat";
  fs::create_symlink(other, target);
  std::string why;
  ASSERT_TRUE(files::replace(target, "new record", &why)) << why;
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(text_of(target), "new record");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(text_of(other), "not this one");
  std::size_t entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
  EXPECT_FALSE(files::replace(dir / "missing" / "alice.dat", "x", &why));
  EXPECT_EQ(why.rfind("no temporary file in ", 0), 0u) << why;
  EXPECT_EQ(files::not_written("quorvaforreddit.pid", "a symbolic link"),
            "quorvaforreddit.pid was not written: a symbolic link.");
  fs::remove_all(dir);
}

// A new file made to be put in place once written: nothing stands at its
// name meanwhile, and it is put there only where nothing is (a file, a
// link or a dangling link there is left as it was, and said to be in the
// way), private, whole, with no temporary name left; also where files of
// no name are not used.
TEST(FileWriters, ANewFileAppearsOnlyWholeAndNeverOverWhatIsThere) {
  const testing_support::TempDir scratch("file-unplaced");
  const fs::path& dir = scratch.path;
  struct Restore {
    ~Restore() { files::set_no_unnamed_files_for_tests(false); }
  } restore;
  const fs::path other = dir / "other";
  std::ofstream(other) << "not this one";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // done while the new file is written
    bool placed;
  };
  const Case cases[] = {
      {"nothing there", [](const fs::path&) {}, true},
      {"a file made meanwhile", [](const fs::path& p) { std::ofstream(p) << "theirs"; }, false},
      {"a link made meanwhile", [&](const fs::path& p) { fs::create_symlink(other, p); }, false},
      {"a dangling link made meanwhile", [&](const fs::path& p) { fs::create_symlink(dir / "nowhere", p); }, false},
  };
  for (bool unnamed : {true, false}) {
    files::set_no_unnamed_files_for_tests(!unnamed);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (unnamed ? "" : ", no files of no name"));
      const fs::path target = dir / "unsent.txt";
      fs::remove(target);
      std::string temp, why;
      const int fd = files::open_unplaced(target, &temp, &why);
      ASSERT_GE(fd, 0) << why;
      EXPECT_EQ(temp.empty(), unnamed);
      ASSERT_TRUE(files::write_all(fd, "whole", &why)) << why;
      EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "something at the name before it was whole";
      ASSERT_NO_FATAL_FAILURE(c.make(target));
      const bool had_link = fs::is_symlink(fs::symlink_status(target));
      const std::string before = fs::exists(fs::symlink_status(target)) && !had_link ? text_of(target) : "";
      // How the name came: a second name of the file, for a moment, is
      // what a kill would leave behind.
      const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
      EXPECT_EQ(files::place(fd, temp, target, &why), c.placed ? files::Placed::placed : files::Placed::taken) << why;
      alignas(inotify_event) char events[4096];
      const ssize_t got = ::read(watch, events, sizeof events);
      ::close(watch);
      std::vector<std::string> came;
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        if (e->len > 0 && e->name == target.filename().string())
          came.push_back((e->mask & IN_MOVED_TO) != 0 ? "renamed there" : "linked there");
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
      if (c.placed) {
        // A file of no name gets its first name; a named one is renamed.
        EXPECT_EQ(came, std::vector<std::string>{unnamed ? "linked there" : "renamed there"});
      } else {
        EXPECT_TRUE(came.empty());
      }
      if (!c.placed) files::drop_unplaced(temp);
      ::close(fd);
      if (c.placed) {
        EXPECT_EQ(text_of(target), "whole");
        EXPECT_EQ(mode_of(target), 0600u);
      } else {
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(target)), had_link);
        if (!had_link) {
          EXPECT_EQ(text_of(target), before);
        }
      }
      EXPECT_EQ(text_of(other), "not this one");
      std::size_t entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
      EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
    }
  }
  files::set_no_unnamed_files_for_tests(false);
  std::string temp, why;
  EXPECT_LT(files::open_unplaced(dir / "missing" / "unsent.txt", &temp, &why), 0);
  EXPECT_EQ(why.rfind("no new file in ", 0), 0u) << why;
}

// Where the filesystem refuses hard links (FAT: EPERM), place says so,
// leaves nothing at the name, and unsent.txt is made at its name instead
// (open_new): never over what is there, a link included, and locked at
// once so that another writer waits for it. A new file's temporary name
// is locked from its making.
TEST(FileWriters, AFolderWithoutHardLinksGetsTheFileMadeAtItsName) {
  const testing_support::TempDir scratch("file-no-links");
  const fs::path& dir = scratch.path;
  const fs::path target = dir / "unsent.txt";
  struct Restore {
    ~Restore() {
      files::set_no_links_for_tests(false);
      files::set_no_unnamed_files_for_tests(false);
    }
  } restore;
  files::set_no_links_for_tests(true);
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "a file of no name" : "no files of no name");
    files::set_no_unnamed_files_for_tests(!unnamed);
    std::string temp, why;
    const int fd = files::open_unplaced(target, &temp, &why);
    ASSERT_GE(fd, 0) << why;
    if (!unnamed) {
      const int other = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(other, 0);
      EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the temporary file was not locked from its making";
      ::close(other);
    }
    EXPECT_EQ(files::place(fd, temp, target, &why), files::Placed::no_links);
    EXPECT_EQ(why, std::strerror(EPERM));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    ::close(fd);
    files::drop_unplaced(temp);
    EXPECT_TRUE(fs::is_empty(dir)) << "a temporary file was left behind";
  }
  // Made at its name, empty, private and locked.
  bool taken = true;
  std::string why;
  const int made = files::open_new(target, &taken, &why);
  ASSERT_GE(made, 0) << why;
  EXPECT_FALSE(taken);
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(mode_of(target), 0600u);
  const int other = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "not locked at once";
  ::close(other);
  ASSERT_TRUE(files::write_all(made, "whole", &why)) << why;
  ::close(made);
  EXPECT_EQ(text_of(target), "whole");
  // Something there: taken, and left as it was.
  const fs::path other_file = dir / "other";
  std::ofstream(other_file) << "not this one";
  const fs::path link = dir / "link.txt";
  fs::create_symlink(other_file, link);
  for (const fs::path& there : {target, link}) {
    SCOPED_TRACE(there.filename().string());
    taken = false;
    EXPECT_LT(files::open_new(there, &taken, &why), 0);
    EXPECT_TRUE(taken) << why;
  }
  EXPECT_EQ(text_of(target), "whole");
  EXPECT_EQ(text_of(other_file), "not this one");
  EXPECT_TRUE(fs::is_symlink(link));
}

// What a writer leaves in a new file, for the tests: nothing, or bytes
// that begin with "entry". Read through its pieces, as the program's own
// judge reads it: none larger than a piece, none past its size.
namespace {
struct Judged {
  std::uint64_t bytes = 0;
  std::size_t largest_piece = 0;
  int files = 0;
};
files::WrittenThere entries_there(Judged* judged = nullptr,
                                  std::function<void(const files::LeftFile&)> meanwhile = nullptr) {
  return [judged, meanwhile](files::LeftFile& f, std::string* why) {
    std::string all;
    for (std::uint64_t at = 0; at < f.size();) {
      const std::string_view piece = f.read(at, 1);
      if (piece.empty()) break;
      if (judged) judged->largest_piece = std::max(judged->largest_piece, piece.size());
      if (all.size() < 16) all.append(piece.substr(0, 16));
      at += piece.size();
    }
    if (judged) {
      judged->bytes += f.bytes_read();
      ++judged->files;
    }
    if (meanwhile) meanwhile(f);
    if (all.empty() || all.starts_with("entry")) return true;
    *why = "not entries";
    return false;
  };
}
void private_file(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
}
}  // namespace

// What a kill leaves of a new file's temporary name goes with the next
// writer's look only where it is its writer's beyond doubt: a regular file
// of one name, the user's, 0600, nobody holding it locked, of a bounded
// size, holding what its writer writes there. Anything else stays byte for
// byte and is named once to the caller with why (a second name of the file
// or of another, a file of other permissions, the user's notes, a link, a
// folder); one a writer that is alive holds stays untold, and goes once it
// is let go; other names are never looked at.
TEST(FileWriters, AKillsLeftoverTemporaryFileGoesAndNothingElse) {
  const testing_support::TempDir scratch("file-leftover");
  const fs::path& dir = scratch.path;
  const fs::path target = dir / "unsent.txt";
  private_file(target, "kept");
  private_file(dir / "other", "not this one");
  struct Case {
    const char* name;
    std::string file;
    std::function<void(const fs::path&)> plant;
    bool gone;
    std::string why;  // told once where it stays; "" for untold
  };
  int held = -1;
  const Case cases[] = {
      {"a file nobody holds", ".unsent.txt.new-xY34zw", [](const fs::path& p) { private_file(p, "entry, part of"); },
       true, ""},
      {"a file longer than a piece", ".unsent.txt.new-LoNg01",
       [](const fs::path& p) { private_file(p, "entry" + std::string(3 * files::kLeftPiece + 7, 'x')); }, true, ""},
      {"an empty file nobody holds", ".unsent.txt.new-000000", [](const fs::path& p) { private_file(p, ""); }, true,
       ""},
      {"a second name of the file", ".unsent.txt.new-Ab12cD",
       [&](const fs::path& p) { fs::create_hard_link(target, p); }, false, "it is another name of unsent.txt"},
      {"a second name of another file", ".unsent.txt.new-Ab12cE",
       [&](const fs::path& p) { fs::create_hard_link(dir / "other", p); }, false,
       "it is a file with other names as well"},
      {"what its writer writes, readable by others", ".unsent.txt.new-Rw0644",
       [](const fs::path& p) {
         private_file(p, "entry, part of");
         fs::permissions(p, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
       },
       false, "it is not private to you, as the program's own files are"},
      {"what its writer writes, executable", ".unsent.txt.new-Rw0700",
       [](const fs::path& p) {
         private_file(p, "entry, part of");
         fs::permissions(p, fs::perms::owner_exec, fs::perm_options::add);
       },
       false, "it is not private to you, as the program's own files are"},
      {"a file of the user's nobody holds", ".unsent.txt.new-mynote",
       [](const fs::path& p) { private_file(p, "My notes\nentry\n"); }, false, "not entries"},
      {"one a live writer holds", ".unsent.txt.new-HeLd01",
       [&](const fs::path& p) {
         private_file(p, "entry being written");
         held = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
         ::flock(held, LOCK_EX | LOCK_NB);
       },
       false, ""},
      {"a link", ".unsent.txt.new-LiNk01", [&](const fs::path& p) { fs::create_symlink(dir / "other", p); }, false,
       "it is not a regular file"},
      {"a folder", ".unsent.txt.new-FoLd01", [](const fs::path& p) { fs::create_directory(p); }, false,
       "it is not a regular file"},
      {"a name of five letters", ".unsent.txt.new-abcde", [](const fs::path& p) { private_file(p, "entry"); }, false,
       ""},
      {"another file's name", ".other.txt.new-abcdef", [](const fs::path& p) { private_file(p, "entry"); }, false, ""},
      {"a name with a dot", ".unsent.txt.new-ab.def", [](const fs::path& p) { private_file(p, "entry"); }, false, ""},
  };
  std::map<std::string, std::string> before;
  for (const Case& c : cases) {
    c.plant(dir / c.file);
    if (fs::is_regular_file(fs::symlink_status(dir / c.file))) before[c.file] = text_of(dir / c.file);
  }
  // Another user's, where this user may give it away.
  const fs::path theirs = dir / ".unsent.txt.new-ThEiRs";
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    private_file(theirs, "entry");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  }
  Judged judged;
  std::vector<files::LeftAlone> told = files::remove_left_unplaced(target, entries_there(&judged));
  std::vector<files::LeftAlone> expected;
  for (const Case& c : cases)
    if (!c.why.empty()) expected.push_back({c.file, c.why});
  if (as_root) expected.push_back({".unsent.txt.new-ThEiRs", files::kOwnedByAnother});
  auto by_name = [](const files::LeftAlone& a, const files::LeftAlone& b) { return a.name < b.name; };
  std::sort(told.begin(), told.end(), by_name);
  std::sort(expected.begin(), expected.end(), by_name);
  EXPECT_EQ(told, expected);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.file)), !c.gone);
    if (!c.gone && before.contains(c.file)) {
      EXPECT_TRUE(text_of(dir / c.file) == before[c.file]) << "not kept byte for byte";
    }
  }
  EXPECT_LE(judged.largest_piece, files::kLeftPiece);
  if (as_root) {
    EXPECT_TRUE(fs::exists(theirs)) << "another user's file was removed";
  }
  EXPECT_EQ(text_of(target), "kept");
  EXPECT_EQ(text_of(dir / "other"), "not this one");
  ::close(held);
  // Let go by its writer (killed), it goes with the next look; what was
  // told, as it was, is not told again.
  EXPECT_EQ(files::remove_left_unplaced(target, entries_there()), std::vector<files::LeftAlone>{});
  EXPECT_FALSE(fs::exists(dir / ".unsent.txt.new-HeLd01"));
  EXPECT_EQ(text_of(dir / ".unsent.txt.new-mynote"), "My notes\nentry\n");
  // Changed, it is looked at, and told, again.
  std::ofstream(dir / ".unsent.txt.new-mynote", std::ios::app) << "more notes\n";
  EXPECT_EQ(files::remove_left_unplaced(target, entries_there()),
            (std::vector<files::LeftAlone>{{".unsent.txt.new-mynote", "not entries"}}));
  EXPECT_EQ(text_of(dir / ".unsent.txt.new-mynote"), "My notes\nentry\nmore notes\n");
}

// Bytes written to a leftover while it is judged (the user's, saving into
// it) keep it: only the file as it was read goes.
TEST(FileWriters, ALeftoverWrittenToWhileJudgedStays) {
  const testing_support::TempDir scratch("file-leftover-written");
  const fs::path target = scratch.path / "unsent.txt";
  const fs::path left = scratch.path / ".unsent.txt.new-Wr1tt3";
  private_file(left, "entry, part of");
  const auto meanwhile = [&](const files::LeftFile&) { std::ofstream(left, std::ios::app) << " and the user's words"; };
  EXPECT_EQ(files::remove_left_unplaced(target, entries_there(nullptr, meanwhile)), std::vector<files::LeftAlone>{});
  ASSERT_TRUE(fs::exists(left));
  EXPECT_EQ(text_of(left), "entry, part of and the user's words");
}

// A file larger than any write leaves is kept unread, told once; a look
// reads a bounded number of bytes before it opens another file, so that
// large leftovers cost each write little: the rest go with later looks.
TEST(FileWriters, LeftoversAreReadABoundedNumberOfBytesAtATime) {
  const testing_support::TempDir scratch("file-leftovers-large");
  const fs::path& dir = scratch.path;
  const fs::path target = dir / "unsent.txt";
  auto sized = [&](const std::string& name, std::uint64_t size) {
    private_file(dir / name, "entry");
    fs::resize_file(dir / name, size);  // holes: no disk taken
  };
  sized(".unsent.txt.new-HuGe01", files::kLeftMaxBytes + 1);
  Judged judged;
  EXPECT_EQ(files::remove_left_unplaced(target, entries_there(&judged)),
            (std::vector<files::LeftAlone>{
                {".unsent.txt.new-HuGe01", "it is larger than " + std::to_string(files::kLeftMaxBytes) + " bytes"}}));
  EXPECT_EQ(judged.files, 0) << "a file too large to be a leftover was read";
  EXPECT_TRUE(fs::exists(dir / ".unsent.txt.new-HuGe01"));
  fs::remove(dir / ".unsent.txt.new-HuGe01");
  // Each a third of what a look reads and a little more: three a look.
  const std::uint64_t third = files::kLeftBytesPerLook / 3 + 1;
  const int planted = 4;
  for (int i = 0; i < planted; ++i) sized(".unsent.txt.new-Big00" + std::to_string(i), third);
  auto left = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().starts_with(".unsent.txt.new-");
    return n;
  };
  judged = {};
  EXPECT_EQ(files::remove_left_unplaced(target, entries_there(&judged)), std::vector<files::LeftAlone>{});
  EXPECT_EQ(left(), 1);
  EXPECT_EQ(judged.bytes, 3 * third) << "read more than the pieces it judged";
  EXPECT_LE(judged.largest_piece, files::kLeftPiece);
  files::remove_left_unplaced(target, entries_there());
  EXPECT_EQ(left(), 0);
}

// A folder full of leftovers costs a writer's look a bounded number of
// files looked at; the rest go with the looks after. A second name of the
// file is one of them, kept, and told once.
TEST(FileWriters, LeftoversGoABoundedNumberAtATime) {
  const testing_support::TempDir scratch("file-leftovers");
  const fs::path& dir = scratch.path;
  const fs::path target = dir / "unsent.txt";
  private_file(target, "kept");
  const int planted = 3 * files::kLeftPerLook + 5;
  auto name = [](int i) {
    std::string n = std::to_string(100000 + i);
    return ".unsent.txt.new-" + n.substr(n.size() - 6);
  };
  for (int i = 0; i < planted; ++i) private_file(dir / name(i), "entry " + std::to_string(i));
  fs::create_hard_link(target, dir / ".unsent.txt.new-SeCoNd");
  auto left = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().starts_with(".unsent.txt.new-");
    return n - 1;  // the second name
  };
  std::size_t told = files::remove_left_unplaced(target, entries_there()).size();
  // The second name, where the first look met it, cost it one.
  EXPECT_EQ(left(), planted - files::kLeftPerLook + static_cast<int>(told));
  int looks = 1;
  while (left() > 0 && looks < 10) {
    told += files::remove_left_unplaced(target, entries_there()).size();
    ++looks;
  }
  EXPECT_EQ(left(), 0);
  EXPECT_EQ(looks, 4);
  EXPECT_EQ(told, 1u);
  EXPECT_EQ(fs::hard_link_count(target), 2u);
  EXPECT_EQ(text_of(target), "kept");
}

// A folder's entries are synced where a new file's name must reach the
// disk (unsent.txt made at exit); what is not a folder is refused, saying
// why.
TEST(FileWriters, OnlyAFolderIsSynced) {
  fs::path dir = testing_support::make_temp_dir("file-sync-folder");
  std::ofstream(dir / "plain") << "x";
  struct Case {
    const char* name;
    fs::path path;
    bool synced;
  };
  const Case cases[] = {
      {"a folder", dir, true},
      {"a regular file", dir / "plain", false},
      {"nothing", dir / "missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(files::sync_folder(c.path, &why), c.synced);
    EXPECT_EQ(why.empty(), c.synced) << why;
  }
  fs::remove_all(dir);
}
