#pragma once
// Reddit's side of the fake server: the token endpoint and the JSON shapes
// Reddit answers with, written by hand in Reddit's field names.
//
//   testing_support::FakeServer server;
//   testing_support::serve_tokens(server);
//   server.enqueue("GET", "/r/test/new", FakeResponse::json(listing({t3("abc")})));
//   auto session = reddit::Reddit::open(reddit_config(server), "refresh-1");

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/reddit/config.h"
#include "tests/support/fake_server.h"

namespace testing_support {

using nlohmann::json;

constexpr const char* kTokenPath = "/api/v1/access_token";

// A Config with both bases on the server, a test client id and secret,
// and short timeouts.
reddit::Config reddit_config(const FakeServer& server);

// The token endpoint's answer: {"access_token", "token_type": "bearer",
// "expires_in", "scope": "*"} plus "refresh_token" when given.
json token_body(const std::string& access_token, int expires_in = 3600,
                std::optional<std::string> refresh_token = std::nullopt);

// Answers every token request with a fresh access token ("access-1",
// "access-2", ...) so a test can tell renewals apart.
void serve_tokens(FakeServer& server, int expires_in = 3600);

// {"kind": "Listing", "data": {"children": [...], "after": ..., "before": null}}
json listing(std::vector<json> children, std::optional<std::string> after = std::nullopt);

// Items as Reddit sends them ({"kind": ..., "data": {...}}); `extra`
// fields are merged over the defaults.
json t1(const std::string& id, json extra = json::object());  // comment
json t2(const std::string& name, json extra = json::object());  // redditor (id derived from the name)
json t3(const std::string& id, json extra = json::object());  // post
json t4(const std::string& id, json extra = json::object());  // private message
json t5(const std::string& name, json extra = json::object());  // subreddit
json more(const std::string& parent_fullname, std::vector<std::string> children);
// A multireddit of `owner` holding these subreddits, as /api/multi answers.
json labeled_multi(const std::string& owner, const std::string& name, const std::vector<std::string>& subreddits);
json live_update(const std::string& id, const std::string& body);

}  // namespace testing_support
