// The OAuth 2 exchanges through the real client: the authorisation
// address, redeeming a code, opening a session from a refresh token, and
// renewing access tokens before they expire and after a 401.
#include <atomic>
#include <thread>

#include "tests/reddit/fixture.h"
#include "tests/support/wait_limit.h"

namespace reddit_test {
namespace {

std::string base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -6;
  for (unsigned char c : in) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out += t[(val >> bits) & 0x3F];
      bits -= 6;
    }
  }
  if (bits > -6) out += t[((val << 8) >> (bits + 8)) & 0x3F];
  while (out.size() % 4) out += '=';
  return out;
}

TEST(OAuth, AuthorisationAddressCarriesEveryParameterEncoded) {
  FakeServer server;
  reddit::Config config = testing_support::reddit_config(server);
  config.www_base = "https://www.reddit.com";
  config.redirect_uri = "https://example.org/auth?x=1&y=2";
  auto client = reddit::Reddit::create(config);
  std::string url = client->auth_url({"*"}, "12345", "permanent");
  EXPECT_EQ(url,
            "https://www.reddit.com/api/v1/authorize?client_id=test-client-id&response_type=code&state=12345"
            "&redirect_uri=https%3A%2F%2Fexample.org%2Fauth%3Fx%3D1%26y%3D2&duration=permanent&scope=%2A");
  EXPECT_FALSE(client->authorized());
  EXPECT_EQ(server.request_count(), 0u) << "building the address sends nothing";
}

TEST(OAuth, RedeemingACodeReturnsTheRefreshTokenAndActsForTheUser) {
  FakeServer server;
  testing_support::serve_tokens(server);
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  auto client = reddit::Reddit::create(testing_support::reddit_config(server));

  EXPECT_EQ(client->authorize("the-code"), "refresh-1");
  EXPECT_TRUE(client->authorized());

  auto token = server.requests("POST", testing_support::kTokenPath).at(0);
  EXPECT_EQ(token.form_value("grant_type"), "authorization_code");
  EXPECT_EQ(token.form_value("code"), "the-code");
  EXPECT_EQ(token.form_value("redirect_uri"), "https://example.invalid/redirect");
  EXPECT_EQ(token.header("Authorization"), "Basic " + base64("test-client-id:test-client-secret"));
  EXPECT_EQ(token.header("User-Agent"), "QuorvaForreddit/test by u/tester");

  // The access token that came with the code is used at once.
  EXPECT_EQ(client->user().me()->name(), "alice");
  EXPECT_EQ(server.wait_for("GET", "/api/v1/me")->header("Authorization"), "bearer access-1");
  EXPECT_EQ(server.request_count("POST", testing_support::kTokenPath), 1u);
}

TEST(OAuth, ARefusedCodeIsAnOAuthExceptionThatDoesNotRepeatTheCode) {
  FakeServer server;
  server.enqueue("POST", testing_support::kTokenPath, FakeResponse::json({{"error", "invalid_grant"}}));
  auto client = reddit::Reddit::create(testing_support::reddit_config(server));
  Caught c = catch_reddit([&] { client->authorize("secret-code-123"); });
  EXPECT_EQ(c.kind, "OAuthException");
  EXPECT_EQ(c.message, "invalid_grant");
  EXPECT_EQ(c.what.find("secret-code-123"), std::string::npos);
  EXPECT_EQ(c.what.find("test-client-secret"), std::string::npos);
  EXPECT_FALSE(client->authorized());
}

TEST(OAuth, ACodeWithoutAPermanentGrantIsRefused) {
  FakeServer server;
  server.enqueue("POST", testing_support::kTokenPath, FakeResponse::json(testing_support::token_body("a")));
  auto client = reddit::Reddit::create(testing_support::reddit_config(server));
  EXPECT_EQ(catch_reddit([&] { client->authorize("c"); }).kind, "OAuthException");
  EXPECT_FALSE(client->authorized());
}

TEST(OAuth, AClientWithoutAUserSendsNoApiCall) {
  FakeServer server;
  auto client = reddit::Reddit::create(testing_support::reddit_config(server));
  EXPECT_EQ(catch_reddit([&] { client->user().me(); }).kind, "ClientException");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SessionTest, ASessionGetsItsAccessTokenFromTheRefreshTokenOnFirstUse) {
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({{"over_18", true}}));
  EXPECT_EQ(server.request_count(), 0u) << "opening a session sends nothing";
  EXPECT_EQ(session->user().preferences()["over_18"], true);
  session->user().preferences();

  auto tokens = server.requests("POST", testing_support::kTokenPath);
  ASSERT_EQ(tokens.size(), 1u) << "a valid token is reused";
  EXPECT_EQ(tokens[0].form_value("grant_type"), "refresh_token");
  EXPECT_EQ(tokens[0].form_value("refresh_token"), "the-refresh-token");
  for (auto& r : server.requests("GET", "/api/v1/me/prefs")) {
    EXPECT_EQ(r.header("Authorization"), "bearer access-1");
    EXPECT_EQ(r.param("raw_json"), "1");
    EXPECT_EQ(r.header("User-Agent"), "QuorvaForreddit/test by u/tester");
    EXPECT_NE(r.header("Accept-Encoding").find("gzip"), std::string::npos);
  }
}

TEST_F(SessionTest, AnswersAreReadWhenGzipped) {
  // The fake server compresses JSON for clients that accept gzip.
  std::string big(20000, 'x');
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({{"blob", big}}));
  EXPECT_EQ(session->user().preferences()["blob"], big);
}

TEST_F(SessionTest, RequestsReuseOneConnection) {
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json(json::object()));
  for (int i = 0; i < 5; ++i) session->user().preferences();
  auto reqs = server.requests("GET", "/api/v1/me/prefs");
  ASSERT_EQ(reqs.size(), 5u);
  for (auto& r : reqs) EXPECT_EQ(r.remote_port, reqs[0].remote_port);
}

TEST(OAuthRenewal, ATokenIsRenewedBeforeItExpires) {
  FakeServer server;
  testing_support::serve_tokens(server, /*expires_in=*/2);  // renewed after one second
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json(json::object()));
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");
  session->user().preferences();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  session->user().preferences();
  auto reqs = server.requests("GET", "/api/v1/me/prefs");
  EXPECT_EQ(reqs[0].header("Authorization"), "bearer access-1");
  EXPECT_EQ(reqs[1].header("Authorization"), "bearer access-2");
  EXPECT_EQ(server.request_count("GET", "/api/v1/me/prefs"), 2u) << "renewed ahead, not after a refusal";
}

TEST(OAuthRenewal, ATokenLifetimeOutOfRangeIsHeldToADay) {
  // A lifetime this large once overflowed the renewal time into the past,
  // or into undefined behaviour.
  for (const char* expires : {"1e30", "9223372036854775807", "18446744073709551615"}) {
    SCOPED_TRACE(expires);
    FakeServer server;
    int issued = 0;
    server.set_handler("POST", testing_support::kTokenPath, [&](const testing_support::ReceivedRequest&) {
      ++issued;
      return FakeResponse::text(std::string(R"({"access_token": "a", "token_type": "bearer", "expires_in": )") +
                                    expires + "}",
                                200, "application/json");
    });
    server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json(json::object()));
    auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");
    session->user().preferences();
    session->user().preferences();
    EXPECT_EQ(issued, 1) << "one token serves both calls";
  }
}

TEST_F(SessionTest, A401RenewsTheTokenOnceAndRepeatsTheCall) {
  server.enqueue("GET", "/api/v1/me/prefs", FakeResponse::json({{"message", "Unauthorized"}, {"error", 401}}, 401));
  server.enqueue("GET", "/api/v1/me/prefs", FakeResponse::json({{"ok", 1}}));
  EXPECT_EQ(session->user().preferences()["ok"], 1);
  auto reqs = server.requests("GET", "/api/v1/me/prefs");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Authorization"), "bearer access-1");
  EXPECT_EQ(reqs[1].header("Authorization"), "bearer access-2");
}

TEST_F(SessionTest, ASecond401IsAnInvalidToken) {
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({{"message", "Unauthorized"}, {"error", 401}}, 401));
  Caught c = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(c.kind, "InvalidToken");
  ASSERT_TRUE(c.response);
  EXPECT_EQ(c.response->status_code, 401);
  EXPECT_EQ(server.request_count("GET", "/api/v1/me/prefs"), 2u) << "one repeat, no more";
  EXPECT_EQ(server.request_count("POST", testing_support::kTokenPath), 2u);
}

TEST_F(SessionTest, ARevokedRefreshTokenIsAnOAuthException) {
  server.clear_routes();
  server.set_default("POST", testing_support::kTokenPath, FakeResponse::json({{"error", "invalid_grant"}}, 400));
  Caught c = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(c.kind, "OAuthException");
  EXPECT_EQ(c.message, "invalid_grant");
  ASSERT_TRUE(c.response);
  EXPECT_EQ(c.response->status_code, 400);
  EXPECT_EQ(c.what.find("the-refresh-token"), std::string::npos);
  EXPECT_EQ(server.request_count("GET", "/api/v1/me/prefs"), 0u);
}

TEST_F(SessionTest, WrongClientCredentialsAreAnOAuthException) {
  server.clear_routes();
  server.set_default("POST", testing_support::kTokenPath, FakeResponse::json({{"message", "Unauthorized"}, {"error", 401}}, 401));
  Caught c = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(c.kind, "OAuthException");
  EXPECT_EQ(c.what.find("test-client-secret"), std::string::npos);
}

TEST(OAuthRenewal, ThreadsNeedingANewTokenTogetherCauseOneRenewal) {
  FakeServer server;
  auto renewals = std::make_shared<std::atomic<int>>(0);
  server.set_handler("POST", testing_support::kTokenPath, [renewals](const ReceivedRequest&) {
    int n = ++*renewals;
    // Slow enough that every thread is waiting for the token meanwhile.
    return FakeResponse::json(testing_support::token_body("access-" + std::to_string(n)))
        .with_delay(std::chrono::milliseconds(300));
  });
  // Each thread's first call is refused with the first token, as when it
  // was revoked under everyone at once.
  server.set_handler("GET", "/api/v1/me/prefs", [](const ReceivedRequest& r) {
    if (r.header("Authorization") == "bearer access-1")
      return FakeResponse::json({{"message", "Unauthorized"}, {"error", 401}}, 401);
    return FakeResponse::json({{"token", r.header("Authorization")}});
  });
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");

  std::vector<std::thread> threads;
  std::vector<std::string> seen(6);
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] { seen[i] = session->user().preferences()["token"].get<std::string>(); });
  for (auto& t : threads) t.join();

  for (auto& s : seen) EXPECT_EQ(s, "bearer access-2");
  // One token for the start, one renewal for the six refusals.
  EXPECT_EQ(renewals->load(), 2);
}

TEST(OAuthRenewal, ThreadsWaitingBehindAFailedRenewalGetItsFailure) {
  // Each waiting thread trying again would cost a whole timeout more
  // before the user hears anything.
  struct Case {
    const char* name;
    bool first_token_served;  // false: the very first token fails
    const char* kind;
    int token_requests;
  } cases[] = {
      {"first token", false, "ServerError", 1},
      {"renewal after a 401", true, "OAuthException", 2},
  };
  constexpr int kThreads = 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Threads about to need a token: counted as they start (first token)
    // or as their call reaches Reddit (after a 401).
    auto waiting = std::make_shared<std::atomic<int>>(0);
    auto all_waiting = [waiting] {
      for (auto end = std::chrono::steady_clock::now() + test_support::kWaitLimit;
           waiting->load() < kThreads && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    bool first_ok = c.first_token_served;
    server.set_handler("POST", testing_support::kTokenPath, [calls, all_waiting, first_ok](const ReceivedRequest&) {
      int n = ++*calls;
      if (first_ok) {
        if (n == 1) return FakeResponse::json(testing_support::token_body("access-1"));
        return FakeResponse::json({{"error", "invalid_grant"}}, 400).with_delay(std::chrono::milliseconds(300));
      }
      all_waiting();
      return FakeResponse::json({{"message", "Internal"}}, 500).with_delay(std::chrono::milliseconds(300));
    });
    // Every thread's call is refused at the same moment, so all of them
    // need the renewal together.
    server.set_handler("GET", "/api/v1/me/prefs", [waiting, all_waiting](const ReceivedRequest&) {
      ++*waiting;
      all_waiting();
      return FakeResponse::json({{"message", "Unauthorized"}, {"error", 401}}, 401);
    });
    auto session = reddit::Reddit::open(testing_support::reddit_config(server), "r");

    std::vector<std::thread> threads;
    std::vector<std::string> kinds(kThreads);
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        if (!c.first_token_served) ++*waiting;
        kinds[i] = catch_reddit([&] { session->user().preferences(); }).kind;
      });
    for (auto& t : threads) t.join();

    for (auto& k : kinds) EXPECT_EQ(k, c.kind);
    EXPECT_EQ(calls->load(), c.token_requests);
    // A later call is not answered from the old failure: it tries again.
    EXPECT_EQ(catch_reddit([&] { session->user().preferences(); }).kind, c.kind);
    EXPECT_EQ(calls->load(), c.token_requests + 1);
  }
}

TEST(OAuthSafety, TokensAndSecretGoOnlyToTheirOwnHosts) {
  FakeServer www, api;
  testing_support::serve_tokens(www);
  api.set_default("GET", "/api/v1/me/prefs", FakeResponse::json(json::object()));
  reddit::Config config = testing_support::reddit_config(api);
  config.www_base = www.base_url();
  auto session = reddit::Reddit::open(config, "r");
  session->user().preferences();

  for (auto& r : www.requests()) {
    EXPECT_EQ(r.path, testing_support::kTokenPath);
    EXPECT_EQ(r.header("Authorization").rfind("Basic ", 0), 0u);
  }
  ASSERT_EQ(api.request_count(), 1u);
  for (auto& r : api.requests()) {
    EXPECT_EQ(r.header("Authorization"), "bearer access-1");
    EXPECT_EQ(r.body.find("test-client-secret"), std::string::npos);
  }
}

// A token goes into a header line or a form as it is: one with a line
// break, another control character or a blank is a bad answer, and no call
// ever carries it.
TEST(OAuthSafety, TokensThatCannotBeSentAreABadAnswer) {
  const std::string bad[] = {"acc\r\nX-Injected: yes", "acc\nX-Injected: yes", "acc\rx", "acc ess", "acc\tess",
                             "acc\x7f", "acc\x01", std::string(5000, 'a')};
  for (const std::string& token : bad) {
    for (bool as_refresh : {false, true}) {
      FakeServer server;
      server.set_default("POST", testing_support::kTokenPath,
                         FakeResponse::json(as_refresh ? testing_support::token_body("access-1", 3600, token)
                                                       : testing_support::token_body(token, 3600, "refresh-1")));
      server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
      auto client = reddit::Reddit::create(testing_support::reddit_config(server));
      Caught c = catch_reddit([&] { client->authorize("the-code"); });
      EXPECT_EQ(c.kind, "BadJSON") << token.size() << (as_refresh ? " refresh" : " access");
      EXPECT_NE(catch_reddit([&] { client->user().me(); }).kind, "none");
      EXPECT_EQ(server.request_count("GET", "/api/v1/me"), 0u);
    }
  }
}

TEST(OAuthSafety, BaseAddressesMustBeHttpsUnlessOnThisMachine) {
  struct Case {
    const char* www;
    const char* oauth;
    bool accepted;
  } cases[] = {
      {"https://www.reddit.com", "https://oauth.reddit.com", true},
      {"http://127.0.0.1:8080", "http://localhost:9", true},
      {"http://www.reddit.com", "https://oauth.reddit.com", false},
      {"https://www.reddit.com", "http://oauth.reddit.com", false},
      {"https://www.reddit.com", "http://127.0.0.1.evil.example", false},
      {"http://[::1]:8080", "https://oauth.reddit.com", true},
      // curl reads the part before "@" as a user and password and connects
      // to the host after it, over plain http.
      {"https://www.reddit.com", "http://127.0.0.1:1@evil.example", false},
      {"http://localhost@evil.example", "https://oauth.reddit.com", false},
      {"https://user:secret@www.reddit.com", "https://oauth.reddit.com", false},
      {"https://www.reddit.com", "http://127.example.com", false},
      {"https://www.reddit.com", "ftp://oauth.reddit.com", false},
      {"https://www.reddit.com", "", false},
  };
  for (const auto& c : cases) {
    reddit::Config config;
    config.www_base = c.www;
    config.oauth_base = c.oauth;
    Caught caught = catch_reddit([&] { reddit::Reddit::open(config, "r"); });
    EXPECT_EQ(caught.kind == "none", c.accepted) << c.www << " " << c.oauth;
    if (!c.accepted) {
      EXPECT_EQ(caught.kind, "ClientException");
    }
  }
}

TEST_F(SessionTest, RedirectsAreNeverFollowed) {
  // Following would carry the bearer token to wherever Reddit pointed.
  FakeServer elsewhere;
  elsewhere.set_default("GET", "/grab", FakeResponse::json(json::object()));
  server.enqueue("GET", "/api/v1/me/prefs", FakeResponse::redirect(elsewhere.base_url() + "/grab?x=1"));
  Caught c = catch_reddit([&] { session->user().preferences(); });
  EXPECT_EQ(c.kind, "Redirect");
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

}  // namespace
}  // namespace reddit_test
