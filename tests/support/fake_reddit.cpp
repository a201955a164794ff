/*
 * Points the real client at a FakeServer and builds the JSON it reads. reddit_config directs both
 * of the client's hosts to the server, serve_tokens answers its token requests, and the builders
 * make things with default fields. Those that take extra go through item, which lets a test
 * override fields, and listing wraps finished things into a page. The only state is the token
 * counter, which lives as long as the handler that holds it.
 */
#include "tests/support/fake_reddit.h"

#include <atomic>
#include <memory>

#include "tests/support/wait_limit.h"

namespace testing_support {

using test_support::kWaitLimit;

// Both bases are the same server, so token requests and API calls end up in one place. The
// redirect address uses the reserved .invalid domain, which never resolves.
reddit::Config reddit_config(const FakeServer& server) {
  reddit::Config c;
  c.client_id = "test-client-id";
  c.client_secret = "test-client-secret";
  c.user_agent = "QuorvaForreddit/test by u/tester";
  c.redirect_uri = "https://example.invalid/redirect";
  c.www_base = server.base_url();
  c.oauth_base = server.base_url();
  c.connect_timeout = std::chrono::milliseconds(2000);
  // A loaded machine may take long over a request to the fake server; the
  // transport tests that want a timeout set their own.
  c.timeout = kWaitLimit;
  c.max_rate_limit_wait = std::chrono::milliseconds(3000);
  return c;
}

// Without a refresh token the key is left out, not sent as null.
json token_body(const std::string& access_token, int expires_in, std::optional<std::string> refresh_token) {
  json j = {{"access_token", access_token}, {"token_type", "bearer"}, {"expires_in", expires_in}, {"scope", "*"}};
  if (refresh_token) j["refresh_token"] = *refresh_token;
  return j;
}

void serve_tokens(FakeServer& server, int expires_in) {
  // The handler runs after this function has returned, so it shares ownership of the counter.
  // Being atomic, it gives two requests at the same time different numbers.
  auto counter = std::make_shared<std::atomic<int>>(0);
  server.set_handler("POST", kTokenPath, [counter, expires_in](const ReceivedRequest& r) {
    int n = ++*counter;
    std::optional<std::string> refresh;
    // Only the code exchange returns a refresh token. Signing in first gives "access-1" and
    // "refresh-1"; a later refresh gives "access-2" alone, so the client has to keep "refresh-1".
    if (r.form_value("grant_type") == "authorization_code") refresh = "refresh-" + std::to_string(n);
    return FakeResponse::json(token_body("access-" + std::to_string(n), expires_in, refresh));
  });
}

// No after value becomes null, which marks the last page; otherwise it is the cursor for the next
// one.
json listing(std::vector<json> children, std::optional<std::string> after) {
  return {{"kind", "Listing"},
          {"data",
           {{"children", std::move(children)},
            {"after", after ? json(*after) : json(nullptr)},
            {"before", nullptr},
            {"dist", nullptr},
            {"modhash", nullptr}}}};
}

namespace {
// Each key in extra replaces the whole default value; nested objects are not merged. Derived
// fields are not worked out again: overriding id leaves name and permalink with the old one.
json item(const char* kind, json data, const json& extra) {
  for (auto it = extra.begin(); it != extra.end(); ++it) data[it.key()] = it.value();
  return {{"kind", kind}, {"data", std::move(data)}};
}
}  // namespace

// A top-level comment: parent_id and link_id are both the post. For a reply, override parent_id
// with the parent comment's full name. Having no replies is an empty string here, not an empty
// listing.
json t1(const std::string& id, json extra) {
  return item("t1",
              {{"id", id},
               {"name", "t1_" + id},
               {"body", "comment " + id},
               {"author", "commenter"},
               {"author_flair_text", nullptr},
               {"score", 1},
               {"ups", 1},
               {"downs", 0},
               {"created_utc", 1600000000.0},
               {"distinguished", nullptr},
               {"stickied", false},
               {"locked", false},
               {"likes", nullptr},
               {"link_id", "t3_post1"},
               {"parent_id", "t3_post1"},
               {"subreddit", "test"},
               {"permalink", "/r/test/comments/post1/_/" + id + "/"},
               {"replies", ""}},
              extra);
}

// The id comes from a hash, so a name keeps its id within a run, but the value depends on the
// standard library and two names may collide. Tests should not write it out.
json t2(const std::string& name, json extra) {
  return item("t2",
              {{"name", name},
               {"id", "u" + std::to_string(std::hash<std::string>{}(name) % 100000)},
               {"created", 1300000000.0},
               {"created_utc", 1300000000.0},
               {"link_karma", 10},
               {"comment_karma", 20},
               {"total_karma", 30},
               {"is_employee", false},
               {"is_friend", false},
               {"is_mod", false},
               {"is_gold", false},
               {"has_verified_email", true}},
              extra);
}

// A text post by default, with url leading to its own page. A link post needs both is_self and url
// overridden.
json t3(const std::string& id, json extra) {
  return item("t3",
              {{"id", id},
               {"name", "t3_" + id},
               {"title", "post " + id},
               {"selftext", ""},
               {"author", "poster"},
               {"author_flair_text", nullptr},
               {"link_flair_text", nullptr},
               {"distinguished", nullptr},
               {"locked", false},
               {"stickied", false},
               {"over_18", false},
               {"spoiler", false},
               {"is_self", true},
               {"created_utc", 1600000000.0},
               {"num_comments", 0},
               {"score", 1},
               {"ups", 1},
               {"downs", 0},
               {"subreddit", "test"},
               {"url", "https://www.reddit.com/r/test/comments/" + id + "/post/"},
               {"permalink", "/r/test/comments/" + id + "/post/"},
               {"likes", nullptr}},
              extra);
}

// An unread private message that starts its own thread; a comment reply needs was_comment set to
// true.
json t4(const std::string& id, json extra) {
  return item("t4",
              {{"id", id},
               {"name", "t4_" + id},
               {"subject", "hello"},
               {"body", "message " + id},
               {"author", "sender"},
               {"dest", "tester"},
               {"subreddit", nullptr},
               {"created_utc", 1600000000.0},
               {"was_comment", false},
               {"new", true},
               {"distinguished", nullptr},
               {"first_message_name", nullptr},
               {"parent_id", nullptr},
               {"likes", nullptr},
               {"replies", ""}},
              extra);
}

// The path is built from owner and name: "amy" and "books" give "/user/amy/m/books". subs starts
// as an array, so no subreddits gives [] and not null.
json labeled_multi(const std::string& owner, const std::string& name, const std::vector<std::string>& subreddits) {
  json subs = json::array();
  for (const auto& s : subreddits) subs.push_back({{"name", s}});
  return {{"kind", "LabeledMulti"},
          {"data",
           {{"name", name}, {"owner", owner}, {"path", "/user/" + owner + "/m/" + name}, {"subreddits", subs}}}};
}

// name and id use the same hash, so name is always "t5_" plus id unless extra changes one of them.
json t5(const std::string& name, json extra) {
  return item("t5",
              {{"display_name", name},
               {"name", "t5_" + std::to_string(std::hash<std::string>{}(name) % 100000)},
               {"id", std::to_string(std::hash<std::string>{}(name) % 100000)},
               {"title", name},
               {"public_description", ""},
               {"subscribers", 100},
               {"user_is_moderator", false},
               {"user_is_subscriber", false}},
              extra);
}

json more(const std::string& parent_fullname, std::vector<std::string> children) {
  // Copied before children is moved from below. Children "c1" and "c2" give id "c1" and count 2;
  // no children gives "_" and count 0, the form Reddit uses for a thread continued elsewhere.
  std::string id = children.empty() ? "_" : children.front();
  // Entries are evaluated from left to right, so count must stay ahead of the move of children, or
  // it could read an emptied vector.
  return {{"kind", "more"},
          {"data",
           {{"count", children.size()},
            {"name", "t1_" + id},
            {"id", id},
            {"parent_id", parent_fullname},
            {"depth", 0},
            {"children", std::move(children)}}}};
}

// Takes no extra, so a test that needs another author or a stricken update has to change the
// returned data.
json live_update(const std::string& id, const std::string& body) {
  return {{"kind", "LiveUpdate"},
          {"data",
           {{"id", id},
            {"name", "LiveUpdate_" + id},
            {"body", body},
            {"author", "reporter"},
            {"created_utc", 1600000000.0},
            {"stricken", false}}}};
}

}  // namespace testing_support
