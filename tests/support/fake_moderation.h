#pragma once
// Reddit's moderation answers, written by hand in Reddit's shapes (modmail,
// user lists, removal reasons, rules, flair templates, collections, the log
// and the settings), and a moderated subreddit served whole for listening.
//
//   server.set_default("GET", "/api/mod/conversations",
//                      FakeResponse::json(modmail_list("books", {{"c1", "Hello"}})));
//   server.set_default("GET", "/api/mod/conversations/c1",
//                      FakeResponse::json(modmail_conversation("c1", "Hello", "books", {{"m1", "amy", "Hi"}})));

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fake_server.h"

namespace testing_support {

using nlohmann::json;

struct ModmailHeader {
  std::string id;
  std::string subject;
};
struct ModmailLine {
  std::string id;
  std::string author;  // "" for a deleted account
  std::string body;
  json author_fields = json::object();  // merged into the author's ({"isDeleted": true}, {"isMod": true})
};

// GET /api/mod/conversations: the conversations in this order, each with
// no messages of its own (Reddit sends only the newest; the screens fetch
// the whole conversation).
json modmail_list(const std::string& subreddit, const std::vector<ModmailHeader>& conversations);
// GET /api/mod/conversations/<id> and the answer to a reply: the
// conversation with its messages, oldest first.
json modmail_conversation(const std::string& id, const std::string& subject, const std::string& subreddit,
                          const std::vector<ModmailLine>& messages);

// A user list entry ({"name", "id", "date"} and more); `extra` merged in.
json listed_user(const std::string& name, double date, json extra = json::object());
// {"kind": "UserList"...} for moderators, a Listing of bare entries for
// bans and contributors.
json user_list(std::vector<json> users);
json bare_listing(std::vector<json> entries);
// GET /api/v1/<sub>/moderators_invited.
json invited_moderators(const std::vector<std::string>& names);

// GET /api/v1/<sub>/removal_reasons: {"data": {id: {...}}, "order": [...]}.
struct ReasonRow {
  std::string id;
  std::string title;
  std::string message;
};
json removal_reasons(const std::vector<ReasonRow>& reasons);

// One rule, and GET /r/<sub>/about/rules.
json rule(const std::string& short_name, const std::string& kind, int priority,
          const std::string& description = "");
json rules_answer(std::vector<json> rules);
// The answer to adding or changing rules: the rules as JSON text.
json rules_changed(std::vector<json> rules);

json flair_template(const std::string& id, const std::string& text, bool mod_only = false);
json collection(const std::string& id, const std::string& title);
// One log entry as the log listing gives it.
json modaction(const std::string& action, const std::string& mod);

// GET /r/<sub>/about/edit.
json settings_answer(json settings);

// Everything the moderation screen of r/<subreddit> reads, with a few of
// each kind, and every change it makes answered as done.
void serve_moderation(FakeServer& server, const std::string& subreddit);

}  // namespace testing_support
