/*
 * Reads a post's fields by name and fetches the post together with its comment tree. load() asks
 * for the post's page, and absorb() splits the answer: the post's own fields go to Thing, the
 * parsed tree into comments_part_. That part also holds the comment sort and is shared between
 * threads under data_mutex_, so a sort must be set before the fetch it is meant for.
 */
#include "platform/reddit/submission.h"

#include "platform/reddit/comment.h"
#include "platform/reddit/kinds_detail.h"
#include "platform/reddit/paths.h"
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

double Submission::created() const {
  Value v = field("created");
  return v.is_number() ? v.number() : created_utc();
}
long long Submission::num_crossposts() const { return optional_integer("num_crossposts").value_or(0); }
std::string Submission::shortlink() const { return "https://redd.it/" + id(); }
bool Submission::edited() const {
  // A timestamp of 0 would still be an edit time, but Reddit never sends one.
  Value v = field("edited");
  // false gives false and 1700000000 gives true; a value that is neither boolean nor number counts
  // as not edited.
  if (v.is_bool()) return v.boolean();
  return v.is_number();
}
bool Submission::is_original_content() const { return flag("is_original_content"); }

std::vector<std::pair<std::string, long long>> Submission::gildings() const {
  std::vector<std::pair<std::string, long long>> out;
  for (const auto& m : field("gildings").members()) out.emplace_back(std::string(m.key), m.value.integer());
  return out;
}

std::optional<std::string> Submission::crosspost_parent() const {
  // Reddit sends it with every crosspost's data, so a post held without it
  // (a listing's) is none: no fetch to find that out.
  if (!has("crosspost_parent") && has("title")) return std::nullopt;
  // Reached when the field is held, or when not even a title is, as for a post known only by its
  // id.
  std::optional<std::string> parent = optional_text("crosspost_parent");
  if (parent && parent->empty()) return std::nullopt;
  return parent;
}

std::string Submission::crosspost_parent_id() const {
  Value first = field("crosspost_parent_list").at(0);
  if (first["id"].is_string()) return checked_id(first["id"].str(), "t3");
  // Without a usable list entry the fullname is the fallback. A post with neither throws
  // InvalidId, the type the header also names for a malformed id, so callers have one case to
  // catch.
  std::optional<std::string> parent = crosspost_parent();
  if (!parent) throw InvalidId("the post is not a crosspost");
  return checked_id(*parent, "t3");
}

// Only stores the sort: comments already fetched stay as they are, in their old order.
void Submission::set_comment_sort(const std::string& sort) {
  std::lock_guard lock(data_mutex_);
  if (!comments_part_) comments_part_ = std::make_unique<CommentsPart>();
  comments_part_->sort = sort;
}

std::optional<Value> Submission::load() const {
  Params query;
  {
    // The sort is copied in its own scope so that the lock is released before the request; holding
    // it would stall other threads for the whole fetch. An empty sort sends no parameter.
    std::lock_guard lock(data_mutex_);
    if (comments_part_ && !comments_part_->sort.empty()) query.emplace_back("sort", comments_part_->sort);
  }
  return reddit_->get(paths::comments(held_text("id")), query);
}

void Submission::absorb(const Value& fresh) const {
  // /comments/<id> answers [listing of the post, listing of its comments].
  if (!fresh.is_array() || fresh.size() < 2) throw BadJSON("expected a post and its comments");
  std::optional<Value> post = detail::first_child(fresh.at(0));
  if (!post) throw BadJSON("the post was missing from its page");
  // The tree is parsed before anything is stored, so a failure here or in the checks above leaves
  // the held post as it was.
  std::vector<ThingPtr> comments = Comment::forest(reddit_, fresh.at(1));
  Thing::absorb(*post);
  std::lock_guard lock(data_mutex_);
  if (!comments_part_) comments_part_ = std::make_unique<CommentsPart>();
  comments_part_->comments = std::move(comments);
}

std::vector<ThingPtr> Submission::comments() const {
  // The post's own fields come with its comments, so one request does both.
  return fetched_part<std::vector<ThingPtr>>(data_mutex_, [this]() -> std::optional<std::vector<ThingPtr>> {
    // nullopt means not fetched yet, while a fetched post without comments holds an empty vector,
    // so the two stay apart.
    return comments_part_ ? comments_part_->comments : std::nullopt;
  });
}

}  // namespace reddit
