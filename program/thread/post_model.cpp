/*
 * Turns a post into plain values and those values into the strings the post screen shows. Two
 * readers copy fields out of the post, which may mean a fetch; the builders then work on those
 * copies and the award table alone, so they do no loading and keep no state. The opening and the
 * refresh share the same leading rows and award text, and differ in the rows that follow and in
 * the wording of the link.
 */
#include "program/thread/post_model.h"

#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "program/core/formatting.h"

namespace thread {

PostFacts read_facts(const reddit::SubmissionPtr& post) {
  PostFacts f;
  f.author = format_author(post);
  // The flair has its own guard so that a failure costs one row. An exception from any other field
  // leaves the function, and the caller gets no half-filled facts.
  try {
    f.author_flair = post->author_flair_text();
  } catch (const std::exception&) {
    f.author_flair.reset();
  }
  f.created = post->created();
  f.num_comments = post->num_comments();
  f.permalink = post->permalink();
  f.ups = post->ups();
  f.downs = post->downs();
  f.title = post->title();
  f.subreddit = post->subreddit()->display_name();
  f.num_crossposts = post->num_crossposts();
  f.edited = post->edited();
  f.original_content = post->is_original_content();
  f.locked = post->locked();
  f.over_18 = post->over_18();
  f.spoiler = post->spoiler();
  f.stickied = post->stickied();
  f.shortlink = post->shortlink();
  f.crosspost = post->crosspost_parent().has_value();
  return f;
}

BodyFacts read_body(const reddit::SubmissionPtr& post) {
  BodyFacts b;
  b.selftext = post->selftext();
  b.is_self = post->is_self();
  b.url = post->url();
  b.gildings = post->gildings();
  b.distinguished = post->distinguished();
  return b;
}

namespace {

// The rows both lists share, up to the subreddit.
std::vector<std::string> first_rows(const PostFacts& f, bool with_flair) {
  std::vector<std::string> rows;
  rows.push_back("Author: " + f.author);
  if (with_flair && f.author_flair) rows.push_back("Author flair: " + *f.author_flair);
  rows.push_back("Posted on: " + nice_date(f.created));
  rows.push_back("Comments: " + std::to_string(f.num_comments));
  rows.push_back("Permanent link: " + f.permalink);
  rows.push_back("Upvotes: " + std::to_string(f.ups));
  rows.push_back("Downvotes: " + std::to_string(f.downs));
  rows.push_back("Title: " + f.title);
  rows.push_back("Subreddit: " + f.subreddit);
  return rows;
}

std::string yn(bool value) { return yesno(std::optional<bool>(value)); }

std::string markdown_link(const std::string& url) { return "[" + url + "](" + url + ")"; }

// A link post with text still gets its link, and so does a self post with none; a self post with
// text does not.
bool needs_link(const BodyFacts& b) { return b.selftext.empty() || !b.is_self; }

// With no known award the text comes back unchanged, without an empty line in front.
std::string with_awards(const std::string& text, const BodyFacts& b, const nlohmann::json& table) {
  std::string awards = awards_line(b.gildings, table);
  return awards.empty() ? text : awards + "\n" + text;
}

}  // namespace

std::vector<std::string> facts_rows(const PostFacts& f) {
  std::vector<std::string> rows = first_rows(f, true);
  rows.push_back("Number of crossposts: " + std::to_string(f.num_crossposts));
  rows.push_back("Edited since creation: " + yn(f.edited));
  rows.push_back("Original content Tag: " + yn(f.original_content));
  rows.push_back("Locked: " + yn(f.locked));
  rows.push_back("NSFw: " + yn(f.over_18));
  rows.push_back("Spoiler: " + yn(f.spoiler));
  rows.push_back("Stickied: " + yn(f.stickied));
  rows.push_back("Short link: " + f.shortlink);
  if (f.crosspost) rows.push_back("This is a crosspost.");
  return rows;
}

std::vector<std::string> refresh_rows(const PostFacts& f) { return first_rows(f, false); }

// The order follows the gildings, not the table. With {"a", 2}, {"b", 1} and the rows ["Silver",
// "a"], ["Gold", "b"] it gives "Awarded: 2 Silver, 1 Gold."
std::string awards_line(const std::vector<std::pair<std::string, long long>>& gildings, const nlohmann::json& table) {
  std::string entries;
  for (const auto& [id, count] : gildings) {
    if (!table.is_array()) break;
    for (const auto& row : table) {
      // Malformed rows are passed over here, because get<std::string>() throws on a value that is
      // not a string.
      if (!row.is_array() || row.size() < 2 || !row[0].is_string() || !row[1].is_string()) continue;
      if (row[1].get<std::string>() != id) continue;
      if (!entries.empty()) entries += ", ";
      entries += std::to_string(count) + " " + row[0].get<std::string>();
      // The first matching row wins, so an id listed twice in the table is not counted twice.
      break;
    }
  }
  if (entries.empty()) return "";
  return "Awarded: " + entries + ".";
}

std::string body_text(const BodyFacts& b, const nlohmann::json& table) {
  std::string text = b.selftext;
  if (needs_link(b)) text += " " + markdown_link(b.url);
  text = with_awards(text, b, table);
  if (b.distinguished) text += "\nPost distinction: " + *b.distinguished;
  return text;
}

std::string refresh_body_text(const BodyFacts& b, const nlohmann::json& table) {
  std::string text = b.selftext;
  if (needs_link(b)) text += " There is no text in this post. The link for this post is: " + markdown_link(b.url);
  text = with_awards(text, b, table);
  if (b.distinguished) text += "\nPost distinction: " + *b.distinguished;
  return text;
}

std::string more_text(bool top_level, std::size_t ids) {
  if (!top_level) return "Load more comments, (" + std::to_string(ids) + " available.";
  return ids > 0 ? "Load more comments." : "continue this thread.";
}

// Adding to index avoids count - 1, which would wrap round when count is 0. With 5 nodes, 3 gives
// 4 and 4 stays 4.
std::size_t next_top(std::size_t index, std::size_t count) { return index + 1 < count ? index + 1 : index; }

// The test comes first because 0 - 1 in an unsigned type would be a huge index.
std::size_t previous_top(std::size_t index) { return index > 0 ? index - 1 : 0; }

}  // namespace thread
