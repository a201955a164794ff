#pragma once
// A draft the user keeps on Reddit (see Drafts in reddit.h for the list).
//
//   for (reddit::DraftPtr d : session->drafts().list()) speak(d->title());
//   draft->update("New title", "New text", draft->subreddit());

#include <mutex>
#include <string>

#include "platform/reddit/thing.h"

namespace reddit {

class Draft : public Thing {
 public:
  // `subreddit`: the subreddit the draft is for, or null.
  Draft(RedditPtr reddit, Value data, SubredditPtr subreddit);
  const char* type_name() const override { return "Draft"; }

  std::string title() const;
  std::string selftext() const;
  SubredditPtr subreddit() const;
  void delete_();
  // Replaces the draft's title, text and subreddit (null: none) on Reddit
  // and in the fields held.
  void update(const std::string& title, const std::string& selftext, const SubredditPtr& subreddit);

 private:
  mutable std::mutex subreddit_mutex_;
  SubredditPtr subreddit_;
};

}  // namespace reddit
