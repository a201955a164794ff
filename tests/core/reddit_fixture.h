#pragma once
// Reddit objects built from hand-written JSON, on a session whose both
// bases are a fake server, so any fetch the code under test makes shows up
// in the server's log instead of reaching Reddit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/reddit/reddit.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"

class RedditObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::serve_tokens(server_);
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
  }

  template <class T>
  std::shared_ptr<T> make(nlohmann::json data) {
    return std::make_shared<T>(session_, std::move(data), true);
  }
  reddit::CommentPtr comment(nlohmann::json data) { return reddit::Comment::from_json(session_, std::move(data)); }

  // Requests other than token requests.
  std::size_t fetches() const {
    return server_.request_count() - server_.request_count("POST", testing_support::kTokenPath);
  }

  testing_support::FakeServer server_;
  reddit::RedditPtr session_;
};

// 2021-06-09 04:26:40 in the test time zone.
inline constexpr double kJune9 = 1623193000;

// Local times in a fixed zone without summer time: UTC+5:30.
inline void use_test_time_zone() {
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
}
