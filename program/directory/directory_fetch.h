#pragma once
// What the directory's screens read from Reddit, gathered on a worker
// thread before anything reaches a screen: subreddit rows with their texts
// (and each subreddit complete enough that the UI thread never has to ask
// Reddit for it), redditor rows, and the facts of a profile.
//
//   auto rows = directory::fetch_subscriptions(session, g.sml.get());   // worker
//   ticket.deliver<SubredditListScreen>([rows](auto& s) { s.add_rows(rows); });

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/fwd.h"

namespace directory {

// One row of a subreddit list: what it opens and what it reads.
struct SubredditRow {
  appglobals::PostSource entry;
  std::string text;
};

// The front page, then the user's subscriptions in the case-blind order.
std::vector<SubredditRow> fetch_subscriptions(const reddit::RedditPtr& session, bool sml);

// What a lookup lists, read to its end.
using Source = std::function<std::vector<reddit::ThingPtr>()>;
// The rows of a lookup in the case-blind order: every subreddit of
// `source`, each fetched when it came as a bare name (so its counts and
// subscription are known). Nothing when `current` turned false meanwhile.
std::optional<std::vector<SubredditRow>> read_lookup(const Source& source, bool sml,
                                                     const std::function<bool()>& current);

// Whether the user is subscribed, by what is already held of the
// subreddit: never a request (false when unknown).
bool held_subscribed(const reddit::Subreddit& subreddit);
// The subreddit of a row's entry; null for the front page.
reddit::SubredditPtr subreddit_of(const appglobals::PostSource& entry);

// One row of the redditor list: a profile subreddit or a redditor.
struct PersonRow {
  reddit::ThingPtr item;
  std::string text;
};
// The rows of `source` in the case-blind order; items that are neither a
// subreddit nor a redditor are left out.
std::vector<PersonRow> read_people(const Source& source);

// What a profile screen shows: the profile's lines ("Unable to retrieve
// profile." alone when they cannot be made) and the user's relations to
// the signed-in user (false where they cannot be read). An account Reddit
// no longer has (its profile answers 404, or it goes by a name no account
// has, as "[deleted]") is `deleted`, with nothing else: there is no
// profile to show and no one to befriend, trust or block.
struct ProfileFacts {
  bool deleted = false;
  std::vector<std::string> lines;
  bool is_friend = false;
  bool trusted = false;
  bool blocked = false;
};
// When the user's own answer says nothing of a friendship (a suspended
// account's), the signed-in user's friends list is asked, and what it says
// is set on `user`.
ProfileFacts gather_profile(const reddit::RedditPtr& session, const reddit::RedditorPtr& user);

// Whether `user` goes by a name no account has (Reddit's "[deleted]"), by
// what is held: never a request.
bool names_no_account(const reddit::Redditor& user);

// The signed-in user's own profile, fetched anew, and its lines.
struct OwnProfile {
  reddit::RedditorPtr me;  // null when it could not be fetched
  std::vector<std::string> lines;
};
OwnProfile gather_own_profile(const reddit::RedditPtr& session);

// The signed-in user's profile subreddit's setting `key` ("title",
// "public_description"), read now from Reddit.
std::string read_profile_setting(const reddit::RedditPtr& session, const std::string& key);
// Sets it, keeping every other setting as it is.
void write_profile_setting(const reddit::RedditPtr& session, const std::string& key, const std::string& value);

}  // namespace directory
