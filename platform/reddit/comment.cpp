#include "platform/reddit/comment.h"

#include <deque>

#include "platform/reddit/document.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit {

// One answer may hold as many comments as are built from it, each as rich
// as the richest Reddit sends.
static_assert(AnswerBudget::kValues >= Comment::kBudget * AnswerBudget::kCommentValues);

// ---- Comment ----

namespace {

// What a list of replies holds from `from` on, as one "more comments" item
// like Reddit's own: the ids of the comments left out, and of those its
// own "more" items stand for, under their common parent. Null when nothing
// left out can be fetched.
ThingPtr left_out(const RedditPtr& reddit, const Value& list, std::size_t from) {
  Json ids = Json::array();
  std::string parent;
  ThingPtr below;  // a "continue this thread" item, when that is all there is
  std::size_t i = 0;
  for (const Value& child : list) {
    if (i++ < from) continue;
    Value data = child["data"];
    std::string_view kind = child["kind"].view();
    if (kind == "t1") {
      if (data["id"].is_string()) ids.push_back(data["id"].str());
    } else if (kind == "more") {
      Value children = data["children"];
      for (const Value& id : children)
        if (id.is_string()) ids.push_back(id.str());
      if (!below && children.empty()) below = reddit->objectify(child);
    } else {
      continue;
    }
    if (parent.empty() && data["parent_id"].is_string()) parent = data["parent_id"].str();
  }
  if (ids.empty() || parent.empty()) return below;
  // Named after its first comment, as Reddit names its own.
  std::string first = ids.front().get<std::string>();
  Json data{{"kind", "more"},
            {"data",
             {{"count", ids.size()},
              {"name", "t1_" + first},
              {"id", first},
              {"parent_id", parent},
              {"children", std::move(ids)}}}};
  return reddit->objectify(Value(std::move(data)));
}

}  // namespace

void Comment::build(const RedditPtr& reddit, const Value& children, std::vector<ThingPtr>& into,
                    std::size_t& left) {
  // Breadth first, with a queue of its own rather than by recursion (a
  // thread can nest as deep as the parser allows): where the budget runs
  // out, every comment above already has its replies, and each list that
  // was cut ends with the item that fetches the rest.
  std::deque<std::pair<std::vector<ThingPtr>*, Value>> pending;
  pending.emplace_back(&into, children);
  while (!pending.empty()) {
    auto [out, list] = std::move(pending.front());
    pending.pop_front();
    std::size_t count = list.size();
    if (count > 2 * kBudget)
      throw BadJSON("Reddit sent " + std::to_string(count) + " comments in one list, far more than it ever sends");
    std::size_t n = std::min(count, left);
    left -= n;
    out->reserve(out->size() + n + (n < count ? 1 : 0));
    std::size_t built = 0;
    for (const Value& child : list) {
      if (built++ == n) break;
      std::optional<Value> kind = child.find_unowned("kind");
      std::optional<Value> data = child.find("data");
      if (data && kind && kind->view() == "t1") {
        auto comment = std::make_shared<Comment>(reddit, std::move(*data), Origin::answer);
        // The replies are walked while the comment holds the answer.
        if (std::optional<Value> replies = comment->data_.find_unowned("replies"))
          if (std::optional<Value> page = replies->find_unowned("data"))
            if (std::optional<Value> children = page->find("children"); children && children->is_array())
              pending.emplace_back(&comment->replies_, std::move(*children));
        out->push_back(std::move(comment));
      } else {
        out->push_back(reddit->objectify(child));
      }
    }
    if (n < count)
      if (ThingPtr rest = left_out(reddit, list, n)) out->push_back(std::move(rest));
  }
}

CommentPtr Comment::from_json(const RedditPtr& reddit, const Value& data) {
  auto root = std::make_shared<Comment>(reddit, data, Origin::answer);
  Value replies = root->data_["replies"]["data"]["children"];
  std::size_t left = kBudget;
  if (replies.is_array()) build(reddit, replies, root->replies_, left);
  return root;
}

std::vector<ThingPtr> Comment::forest(const RedditPtr& reddit, const Value& listing) {
  Value children = listing["data"]["children"];
  if (!children.is_array()) throw BadJSON("expected a listing");
  std::vector<ThingPtr> out;
  std::size_t left = kBudget;
  build(reddit, children, out, left);
  return out;
}

std::string Comment::body() const { return optional_text("body").value_or(""); }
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
  Value link = peek("link_id");
  Value context = peek("context");
  if (link.is_string()) {
    id = checked_id(link.str(), "t3");
  } else if (context.is_string()) {
    // Inbox comment replies name their post only in "context":
    // /r/<sub>/comments/<post id>/<slug>/<comment id>/?context=3
    id = submission_id_from_url("https://www.reddit.com" + context.str());
  } else {
    id = checked_id(text("link_id"), "t3");
  }
  auto post = reddit_->submission(id);
  // Reddit sends the post's title with inbox replies, and its author with
  // listed and queued comments: no fetch for them.
  Value title = peek("link_title");
  if (title.is_string()) post->set_field("title", title);
  Value author = peek("link_author");
  if (author.is_string()) post->set_field("author", author);
  return post;
}

std::optional<Value> Comment::load() const {
  std::string name = "t1_" + held_text("id");
  // Only the comment asked for: taking another would tie this object to it.
  auto data = detail::child_named(reddit_->get(paths::info, {{"id", name}}), name);
  if (!data) throw NotFound("Reddit has no comment " + name);
  return data;
}

// ---- MoreComments ----

std::vector<std::string> MoreComments::children() const {
  std::vector<std::string> out;
  Value v = field("children");
  for (const Value& c : v)
    if (c.is_string()) out.push_back(c.str());
  return out;
}
long long MoreComments::count() const { return integer("count"); }
std::string MoreComments::parent_id() const { return text("parent_id"); }

}  // namespace reddit
