#pragma once
// A Reddit user: profile, karma, what they moderate, and their posts and
// comments as listings.
//
//   auto who = session->redditor("alice");
//   std::optional<long long> karma = who->total_karma();   // fetches /user/alice/about once
//   for (auto& item : reddit::items(who->comments()->new_())) ...
//   who->befriend();                                        // is_friend() now reads true

#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/listing.h"
#include "platform/reddit/thing.h"

namespace reddit {

struct Trophy {
  std::string name;
  std::string description;
};

class Redditor : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Redditor"; }
  std::string prefix() const override { return "t2"; }
  Author author() const override { return Author(); }

  std::string name() const;
  // The counts and the creation time are empty when Reddit did not give
  // them as numbers: a suspended account's answer holds little more than
  // its name and its total.
  std::optional<double> created() const;
  std::optional<long long> total_karma() const;  // link + comment karma when Reddit gives no total
  std::optional<long long> comment_karma() const;
  std::optional<long long> link_karma() const;
  bool is_suspended() const;  // as held: never fetches
  // Empty when Reddit did not say: a suspended account's answer gives none
  // of them, and an older answer no is_employee.
  std::optional<bool> has_verified_email() const;
  std::optional<bool> is_employee() const;
  std::optional<bool> is_friend() const;
  std::optional<bool> is_mod() const;
  std::optional<bool> is_gold() const;
  bool is_blocked() const;  // blocked by the signed-in user; false when not said
  // Reddit gives these only for the signed-in user.
  std::optional<long long> coins() const;
  std::optional<long long> num_friends() const;
  std::optional<bool> over_18() const;
  // The user's profile (its `title` and `public_description`); null when
  // Reddit gave none.
  SubredditPtr subreddit() const;
  // The subreddits the user moderates, in Reddit's order.
  std::vector<SubredditPtr> moderated() const;
  std::vector<Trophy> trophies() const;

  // A fetch (`fetch()`, or the first read of a field not held) of an
  // account Reddit does not know fails with NotFound: Reddit's 404, or an
  // answer that names no account. A name that can be no account's (Reddit's
  // "[deleted]") fails so without a request. A suspended account is known:
  // its answer names it and leaves out its id, dates and most counts.

  // Sends a private message; `from_subreddit` sends it as that subreddit's
  // moderators.
  void message(const std::string& subject, const std::string& body, const std::string& from_subreddit = "") const;

  // The signed-in user's relation to this redditor (people.cpp). Each asks
  // Reddit, and a change Reddit took shows in the fields read afterwards
  // (is_friend, is_blocked).
  void befriend();
  void unfriend();
  void trust();
  void distrust();
  void block();
  void unblock();

  // The user's posts and comments under the five sorts.
  ListingSourcePtr submissions() const;
  ListingSourcePtr comments() const;
  ListingPtr saved(ListingParams params = {}) const;
  ListingPtr upvoted(ListingParams params = {}) const;

 protected:
  std::optional<Value> load() const override;
};

}  // namespace reddit
