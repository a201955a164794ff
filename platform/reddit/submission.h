#pragma once
// A post, and its comment tree fetched with it on the first read.
//
//   auto post = session->submission("abc12");
//   post->set_comment_sort("new");
//   for (const reddit::ThingPtr& c : post->comments()) ...   // one request: post and comments

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/actions.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/mixins.h"
#include "platform/reddit/thing.h"

namespace reddit {

class Submission : public Thing,
                   public Votable,
                   public Replyable,
                   public Reportable,
                   public Deletable,
                   public Savable {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Submission"; }
  std::string prefix() const override { return "t3"; }

  std::string title() const;
  std::string selftext() const;
  Author author() const override;
  std::optional<std::string> author_flair_text() const;
  std::optional<std::string> link_flair_text() const;
  bool locked() const;
  bool stickied() const;
  bool over_18() const;
  bool spoiler() const;
  bool is_self() const;
  long long num_comments() const;
  SubredditPtr subreddit() const;
  std::string url() const;
  std::string permalink() const;
  // When the post was made, as Reddit's "created" gives it (its
  // created_utc when Reddit gives none).
  double created() const;
  // 0 when Reddit does not say.
  long long num_crossposts() const;
  // The short address Reddit gives every post: https://redd.it/<id>.
  std::string shortlink() const;
  // Reddit gives false, or the time of the last edit.
  bool edited() const;
  bool is_original_content() const;
  // Award id and count, in Reddit's order; empty when none.
  std::vector<std::pair<std::string, long long>> gildings() const;
  // The fullname of the post this one crossposts; empty when it is none.
  std::optional<std::string> crosspost_parent() const;
  // The id of that post, checked (InvalidId otherwise), from the first
  // entry of "crosspost_parent_list", else from "crosspost_parent".
  std::string crosspost_parent_id() const;

  // A moderator's acts on the post (item_moderation.h).
  SubmissionModeration mod() const { return SubmissionModeration(*this); }

  // The comment sort used when the comments are fetched ("confidence",
  // "new"...); set it before the first read of `comments`.
  void set_comment_sort(const std::string& sort);
  // Top-level Comment and MoreComments items in Reddit's order, fetched on
  // the first read (together with the post's own fields).
  std::vector<ThingPtr> comments() const;

  // Posts this post again in `subreddit` (a display name) as a crosspost,
  // under `title` (this post's own title when absent) and with the link
  // flair template `flair_id` when given. Gives the new post.
  SubmissionPtr crosspost(const std::string& subreddit, const std::optional<std::string>& title = std::nullopt,
                          const std::optional<std::string>& flair_id = std::nullopt) const;

 protected:
  std::optional<Value> load() const override;
  void absorb(const Value& fresh) const override;
  Thing& votable_thing() override { return *this; }

 private:
  // Under data_mutex_, and made only for a post whose comments are asked
  // for: a listing holds posts by the thousand.
  struct CommentsPart {
    std::optional<std::vector<ThingPtr>> comments;
    std::string sort;
  };
  mutable std::unique_ptr<CommentsPart> comments_part_;
};

}  // namespace reddit
