/*
 * Runs tweets::Fetcher against a local fake server to fix what it sends and which LookupError kind
 * each failure gives. A test sets an answer, fetches one id, then checks the items or the kind,
 * and often the server's request count to see whether anything was sent. Bad ids and unusable
 * addresses must fail before a request, a 404 is an empty result, and the other failing answers
 * throw.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/tweets/tweets.h"
#include "tests/support/fake_server.h"

namespace {

using testing_support::FakeResponse;
using testing_support::FakeServer;
using tweets::LookupError;

// Turns the expected exception into a value that can be compared. If nothing is thrown,
// ADD_FAILURE has already failed the test and the BadAnswer returned merely completes the
// function.
LookupError::Kind failure_kind(const tweets::Fetcher& fetcher, const std::string& id) {
  try {
    fetcher.get_items(id);
  } catch (const LookupError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no failure for " << id;
  return LookupError::Kind::BadAnswer;
}

TEST(TweetFetcher, OneGetPerNumericId) {
  FakeServer server;
  server.enqueue("GET", "/lookup/1460323737035677698",
                 FakeResponse::json({{{"username", "jo"}, {"renderedContent", "hi & <bye>"}},
                                     {{"username", "x"}, {"renderedContent", "second"}}}));
  tweets::Fetcher fetcher(server.base_url() + "/lookup/", "QuorvaForreddit/1.4.0 by u/quillmoth");
  auto items = fetcher.get_items("1460323737035677698");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].username, "jo");
  EXPECT_EQ(items[0].rendered_content, "hi & <bye>");
  ASSERT_EQ(server.request_count(), 1u);
  auto req = server.requests().front();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/lookup/1460323737035677698");
  EXPECT_EQ(req.header("Accept"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), "QuorvaForreddit/1.4.0 by u/quillmoth");
  EXPECT_FALSE(req.has_header("Authorization"));
}

TEST(TweetFetcher, NotFoundGivesNoItems) {
  FakeServer server;
  // The body has neither username nor renderedContent, so it would be a bad answer if parsed. The
  // empty result shows that the 404 status decides first.
  server.enqueue("GET", "/5", FakeResponse::json({{"error", "gone"}}, 404));
  tweets::Fetcher fetcher(server.base_url());
  EXPECT_TRUE(fetcher.get_items("5").empty());
}

TEST(TweetFetcher, NothingIsSentForABadIdOrWithoutAnAddress) {
  FakeServer server;
  tweets::Fetcher fetcher(server.base_url());
  for (const char* id : {"jo", "12.", "1/../../x", "1?x=2", "", "1%2F2"}) {
    EXPECT_EQ(failure_kind(fetcher, id), LookupError::Kind::BadId) << id;
  }
  // The id is valid here, so the missing address is the only reason left to fail.
  EXPECT_EQ(failure_kind(tweets::Fetcher(""), "12"), LookupError::Kind::NotConfigured);
  // Plain http only to this machine; nothing is sent anywhere else.
  for (const char* refused : {"http://example.org", "http://127.example.com", "ftp://127.0.0.1"}) {
    // The second address begins with 127. but is an ordinary host name, so comparing just the
    // start of the host would let it through. The third does name this machine and is refused for
    // its scheme.
    EXPECT_EQ(failure_kind(tweets::Fetcher(refused, "", 1), "12"), LookupError::Kind::NotConfigured) << refused;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

struct FailureCase {
  const char* name;
  FakeResponse response;
  LookupError::Kind kind;
  bool never_answered = false;  // the route is held until the fetch gave up
};

class TweetFetcherFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(TweetFetcherFailures, EachIsALookupErrorAndNotRetried) {
  FakeServer server;
  server.set_default("GET", "/7", GetParam().response);
  // Declared after the server, so a held route is released before the server is destroyed. It
  // stays empty for the cases that are answered normally.
  std::optional<testing_support::HeldRoute> held;
  if (GetParam().never_answered) held.emplace(server, "GET", "/7");
  // The one case that must time out waits 2 s; the others have the common
  // limit, so a loaded machine (sanitizers, parallel tests) never turns
  // them into a timeout, a huge answer included.
  const auto limit = std::chrono::duration_cast<std::chrono::seconds>(test_support::kWaitLimit);
  const int seconds = GetParam().never_answered ? 2 : static_cast<int>(limit.count());
  tweets::Fetcher fetcher(server.base_url(), "", seconds);
  EXPECT_EQ(failure_kind(fetcher, "7"), GetParam().kind);
  if (held) {
    // A refused or dropped connection is a Transport error too, so the kind alone would not prove
    // that the fetch ran into its time limit.
    EXPECT_TRUE(server.wait_held()) << "the fetch waited for the answer";
  }
  // A retry would raise this to two. The check is an upper bound and does not insist that a
  // request was logged.
  EXPECT_LE(server.request_count(), 1u);
}

// An answer that breaks off is Transport, while one that arrives whole but has the wrong form is
// BadAnswer. The redirect counts as a Status failure because its target is not fetched. The huge
// body is 2 << 20, or 2097152, bytes.
INSTANTIATE_TEST_SUITE_P(
    Answers, TweetFetcherFailures,
    testing::Values(FailureCase{"server_error", FakeResponse::text("boom", 500), LookupError::Kind::Status},
                    FailureCase{"redirect_not_followed", FakeResponse::redirect("http://127.0.0.1:1/x"),
                                LookupError::Kind::Status},
                    FailureCase{"html", FakeResponse::html("<html>login</html>"), LookupError::Kind::BadAnswer},
                    FailureCase{"wrong_shape", FakeResponse::json({{"data", 1}}), LookupError::Kind::BadAnswer},
                    FailureCase{"huge", FakeResponse::text(std::string(2 << 20, 'x')), LookupError::Kind::BadAnswer},
                    FailureCase{"dropped", FakeResponse::dropped(), LookupError::Kind::Transport},
                    FailureCase{"truncated", FakeResponse::truncated({{"username", "a"}, {"renderedContent", "b"}}),
                                LookupError::Kind::Transport},
                    FailureCase{"too_slow", FakeResponse::text("[]"), LookupError::Kind::Transport, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TweetFetcher, RefusedConnectionFails) {
  int port;
  {
    // The inner scope destroys the server once its port is known, so the fetch below goes to a
    // port this test no longer listens on.
    FakeServer gone;
    port = gone.port();
  }
  tweets::Fetcher fetcher("http://127.0.0.1:" + std::to_string(port), "", 1);
  EXPECT_EQ(failure_kind(fetcher, "1"), LookupError::Kind::Transport);
}

}  // namespace
