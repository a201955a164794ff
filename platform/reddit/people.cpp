// The signed-in user and other redditors: relations (friends, trusted
// users, blocked users), popular profiles, and the user's own profile
// fetched anew.

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

namespace detail {

std::vector<RedditorPtr> user_list(const RedditPtr& reddit, Value body, const std::string& what) {
  // The list may come bare or as the first element of an array; both shapes end up as the same
  // object here, so the check below serves either.
  if (body.is_array() && !body.empty()) body = body.at(0);
  if (!body["data"].contains("children")) throw BadJSON("expected a list of " + what);
  std::vector<RedditorPtr> out;
  for (const Value& f : body["data"]["children"]) {
    if (!f["name"].is_string()) continue;
    Json data = {{"name", f["name"].to_json()}};
    if (f["id"].is_string()) {
      std::string id = f["id"].str();
      // The prefix is cut so that "id" holds the bare id: "t2_abc" is stored as "abc", while an id
      // without the prefix is kept as it is.
      if (id.rfind("t2_", 0) == 0) id = id.substr(3);
      data["id"] = id;
    }
    out.push_back(std::make_shared<Redditor>(reddit, std::move(data), false));
  }
  return out;
}

}  // namespace detail

// Asks Reddit on each call, where me() answers from the session's copy once there is one. The
// request runs before the lock is taken, so a slow answer doesn't hold up other users of me_, and
// an answer without a name throws before the old copy is replaced.
RedditorPtr User::refreshed_me() const {
  Value fresh = reddit_->get(paths::me);
  if (!fresh["name"].is_string()) throw BadJSON("the signed-in user's answer held no name");
  {
    std::lock_guard lock(reddit_->me_mutex_);
    reddit_->me_ = fresh;
  }
  return std::make_shared<Redditor>(reddit_, std::move(fresh), false);
}

std::vector<RedditorPtr> User::trusted() const {
  return detail::user_list(reddit_, reddit_->get(paths::trusted_users), "trusted users");
}

ListingPtr Redditors::popular(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::popular_users, std::move(params));
}

bool Redditor::is_blocked() const { return flag("is_blocked"); }

// The local flag changes only after the request has returned. A refusal throws out of request_json
// and leaves "is_friend" as it was; unfriend, block and unblock keep the same order.
void Redditor::befriend() {
  std::string who = name();
  reddit_->request_json(Method::put, paths::my_friend(who), Json{{"name", who}});
  set_field("is_friend", Json(true));
}

void Redditor::unfriend() {
  std::string who = name();
  reddit_->request_json(Method::delete_, paths::my_friend(who), Json{{"id", who}});
  set_field("is_friend", Json(false));
}

void Redditor::trust() { reddit_->post(paths::add_trusted, {{"api_type", "json"}, {"name", name()}}); }

void Redditor::distrust() { reddit_->post(paths::remove_trusted, {{"api_type", "json"}, {"name", name()}}); }

void Redditor::block() {
  reddit_->post(paths::block_user, {{"api_type", "json"}}, {{"name", name()}});
  set_field("is_blocked", Json(true));
}

void Redditor::unblock() {
  // Blocks are kept as an "enemy" relation of the signed-in user's account.
  std::string container = User(reddit_).me()->fullname();
  reddit_->post(paths::unfriend_everywhere,
                {{"api_type", "json"}, {"container", container}, {"name", name()}, {"type", "enemy"}});
  set_field("is_blocked", Json(false));
}

}  // namespace reddit
