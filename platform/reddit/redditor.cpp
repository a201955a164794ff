/*
 * Reads a redditor's profile fields from the JSON held for the account and sends the requests that
 * hang off the account's name. The getters go through the readers of Thing, and a field not yet
 * held leads to load(), which fetches the account's about page and insists that the answer names
 * someone. The lists and listings build their paths from name(), so asking for one may itself
 * fetch the account first.
 */
#include "platform/reddit/redditor.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/names.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::string Redditor::name() const { return text("name"); }
std::optional<double> Redditor::created() const { return optional_number("created"); }
// Reddit's own total wins whenever it is a number, zero included. Otherwise both parts are needed:
// link 120 and comment 30 give 150, while link 120 alone gives empty rather than a misleading
// partial sum.
std::optional<long long> Redditor::total_karma() const {
  if (auto total = optional_integer("total_karma")) return total;
  std::optional<long long> link = link_karma();
  std::optional<long long> comment = comment_karma();
  if (!link || !comment) return std::nullopt;
  return *link + *comment;
}
std::optional<long long> Redditor::comment_karma() const { return optional_integer("comment_karma"); }
std::optional<long long> Redditor::link_karma() const { return optional_integer("link_karma"); }
bool Redditor::is_suspended() const {
  // Said in every answer about a suspended account; never worth a fetch.
  Value v = peek("is_suspended");
  // A missing or non-boolean flag reads as false, so false can also mean that nothing has been
  // said yet.
  return v.is_bool() && v.boolean();
}
std::optional<bool> Redditor::has_verified_email() const { return optional_flag("has_verified_email"); }
std::optional<bool> Redditor::is_employee() const { return optional_flag("is_employee"); }
std::optional<bool> Redditor::is_friend() const { return optional_flag("is_friend"); }
std::optional<bool> Redditor::is_mod() const { return optional_flag("is_mod"); }
std::optional<bool> Redditor::is_gold() const { return optional_flag("is_gold"); }
std::optional<long long> Redditor::coins() const { return optional_integer("coins"); }
std::optional<long long> Redditor::num_friends() const { return optional_integer("num_friends"); }
std::optional<bool> Redditor::over_18() const { return optional_flag("over_18"); }

SubredditPtr Redditor::subreddit() const {
  Value v = field("subreddit");
  if (!v.is_object()) return nullptr;
  // Built from the JSON nested in the account's answer, so no separate request is made here.
  return std::make_shared<Subreddit>(reddit_, std::move(v), true);
}

std::vector<SubredditPtr> Redditor::moderated() const {
  Value body = reddit_->get(paths::user(name(), {"moderated_subreddits"}));
  std::vector<SubredditPtr> out;
  for (const Value& s : body["data"]) {
    // An entry without a textual "sr" has no name to build a subreddit from and is skipped, so the
    // result may be shorter than Reddit's list.
    if (!s["sr"].is_string()) continue;
    out.push_back(detail::subreddit_named(reddit_, s["sr"].str(), s["name"]));
  }
  return out;
}

std::vector<Trophy> Redditor::trophies() const {
  Value body = reddit_->get(paths::user_v1(name(), {"trophies"}));
  std::vector<Trophy> out;
  for (const Value& t : body["data"]["trophies"]) {
    // Each trophy's fields sit one level down, inside its own "data" object; an entry lacking that
    // wrapper is passed over.
    if (!t.contains("data")) continue;
    Value d = t["data"];
    out.push_back(Trophy{d["name"].str(), d["description"].str()});
  }
  return out;
}

void Redditor::message(const std::string& subject, const std::string& body, const std::string& from_subreddit) const {
  Params form = {{"api_type", "json"}, {"subject", subject}, {"text", body}, {"to", name()}};
  // The field is left out altogether when no subreddit is given, and the message then goes out as
  // the user's own.
  if (!from_subreddit.empty()) form.emplace_back("from_sr", from_subreddit);
  reddit_->post(paths::compose, form);
}

ListingSourcePtr Redditor::submissions() const {
  return std::make_shared<PathListingSource>(reddit_, paths::user(name(), {"submitted"}),
                                             PathListingSource::SortIn::query);
}
ListingSourcePtr Redditor::comments() const {
  return std::make_shared<PathListingSource>(reddit_, paths::user(name(), {"comments"}),
                                             PathListingSource::SortIn::query);
}
ListingPtr Redditor::saved(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::user(name(), {"saved"}), std::move(params));
}
ListingPtr Redditor::upvoted(ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::user(name(), {"upvoted"}), std::move(params));
}

std::optional<Value> Redditor::load() const {
  // Takes the name already held instead of calling name(), which could ask for a fetch and so come
  // back into load().
  std::string who = held_text("name");
  std::string path = paths::user(who, {"about"});  // a name that would change the path is refused here
  // Reddit names a deleted author "[deleted]": no account to ask about.
  if (!is_redditor_name(who)) throw NotFound("\"" + who + "\" is no account's name");
  Value about = detail::unwrap(reddit_->get(path));
  // Every account Reddit knows is named in its answer, a suspended one too
  // (with little else); an answer naming none is about nobody.
  Value name = about["name"];
  // The type is tested first, so view() only runs on a string.
  if (!name.is_string() || name.view().empty()) throw NotFound("Reddit's answer named no account");
  return about;
}

}  // namespace reddit
