#pragma once
// What the comment screen shows, made from plain values: the facts rows and
// the comment's text with its awards line in front; and the rows of the
// user-flair dialog. Pure, except read_comment, which may fetch.
//
//   items::Facts f = items::read_comment(comment);   // worker
//   std::vector<std::string> rows = items::facts_rows(f);
//   std::string text = items::comment_text(f, award_table().rows);

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/core/award_table.h"
#include "program/core/routes.h"

namespace items {

struct Facts {
  std::string author;                       // as format_author gives it
  std::optional<std::string> author_flair;  // none when Reddit gives null or it cannot be read
  double created = 0;
  long long replies = 0;
  std::string permalink;
  long long ups = 0;
  long long downs = 0;
  std::string subreddit;
  bool edited = false;
  bool stickied = false;
  std::optional<std::string> distinguished;
  std::string body;
  std::vector<std::pair<std::string, long long>> gildings;  // award id, count
};

// The comment's permanent link; made from its subreddit, post and id when
// Reddit gave none. May fetch.
std::string permalink_of(const reddit::CommentPtr& comment);

// Reads the facts; fetches the comment when a field is not held, so never
// on the UI thread.
Facts read_comment(const reddit::CommentPtr& comment);

// "Author: ...", the flair row when there is one, "Posted on: ...",
// "Replies: ...", "Permanent link: ...", "Upvotes: ...", "Downvotes: ...",
// "Subreddit: ...", "Edited since creation: ...", "Stickied: ...".
std::vector<std::string> facts_rows(const Facts& f);

// The text before markdown is put into words: the awards line, the author
// line ("name:" or "name, flair:"), the distinction line, the body, a rule
// of twelve hyphens, the upvotes and the downvotes, each line ended.
std::string comment_text(const Facts& f, const std::vector<AwardRow>& table);

// What a load-more node brought, `count` comments: "<n> comments
// retrieved.", "1 comment retrieved." or "No more comments.".
std::string retrieved_text(std::size_t count);

// The rows of the user-flair dialog: the subreddits the user moderates
// (`moderated`, in the order given) and the listing's subreddit when it is
// not among them (names compare exactly), sorted by name; `which` is the
// listing's row. Without a listing subreddit the moderated rows stay in
// their order and the first is preselected.
struct FlairRows {
  Routes::SubredditRows rows;
  int which = 0;
};
FlairRows flair_rows(const Routes::SubredditRows& moderated,
                     const std::optional<std::pair<reddit::SubredditPtr, std::string>>& listing);

}  // namespace items
