#pragma once
// A session on a fake Reddit: tokens are served, everything else is what
// each test scripts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/reddit/reddit.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"

namespace reddit_test {

using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::ReceivedRequest;

// One operation and the request it must send.
struct Shape {
  const char* name;
  std::function<void(reddit::Reddit&)> call;
  const char* method;
  const char* path;
  std::vector<std::pair<std::string, std::string>> query;  // must be present
  std::vector<std::pair<std::string, std::string>> form;   // must be present
  std::vector<std::string> absent_query = {};
};

// What a request must hold: its method and path, these query parameters and
// form fields with these values, and none of `absent_query`.
struct Expected {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query = {};
  std::vector<std::pair<std::string, std::string>> form = {};
  std::vector<std::string> absent_query = {};
};

inline void expect_request(const ReceivedRequest& r, const Expected& e) {
  EXPECT_EQ(r.method, e.method);
  EXPECT_EQ(r.path, e.path);
  EXPECT_EQ(r.param("raw_json"), "1");
  for (auto& [k, v] : e.query) EXPECT_EQ(r.param(k), v) << "query " << k;
  for (auto& k : e.absent_query) EXPECT_FALSE(r.has_param(k)) << "query " << k;
  for (auto& [k, v] : e.form) EXPECT_EQ(r.form_value(k), v) << "form " << k;
}

class SessionTest : public ::testing::Test {
 protected:
  // Runs each shape's call and checks the last API request it made.
  template <class Shapes>
  void expect_requests(Shapes& shapes) {
    for (auto& s : shapes) {
      SCOPED_TRACE(s.name);
      server.clear_log();
      try {
        s.call(*session);
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        continue;
      }
      auto reqs = api_requests();
      ASSERT_FALSE(reqs.empty());
      expect_request(reqs.back(), {s.method, s.path, s.query, s.form, s.absent_query});
    }
  }

  void SetUp() override {
    testing_support::serve_tokens(server);
    session = reddit::Reddit::open(testing_support::reddit_config(server), "the-refresh-token");
  }
  // The requests that were not to the token endpoint.
  std::vector<ReceivedRequest> api_requests() const {
    std::vector<ReceivedRequest> out;
    for (auto& r : server.requests())
      if (r.path != testing_support::kTokenPath) out.push_back(r);
    return out;
  }
  ReceivedRequest last_api_request() const {
    auto all = api_requests();
    if (all.empty()) throw std::runtime_error("no API request was made");
    return all.back();
  }

  FakeServer server;
  reddit::RedditPtr session;
};

// The kind, message and status of what `f` threw ("none" when nothing).
struct Caught {
  std::string kind = "none";
  std::optional<std::string> message;
  std::optional<reddit::HttpResponse> response;
  std::string what;
  int curl_code = 0;
  bool tls = false;
};

template <class F>
Caught catch_reddit(F&& f) {
  Caught c;
  try {
    f();
  } catch (const reddit::RequestException& e) {
    c.kind = e.kind();
    c.message = e.message();
    c.response = e.response();
    c.what = e.what();
    c.curl_code = e.curl_code();
    c.tls = e.is_tls();
  } catch (const reddit::RedditClientException& e) {
    c.kind = e.kind();
    c.message = e.message();
    c.response = e.response();
    c.what = e.what();
  }
  return c;
}

}  // namespace reddit_test
