// The program's log: levels, the error output, the file in the data folder,
// and the scrubber in front of both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/common/log.h"
#include "platform/common/scrub.h"
#include "tests/support/paths.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("log");
    logging::set_error_output_for_tests([this](std::string_view line) { lines_.emplace_back(line); });
    logging::set_threshold(logging::Level::info);
  }
  void TearDown() override {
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
  scrub::remember("the-refresh-token-42");
  logging::warn("token answer: {\"error\": \"invalid_grant\", \"refresh_token\": \"rt-1\"} for the-refresh-token-42");
  logging::error("Authorization: bearer at-9\nquorva-for-reddit: error: forged\x1b[2J");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0],
            "quorva-for-reddit: warn: token answer: {\"error\": \"invalid_grant\", \"refresh_token\": \"[removed]\"} "
            "for [removed]\n");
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
