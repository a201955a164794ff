#include "platform/reddit/submission.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/reddit.h"

namespace reddit {

std::string Submission::title() const { return text("title"); }
std::string Submission::selftext() const { return text("selftext"); }
Author Submission::author() const { return redditor_author(); }
std::optional<std::string> Submission::author_flair_text() const { return optional_text("author_flair_text"); }
std::optional<std::string> Submission::link_flair_text() const { return optional_text("link_flair_text"); }
bool Submission::locked() const { return flag("locked"); }
bool Submission::stickied() const { return flag("stickied"); }
bool Submission::over_18() const { return flag("over_18"); }
bool Submission::spoiler() const { return flag("spoiler"); }
bool Submission::is_self() const { return flag("is_self"); }
long long Submission::num_comments() const { return integer("num_comments"); }
SubredditPtr Submission::subreddit() const {
  return detail::subreddit_named(reddit_, text("subreddit"), peek("subreddit_id"));
}
std::string Submission::url() const { return text("url"); }
std::string Submission::permalink() const { return text("permalink"); }

void Submission::set_comment_sort(const std::string& sort) {
  std::lock_guard lock(comments_mutex_);
  comment_sort_ = sort;
}

std::optional<Value> Submission::load() const {
  Params query;
  {
    std::lock_guard lock(comments_mutex_);
    if (!comment_sort_.empty()) query.emplace_back("sort", comment_sort_);
  }
  return reddit_->get(path({"comments", held_text("id")}), query);
}

void Submission::absorb(const Value& fresh) const {
  // /comments/<id> answers [listing of the post, listing of its comments].
  if (!fresh.is_array() || fresh.size() < 2) throw BadJSON("expected a post and its comments");
  std::optional<Value> post = detail::first_child(fresh.at(0));
  if (!post) throw BadJSON("the post was missing from its page");
  std::vector<ThingPtr> comments = reddit_->objectify_listing(fresh.at(1));
  Thing::absorb(*post);
  std::lock_guard lock(comments_mutex_);
  comments_ = std::move(comments);
}

std::vector<ThingPtr> Submission::comments() const {
  auto held = [this]() -> std::optional<std::vector<ThingPtr>> {
    std::lock_guard lock(comments_mutex_);
    return comments_;
  };
  if (auto c = held()) return *c;
  if (loading_here()) return {};
  {
    // The post's own fields come with its comments, so one request does
    // both; readers that arrive meanwhile wait for it.
    std::lock_guard fetching(fetch_mutex_);
    if (auto c = held()) return *c;
    run_load();
  }
  return held().value_or(std::vector<ThingPtr>{});
}

}  // namespace reddit
