/*
 * Checks how settings are loaded from settings.conf and from environment variables, and how the
 * loaded log_file steers the log. A test writes the file into its own temporary folder, may set
 * variables, calls load, then looks at the returned values, at problems() and sometimes at the log
 * on disk. A load also changes state for the whole process, namely the current settings and the
 * log's target, so the fixture resets both after a test. Later tests put FIFOs, devices, oversized
 * files and reserved log names in the way and expect load to come back with a reported problem.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/common/log.h"
#include "platform/versionwatch/versionwatch.h"
#include "program/core/settings.h"
#include "tests/support/nesting.h"
#include "tests/support/paths.h"

namespace {

// The fixture clears these around a test, and EveryVariableOverrides sets them in turn. A variable
// that load reads but that is absent here would leak in from the developer's shell and change
// results.
const char* kVars[] = {"QUORVA_CLIENT_ID",  "QUORVA_CLIENT_SECRET", "QUORVA_REDIRECT_URI",
                       "QUORVA_REDDIT_WWW", "QUORVA_REDDIT_OAUTH",  "QUORVA_REPORT_URL",
                       "QUORVA_UPDATE_URL", "QUORVA_CHAT_SERVER",   "QUORVA_TWEET_URL",
                       "QUORVA_LOG_FILE"};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable inherited from the shell would win over the file's value, so the environment is
    // emptied before the test, not only after it.
    for (const char* v : kVars) unsetenv(v);
    dir_ = testing_support::make_temp_dir("settings");
  }
  void TearDown() override {
    for (const char* v : kVars) unsetenv(v);
    std::filesystem::remove_all(dir_);
    // load leaves its result behind for settings::get(), so defaults are put back or the next test
    // in this process would see this one's values.
    settings::replace(settings::Settings{});
    // The log's target outlives the test too, and it may name a file in the folder just removed.
    logging::use_file(dir_, "");
  }
  // The temporary stream is closed at the end of the statement, so the text is on disk before a
  // following load. Opening truncates, so a second write replaces the first.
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
  // A missing file is a normal start and is not reported as a problem.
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
  // The loaded values are also the ones the rest of the program gets, not just load's return
  // value.
  EXPECT_EQ(settings::get().client_secret, "s3cr3t-value");
  // The update check learns its address from the settings.
  EXPECT_EQ(versionwatch::configured_address(), "https://maker.example/version?x=1#frag");
}

TEST_F(SettingsTest, EveryVariableOverrides) {
  // Each value contains its variable's own name, so two fields wired to each other's variable
  // would show up as a mismatch.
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
  // Only the end of the line is compared, from the level onwards, so what the log puts in front
  // does not matter.
  EXPECT_NE(read(dir_ / "from-file.log").find(" warn: reaches the file\n"), std::string::npos);

  setenv("QUORVA_LOG_FILE", "from-env.log", 1);
  settings::load(dir_);
  logging::warn("reaches the other file");
  EXPECT_NE(read(dir_ / "from-env.log").find("reaches the other file"), std::string::npos);
  // The first message has no "other" in it, so finding the word here would mean that the log still
  // wrote to the earlier file after the second load.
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

namespace {

// Opens a FIFO's other end once `after` has passed, so that a reader or a
// writer that waits on it is let go and the test fails instead of hanging.
class FifoRelease {
 public:
  // The thread starts in the body, after the mutex, the condition and done_ have been built,
  // because it uses them at once.
  FifoRelease(std::filesystem::path fifo, int flags) : fifo_(std::move(fifo)) {
    thread_ = std::thread([this, flags] {
      std::unique_lock lock(m_);
      // In the normal case the destructor sets done_ within the five seconds and the FIFO is not
      // touched.
      if (cv_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
      while (!done_) {
        // Opening a FIFO for writing without blocking fails while nobody reads it, so the loop
        // tries again every 20 ms until a reader is there or the test is over.
        int fd = ::open(fifo_.c_str(), flags | O_NONBLOCK);
        if (fd >= 0) {
          ::close(fd);
          return;
        }
        cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
      }
    });
  }
  ~FifoRelease() {
    {
      // The lock must be given up before join: the thread needs the same mutex to wake from its
      // wait, and would otherwise never end.
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::filesystem::path fifo_;
  std::mutex m_;
  std::condition_variable cv_;
  // Guarded by m_.
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

// Whatever stands in the settings file's place, start-up goes on at once
// with the defaults and names what was wrong.
TEST_F(SettingsTest, ASettingsFileThatIsNoPlainFileIsNotRead) {
  const std::filesystem::path conf = dir_ / "settings.conf";
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* problem;
  };
  // An empty problem text is found in any string, so for the folder only the common prefix is
  // checked. The large file starts with a valid client_id followed by 71,680 more characters,
  // which shows that not even its beginning is used.
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0); }, "not a regular file"},
      {"a device", [&] { std::filesystem::create_symlink("/dev/null", conf); }, "not a regular file"},
      {"a folder", [&] { std::filesystem::create_directory(conf); }, ""},
      {"too large", [&] { std::ofstream(conf) << "client_id = x\n" << std::string(70 << 10, '#') << "\n"; },
       "larger than"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(conf);
    // An ASSERT inside the lambda leaves only the lambda, so the failure has to be picked up here
    // to stop the test.
    ASSERT_NO_FATAL_FAILURE(c.make());
    FifoRelease release(conf, O_WRONLY);
    settings::Settings s = settings::load(dir_);
    EXPECT_EQ(s.client_id, "") << c.name;
    auto p = settings::problems();
    ASSERT_EQ(p.size(), 1u) << c.name;
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(p[0].rfind("settings.conf was not read: ", 0), 0u) << c.name << ": " << p[0];
    EXPECT_NE(p[0].find(c.problem), std::string::npos) << c.name << ": " << p[0];
  }
}

// A line nested as deep as a hostile file likes is a line without "=";
// past the size bound the file is not read at all.
TEST_F(SettingsTest, NestingOfEveryDepthIsALineOrTooLarge) {
  for (const auto& c : testing_support::json_nesting_cases()) {
    write(c.text + "\nclient_id = after\n");
    settings::Settings s = settings::load(dir_);
    auto p = settings::problems();
    // The nested text makes one problem. The client_id line after it is good and adds none, which
    // shows that reading went on past the bad line.
    ASSERT_EQ(p.size(), 1u) << c.name;
    if (c.text.size() < settings::kMaxSettingsFile) {
      EXPECT_EQ(s.client_id, "after") << c.name;
      EXPECT_NE(p[0].find("line 1 has no \"=\""), std::string::npos) << c.name << ": " << p[0];
    } else {
      EXPECT_EQ(s.client_id, "") << c.name;
      EXPECT_NE(p[0].find("larger than"), std::string::npos) << c.name << ": " << p[0];
    }
    EXPECT_LT(p[0].size(), 200u) << c.name;
  }
  // A key of 1000 characters must not be copied whole into the message.
  write(std::string(1000, 'k') + " = v\n");
  settings::load(dir_);
  ASSERT_EQ(settings::problems().size(), 1u);
  EXPECT_LT(settings::problems()[0].size(), 200u) << "an unknown key is named in part";
}

// The log never goes into a file the program keeps for something else:
// an account would lose its token, the settings their meaning.
TEST_F(SettingsTest, TheLogFileIsNeverAFileOfTheProgram) {
  const std::string account = std::string("QFRA\x01\x81\xf6", 7);
  for (const char* name : {"alice.dat", "ALICE.DAT", "settings.conf", "Settings.Conf", "unsent.txt", "Unsent.TXT",
                           "quorvaforreddit.pid", ".alice.dat.tmp-Ab12Cd", ".hidden"}) {
    // The folder is built anew so that the file under test is the only one in it.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / name, std::ios::binary) << account;
    setenv("QUORVA_LOG_FILE", name, 1);
    settings::Settings s = settings::load(dir_);
    EXPECT_EQ(s.log_file, "") << name;
    logging::warn("a line for the log");
    std::ifstream in(dir_ / name, std::ios::binary);
    // Comparing the whole content catches a single appended line as well as a truncated file.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), account) << name;
    auto p = settings::problems();
    ASSERT_FALSE(p.empty()) << name;
    // For settings.conf these bytes are also read as settings and can add problems of their own,
    // so only the last entry is compared.
    EXPECT_NE(p.back().find("The log file cannot be"), std::string::npos) << p.back();
  }
  // A reserved ending counts only at the end of the name: "alice.dat.log" is allowed although
  // "alice.dat" is not.
  for (const char* name : {"quorva.log", "probe", "alice.dat.log", "pid.txt"}) {
    EXPECT_TRUE(settings::log_file_name_allowed(name)) << name;
  }
  EXPECT_TRUE(settings::log_file_name_allowed(""));
}
