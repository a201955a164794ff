/*
 * Checks the sending of error reports and the size-limited download in webpost. post_report sends
 * its text as one form field by POST, returns once a server has answered, and throws PostError
 * when no answer came or the address is refused; get returns a body or throws the same error. The
 * servers run on this machine, so the tests can look at what arrived and count requests or
 * connections, including those that must not happen.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/webpost/webpost.h"
#include "tests/support/fake_server.h"
#include "tests/support/silent_socket.h"

using testing_support::FakeResponse;
using testing_support::FakeServer;
using Clock = std::chrono::steady_clock;

TEST(ErrorReport, OneFormFieldNamedError) {
  FakeServer server;
  server.set_default("POST", "/log_q4r.php", FakeResponse::text("ok"));
  // The newline, "&", "=" and "%" all mean something in a form body. An "&" sent as it is would
  // start a second field, which the size check below would catch.
  std::string text = "NotFound: gone (HTTP 404 Not Found)\nline two & more = 100% ☕";
  webpost::post_report(server.base_url() + "/log_q4r.php", text);
  auto req = server.wait_for("POST", "/log_q4r.php");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->header("Content-Type"), "application/x-www-form-urlencoded");
  ASSERT_EQ(req->form.size(), 1u);
  EXPECT_EQ(req->form_value("error"), text);
}

TEST(ErrorReport, SecretsNeverLeave) {
  FakeServer server;
  // The three secrets come in three shapes: a header line, a form pair and a JSON member. Only the
  // values may go: "x=1" right behind one of them has to survive, or the report would lose its
  // use.
  webpost::post_report(server.base_url() + "/log_q4r.php",
                       "Authorization: Bearer tok123\nrefresh_token=rt456&x=1 {\"access_token\": \"at789\"}");
  auto req = server.wait_for("POST", "/log_q4r.php");
  ASSERT_TRUE(req);
  std::string sent = req->form_value("error");
  for (const char* secret : {"tok123", "rt456", "at789"}) EXPECT_EQ(sent.find(secret), std::string::npos) << sent;
  EXPECT_NE(sent.find("x=1"), std::string::npos) << sent;
}

// A status of 500 or a redirect still shows that the request reached a server, so neither one
// throws.
TEST(ErrorReport, AnyAnswerCountsAsDelivered) {
  FakeServer server;
  server.set_default("POST", "/log_q4r.php", FakeResponse::html("<h1>oops</h1>", 500));
  EXPECT_NO_THROW(webpost::post_report(server.base_url() + "/log_q4r.php", "x"));
  server.set_default("POST", "/log_q4r.php", FakeResponse::redirect("https://elsewhere.example/"));
  EXPECT_NO_THROW(webpost::post_report(server.base_url() + "/log_q4r.php", "x"));
  EXPECT_EQ(server.request_count(), 2u);  // the redirect was not followed
  // A large answer is not read to its end, and still counts.
  server.set_default("POST", "/log_q4r.php", FakeResponse::html(std::string(1 << 20, 'x'), 500));
  EXPECT_NO_THROW(webpost::post_report(server.base_url() + "/log_q4r.php", "x"));
}

TEST(ErrorReport, NothingSentFails) {
  std::string closed;
  {
    FakeServer gone;
    closed = gone.base_url() + "/log_q4r.php";
  }
  EXPECT_THROW(webpost::post_report("", "x"), webpost::PostError);
  EXPECT_THROW(webpost::post_report(closed, "x"), webpost::PostError);
  FakeServer dropping;
  // This server accepts the request but closes without an answer, which counts as not delivered,
  // unlike an answer with an error status.
  dropping.set_default("POST", "/log_q4r.php", FakeResponse::dropped());
  EXPECT_THROW(webpost::post_report(dropping.base_url() + "/log_q4r.php", "x"), webpost::PostError);
  // Plain http leaves this machine never; refused before any connection:
  // every connection would go through a proxy that counts them.
  testing_support::SilentSocket proxy;
  ASSERT_TRUE(proxy.listening());
  std::string via = "http://127.0.0.1:" + std::to_string(proxy.port());
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    setenv(name, via.c_str(), 1);
  // An exemption list from the surrounding environment could let a connection pass by the counting
  // proxy, and the zero at the end would prove nothing.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  // The last two hosts begin like the loopback address but are ordinary names that may lead
  // anywhere, so comparing only the start of the host is not enough. The ftp address is on this
  // machine and is refused for its scheme.
  for (const char* refused : {"http://example.org/log_q4r.php", "ftp://127.0.0.1/log_q4r.php", "not an address",
                              "http://127.example.com/log_q4r.php", "http://127.0.0.1.nip.io/log_q4r.php"}) {
    EXPECT_THROW(webpost::post_report(refused, "x", std::chrono::milliseconds(500)), webpost::PostError) << refused;
  }
  // The environment belongs to the whole process; left set, these variables would send the
  // requests of later tests to the proxy.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  EXPECT_EQ(proxy.accepted(), 0u) << "a connection was tried";
}

TEST(ErrorReport, ASlowServerTimesOut) {
  FakeServer server;
  server.set_default("POST", "/log_q4r.php", FakeResponse::text("late"));
  testing_support::HeldRoute never(server, "POST", "/log_q4r.php");
  EXPECT_THROW(webpost::post_report(server.base_url() + "/log_q4r.php", "x", std::chrono::milliseconds(400)),
               webpost::PostError);
  // Given up while the answer was still held back.
  EXPECT_TRUE(server.wait_held(1, std::chrono::seconds(30))) << "the report waited for the answer";
}

TEST(ErrorReport, ACertificateNoOneTrustsIsRefused) {
  FakeServer server(FakeServer::Tls::self_signed);
  EXPECT_THROW(webpost::post_report(server.base_url() + "/log_q4r.php", "x"), webpost::PostError);
  // The certificate is rejected during the TLS handshake, before any HTTP request, so no part of
  // the report is sent.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(Get, AnAnswerLargerThanTheLimitFails) {
  FakeServer server;
  server.set_default("GET", "/fits", FakeResponse::text(std::string(4096, 'x')));
  server.set_default("GET", "/big", FakeResponse::text(std::string(4097, 'x')));
  // The limit is inclusive: 4096 bytes fit and 4097 fail.
  EXPECT_EQ(webpost::get(server.base_url() + "/fits", std::chrono::seconds(5), 4096).body.size(), 4096u);
  EXPECT_THROW(webpost::get(server.base_url() + "/big", std::chrono::seconds(5), 4096), webpost::PostError);

  // An answer that never ends: the transfer stops at the limit, while the
  // server still sends. The server gives up by itself only after a long
  // while, still well before the timeout.
  std::atomic<bool> got_back{false}, gave_up{false};
  httplib::Server endless;
  endless.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    // The server stops by itself after 30 seconds and the client only after two minutes, so a
    // client that ignores the limit runs into gave_up first.
    auto until = Clock::now() + std::chrono::seconds(30);
    res.set_chunked_content_provider("text/plain", [&, until](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (got_back) return false;
      if (Clock::now() > until) {
        gave_up = true;
        return false;
      }
      // Four chunks make exactly 4096 bytes, so the fifth passes the limit, after roughly 50
      // milliseconds.
      std::string chunk(1024, 'y');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  // The port is bound before the thread starts, so the request below cannot arrive too early to
  // find it.
  int port = endless.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { endless.listen_after_bind(); });
  EXPECT_THROW(webpost::get("http://127.0.0.1:" + std::to_string(port) + "/", std::chrono::minutes(2), 4096),
               webpost::PostError);
  EXPECT_FALSE(gave_up) << "the transfer went on to the server's end";
  // Set before stop and join, so that a provider still running ends at its next turn and does not
  // hold the join for up to 30 seconds.
  got_back = true;
  endless.stop();
  serving.join();
}
