#pragma once
// What a subreddit's moderators read and manage: the moderation listings
// and log, the settings, and the helpers for modmail, removal reasons,
// rules, its user lists and its flair templates. Every call needs the
// signed-in user to moderate the subreddit; Reddit refuses it otherwise.
//
//   reddit::SubredditModeration mod = session->subreddit("books")->mod();
//   for (reddit::ThingPtr item : reddit::items(mod.reports())) ...   // posts and comments
//   for (reddit::ThingPtr entry : reddit::items(mod.log())) ...      // ModAction
//   reddit::Value settings = mod.settings();                         // name -> value, Reddit's order
//   mod.modmail().conversations();  mod.rules().list();  mod.users().banned(); ...

#include <string>
#include <utility>

#include "platform/reddit/fwd.h"
#include "platform/reddit/listing.h"
#include "platform/reddit/value.h"

namespace reddit {

class SubredditModmail;
class SubredditRemovalReasons;
class SubredditRules;
class SubredditUsers;
class SubredditFlairTemplates;

class SubredditModeration {
 public:
  SubredditModeration(RedditPtr reddit, std::string subreddit)
      : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

  // Posts and comments, newest first; one page of up to 100 unless
  // `params` asks otherwise.
  ListingPtr reports(ListingParams params = {.limit = 100}) const;
  ListingPtr modqueue(ListingParams params = {.limit = 100}) const;
  ListingPtr edited(ListingParams params = {.limit = 100}) const;
  ListingPtr unmoderated(ListingParams params = {.limit = 100}) const;
  ListingPtr spam(ListingParams params = {.limit = 100}) const;
  // The moderator log, newest first: ModAction items.
  ListingPtr log(ListingParams params = {.limit = 100}) const;

  // The subreddit's settings as Reddit's settings page gives them: one
  // member per setting, in Reddit's order, values of any JSON type.
  Value settings() const;

  SubredditModmail modmail() const;
  SubredditRemovalReasons removal_reasons() const;
  SubredditRules rules() const;
  SubredditUsers users() const;
  SubredditFlairTemplates flair_templates() const;

  const std::string& subreddit() const { return subreddit_; }

 private:
  ListingPtr listing(const char* which, ListingParams params) const;

  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
