#pragma once
// A comment with its loaded replies, and the "more comments" node that
// stands for replies Reddit did not send with their parent.
//
//   for (const reddit::ThingPtr& r : comment->replies())
//     if (auto more = std::dynamic_pointer_cast<reddit::MoreComments>(r)) ...

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reddit/actions.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/mixins.h"
#include "platform/reddit/thing.h"

namespace reddit {

class Comment : public Thing,
                public Votable,
                public InboxItem,
                public Replyable,
                public Reportable,
                public Deletable,
                public Savable {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "Comment"; }
  std::string prefix() const override { return "t1"; }
  // Called on a comment, these give the comment back as a comment; the
  // inbox's forms (through InboxItem) send the same requests.
  using Replyable::reply;
  using Deletable::delete_;

  std::string body() const;  // "" when Reddit did not give it
  Author author() const override;
  std::optional<std::string> author_flair_text() const;
  bool locked() const;
  bool stickied() const;
  std::string parent_id() const;
  std::string permalink() const;
  SubredditPtr subreddit() const;
  // The loaded direct replies: Comment and MoreComments items.
  std::vector<ThingPtr> replies() const;
  // The post the comment belongs to (its title is known at once when
  // Reddit gave it with the comment).
  SubmissionPtr submission() const;
  // A moderator's acts on the comment (item_moderation.h).
  ItemModeration mod() const { return ItemModeration(*this); }

  // The most items (comments and "more comments" nodes) built from one
  // answer, level by level; the rest of a larger tree is left out, and each
  // list of replies that was cut ends with a "more comments" node standing
  // for what it left out, so it can be fetched as Reddit's own are. Reddit
  // sends at most 500 comments in one answer (1,500 for a premium
  // account), and the answer budget holds this many of the richest
  // (document.h). One list of replies holding over twice this is a bad
  // answer (BadJSON), refused before it is built.
  static constexpr std::size_t kBudget = 10000;

  // Builds a comment and its loaded reply tree from Reddit's JSON, each as
  // an answer's item (a field it lacks is absent, never fetched). Each
  // comment's "replies" field reads as absent: they are its replies().
  static CommentPtr from_json(const RedditPtr& reddit, const Value& data);
  // The items of a post page's comment listing with their reply trees,
  // within one budget for the whole answer.
  static std::vector<ThingPtr> forest(const RedditPtr& reddit, const Value& listing);

 protected:
  std::optional<Value> load() const override;
  bool hidden(std::string_view key) const override { return key == "replies"; }
  Thing& votable_thing() override { return *this; }
  const Thing& inbox_thing() const override { return *this; }

 private:
  // Builds the items of `children` into `into`, and their reply trees below
  // them, taking from `left`.
  static void build(const RedditPtr& reddit, const Value& children, std::vector<ThingPtr>& into, std::size_t& left);

  std::vector<ThingPtr> replies_;
};

// Stands for comments that were not sent with their parent.
class MoreComments : public Thing {
 public:
  using Thing::Thing;
  const char* type_name() const override { return "MoreComments"; }
  std::string prefix() const override { return "t1"; }
  // The ids of the comments it stands for.
  std::vector<std::string> children() const;
  long long count() const;
  std::string parent_id() const;
};

}  // namespace reddit
