#include "platform/reddit/draft.h"

#include "platform/reddit/reddit.h"

namespace reddit {

Draft::Draft(RedditPtr reddit, Value data, SubredditPtr subreddit)
    : Thing(std::move(reddit), std::move(data), true), subreddit_(std::move(subreddit)) {}
std::string Draft::title() const { return text("title"); }
std::string Draft::selftext() const { return text("body"); }
void Draft::delete_() { reddit_->request(Method::delete_, "/api/v1/draft", {{"draft_id", id()}}); }

}  // namespace reddit
