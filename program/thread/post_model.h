#pragma once
// What the post screen shows, made from plain values so every rule can be
// checked on its own: the facts rows, the body text with its awards and
// distinction lines, the texts of the comment tree's load-more nodes and
// the moves between top-level comments. Pure; any thread.
//
//   thread::PostFacts f = thread::read_facts(post);      // off the UI thread: may fetch
//   std::vector<std::string> rows = thread::facts_rows(f);
//   std::string body = thread::body_text(thread::read_body(post), *g.table.get());

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/reddit/fwd.h"

namespace thread {

// The post's facts as the rows show them.
struct PostFacts {
  std::string author;                       // as format_author gives it
  std::optional<std::string> author_flair;  // no row when Reddit gives null
  double created = 0;                       // seconds since 1970
  long long num_comments = 0;
  std::string permalink;
  long long ups = 0;
  long long downs = 0;
  std::string title;
  std::string subreddit;
  long long num_crossposts = 0;
  bool edited = false;
  bool original_content = false;
  bool locked = false;
  bool over_18 = false;
  bool spoiler = false;
  bool stickied = false;
  std::string shortlink;
  bool crosspost = false;
};

// What the body text is made of.
struct BodyFacts {
  std::string selftext;
  bool is_self = true;
  std::string url;
  std::vector<std::pair<std::string, long long>> gildings;  // award id, count
  std::optional<std::string> distinguished;
};

// Reads them from the post; fetches the post when a field is not held, so
// never on the UI thread. A flair that cannot be read gives no flair.
PostFacts read_facts(const reddit::SubmissionPtr& post);
BodyFacts read_body(const reddit::SubmissionPtr& post);

// The facts list of an opened post: 16 rows, with "Author flair: " second
// when there is a flair and "This is a crosspost." last for a crosspost.
std::vector<std::string> facts_rows(const PostFacts& f);
// The facts list after a refresh: the first eight rows, without the flair.
std::vector<std::string> refresh_rows(const PostFacts& f);

// "Awarded: 2 Silver, 1 Gold." from the award ids and the award table
// (rows of [name, id, description, price]); ids the table does not know
// are left out, and "" when no award is known.
std::string awards_line(const std::vector<std::pair<std::string, long long>>& gildings, const nlohmann::json& table);

// The body of an opened post, before markdown is put into words: the
// awards line, the text, the link line (a link post, or a self post
// without text) and the distinction line.
std::string body_text(const BodyFacts& b, const nlohmann::json& table);
// The body after a refresh: the link comes with a sentence saying there is
// no text.
std::string refresh_body_text(const BodyFacts& b, const nlohmann::json& table);

// The text of a load-more node: at the top level "Load more comments." (or
// "continue this thread." when it names no comments); among replies
// "Load more comments, (<n> available.".
std::string more_text(bool top_level, std::size_t ids);

// Moving between the top-level nodes from the one at `index` of `count`:
// the next (the last stays) and the previous (the first stays).
std::size_t next_top(std::size_t index, std::size_t count);
std::size_t previous_top(std::size_t index);

}  // namespace thread
