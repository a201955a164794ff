/*
 * Turns a Reddit comment into plain facts and the facts into text. read_comment does the reading
 * once and fills a Facts value, from which facts_rows and comment_text format their output without
 * going back to the comment. flair_rows stands apart: it builds a list of subreddits and finds the
 * row of a given listing in it.
 */
#include "program/items/comment_model.h"

#include "platform/reddit/errors.h"
#include "platform/reddit/things.h"
#include "program/choosers/subreddit_rows.h"
#include "program/core/errors.h"
#include "program/core/formatting.h"

namespace items {

std::string permalink_of(const reddit::CommentPtr& comment) {
  try {
    return comment->permalink();
  } catch (const reddit::MissingField&) {
    // Older comments come without one; Reddit takes any word for the slug.
    std::string post = comment->field("link_id").str();
    // Drops the type prefix: "t3_abc12" becomes "abc12". For a comment "xyz" in "test" the result
    // is "/r/test/comments/abc12/_/xyz/". An id without an underscore is used whole.
    if (std::size_t underscore = post.find('_'); underscore != std::string::npos) post = post.substr(underscore + 1);
    return "/r/" + comment->subreddit()->display_name() + "/comments/" + post + "/_/" + comment->id() + "/";
  }
}

Facts read_comment(const reddit::CommentPtr& comment) {
  Facts f;
  f.author = format_author(comment);
  try {
    f.author_flair = comment->author_flair_text();
  } catch (...) {
    errors::log_swallowed("comment_model: read_comment");
    // A flair that cannot be read is no flair.
  }
  f.created = comment->created_utc();
  f.replies = static_cast<long long>(comment->replies().size());
  f.permalink = permalink_of(comment);
  // Counts Reddit left out read as none: one missing field must not cost
  // the whole comment.
  try {
    f.ups = comment->ups();
    f.downs = comment->downs();
  } catch (const reddit::MissingField&) {
  }
  f.subreddit = comment->subreddit()->display_name();
  // Reddit gives false, or the time of the last edit.
  reddit::Value edited = comment->field("edited");
  // A boolean is taken as it is, and a number of any value means edited. Anything else, such as
  // null, reads as not edited.
  f.edited = edited.is_bool() ? edited.boolean() : edited.is_number();
  f.stickied = comment->stickied();
  f.distinguished = comment->distinguished();
  f.body = comment->body();
  for (const auto& m : comment->field("gildings").members())
    if (m.value.is_number()) f.gildings.emplace_back(std::string(m.key), m.value.integer());
  return f;
}

std::vector<std::string> facts_rows(const Facts& f) {
  std::vector<std::string> rows = {"Author: " + f.author};
  if (f.author_flair) rows.push_back("Author flair: " + *f.author_flair);
  rows.push_back("Posted on: " + nice_date(f.created));
  rows.push_back("Replies: " + std::to_string(f.replies));
  rows.push_back("Permanent link: " + f.permalink);
  rows.push_back("Upvotes: " + std::to_string(f.ups));
  rows.push_back("Downvotes: " + std::to_string(f.downs));
  rows.push_back("Subreddit: " + f.subreddit);
  rows.push_back("Edited since creation: " + yesno(std::optional<bool>(f.edited)));
  rows.push_back("Stickied: " + yesno(std::optional<bool>(f.stickied)));
  return rows;
}

// Awards, flair and distinction add to the text only when present; the body and both counts are
// always there.
std::string comment_text(const Facts& f, const std::vector<AwardRow>& table) {
  std::string text;
  std::string awards = awards_line(f.gildings, table);
  if (!awards.empty()) text += awards + "\n";
  text += f.author_flair ? f.author + ", " + *f.author_flair + ":\n" : f.author + ":\n";
  if (f.distinguished) text += "Comment distinction: " + *f.distinguished + "\n";
  text += f.body + "\n";
  text += "------------\n";
  text += "Upvotes: " + std::to_string(f.ups) + "\n";
  text += "Downvotes: " + std::to_string(f.downs) + "\n";
  return text;
}

std::string retrieved_text(std::size_t count) { return std::to_string(count) + " comments retrieved."; }

// Without a listing the rows come back in the order given, unsorted. With one, it is added if no
// row has its name, and `which` gives its place after sorting.
FlairRows flair_rows(const Routes::SubredditRows& moderated,
                     const std::optional<std::pair<reddit::SubredditPtr, std::string>>& listing) {
  FlairRows out;
  out.rows = moderated;
  if (!listing) return out;
  std::optional<std::size_t> marked;
  for (std::size_t i = 0; i < out.rows.size() && !marked; ++i)
    if (out.rows[i].second == listing->second) marked = i;
  if (!marked) {
    out.rows.push_back(*listing);
    marked = out.rows.size() - 1;
  }
  // Sorting moves the rows, so the index found before it is no use afterwards. The row is
  // remembered by subreddit pointer and name and looked up again: a listing at index 3 that sorts
  // to the front gives `which` 0.
  const reddit::Subreddit* mark = out.rows[*marked].first.get();
  std::string mark_name = out.rows[*marked].second;
  choosers::sort_by_name(out.rows);
  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    if (out.rows[i].first.get() == mark && out.rows[i].second == mark_name) {
      out.which = static_cast<int>(i);
      break;
    }
  }
  return out;
}

}  // namespace items
