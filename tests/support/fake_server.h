#pragma once
// A scripted HTTP server on 127.0.0.1 for tests that drive a real client:
// each route (method and path) has a queue of responses and a default, and
// every request received is logged so a test can assert what was sent.
//
//   testing_support::FakeServer server;
//   server.enqueue("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
//   server.set_default("POST", "/log_q4r.php", FakeResponse::text("ok"));
//   ... point the client at server.base_url() ...
//   auto req = server.wait_for("POST", "/log_q4r.php");
//   EXPECT_EQ(req->form_value("error"), "...");
//
// Failures on demand: any status and body, a delay before answering (or a
// hold until the test releases the route), a
// body cut short after the headers promised all of it, a connection
// dropped without any answer, and (with `Tls::self_signed`) a server whose
// certificate no client trusts.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/wait_limit.h"

namespace testing_support {

// Header and field names compare without regard to case, as HTTP says.
struct Caseless {
  bool operator()(const std::string& a, const std::string& b) const;
};
using HeaderMap = std::multimap<std::string, std::string, Caseless>;

struct FakeResponse {
  enum class Failure {
    none,
    drop,      // close the connection without sending a byte
    truncate,  // send the headers for the whole body, then half of it, then close
  };

  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=UTF-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // wait this long before answering
  Failure failure = Failure::none;

  static FakeResponse json(const nlohmann::json& body, int status = 200);
  static FakeResponse text(std::string body, int status = 200,
                           std::string content_type = "text/plain; charset=utf-8");
  static FakeResponse html(std::string body, int status = 200);
  static FakeResponse redirect(const std::string& location, int status = 302);
  static FakeResponse dropped();
  static FakeResponse truncated(const nlohmann::json& body);

  FakeResponse& with_header(std::string name, std::string value);
  FakeResponse& with_delay(std::chrono::milliseconds d);
};

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string content;
  std::string filename;      // "" for a plain field
  std::string content_type;  // of a file part
};

// One request as the server received it.
struct ReceivedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::multimap<std::string, std::string> query;  // decoded query parameters
  HeaderMap headers;
  std::string body;
  // Decoded fields of an application/x-www-form-urlencoded body.
  std::multimap<std::string, std::string> form;
  // The parts of a multipart/form-data body (its `body` is then empty).
  std::vector<FormPart> parts;
  std::string remote_addr;
  int remote_port = 0;  // tells connections apart: a reused connection keeps its port
  std::chrono::steady_clock::time_point received_at;

  bool has_header(const std::string& name) const;
  std::string header(const std::string& name) const;  // "" when absent
  bool has_param(const std::string& name) const;
  std::string param(const std::string& name) const;  // "" when absent
  bool has_form(const std::string& name) const;
  std::string form_value(const std::string& name) const;  // "" when absent
  const FormPart* part(const std::string& name) const;     // null when absent
};

class FakeServer {
 public:
  using Handler = std::function<FakeResponse(const ReceivedRequest&)>;
  enum class Tls { none, self_signed };

  // Starts listening on 127.0.0.1 on a port the kernel picks; returns once
  // the server accepts connections.
  explicit FakeServer(Tls tls = Tls::none);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string base_url() const;  // "http://127.0.0.1:<port>" (https with Tls)
  int port() const;

  // Queues one response for the route; queued responses are used in order,
  // then the route's default, then its handler, then the fallback.
  void enqueue(const std::string& method, const std::string& path, FakeResponse response);
  void set_default(const std::string& method, const std::string& path, FakeResponse response);
  // Computes the answer from the request (paging, counters...).
  void set_handler(const std::string& method, const std::string& path, Handler handler);
  // What a request to an unscripted route gets; by default a 404 with
  // Reddit's JSON error body.
  void set_fallback(FakeResponse response);
  // Forgets every scripted route (the log stays).
  void clear_routes();
  // Requests of the route wait, unanswered, until `release` of it (or the
  // server ends): a test can leave a screen before Reddit answers, for sure.
  void hold(const std::string& method, const std::string& path);
  void release(const std::string& method, const std::string& path);
  // Answers one request of a held route (one waiting now, or the next to
  // come); the route stays held for the others.
  void let_one_through(const std::string& method, const std::string& path);
  // Waits until `n` requests wait on holds; false on time-out.
  bool wait_held(std::size_t n = 1, std::chrono::milliseconds timeout = test_support::kWaitLimit) const;
  // Requests waiting on holds now.
  std::size_t held() const;

  std::vector<ReceivedRequest> requests() const;
  std::vector<ReceivedRequest> requests(const std::string& method, const std::string& path) const;
  std::size_t request_count() const;
  std::size_t request_count(const std::string& method, const std::string& path) const;
  void clear_log();

  // Waits until a request matching the route has arrived (including ones
  // already logged) and returns the first such; empty optional on timeout.
  std::optional<ReceivedRequest> wait_for(const std::string& method, const std::string& path,
                                          std::chrono::milliseconds timeout = test_support::kWaitLimit) const;
  // Waits until at least `n` requests in all have arrived.
  bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout = test_support::kWaitLimit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Holds a route while it lives; a worker of its own lets the route go after
// `limit` at the latest, so a program that wrongly waits for the answer
// fails its test (what it saw while held is wrong) instead of hanging it.
//
//   HeldRoute submit(server, "POST", "/api/submit");
//   ... the call returns, the UI answers a key ...
//   EXPECT_EQ(server.held(), 1u) << "it waited for the answer";
//   submit.release();
class HeldRoute {
 public:
  HeldRoute(FakeServer& server, std::string method, std::string path,
            std::chrono::milliseconds limit = test_support::kWaitLimit);
  ~HeldRoute();  // releases
  HeldRoute(const HeldRoute&) = delete;
  HeldRoute& operator=(const HeldRoute&) = delete;
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testing_support
