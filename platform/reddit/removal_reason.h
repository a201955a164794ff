#pragma once
// A subreddit's removal reasons: canned messages a moderator sends with a
// removal, each with a title and the message itself.
//
//   auto reasons = sub->mod().removal_reasons();
//   for (const reddit::RemovalReasonPtr& r : reasons.list()) ... r->title();
//   reddit::RemovalReasonPtr added = reasons.add("Spam", "No advertising here.");
//   added->update("Spam", "No advertising, please.");
//   added->delete_();

#include <string>
#include <utility>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/thing.h"

namespace reddit {

class RemovalReason : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "RemovalReason"; }
  Author author() const override { return Author(); }

  std::string title() const;
  std::string message() const;
  // Replaces both texts on Reddit (each sent whole); on success the reason
  // holds the new ones.
  void update(const std::string& title, const std::string& message);
  void delete_() const;

  // The subreddit it belongs to.
  std::string subreddit_name() const;
};

class SubredditRemovalReasons {
 public:
  SubredditRemovalReasons(RedditPtr reddit, std::string subreddit)
      : reddit_(std::move(reddit)), subreddit_(std::move(subreddit)) {}

  // Every reason, in the subreddit's order.
  std::vector<RemovalReasonPtr> list() const;
  // Adds a reason; the new one, with the id Reddit gave it.
  RemovalReasonPtr add(const std::string& title, const std::string& message) const;

 private:
  RedditPtr reddit_;
  std::string subreddit_;
};

}  // namespace reddit
