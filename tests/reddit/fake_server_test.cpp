// The fake server itself: scripted answers, the request log and the
// failures it makes on demand, seen through a plain libcurl client.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/fake_server.h"

using testing_support::FakeResponse;
using testing_support::FakeServer;

namespace {

// Each test starts its own FakeServer on a local address, scripts answers for method and path
// pairs, and then sends real HTTP requests through fetch. Every fetch uses a fresh curl handle and
// returns a Reply that keeps the transport result (code) apart from the HTTP status, so a dropped
// connection can be told from a 404. The tests compare these replies with what was scripted, or
// read the server's own log of the requests it received. Scripting has to come before the fetch
// that needs it, since an unscripted route is answered with a 404.
struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

// libcurl may deliver one response in several pieces, so each is appended. The return value must
// equal the bytes offered, as libcurl takes any other count for a write error and ends the
// transfer.
size_t collect(char* p, size_t s, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, s * n);
  return s * n;
}

Reply fetch(const std::string& url, const std::string& method = "GET", const std::string& body = "",
            bool verify_tls = true) {
  Reply r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  // POSTFIELDS keeps only the pointer, so body has to live until the transfer is done. It also
  // makes libcurl send a form content type by default, which the log test checks.
  if (!body.empty()) curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(test_support::kWaitLimit.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verify_tls ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verify_tls ? 2L : 0L);
  // A failed transfer is kept in code and not thrown, since several tests expect one. When no
  // response arrived, status stays 0.
  r.code = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_cleanup(c);
  return r;
}

}  // namespace

TEST(FakeServer, QueueThenDefaultThenFallback) {
  FakeServer server;
  server.enqueue("GET", "/a", FakeResponse::text("first"));
  server.enqueue("GET", "/a", FakeResponse::text("second", 201));
  server.set_default("GET", "/a", FakeResponse::text("always"));

  EXPECT_EQ(fetch(server.base_url() + "/a").body, "first");
  Reply second = fetch(server.base_url() + "/a");
  EXPECT_EQ(second.body, "second");
  EXPECT_EQ(second.status, 201);
  // Both queued answers are used up by now; the default is asked for twice to show that it is not.
  EXPECT_EQ(fetch(server.base_url() + "/a").body, "always");
  EXPECT_EQ(fetch(server.base_url() + "/a").body, "always");

  Reply other = fetch(server.base_url() + "/nowhere");
  EXPECT_EQ(other.status, 404);
  EXPECT_NE(other.body.find("\"error\":404"), std::string::npos);
  // A route is its method and path: a POST to /a is not scripted.
  EXPECT_EQ(fetch(server.base_url() + "/a", "POST", "x=1").status, 404);
}

TEST(FakeServer, HandlerSeesTheRequest) {
  FakeServer server;
  server.set_handler("GET", "/echo", [](const testing_support::ReceivedRequest& r) {
    return FakeResponse::text(r.param("q") + "|" + r.param("after"));
  });
  // The query is split before it is decoded: %26 becomes an ampersand inside q and does not start
  // a new parameter.
  EXPECT_EQ(fetch(server.base_url() + "/echo?q=a%20b%26c&after=t3_x").body, "a b&c|t3_x");
}

TEST(FakeServer, LogsMethodPathQueryHeadersAndForm) {
  FakeServer server;
  server.set_default("POST", "/api/vote", FakeResponse::json({}));
  Reply r = fetch(server.base_url() + "/api/vote?raw_json=1", "POST", "dir=1&id=t3_abc&text=a+b%21");
  ASSERT_EQ(r.code, CURLE_OK);

  auto req = server.wait_for("POST", "/api/vote");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->path, "/api/vote");
  EXPECT_EQ(req->target, "/api/vote?raw_json=1");
  EXPECT_EQ(req->param("raw_json"), "1");
  EXPECT_EQ(req->form_value("dir"), "1");
  EXPECT_EQ(req->form_value("id"), "t3_abc");
  // Form decoding turns "+" into a space and %21 into "!".
  EXPECT_EQ(req->form_value("text"), "a b!");
  EXPECT_FALSE(req->has_form("missing"));
  EXPECT_EQ(req->header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(server.request_count("POST", "/api/vote"), 1u);
  server.clear_log();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(FakeServer, WaitForTimesOutWhenNothingCame) {
  FakeServer server;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(server.wait_for("GET", "/never", std::chrono::milliseconds(200)));
  // The bound is 10 ms below the 200 ms wait, to leave room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
  EXPECT_FALSE(server.wait_for_count(1, std::chrono::milliseconds(50)));
}

TEST(FakeServer, WaitForSeesARequestFromAnotherThread) {
  FakeServer server;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fetch(server.base_url() + "/later");
  });
  // EXPECT and not ASSERT: an early return would destroy t while still joinable, which ends the
  // program.
  EXPECT_TRUE(server.wait_for("GET", "/later"));
  t.join();
}

TEST(FakeServer, FailuresOnDemand) {
  FakeServer server;
  server.enqueue("GET", "/drop", FakeResponse::dropped());
  server.enqueue("GET", "/cut", FakeResponse::truncated({{"a", std::string(5000, 'x')}}));
  server.enqueue("GET", "/slow", FakeResponse::text("late").with_delay(std::chrono::milliseconds(300)));
  server.enqueue("GET", "/head", FakeResponse::text("h").with_header("x-ratelimit-remaining", "5.0"));

  EXPECT_EQ(fetch(server.base_url() + "/drop").code, CURLE_GOT_NOTHING);
  Reply cut = fetch(server.base_url() + "/cut");
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  // The clock starts after the other two fetches, so only the 300 ms delay of /slow is measured.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch(server.base_url() + "/slow").body, "late");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
  EXPECT_NE(fetch(server.base_url() + "/head").headers.find("x-ratelimit-remaining: 5.0"), std::string::npos);
}

TEST(FakeServer, RedirectCarriesItsLocation) {
  FakeServer server;
  server.enqueue("GET", "/r/x/about", FakeResponse::redirect("https://www.reddit.com/login/?dest=x"));
  Reply r = fetch(server.base_url() + "/r/x/about");
  // fetch does not turn on redirect following, so the 302 itself is seen and nothing is sent to
  // the address it names.
  EXPECT_EQ(r.status, 302);
  EXPECT_NE(r.headers.find("Location: https://www.reddit.com/login/?dest=x"), std::string::npos);
}

TEST(FakeServer, SelfSignedTlsIsRefusedByAVerifyingClient) {
  FakeServer server(FakeServer::Tls::self_signed);
  server.set_default("GET", "/ok", FakeResponse::text("secure"));
  EXPECT_EQ(server.base_url().rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_EQ(fetch(server.base_url() + "/ok").code, CURLE_PEER_FAILED_VERIFICATION);
  // The same server answers once checking is off, so the refusal above came from the certificate.
  EXPECT_EQ(fetch(server.base_url() + "/ok", "GET", "", false).body, "secure");
}
