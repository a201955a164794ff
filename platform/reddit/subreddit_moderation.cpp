/*
 * Turns one subreddit's name into requests for its "about" pages and into the helper objects for
 * the rest of its moderation. The listing methods each hand a page name to one private builder,
 * which gives back a Listing over that path, while settings() makes its request at once and checks
 * the answer before giving it out. The helpers are made anew on every call from the session
 * pointer and the name, which is all this class holds.
 */
#include "platform/reddit/subreddit_moderation.h"

#include "platform/reddit/flair_template.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/modmail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/related_user.h"
#include "platform/reddit/removal_reason.h"
#include "platform/reddit/rule.h"
#include "platform/reddit/subreddit.h"

namespace reddit {

SubredditModeration Subreddit::mod() const { return SubredditModeration(reddit_, display_name()); }

ListingPtr SubredditModeration::listing(const char* which, ListingParams params) const {
  return std::make_shared<Listing>(reddit_, paths::subreddit(subreddit_, {"about", which}), std::move(params));
}

ListingPtr SubredditModeration::reports(ListingParams params) const { return listing("reports", std::move(params)); }
ListingPtr SubredditModeration::modqueue(ListingParams params) const { return listing("modqueue", std::move(params)); }
ListingPtr SubredditModeration::edited(ListingParams params) const { return listing("edited", std::move(params)); }
ListingPtr SubredditModeration::unmoderated(ListingParams params) const {
  return listing("unmoderated", std::move(params));
}
ListingPtr SubredditModeration::spam(ListingParams params) const { return listing("spam", std::move(params)); }
ListingPtr SubredditModeration::log(ListingParams params) const { return listing("log", std::move(params)); }

Value SubredditModeration::settings() const {
  Value body = reddit_->get(paths::subreddit(subreddit_, {"about", "edit"}));
  // unwrap() gives the object under "data" when there is one and the body itself otherwise, so
  // {"data": {"title": "A"}} and {"title": "A"} both come out as {"title": "A"}. A body that is no
  // object throws BadJSON.
  Value data = detail::unwrap(body);
  if (!data.is_object()) throw BadJSON("expected the subreddit's settings");
  return data;
}

SubredditModmail SubredditModeration::modmail() const { return SubredditModmail(reddit_, subreddit_); }
SubredditRemovalReasons SubredditModeration::removal_reasons() const {
  return SubredditRemovalReasons(reddit_, subreddit_);
}
SubredditRules SubredditModeration::rules() const { return SubredditRules(reddit_, subreddit_); }
SubredditUsers SubredditModeration::users() const { return SubredditUsers(reddit_, subreddit_); }
SubredditFlairTemplates SubredditModeration::flair_templates() const {
  return SubredditFlairTemplates(reddit_, subreddit_);
}

}  // namespace reddit
