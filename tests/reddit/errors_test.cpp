// Every way a Reddit call can fail, through the real client against the
// fake server: each gives one typed error carrying what the user is told
// (the HTTP status, its reason phrase, Reddit's explanation), never a
// crash, a hang or a secret.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

#include "platform/reddit/transport.h"
#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

// The path behind session->user().preferences(), the plain GET that most tests here use to provoke
// a failure. Scripting this one route is enough to choose what the call meets.
const char* kPath = "/api/v1/me/prefs";

// One scripted answer and the error it must become. An empty message is an expectation too: the
// error must carry none, not merely an unchecked one.
struct StatusCase {
  FakeResponse response;
  const char* kind;
  int status;
  const char* reason;
  std::optional<std::string> message;
};

TEST_F(SessionTest, EachStatusGivesItsErrorKind) {
  // Builds a body that only repeats the status phrase. Such a body explains nothing, so the rows
  // using it expect no message.
  auto reddit_error = [](int status, const char* phrase) {
    return FakeResponse::json({{"message", phrase}, {"error", status}}, status);
  };
  // The status picks the kind, with two refinements: a 403 whose www-authenticate header says
  // insufficient_scope becomes InsufficientScope, and a status without a kind of its own, such as
  // 418, falls back to ResponseException. The message joins reason and explanation, as in
  // "TOO_LONG: this is too long (max: 50)", or is the reason alone when there is no explanation. A
  // null field drops the "on field" ending, and a redirect is named without its query.
  StatusCase cases[] = {
      {FakeResponse::json({{"fields", {"title"}},
                           {"explanation", "this is too long (max: 50)"},
                           {"message", "Bad Request"},
                           {"reason", "TOO_LONG"}},
                          400),
       "BadRequest", 400, "Bad Request", "TOO_LONG: this is too long (max: 50)"},
      {FakeResponse::text("Bad Request", 400), "BadRequest", 400, "Bad Request", std::nullopt},
      // A refusal that carries Reddit's error list keeps its first error.
      {FakeResponse::json({{"json",
                            {{"errors",
                              {{"SUBREDDIT_NOEXIST", "that subreddit doesn't exist", "sr"},
                               {"NO_TEXT", "we need something here", "title"}}}}}},
                          400),
       "BadRequest", 400, "Bad Request", "SUBREDDIT_NOEXIST: that subreddit doesn't exist on field 'sr'"},
      {FakeResponse::json({{"json", {{"errors", {{"USER_REQUIRED", "Please log in to do that.", nullptr}}}}}}, 403),
       "Forbidden", 403, "Forbidden", "USER_REQUIRED: Please log in to do that."},
      {reddit_error(403, "Forbidden"), "Forbidden", 403, "Forbidden", std::nullopt},
      {reddit_error(403, "Forbidden")
           .with_header("www-authenticate", "Bearer realm=\"reddit\", error=\"insufficient_scope\""),
       "InsufficientScope", 403, "Forbidden", std::nullopt},
      {FakeResponse::json({{"reason", "PAGE_NOT_FOUND"}, {"message", "Not Found"}}, 404), "NotFound", 404,
       "Not Found", "PAGE_NOT_FOUND"},
      {reddit_error(409, "Conflict"), "Conflict", 409, "Conflict", std::nullopt},
      {reddit_error(413, "Payload Too Large"), "TooLarge", 413, "Payload Too Large", std::nullopt},
      {reddit_error(414, "URI Too Long"), "URITooLong", 414, "URI Too Long", std::nullopt},
      {reddit_error(429, "Too Many Requests"), "TooManyRequests", 429, "Too Many Requests", std::nullopt},
      {reddit_error(451, "Unavailable For Legal Reasons"), "UnavailableForLegalReasons", 451,
       "Unavailable For Legal Reasons", std::nullopt},
      {FakeResponse::html("<html><body>all of our servers are busy</body></html>", 503), "ServerError", 503,
       "Service Unavailable", std::nullopt},
      {reddit_error(500, "Internal Server Error"), "ServerError", 500, "Internal Server Error", std::nullopt},
      {reddit_error(502, "Bad Gateway"), "ServerError", 502, "Bad Gateway", std::nullopt},
      {reddit_error(418, "I'm a teapot"), "ResponseException", 418, "I'm a teapot", std::nullopt},
      {FakeResponse::redirect("https://www.reddit.com/login/?dest=https%3A%2F%2Fwww.reddit.com%2F"), "Redirect",
       302, "Found", "redirected to https://www.reddit.com/login/"},
  };
  for (auto& c : cases) {
    // Each answer is queued for one request, and all rows share one session. The 429 row has no
    // Retry-After header, so the rows after it are still sent and meet their own status.
    server.enqueue("GET", kPath, c.response);
    Caught got = catch_reddit([&] { session->user().preferences(); });
    SCOPED_TRACE(c.kind + std::string(" ") + std::to_string(c.status));
    EXPECT_EQ(got.kind, c.kind);
    // The response is optional and read just below, so a missing one must stop the test here.
    ASSERT_TRUE(got.response);
    EXPECT_EQ(got.response->status_code, c.status);
    EXPECT_EQ(got.response->reason, c.reason);
    EXPECT_EQ(got.message, c.message);
  }
}

TEST_F(SessionTest, BodiesThatAreNotTheJsonExpectedAreBadJson) {
  // All three arrive with status 200, so only the body can give them away. A web page gets a
  // message of its own, while cut-off text and binary rubbish share the general one.
  struct Case {
    FakeResponse response;
    const char* message;
  } cases[] = {
      {FakeResponse::html("<!doctype html><title>reddit</title>"), "Reddit sent a web page instead of JSON"},
      {FakeResponse::text("{\"kind\": \"Listing\", \"data\": {\"chil", 200, "application/json"),
       "Reddit's answer was not valid JSON"},
      {FakeResponse::text("\x01\x02garbage", 200, "application/json"), "Reddit's answer was not valid JSON"},
  };
  for (auto& c : cases) {
    server.enqueue("GET", kPath, c.response);
    Caught got = catch_reddit([&] { session->user().preferences(); });
    EXPECT_EQ(got.kind, "BadJSON");
    EXPECT_EQ(got.message, c.message);
    // The answer stays attached to the error, so a caller can see that the status itself was fine.
    ASSERT_TRUE(got.response);
    EXPECT_EQ(got.response->status_code, 200);
  }
  // A well-formed answer of the wrong shape is refused too.
  server.enqueue("GET", kPath, FakeResponse::json(json::array({1, 2})));
  // The array [1,2] parses, but preferences are read as an object with named keys.
  EXPECT_EQ(catch_reddit([&] { session->user().preferences(); }).kind, "BadJSON");
}

TEST_F(SessionTest, RedditsErrorListIsAnApiException) {
  // The list comes without an error status, which makes it an APIException. The same kind of list
  // under a 400 is a BadRequest in the status table above, and keeps only its first entry.
  server.set_default("POST", "/api/compose",
                     FakeResponse::json({{"json",
                                          {{"errors",
                                            {{"RATELIMIT", "you are doing that too much. try again in 4 minutes.",
                                              "ratelimit"},
                                             {"NO_TEXT", "we need something here", "text"}}}}}}));
  Caught got = catch_reddit([&] { session->redditor("bob")->message("s", "b"); });
  EXPECT_EQ(got.kind, "APIException");
  // Each entry becomes "CODE: text on field 'name'", and the entries are joined with "; " in the
  // order Reddit gave them, so neither of the two is lost.
  EXPECT_EQ(got.message,
            "RATELIMIT: you are doing that too much. try again in 4 minutes. on field 'ratelimit'; NO_TEXT: we need "
            "something here on field 'text'");
}

TEST_F(SessionTest, TransportFailuresAreRequestExceptions) {
  // Every answer is dropped: libcurl itself retries once on a fresh
  // connection when a reused one dies without a word.
  server.set_default("GET", kPath, FakeResponse::dropped());
  Caught dropped = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(dropped.kind, "RequestException");
  EXPECT_EQ(dropped.curl_code, 52);  // empty reply
  EXPECT_FALSE(dropped.tls);
  // No complete answer came, so there is no response to attach. Callers must check for that before
  // reading a status.
  EXPECT_FALSE(dropped.response);

  // The default set above would go on dropping every call. Clearing the routes is followed by
  // scripting the token endpoint again, so that a token can still be had.
  server.clear_routes();
  testing_support::serve_tokens(server);
  server.enqueue("GET", kPath, FakeResponse::truncated({{"big", std::string(100000, 'x')}}));
  Caught cut = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(cut.kind, "RequestException");
  // Which code libcurl gives depends on where the cut is noticed: 18 is a transfer shorter than
  // announced, 56 a failed receive, 61 a compressed body that cannot be decoded.
  EXPECT_TRUE(cut.curl_code == 18 || cut.curl_code == 56 || cut.curl_code == 61) << cut.curl_code;

  // The session still works after both.
  server.enqueue("GET", kPath, FakeResponse::json({{"ok", true}}));
  EXPECT_EQ(session->user().preferences()["ok"], true);
}

TEST(Transport, ATimeoutEndsTheCall) {
  FakeServer server;
  testing_support::serve_tokens(server);
  // There is a good answer behind the hold, so a call that outlasted its timeout would succeed and
  // fail the checks below.
  server.set_default("GET", kPath, FakeResponse::json(json::object()));
  // Declared after the server, so it is destroyed first, while the server it refers to still
  // exists.
  testing_support::HeldRoute never(server, "GET", kPath);
  reddit::Config config = testing_support::reddit_config(server);
  // Long enough for the request to reach the server on a loaded machine.
  config.timeout = std::chrono::milliseconds(3000);
  auto session = reddit::Reddit::open(config, "r");
  Caught got = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(got.kind, "RequestException");
  EXPECT_EQ(got.curl_code, 28);  // operation timed out
  // Given up while the answer was still held back.
  EXPECT_TRUE(server.wait_held()) << "the call waited for the answer";
}

TEST(Transport, ARefusedConnectionIsARequestException) {
  int port;
  {
    // The server lives only long enough to be given a free port. Once it is destroyed nothing
    // listens there, so connecting is refused, provided no other process takes the port in
    // between.
    FakeServer gone;
    port = gone.port();
  }
  reddit::Config config;
  // Both bases point at the dead port, so the call is refused whether it begins with the token or
  // with the API request.
  config.www_base = config.oauth_base = "http://127.0.0.1:" + std::to_string(port);
  auto session = reddit::Reddit::open(config, "r");
  Caught got = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(got.kind, "RequestException");
  EXPECT_EQ(got.curl_code, 7);  // could not connect
  EXPECT_FALSE(got.tls);
}

TEST(Transport, AnUntrustedCertificateIsATlsFailure) {
  FakeServer server(FakeServer::Tls::self_signed);
  // Curl counts the handshake as part of connecting: on a loaded machine,
  // with a sanitizer, the usual limit runs out before the certificate is
  // turned down, and the failure is a timeout instead.
  reddit::Config config = testing_support::reddit_config(server);
  // Only the connect limit is raised; the handshake has to get as far as the certificate for the
  // right failure to appear.
  config.connect_timeout = test_support::kWaitLimit;
  auto session = reddit::Reddit::open(config, "r");
  Caught got = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(got.kind, "RequestException");
  // The flag is tested rather than one curl code; the code is printed only to help when the test
  // fails.
  EXPECT_TRUE(got.tls) << got.curl_code;
  // The count is not narrowed to one path, so a token request, which would carry credentials, is
  // covered too.
  EXPECT_EQ(server.request_count(), 0u) << "nothing is sent over an untrusted connection";
}

TEST(Transport, TlsSpokenToAPlainServerIsATlsFailure) {
  FakeServer server;
  reddit::Config config = testing_support::reddit_config(server);
  // The handshake counts as connecting, as above.
  config.connect_timeout = test_support::kWaitLimit;
  // Replaces the bases that reddit_config() filled in. The port answers plain HTTP, so the
  // client's handshake gets no TLS reply.
  config.www_base = config.oauth_base = "https://127.0.0.1:" + std::to_string(server.port());
  auto session = reddit::Reddit::open(config, "r");
  Caught got = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(got.kind, "RequestException");
  EXPECT_TRUE(got.tls) << got.curl_code;
}

TEST(Transport, TheStandardPhraseStandsInWhenTheServerSendsNone) {
  // HTTP/2 status lines have no reason phrase.
  reddit::detail::HttpReply reply;
  // The reply is filled in by hand and needs no server. With the reason left empty the phrase is
  // looked up from the status; once the server's own phrase is set, it wins over the standard one.
  reply.status = 404;
  EXPECT_EQ(reply.response().reason, "Not Found");
  reply.reason = "Nope";
  EXPECT_EQ(reply.response().reason, "Nope");
  EXPECT_EQ(reddit::standard_reason(503), "Service Unavailable");
  // An unassigned status gives an empty phrase rather than an invented one.
  EXPECT_EQ(reddit::standard_reason(299), "");
}

TEST(RateLimit, AnUsedUpAllowanceWaitsForTheNextWindow) {
  FakeServer server;
  testing_support::serve_tokens(server);
  // The first answer says nothing is left and the window ends in one second. It does not fail the
  // call that received it; only the next call has to wait.
  server.enqueue("GET", kPath,
                 FakeResponse::json(json::object())
                     .with_header("x-ratelimit-remaining", "0.0")
                     .with_header("x-ratelimit-used", "600")
                     .with_header("x-ratelimit-reset", "1"));
  // The second answer restores the allowance. Were it ignored or misread as used up, the third
  // call would face a 600 second wait and fail.
  server.set_default("GET", kPath, FakeResponse::json(json::object()).with_header("x-ratelimit-remaining", "599.0").with_header("x-ratelimit-reset", "600"));
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");
  session->user().preferences();
  auto before = std::chrono::steady_clock::now();
  session->user().preferences();
  auto waited = std::chrono::steady_clock::now() - before;
  // Not longer than the window either: a wait past the longest allowed
  // (3 s here) would have failed the call.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  auto reqs = server.requests("GET", kPath);
  ASSERT_EQ(reqs.size(), 2u);
  // Measured at the server as well, which shows that the request itself was held back and not just
  // the return of the call.
  EXPECT_GE(reqs[1].received_at - reqs[0].received_at, std::chrono::milliseconds(900));
  // A fresh allowance lets calls through.
  session->user().preferences();
  EXPECT_EQ(server.request_count("GET", kPath), 3u);
}

TEST(RateLimit, AWaitLongerThanAllowedFailsAtOnceWithoutSending) {
  FakeServer server;
  testing_support::serve_tokens(server);
  // 400 seconds is far beyond the longest wait of 3 seconds, so the next call has to give up
  // instead of sleeping.
  server.enqueue("GET", kPath,
                 FakeResponse::json(json::object())
                     .with_header("x-ratelimit-remaining", "0")
                     .with_header("x-ratelimit-reset", "400"));
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");
  session->user().preferences();
  // A call that waited for the window instead would get through.
  Caught got = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(got.kind, "TooManyRequests");
  // The missing response tells this refusal, made by the client itself, from a 429 that Reddit
  // sent.
  EXPECT_FALSE(got.response) << "nothing was asked of Reddit";
  EXPECT_EQ(server.request_count("GET", kPath), 1u);
}

TEST(RateLimit, RetryAfterOnA429IsWaitedAndSaid) {
  char date[64];
  // Far enough ahead that the date still exceeds the longest wait when the client reads it. It is
  // formatted with gmtime because HTTP dates are in GMT.
  std::time_t later = std::time(nullptr) + 400;
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&later));
  // The date row has no fixed message, since the seconds left depend on when it is read: 400, or
  // 399 a moment later. The last row has 23 digits, more than 64 bits can hold, and must come out
  // as 86400, one day, rather than overflow.
  struct Case {
    const char* name;
    std::string retry_after;
    const char* message;  // with the seconds Reddit asked for
    bool next_waits;      // within the longest wait allowed (3 s here): the next call waits, else fails at once
  } cases[] = {
      {"seconds", "2", "Reddit asks to wait 2 seconds before the next request", true},
      {"one second", "1", "Reddit asks to wait 1 second before the next request", true},
      {"longer than allowed", "400", "Reddit asks to wait 400 seconds before the next request", false},
      {"a date", date, nullptr, false},
      {"absurdly long", "99999999999999999999999", "Reddit asks to wait 86400 seconds before the next request",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and session for each row, so a wait asked for in one row cannot delay or refuse
    // the calls of the next.
    FakeServer server;
    testing_support::serve_tokens(server);
    server.enqueue("GET", kPath,
                   FakeResponse::json({{"message", "Too Many Requests"}, {"error", 429}}, 429)
                       .with_header("Retry-After", c.retry_after));
    server.set_default("GET", kPath, FakeResponse::json(json::object()));
    auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");
    // The 429 is reported straight away, not slept on and retried. The wait it asks for falls on
    // the call after it.
    Caught first = catch_reddit([&] { session->user().preferences(); });
    EXPECT_EQ(first.kind, "TooManyRequests");
    ASSERT_TRUE(first.message);
    if (c.message) {
      EXPECT_EQ(*first.message, c.message);
    } else {
      EXPECT_NE(first.message->find("before the next request"), std::string::npos) << *first.message;
    }
    auto before = std::chrono::steady_clock::now();
    Caught second = catch_reddit([&] { session->user().preferences(); });
    auto took = std::chrono::steady_clock::now() - before;
    if (c.next_waits) {
      EXPECT_EQ(second.kind, "none");
      // For "2" this asks for at least 1.9 seconds; the slack covers the time between reading the
      // header and starting the clock. std::stoi would throw on the date and on the 23 digits, but
      // those rows never get here.
      EXPECT_GE(took, std::chrono::seconds(std::stoi(c.retry_after)) - std::chrono::milliseconds(100));
      EXPECT_EQ(server.request_count("GET", kPath), 2u);
    } else {
      EXPECT_EQ(second.kind, "TooManyRequests") << "a wait would have let it through";
      EXPECT_EQ(server.request_count("GET", kPath), 1u) << "nothing more was asked of Reddit";
    }
  }
}

TEST(RateLimit, CallersAtOnceShareWhatIsLeftOfTheAllowance) {
  // Every caller let through uses one request up, so callers at once never
  // take more than Reddit has left (it would answer 429).
  constexpr int kCallers = 5;
  // Both values are below the five callers, so some must get through and some must be refused. The
  // window of 600 seconds is too long to wait for, so a caller without a share fails at once.
  for (int left : {1, 3}) {
    SCOPED_TRACE(left);
    FakeServer server;
    testing_support::serve_tokens(server);
    server.enqueue("GET", kPath,
                   FakeResponse::json(json::object())
                       .with_header("x-ratelimit-remaining", std::to_string(left) + ".0")
                       .with_header("x-ratelimit-reset", "600"));
    // No allowance headers: what is left stays what the first answer said.
    server.set_default("GET", kPath, FakeResponse::json(json::object()));
    auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");
    // Has to finish before the threads start: it is the answer to this call that tells the session
    // how much is left.
    session->user().preferences();

    std::atomic<bool> go{false};
    std::vector<std::thread> callers;
    // Sized beforehand, so each thread writes only its own element and no lock is needed.
    std::vector<std::string> kinds(kCallers);
    // The index is captured by value because the loop goes on changing it. Errors are caught
    // inside the thread, as an exception leaving it would end the whole process.
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        kinds[i] = catch_reddit([&] { session->user().preferences(); }).kind;
      });
    // Releases the spinning threads together, so that they compete for the allowance instead of
    // arriving one by one.
    go = true;
    for (auto& t : callers) t.join();

    // With 3 left, three calls succeed, two are refused, and the server sees 1 + 3 = 4 requests,
    // counting the one that announced the allowance. The threads are joined by now, so the results
    // can be read.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "none"), left);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "TooManyRequests"), kCallers - left);
    EXPECT_EQ(server.request_count("GET", kPath), 1u + left);
  }
}

TEST_F(SessionTest, NoErrorTextHoldsATokenOrTheSecret) {
  // Two refusals in a row, so that trying again after the first 401 meets another one instead of a
  // success.
  server.enqueue("GET", kPath, FakeResponse::json({{"message", "Unauthorized"}, {"error", 401}}, 401));
  server.enqueue("GET", kPath, FakeResponse::json({{"message", "Unauthorized"}, {"error", 401}}, 401));
  server.enqueue("GET", kPath, FakeResponse::dropped());
  // The body itself contains a token, so an error that quoted the page would be caught.
  server.enqueue("GET", kPath, FakeResponse::html("<p>access-1 the-refresh-token</p>", 500));
  for (int i = 0; i < 3; ++i) {
    Caught got = catch_reddit([&] { session->user().preferences(); });
    // A call that succeeded would leave no text to search, and the checks below would pass for
    // nothing.
    ASSERT_NE(got.kind, "none");
    for (const char* secret : {"access-1", "access-2", "the-refresh-token", "test-client-secret"}) {
      EXPECT_EQ(got.what.find(secret), std::string::npos) << got.what;
      // Searched separately, since the message may hold text that what does not repeat.
      if (got.message) {
        EXPECT_EQ(got.message->find(secret), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace reddit_test
