#include "platform/reddit/comment.h"

#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/reddit.h"

namespace reddit {

// ---- Comment ----

CommentPtr Comment::from_json(const RedditPtr& reddit, Json&& data) {
  Json replies;
  if (data.is_object()) {
    auto it = data.find("replies");
    if (it != data.end()) {
      replies = std::move(*it);
      data.erase(it);
    }
  }
  auto comment = std::make_shared<Comment>(reddit, std::move(data), false);
  if (replies.is_object() && replies.contains("data") && replies["data"].contains("children") &&
      replies["data"]["children"].is_array()) {
    Json& children = replies["data"]["children"];
    comment->replies_.reserve(children.size());
    for (Json& child : children) comment->replies_.push_back(reddit->objectify(std::move(child)));
  }
  return comment;
}

std::string Comment::body() const { return text("body"); }
Author Comment::author() const { return redditor_author(); }
std::optional<std::string> Comment::author_flair_text() const { return optional_text("author_flair_text"); }
bool Comment::locked() const { return flag("locked"); }
bool Comment::stickied() const { return flag("stickied"); }
std::string Comment::parent_id() const { return text("parent_id"); }
std::string Comment::permalink() const { return text("permalink"); }
SubredditPtr Comment::subreddit() const {
  return detail::subreddit_named(reddit_, text("subreddit"), peek("subreddit_id"));
}
std::vector<ThingPtr> Comment::replies() const { return replies_; }

SubmissionPtr Comment::submission() const {
  std::string id;
  Json link = peek("link_id");
  Json context = peek("context");
  if (link.is_string()) {
    id = checked_id(link.get<std::string>(), "t3");
  } else if (context.is_string()) {
    // Inbox comment replies name their post only in "context":
    // /r/<sub>/comments/<post id>/<slug>/<comment id>/?context=3
    id = submission_id_from_url("https://www.reddit.com" + context.get<std::string>());
  } else {
    id = checked_id(text("link_id"), "t3");
  }
  auto post = reddit_->submission(id);
  // Reddit sends the post's title with inbox replies: no fetch for it.
  Json title = peek("link_title");
  if (title.is_string()) post->set_field("title", title);
  return post;
}

std::optional<Json> Comment::load() const {
  std::string name = "t1_" + held_text("id");
  auto data = detail::first_child(reddit_->get("/api/info", {{"id", name}}));
  if (!data) throw NotFound("Reddit has no comment " + name);
  data->erase("replies");
  return data;
}

// ---- MoreComments ----

std::vector<std::string> MoreComments::children() const {
  std::vector<std::string> out;
  Json v = field("children");
  if (v.is_array())
    for (const Json& c : v)
      if (c.is_string()) out.push_back(c.get<std::string>());
  return out;
}
long long MoreComments::count() const { return integer("count"); }
std::string MoreComments::parent_id() const { return text("parent_id"); }

}  // namespace reddit
