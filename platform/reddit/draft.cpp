/*
 * Changes a kept draft on Reddit first and in the held fields after, with a mutex guarding the
 * subreddit pointer between update() and its readers.
 */
#include "platform/reddit/draft.h"

#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddit.h"

namespace reddit {

Draft::Draft(RedditPtr reddit, Value data, SubredditPtr subreddit)
    : Thing(std::move(reddit), std::move(data), true), subreddit_(std::move(subreddit)) {}
std::string Draft::title() const { return text("title"); }
std::string Draft::selftext() const { return text("body"); }
SubredditPtr Draft::subreddit() const {
  // The pointer is copied out under the lock, since update() may replace it from another thread.
  std::lock_guard lock(subreddit_mutex_);
  return subreddit_;
}

void Draft::update(const std::string& title, const std::string& selftext, const SubredditPtr& subreddit) {
  Params form = {{"api_type", "json"}, {"id", id()}, {"kind", "markdown"}, {"title", title}, {"body", selftext}};
  if (subreddit) {
    form.emplace_back("subreddit", subreddit->fullname());
    form.emplace_back("target", "subreddit");
  }
  reddit_->request(Method::put, paths::draft, {}, form);
  // Reached only if the request did not throw, so a failed update leaves the held title and text
  // alone.
  set_field("title", Json(title));
  set_field("body", Json(selftext));
  if (subreddit) set_field("subreddit", Json(subreddit->fullname()));
  // Locked only now, so readers of subreddit() never wait for the network.
  std::lock_guard lock(subreddit_mutex_);
  subreddit_ = subreddit;
}

void Draft::delete_() { reddit_->request(Method::delete_, paths::draft, {{"draft_id", id()}}); }

}  // namespace reddit
