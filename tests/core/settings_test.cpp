#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/common/log.h"
#include "platform/versionwatch/versionwatch.h"
#include "program/core/settings.h"
#include "tests/support/paths.h"

namespace {

const char* kVars[] = {"QUORVA_CLIENT_ID",  "QUORVA_CLIENT_SECRET", "QUORVA_REDIRECT_URI",
                       "QUORVA_REDDIT_WWW", "QUORVA_REDDIT_OAUTH",  "QUORVA_REPORT_URL",
                       "QUORVA_UPDATE_URL", "QUORVA_CHAT_SERVER",   "QUORVA_TWEET_URL",
                       "QUORVA_LOG_FILE"};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) unsetenv(v);
    dir_ = testing_support::make_temp_dir("settings");
  }
  void TearDown() override {
    for (const char* v : kVars) unsetenv(v);
    std::filesystem::remove_all(dir_);
    settings::replace(settings::Settings{});
    logging::use_file(dir_, "");
  }
  void write(const std::string& text) { std::ofstream(dir_ / "settings.conf") << text; }
  std::filesystem::path dir_;
};

}  // namespace

TEST_F(SettingsTest, DefaultsWithoutAFile) {
  settings::Settings s = settings::load(dir_);
  EXPECT_EQ(s.reddit_www, "https://www.reddit.com");
  EXPECT_EQ(s.reddit_oauth, "https://oauth.reddit.com");
  for (const std::string* empty : {&s.client_id, &s.client_secret, &s.redirect_uri, &s.report_url, &s.update_url,
                                   &s.chat_server, &s.tweet_url, &s.log_file})
    EXPECT_EQ(*empty, "");
  EXPECT_TRUE(settings::problems().empty());
}

TEST_F(SettingsTest, FileValuesThenEnvironment) {
  write(
      "# the application\n"
      "client_id = abc123\n"
      "  client_secret=s3cr3t-value  \n"
      "redirect_uri = https://maker.example/redirect\n"
      "reddit_www = http://127.0.0.1:5000/\n"
      "reddit_oauth = http://127.0.0.1:5001//\n"
      "report_url = https://maker.example/log_q4r.php\n"
      "update_url = https://maker.example/version?x=1#frag\n"
      "chat_server = https://chat.example\n"
      "tweet_url = https://tweets.example\n"
      "\n");
  setenv("QUORVA_CLIENT_ID", "fromenv", 1);
  setenv("QUORVA_TWEET_URL", "", 1);  // empty: the file's value stays
  settings::Settings s = settings::load(dir_);
  EXPECT_EQ(s.client_id, "fromenv");
  EXPECT_EQ(s.client_secret, "s3cr3t-value");
  EXPECT_EQ(s.redirect_uri, "https://maker.example/redirect");
  EXPECT_EQ(s.reddit_www, "http://127.0.0.1:5000");
  EXPECT_EQ(s.reddit_oauth, "http://127.0.0.1:5001");
  EXPECT_EQ(s.report_url, "https://maker.example/log_q4r.php");
  EXPECT_EQ(s.update_url, "https://maker.example/version?x=1#frag");
  EXPECT_EQ(s.chat_server, "https://chat.example");
  EXPECT_EQ(s.tweet_url, "https://tweets.example");
  EXPECT_EQ(settings::get().client_secret, "s3cr3t-value");
  // The update check learns its address from the settings.
  EXPECT_EQ(versionwatch::configured_address(), "https://maker.example/version?x=1#frag");
}

TEST_F(SettingsTest, EveryVariableOverrides) {
  for (const char* v : kVars) setenv(v, (std::string("http://127.0.0.1/") + v).c_str(), 1);
  settings::Settings s = settings::load(dir_);
  EXPECT_EQ(s.client_id, "http://127.0.0.1/QUORVA_CLIENT_ID");
  EXPECT_EQ(s.client_secret, "http://127.0.0.1/QUORVA_CLIENT_SECRET");
  EXPECT_EQ(s.redirect_uri, "http://127.0.0.1/QUORVA_REDIRECT_URI");
  EXPECT_EQ(s.reddit_www, "http://127.0.0.1/QUORVA_REDDIT_WWW");
  EXPECT_EQ(s.reddit_oauth, "http://127.0.0.1/QUORVA_REDDIT_OAUTH");
  EXPECT_EQ(s.report_url, "http://127.0.0.1/QUORVA_REPORT_URL");
  EXPECT_EQ(s.update_url, "http://127.0.0.1/QUORVA_UPDATE_URL");
  EXPECT_EQ(s.chat_server, "http://127.0.0.1/QUORVA_CHAT_SERVER");
  EXPECT_EQ(s.tweet_url, "http://127.0.0.1/QUORVA_TWEET_URL");
  EXPECT_EQ(s.log_file, "http://127.0.0.1/QUORVA_LOG_FILE");
}

TEST_F(SettingsTest, TheLogFileIsNamedByTheFileOrTheEnvironment) {
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  write("log_file = from-file.log\n");
  EXPECT_EQ(settings::load(dir_).log_file, "from-file.log");
  logging::warn("reaches the file");
  EXPECT_NE(read(dir_ / "from-file.log").find(" warn: reaches the file\n"), std::string::npos);

  setenv("QUORVA_LOG_FILE", "from-env.log", 1);
  settings::load(dir_);
  logging::warn("reaches the other file");
  EXPECT_NE(read(dir_ / "from-env.log").find("reaches the other file"), std::string::npos);
  EXPECT_EQ(read(dir_ / "from-file.log").find("other"), std::string::npos);

  // Without either the log goes to the error output only.
  unsetenv("QUORVA_LOG_FILE");
  write("\n");
  settings::load(dir_);
  logging::warn("nowhere on disk");
  EXPECT_EQ(read(dir_ / "from-env.log").find("nowhere"), std::string::npos);
}

TEST_F(SettingsTest, BadLinesAreSkippedAndNamedWithoutTheirValues) {
  write("client_secret = keepme\nnonsense line\nclient_secrte = typo-secret-value\n");
  settings::Settings s = settings::load(dir_);
  EXPECT_EQ(s.client_secret, "keepme");
  auto p = settings::problems();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NE(p[0].find("line 2"), std::string::npos);
  EXPECT_NE(p[1].find("client_secrte"), std::string::npos);
  for (const auto& line : p) {
    EXPECT_EQ(line.find("typo-secret-value"), std::string::npos);
    EXPECT_EQ(line.find("keepme"), std::string::npos);
  }
}

TEST_F(SettingsTest, LoadingWritesNothing) {
  write("client_secret = keepme\n");
  auto before = std::filesystem::last_write_time(dir_ / "settings.conf");
  settings::load(dir_);
  EXPECT_EQ(std::filesystem::last_write_time(dir_ / "settings.conf"), before);
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 1u);
}
