// The secret scrubber: secrets found by name in every spelling the program
// meets, and the program's own secrets found by value.
#include <gtest/gtest.h>

#include <thread>

#include "platform/common/scrub.h"

namespace {

class ScrubByValue : public ::testing::Test {
 protected:
  void SetUp() override { scrub::forget_all(); }
  void TearDown() override { scrub::forget_all(); }
};

}  // namespace

TEST(Scrub, SecretValuesAreRemovedAndTheRestKept) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"nothing secret here", "nothing secret here"},
      {"Authorization: Bearer abc.def-ghi\nnext", "Authorization: [removed]\nnext"},
      {"authorization=Basic dXNlcjpwYXNz&more", "authorization=[removed]"},
      {"sent bearer abc123 to the api", "sent bearer [removed] to the api"},
      {"refresh_token=r-1&grant_type=refresh_token", "refresh_token=[removed]&grant_type=refresh_token"},
      {"{\"access_token\": \"a-1\", \"scope\": \"*\"}", "{\"access_token\": \"[removed]\", \"scope\": \"*\"}"},
      {"client_secret: s3cr3t", "client_secret: [removed]"},
      {"password='hunter2' ok", "password='[removed]' ok"},
      {"https://x/cb?state=abc&code=xyz123", "https://x/cb?state=abc&code=[removed]"},
      {"zip code 90210", "zip code 90210"},
      {"the bearer of bad news", "the bearer [removed] bad news"},
      // JSON carried inside a JSON string: the quotes are escaped.
      {"body: \"{\\\"refresh_token\\\":\\\"X\\\"}\"", "body: \"{\\\"refresh_token\\\":\\\"[removed]\\\"}\""},
      {"password: correct horse battery\nnext", "password: [removed]\nnext"},
      {"password=ab,cd&x=1", "password=[removed]&x=1"},
      {"{\"password\": \"ab\\\"cd\", \"x\": 1}", "{\"password\": \"[removed]\", \"x\": 1}"},
      {"{\"password\": \"ab\\\\\", \"x\": 1}", "{\"password\": \"[removed]\", \"x\": 1}"},
      {"?redirect=https%3A%2F%2Fx%2F&code=q-1_2\"}", "?redirect=https%3A%2F%2Fx%2F&code=[removed]\"}"},
      // Other spellings of the same names.
      {"{\"code\": \"c0de-1\"}", "{\"code\": \"[removed]\"}"},
      {"{'code':'c0de-1', 'state': 's'}", "{'code':'[removed]', 'state': 's'}"},
      {"code=c0de-1&state=s", "code=[removed]&state=s"},
      {"grant_type=authorization_code\ncode=c0de-1", "grant_type=authorization_code\ncode=[removed]"},
      {"access-token: a-1 b-2\nnext", "access-token: [removed]\nnext"},
      {"accessToken=a-1&x=1", "accessToken=[removed]&x=1"},
      {"{\"refreshToken\":\"r-1\"}", "{\"refreshToken\":\"[removed]\"}"},
      {"X-Refresh-Token: r-1", "X-Refresh-Token: [removed]"},
      {"refresh%5Ftoken=r-1&x=1", "refresh%5Ftoken=[removed]&x=1"},
      {"refresh%5ftoken=r-1", "refresh%5ftoken=[removed]"},
      {"token=t-1&x=1", "token=[removed]&x=1"},
      {"id_token=i-1 ok", "id_token=[removed] ok"},
      {"clientSecret=s-1", "clientSecret=[removed]"},
      {"{\"expires_in\": 3600, \"token\": 77, \"x\": 1}", "{\"expires_in\": 3600, \"token\": [removed], \"x\": 1}"},
      // Words that only look like the names.
      {"error code: 404", "error code: 404"},
      {"postcode=AB1", "postcode=AB1"},
      {"token_type=bearer&expires_in=3600", "token_type=bearer&expires_in=3600"},
      {"tokens=5", "tokens=5"},
      {"the refresh token was refused", "the refresh token was refused"},
      {"x-refresh-token-expires: 60", "x-refresh-token-expires: 60"},
      {"barcode=123", "barcode=123"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub::secrets(c.in), c.out) << c.in;
}

TEST_F(ScrubByValue, RememberedSecretsGoWhereverTheyAppear) {
  scrub::remember("rt-0123456789abcdef");
  scrub::remember("s3cr3t/with+slash=");
  scrub::remember("short");  // too short to be told from ordinary words
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"invalid_grant for rt-0123456789abcdef", "invalid_grant for [removed]"},
      {"echo: rt-0123456789abcdefrt-0123456789abcdef!", "echo: [removed][removed]!"},
      {"sent s3cr3t/with+slash= and s3cr3t%2Fwith%2Bslash%3D and s3cr3t%2fwith%2bslash%3d",
       "sent [removed] and [removed] and [removed]"},
      {"a short word", "a short word"},
      {"refresh_token=rt-0123456789abcdef", "refresh_token=[removed]"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub::secrets(c.in), c.out) << c.in;

  scrub::forget("rt-0123456789abcdef");
  EXPECT_EQ(scrub::secrets("rt-0123456789abcdef"), "rt-0123456789abcdef");
  EXPECT_EQ(scrub::secrets("s3cr3t/with+slash="), "[removed]");
}

TEST_F(ScrubByValue, ASecretThatHoldsAnotherGoesWhole) {
  scrub::remember("abcdefgh");
  scrub::remember("abcdefgh-and-more");
  EXPECT_EQ(scrub::secrets("x abcdefgh-and-more y abcdefgh"), "x [removed] y [removed]");
}

TEST_F(ScrubByValue, OnlyTheNewestValuesAreKeptAndRememberingAgainMakesOneNew) {
  scrub::remember("access-token-1000");
  scrub::remember("access-token-1001");
  for (std::size_t i = 2; i < scrub::kKept; ++i) scrub::remember("access-token-" + std::to_string(1000 + i));
  scrub::remember("access-token-1000");  // used again: the newest now
  scrub::remember("one-more-secret");
  EXPECT_EQ(scrub::secrets("x access-token-1000 "), "x [removed] ");
  EXPECT_EQ(scrub::secrets("x access-token-1001 "), "x access-token-1001 ") << "the oldest was dropped";
  EXPECT_EQ(scrub::secrets("x access-token-1002 "), "x [removed] ");
}

TEST_F(ScrubByValue, ScrubbingAndRememberingRunTogether) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      scrub::remember("renewed-access-" + std::to_string(i % 20));
      if (i % 3 == 0) scrub::forget("renewed-access-" + std::to_string((i + 10) % 20));
    }
  });
  scrub::remember("the-refresh-token-1");
  int kept = 0;
  for (int i = 0; i < 2000; ++i) kept += scrub::secrets("got the-refresh-token-1") == "got [removed]";
  stop = true;
  writer.join();
  EXPECT_EQ(kept, 2000);
}
