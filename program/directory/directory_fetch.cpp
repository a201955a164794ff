/*
 * Turns Reddit's listings and accounts into plain rows and facts. The list readers pair items with
 * a text, sort the pairs by it and only then build the rows, so an item and its text stay
 * together. Reading a profile goes in steps that catch their own failures, so one refused request
 * costs only its own part. Profile settings go through the signed-in user's profile subreddit, and
 * their failures reach the caller.
 */
#include "program/directory/directory_fetch.h"

#include "platform/reddit/errors.h"
#include "platform/reddit/names.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddits.h"
#include "platform/reddit/things.h"
#include "program/core/errors.h"
#include "program/core/formatting.h"
#include "program/directory/common.h"
#include "program/directory/directory_model.h"

namespace directory {

namespace {

constexpr const char* kNoProfile = "Unable to retrieve profile.";

// Changes only A to Z, whatever the locale: "Ann_B" becomes "ann_b".
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<long long> count_of(const reddit::Subreddit& sub) {
  try {
    return sub.subscribers();
  } catch (...) {
    errors::log_swallowed("directory_fetch: count_of");
    return std::nullopt;  // the row goes without its count
  }
}

}  // namespace

std::vector<SubredditRow> fetch_subscriptions(const reddit::RedditPtr& session, bool sml) {
  std::vector<std::pair<reddit::SubredditPtr, std::string>> subs;
  for (const reddit::ThingPtr& item : reddit::items(session->user().subreddits())) {
    auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item);
    if (sub) subs.emplace_back(sub, sub->display_name());
  }
  // Sorted by the bare name, before the row text is made, and before the front page is added,
  // which keeps that row first.
  sort_by_text(subs);
  std::vector<SubredditRow> rows;
  rows.push_back({appglobals::PostSource{session->front(), kFrontPage, kFrontPage}, kFrontPage});
  for (auto& [sub, name] : subs)
    rows.push_back({appglobals::PostSource{sub, std::nullopt, std::nullopt}, subscription_row(name, count_of(*sub), sml)});
  return rows;
}

// An empty optional means the lookup was given up; an empty vector means it found no subreddit.
std::optional<std::vector<SubredditRow>> read_lookup(const Source& source, bool sml,
                                                     const std::function<bool()>& current) {
  std::vector<std::pair<reddit::SubredditPtr, std::string>> found;
  for (const reddit::ThingPtr& item : source()) {
    // Asked again before each item, as an item may cost a request: a lookup no longer wanted stops
    // here and its rows so far are dropped.
    if (!current()) return std::nullopt;
    auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item);
    if (!sub) continue;
    // A missing subscription field marks an item that is not complete yet. It is also the field
    // `held_subscribed` reads later without a request.
    if (!sub->has("user_is_subscriber")) {
      try {
        sub->fetch();
      } catch (...) {
        errors::log_swallowed("directory_fetch: read_lookup");
        // Known by name only: listed all the same.
      }
    }
    // Checked after the fetch, which may have failed: the row is then made with an empty title.
    std::string title = sub->has("title") ? sub->title() : "";
    found.emplace_back(sub, lookup_row(sub->display_name(), title, count_of(*sub), sml));
  }
  sort_by_text(found);
  std::vector<SubredditRow> rows;
  rows.reserve(found.size());
  for (auto& [sub, text] : found) rows.push_back({appglobals::PostSource{sub, std::nullopt, std::nullopt}, text});
  return rows;
}

bool held_subscribed(const reddit::Subreddit& subreddit) {
  if (!subreddit.has("user_is_subscriber")) return false;
  reddit::Value v = subreddit.field("user_is_subscriber");
  // A null or any other value that is not a boolean counts as not subscribed.
  return v.is_bool() && v.boolean();
}

reddit::SubredditPtr subreddit_of(const appglobals::PostSource& entry) {
  return std::dynamic_pointer_cast<reddit::Subreddit>(entry.source);
}

// Both kinds are sorted together by their finished text, so profile subreddits and redditors mix
// in one list.
std::vector<PersonRow> read_people(const Source& source) {
  std::vector<std::pair<reddit::ThingPtr, std::string>> found;
  for (const reddit::ThingPtr& item : source()) {
    if (auto sub = std::dynamic_pointer_cast<reddit::Subreddit>(item)) {
      found.emplace_back(item, profile_row(sub->has("title") ? sub->title() : "", sub->display_name()));
    } else if (auto user = std::dynamic_pointer_cast<reddit::Redditor>(item)) {
      found.emplace_back(item, user->name());
    }
  }
  sort_by_text(found);
  std::vector<PersonRow> rows;
  rows.reserve(found.size());
  for (auto& [item, text] : found) rows.push_back({item, text});
  return rows;
}

bool names_no_account(const reddit::Redditor& user) {
  // The held field is checked first, so a user without a name gives false and `name()` is not
  // called.
  return user.has("name") && !reddit::is_redditor_name(user.name());
}

// The order matters: the friendship is settled on `user` before the lines are made and before
// `is_friend` is read, so both work from the same answer.
ProfileFacts gather_profile(const reddit::RedditPtr& session, const reddit::RedditorPtr& user) {
  ProfileFacts facts;
  try {
    // The profile as Reddit has it now, whatever the user was known by (a
    // name, a list's entry): one request, before any line is read. A
    // name no account has is never sent.
    user->fetch();
  } catch (const reddit::NotFound&) {
    // Returns before the other steps, so the lines stay empty and the relations false.
    facts.deleted = true;
    return facts;
  } catch (...) {
    errors::log_swallowed("directory_fetch: gather_profile");
    // Every read below fails the same way, without asking again.
  }
  try {
    // Empty means unknown, which differs from a known false: only then is the friends list
    // requested.
    if (!user->is_friend().has_value()) {
      std::string name = lower_ascii(user->name());
      bool listed = false;
      for (const reddit::RedditorPtr& f : session->user().friends())
        if (lower_ascii(f->name()) == name) listed = true;
      // A false is stored too, so the friendship counts as known from here on.
      user->set_field("is_friend", reddit::Json(listed));
    }
  } catch (...) {
    errors::log_swallowed("directory_fetch: gather_profile");
    // Not known either way: the profile leaves it out.
  }
  try {
    facts.lines = parse_profile(user);
  } catch (...) {
    errors::log_swallowed("directory_fetch: gather_profile");
    // Only the lines are replaced; the relations below are still read.
    facts.lines = {kNoProfile};
  }
  try {
    facts.is_friend = user->is_friend().value_or(false);
  } catch (...) {
    errors::log_swallowed("directory_fetch: gather_profile");
  }
  try {
    std::string name = lower_ascii(user->name());
    for (const reddit::RedditorPtr& t : session->user().trusted())
      if (lower_ascii(t->name()) == name) facts.trusted = true;
  } catch (...) {
    errors::log_swallowed("directory_fetch: gather_profile");
  }
  try {
    facts.blocked = user->is_blocked();
  } catch (...) {
    errors::log_swallowed("directory_fetch: gather_profile");
  }
  return facts;
}

OwnProfile gather_own_profile(const reddit::RedditPtr& session) {
  OwnProfile own;
  try {
    // `me` is set before the lines are made: if `parse_profile` throws, the account is kept beside
    // the failure line, so a held `me` does not prove the lines are real.
    own.me = session->user().refreshed_me();
    own.lines = parse_profile(own.me);
  } catch (...) {
    errors::log_swallowed("directory_fetch: gather_own_profile");
    own.lines = {kNoProfile};
  }
  return own;
}

namespace {
reddit::SubredditPtr profile_subreddit(const reddit::RedditPtr& session) {
  reddit::SubredditPtr profile = session->user().me()->subreddit();
  // Stops both the read and the write below before any setting is touched.
  if (!profile) throw reddit::ClientException("this account has no profile to change");
  return session->subreddit(profile->display_name());
}
}  // namespace

std::string read_profile_setting(const reddit::RedditPtr& session, const std::string& key) {
  reddit::Json settings = reddit::SubredditPage(profile_subreddit(session)).settings();
  auto it = settings.find(key);
  // A missing key, a null or a value that is not a string all read as empty text.
  return it != settings.end() && it->is_string() ? it->get<std::string>() : "";
}

void write_profile_setting(const reddit::RedditPtr& session, const std::string& key, const std::string& value) {
  // Sends an object with this one key, such as {"title": "New"}, not the whole settings.
  reddit::SubredditPage(profile_subreddit(session)).update(reddit::Json{{key, value}});
}

}  // namespace directory
