// Answers no real Reddit sends, through the real client: each is read
// sensibly or refused with a typed error, never a crash (the suite also
// runs under AddressSanitizer).
#include <limits>
#include <string>

#include "tests/reddit/fixture.h"
#include "tests/support/nesting.h"

namespace reddit_test {
namespace {

// A post page whose comment tree nests `levels` replies deep, written as
// text: the JSON library would recurse once per level to write it.
std::string nested_thread(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += R"({"kind":"t1","data":{"id":"c)" + std::to_string(i) +
            R"(","body":"level )" + std::to_string(i) + R"(","replies":{"kind":"Listing","data":{"children":[)";
    close += "]}}}}";
  }
  return R"([{"kind":"Listing","data":{"children":[{"kind":"t3","data":{"id":"abc","title":"deep"}}]}},)"
         R"({"kind":"Listing","data":{"children":[)" +
         open + close + "]}}]";
}

TEST_F(SessionTest, RepliesNestedBeyondTheDepthLimitAreBadJson) {
  server.set_default("GET", "/comments/abc", FakeResponse::text(nested_thread(20000), 200, "application/json"));
  Caught c = catch_reddit([&] { session->submission("abc")->comments(); });
  EXPECT_EQ(c.kind, "BadJSON");
  ASSERT_TRUE(c.message);
  EXPECT_EQ(*c.message, "Reddit's answer was not valid JSON (nested deeper than 1024 levels)");
}

TEST_F(SessionTest, RepliesNestedWithinTheLimitAreAllRead) {
  // Five levels of JSON per reply: 200 replies sit just under the limit.
  server.set_default("GET", "/comments/abc", FakeResponse::text(nested_thread(200), 200, "application/json"));
  auto post = session->submission("abc");
  auto level = post->comments();
  int depth = 0;
  while (!level.empty()) {
    auto c = std::dynamic_pointer_cast<reddit::Comment>(level.front());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->body(), "level " + std::to_string(depth));
    ++depth;
    level = c->replies();
  }
  EXPECT_EQ(depth, 200);
}

TEST_F(SessionTest, AFieldNestedTooDeepIsBadJson) {
  std::string deep = R"({"name": "alice", "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  server.set_default("GET", "/api/v1/me", FakeResponse::text(deep, 200, "application/json"));
  EXPECT_EQ(catch_reddit([&] { session->user().me(); }).kind, "BadJSON");
}

// Every shape and depth of nesting, as a whole answer, under a field, and
// as the token endpoint's answer: refused by the depth limit, whatever the
// endpoint.
TEST_F(SessionTest, NestingOfEveryDepthIsBadJsonWhereverItComes) {
  for (const auto& c : testing_support::json_nesting_cases()) {
    server.set_default("GET", "/api/v1/me", FakeResponse::text(c.text, 200, "application/json"));
    Caught whole = catch_reddit([&] { session->user().me(); });
    EXPECT_EQ(whole.kind, "BadJSON") << "whole answer, " << c.name;
    EXPECT_EQ(whole.message.value_or(""), "Reddit's answer was not valid JSON (nested deeper than 1024 levels)")
        << c.name;
    server.set_default("GET", "/api/v1/me",
                       FakeResponse::text(R"({"name":"alice","x":)" + c.text + "}", 200, "application/json"));
    EXPECT_EQ(catch_reddit([&] { session->user().me(); }).kind, "BadJSON") << "a field, " << c.name;
  }
}

TEST_F(SessionTest, NumbersOutOfRangeReadSaturated) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  struct Case {
    const char* score;
    long long reads;
  } cases[] = {
      {"18446744073709551615", kMax},  // once read as -1
      {"18446744073709551616", kMax},  // beyond 64 bits
      {"-99999999999999999999", kMin},
      {"1e30", kMax},  // once cast with undefined behaviour
      {"-1e30", kMin},
      {"12.9", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.score);
    std::string page = std::string(R"({"kind":"Listing","data":{"after":null,"children":[)") +
                       R"({"kind":"t3","data":{"id":"p","title":"t","score":)" + c.score +
                       R"(,"num_comments":)" + c.score + R"(,"created_utc":)" + c.score + "}}]}}";
    server.enqueue("GET", "/r/test/new", FakeResponse::text(page, 200, "application/json"));
    auto post = std::dynamic_pointer_cast<reddit::Submission>(session->subreddit("test")->new_()->next());
    ASSERT_TRUE(post);
    EXPECT_EQ(post->score(), c.reads);
    EXPECT_EQ(post->num_comments(), c.reads);
    EXPECT_EQ(post->created_utc(), std::stod(c.score));
  }
}

TEST_F(SessionTest, BrokenBodiesAreTypedErrors) {
  struct Case {
    const char* name;
    FakeResponse response;
    const char* kind;
  } cases[] = {
      {"invalid UTF-8 in a body",
       FakeResponse::text("{\"kind\":\"t2\",\"data\":{\"name\":\"caf\xc3\x28\"}}", 200, "application/json"), "BadJSON"},
      {"a float beyond a double", FakeResponse::text(R"({"name": "a", "coins": 1e999})", 200, "application/json"),
       "BadJSON"},
      {"a body cut short", FakeResponse::truncated({{"name", "alice"}, {"padding", std::string(5000, 'x')}}),
       "RequestException"},
      {"a body that stops mid-way", FakeResponse::text(R"({"name": "alice", "coins": [1, 2)", 200, "application/json"),
       "BadJSON"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.enqueue("GET", "/api/v1/me", c.response);
    EXPECT_EQ(catch_reddit([&] { session->user().me(); }).kind, c.kind);
  }
}

TEST_F(SessionTest, AFiftyMegabyteAnswerIsRead) {
  // 100 posts of half a megabyte each, gzipped on the wire.
  std::string text(500 * 1024, 'w');
  for (std::size_t i = 80; i < text.size(); i += 81) text[i] = '\n';
  std::vector<json> posts;
  for (int i = 0; i < 100; ++i) posts.push_back(testing_support::t3("p" + std::to_string(i), {{"selftext", text}}));
  server.set_default("GET", "/r/big/new", FakeResponse::json(listing(posts)));
  // The fake server and a sanitizer build are slow with this much: a
  // longer time allowed than the other tests give.
  reddit::Config config = testing_support::reddit_config(server);
  config.timeout = std::chrono::seconds(120);
  auto patient = reddit::Reddit::open(config, "the-refresh-token");
  auto items = patient->subreddit("big")->new_({.limit = 100})->all();
  ASSERT_EQ(items.size(), 100u);
  auto last = std::dynamic_pointer_cast<reddit::Submission>(items.back());
  EXPECT_EQ(last->selftext(), text);
  EXPECT_EQ(last->id(), "p99");
}

}  // namespace
}  // namespace reddit_test
