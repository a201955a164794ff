// Addresses, pasted links and header names read the same whatever locale
// the program runs in. A Turkish single-byte locale is the hard case: it
// lowers "I" to a dotless i and counts bytes above 127 as letters.
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "platform/reddit/url.h"
#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

constexpr const char* kLocale = "tr_TR.ISO-8859-9";

class TurkishLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("quorva-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // Built here: few systems have a single-byte locale installed.
    std::string cmd = "localedef -i tr_TR -f ISO-8859-9 '" + (dir_ / kLocale).string() + "' >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    (void)rc;  // localedef also fails on mere warnings; setlocale tells
    ::setenv("LOCPATH", dir_.c_str(), 1);
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, kLocale)) GTEST_SKIP() << "cannot build the locale " << kLocale;
    switched_ = true;
    // The case this test is about: a locale-aware lowering breaks ASCII.
    ASSERT_NE(std::tolower('I'), 'i');
  }
  void TearDown() override {
    if (switched_) std::setlocale(LC_ALL, previous_.c_str());
    ::unsetenv("LOCPATH");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
  std::string previous_;
  bool switched_ = false;
};

TEST_F(TurkishLocale, EncodingAndLinksStayAscii) {
  EXPECT_EQ(reddit::encode("\xC3\xA9 I"), "%C3%A9%20I");
  EXPECT_EQ(reddit::lower("X-RATELIMIT-Remaining \xDD"), "x-ratelimit-remaining \xDD");
  EXPECT_EQ(reddit::submission_id_from_url("HTTPS://WWW.REDDIT.COM/r/x/comments/2GMZQI/"), "2gmzqi");
  EXPECT_EQ(reddit::submission_id_from_url("https://REDD.IT/ABCI2"), "abci2");
}

TEST_F(TurkishLocale, RateLimitHeadersAreReadWhateverTheirCase) {
  FakeServer server;
  testing_support::serve_tokens(server);
  const char* path = "/api/v1/me/prefs";
  server.enqueue("GET", path,
                 FakeResponse::json(json::object())
                     .with_header("X-RATELIMIT-REMAINING", "0")
                     .with_header("X-RATELIMIT-RESET", "600"));
  server.set_default("GET", path, FakeResponse::json(json::object()));
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");
  session->user().preferences();
  EXPECT_EQ(catch_reddit([&] { session->user().preferences(); }).kind, "TooManyRequests");
  EXPECT_EQ(server.request_count("GET", path), 1u);
}

}  // namespace
}  // namespace reddit_test
