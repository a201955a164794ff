/*
 * Reads and changes the lists of users tied to one subreddit: banned, moderators, contributors and
 * invited moderators. Two differently shaped answers are brought to the same flat fields (name,
 * id, date) and pass through user_of(), so a RelatedUser reads alike whichever list it came from.
 * The getters here only peek at those fields and report empty for what the list did not give.
 */
#include "platform/reddit/related_user.h"

#include "platform/reddit/errors.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace {

// A user list's entry names the redditor by fullname ("t2_..."); a redditor
// keeps the bare id.
RelatedUserPtr user_of(const RedditPtr& reddit, Json fields) {
  if (fields.contains("id") && fields["id"].is_string()) {
    std::string id = fields["id"].get<std::string>();
    // Matches the prefix only at the start: "t2_abc" becomes "abc", and an id without it stays as
    // it is.
    if (id.rfind("t2_", 0) == 0) fields["id"] = id.substr(3);
  }
  return std::make_shared<RelatedUser>(reddit, Value(std::move(fields)), false);
}

}  // namespace

std::optional<double> RelatedUser::date() const {
  Value v = peek("date");
  if (!v.is_number()) return std::nullopt;
  return v.number();
}
std::optional<long long> RelatedUser::days_left() const {
  Value v = peek("days_left");
  if (!v.is_number()) return std::nullopt;
  return v.integer();
}
std::optional<std::string> RelatedUser::note() const {
  Value v = peek("note");
  if (!v.is_string()) return std::nullopt;
  return v.str();
}

std::vector<RelatedUserPtr> SubredditUsers::user_list(const char* which, const Params& query) const {
  Value body = reddit_->get(paths::subreddit(subreddit_, {"about", which}), query);
  Value children = body["data"]["children"];
  // An empty array is a valid answer and gives an empty list; only a missing or differently typed
  // one is an error.
  if (!children.is_array()) throw BadJSON("expected a list of users");
  std::vector<RelatedUserPtr> out;
  for (const Value& c : children) {
    if (!c["name"].is_string()) continue;
    // Value is read-only, so the entry is turned into Json that user_of() can edit.
    out.push_back(user_of(reddit_, c.to_json()));
  }
  return out;
}

void SubredditUsers::ban(const BanOptions& options) const {
  if (options.name.empty()) throw ClientException("no user to ban");
  Params form = {{"api_type", "json"}, {"type", "banned"}, {"name", options.name}, {"ban_reason", options.reason}};
  // Tests whether a duration was given, not its size: 7 is sent as "7", and with none given the
  // field is omitted.
  if (options.duration_days) form.emplace_back("duration", std::to_string(*options.duration_days));
  if (!options.note.empty()) form.emplace_back("note", options.note);
  reddit_->post(paths::subreddit(subreddit_, {"api", "friend"}), form);
}

void SubredditUsers::unban(const std::string& name) const {
  reddit_->post(paths::subreddit(subreddit_, {"api", "unfriend"}), {{"api_type", "json"}, {"type", "banned"}, {"name", name}});
}

// Makes a single request for up to 100 entries; user_list() follows no further pages.
std::vector<RelatedUserPtr> SubredditUsers::banned() const { return user_list("banned", {{"limit", "100"}}); }
std::vector<RelatedUserPtr> SubredditUsers::moderators() const { return user_list("moderators", {}); }
std::vector<RelatedUserPtr> SubredditUsers::contributors() const { return user_list("contributors", {}); }
std::vector<RelatedUserPtr> SubredditUsers::wiki_contributors() const { return user_list("wikicontributors", {}); }

std::vector<RelatedUserPtr> SubredditUsers::invited_moderators() const {
  Value body = reddit_->get(paths::subreddit_v1(subreddit_, {"moderators_invited"}));
  Value found = body["moderators"];
  // Both halves are needed: the id array sets the order of the result, and the object keyed by
  // those ids holds the details.
  if (!found.is_object() || !body["moderatorIds"].is_array()) throw BadJSON("expected the invited moderators");
  std::vector<RelatedUserPtr> out;
  for (const Value& id : body["moderatorIds"]) {
    Value m = found[id.view()];
    if (!m["username"].is_string()) continue;
    // Renames this endpoint's keys to the ones the other lists use, so that user_of() finds "id"
    // and date() finds "date".
    Json fields{{"name", m["username"].str()}, {"id", id.str()}};
    // Without a numeric time the key stays unset, and date() then reads as empty.
    if (m["moddedAtUTC"].is_number()) fields["date"] = m["moddedAtUTC"].number();
    out.push_back(user_of(reddit_, std::move(fields)));
  }
  return out;
}

}  // namespace reddit
