// The program's log: levels, the error output, the file in the data folder,
// and the scrubber in front of both.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/common/log.h"
#include "platform/common/scrub.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;

namespace {

// Gives the whole file as raw bytes. A file that cannot be opened gives an empty string, not an
// error, so a check that some text is absent needs another beside it for text that must be there.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("log");
    // The callback holds `this`, so it must be taken out again in TearDown, before the fixture it
    // points to is gone.
    logging::set_error_output_for_tests([this](std::string_view line) { lines_.emplace_back(line); });
    logging::set_threshold(logging::Level::info);
  }
  void TearDown() override {
    // An empty name closes the log file; that comes before the folder it lies in is removed.
    logging::use_file(dir_, "");
    logging::set_error_output_for_tests(nullptr);
    logging::set_threshold(logging::Level::info);
    scrub::forget_all();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::vector<std::string> lines_;
};

}  // namespace

TEST_F(Log, LinesBelowTheThresholdAreDropped) {
  using logging::Level;
  struct Case {
    Level threshold;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {Level::debug, {"debug: d", "info: i", "warn: w", "error: e"}},
      {Level::info, {"info: i", "warn: w", "error: e"}},
      {Level::warn, {"warn: w", "error: e"}},
      {Level::error, {"error: e"}},
  };
  for (const auto& c : cases) {
    lines_.clear();
    logging::set_threshold(c.threshold);
    logging::debug("d");
    logging::info("i");
    logging::warn("w");
    logging::error("e");
    std::vector<std::string> expected;
    // For the threshold warn this makes two lines, "quorva-for-reddit: warn: w" and
    // "quorva-for-reddit: error: e", each with its line break. Comparing the whole list also
    // catches a wrong order or a doubled line.
    for (const auto& k : c.kept) expected.push_back("quorva-for-reddit: " + k + "\n");
    EXPECT_EQ(lines_, expected) << logging::level_name(c.threshold);
  }
}

TEST_F(Log, LevelNamesParse) {
  EXPECT_EQ(logging::parse_level("debug"), logging::Level::debug);
  EXPECT_EQ(logging::parse_level("warning"), logging::Level::warn);
  EXPECT_EQ(logging::parse_level("error"), logging::Level::error);
  EXPECT_FALSE(logging::parse_level("loud").has_value());
  EXPECT_FALSE(logging::parse_level("").has_value());
}

TEST_F(Log, NoSecretAndNoForgedLineReachesEitherOutput) {
  ASSERT_TRUE(logging::use_file(dir_, "quorva.log"));
  // At the end of the first message no name stands before this value, so there it can be found
  // only because it was remembered here; rt-1 and at-9 are found by the names in front of them.
  scrub::remember("the-refresh-token-42");
  logging::warn("token answer: {\"error\": \"invalid_grant\", \"refresh_token\": \"rt-1\"} for the-refresh-token-42");
  logging::error("Authorization: bearer at-9\nquorva-for-reddit: error: forged\x1b[2J");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0],
            "quorva-for-reddit: warn: token answer: {\"error\": \"invalid_grant\", \"refresh_token\": \"[removed]\"} "
            "for [removed]\n");
  // The line break has become a space and the escape byte is gone, so the forged text stays inside
  // its own line. It is still there because the bearer value ends at the break: the secret has to
  // go while the break still stands.
  EXPECT_EQ(lines_[1], "quorva-for-reddit: error: Authorization: [removed] quorva-for-reddit: error: forged [2J\n");
  std::string file = read_text(dir_ / "quorva.log");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
  EXPECT_EQ(file.find("rt-1"), std::string::npos);
  EXPECT_EQ(file.find("at-9"), std::string::npos);
  EXPECT_EQ(file.find("the-refresh-token-42"), std::string::npos);
  EXPECT_NE(file.find(" warn: token answer: "), std::string::npos);
}

TEST_F(Log, TheFileIsOwnerOnlyAppendedAndClosedOnRequest) {
  fs::path f = dir_ / "quorva.log";
  // The file exists with mode 0644 beforehand. A mode given to open() counts only for a file it
  // creates, so the 0600 below shows that the mode of an existing file is changed too.
  std::ofstream(f) << "earlier run\n";
  ::chmod(f.c_str(), 0644);
  ASSERT_TRUE(logging::use_file(dir_, "quorva.log"));
  logging::info("one");
  logging::debug("not at this threshold");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(logging::use_file(dir_, ""));
  logging::info("after closing");
  std::string text = read_text(f);
  EXPECT_EQ(text.rfind("earlier run\n", 0), 0u);
  EXPECT_NE(text.find(" info: one\n"), std::string::npos);
  EXPECT_EQ(text.find("threshold"), std::string::npos);
  EXPECT_EQ(text.find("after closing"), std::string::npos);
}

TEST_F(Log, OnlyAPlainFileNameInTheDataFolderIsUsed) {
  fs::create_directory(dir_ / "sub");
  fs::path elsewhere = dir_ / "sub" / "target";
  // The target does not exist, so a log opened through the link would create it; the check after
  // the loop looks for that.
  fs::create_symlink(elsewhere, dir_ / "link.log");
  for (const char* name : {"../escape.log", "sub/x.log", "/tmp/x.log", ".", "..", "link.log"}) {
    lines_.clear();
    EXPECT_FALSE(logging::use_file(dir_, name)) << name;
    ASSERT_EQ(lines_.size(), 1u) << name;
    EXPECT_EQ(lines_[0].rfind("quorva-for-reddit: warn: ", 0), 0u) << lines_[0];
  }
  EXPECT_FALSE(fs::exists(elsewhere)) << "the link was followed";
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.log"));
}

// Whatever stands under the log file's name that is no plain file of its
// own is refused at once: a FIFO (which would hold start-up until a reader
// came), a folder, a file with another name too (an account file linked
// under the log's name).
TEST_F(Log, OnlyAPlainFileOfItsOwnIsAppendedTo) {
  const fs::path account = dir_ / "alice.dat";
  std::ofstream(account) << "QFRA";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a hard link to an account file", [&](const fs::path& p) { fs::create_hard_link(account, p); }},
  };
  for (const Case& c : cases) {
    const fs::path log = dir_ / "probe.log";
    fs::remove_all(log);
    ASSERT_NO_FATAL_FAILURE(c.make(log));
    // Lets a writer that waits on the FIFO go after a while, so the old
    // behaviour fails the test instead of hanging it.
    std::atomic<bool> done{false};
    // Waits up to 250 times 20 ms, five seconds, then opens the FIFO for reading, which lets an
    // open for writing that is blocked on it go through. It keeps its end open until `done` is
    // set.
    std::thread release([&] {
      for (int i = 0; i < 250 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (done) return;
      int fd = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (fd >= 0) ::close(fd);
    });
    lines_.clear();
    bool used = logging::use_file(dir_, "probe.log");
    // Set before the join, or the thread would never end once past its first wait. The ASSERT
    // below comes after the join, since leaving the test with a joinable thread would end the
    // program.
    done = true;
    release.join();
    EXPECT_FALSE(used) << c.name;
    ASSERT_EQ(lines_.size(), 1u) << c.name;
    EXPECT_NE(lines_[0].find("cannot use the log file"), std::string::npos) << lines_[0];
    // Were the hard link in use after all, this line would land in alice.dat and change its
    // content.
    logging::warn("not for the account");
    EXPECT_EQ(read_text(account), "QFRA") << c.name;
  }
}
