#include "program/core/templates.h"

#include <stdexcept>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/core/formatting.h"

using appglobals::g;

namespace {

bool present(const std::string& s, const std::string& placeholder) { return s.find(placeholder) != std::string::npos; }

// Every occurrence, left to right; the inserted text is not searched again
// by this step (later steps do search it).
void replace(std::string& s, const std::string& placeholder, const std::string& value) {
  std::string out;
  std::size_t i = 0;
  while (true) {
    std::size_t j = s.find(placeholder, i);
    if (j == std::string::npos) break;
    out.append(s, i, j - i);
    out += value;
    i = j + placeholder.size();
  }
  if (i == 0 && out.empty()) return;
  out.append(s, i, std::string::npos);
  s = std::move(out);
}

// The first character of the word (a whole UTF-8 sequence).
std::string first_character(const std::string& word) {
  if (word.empty()) return "";
  std::size_t n = 1;
  while (n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) ++n;
  return word.substr(0, n);
}

// The author's flair only when the author is a redditor of this item.
std::string author_flair(const reddit::Author& who, const std::optional<std::string>& flair) {
  if (!who.is_redditor()) return "";
  return flair.value_or("");
}

}  // namespace

std::string post_name_with(const std::string& format, const reddit::SubmissionPtr& post, const std::string& rn) {
  std::string s = format;
  if (!rn.empty()) s = post->subreddit()->display_name() + ", " + s;
  if (present(s, "%status")) replace(s, "%status", post->locked() ? "Locked" : post->stickied() ? "Sticky" : "");
  if (present(s, "%flair")) replace(s, "%flair", post->link_flair_text().value_or(""));
  std::string distinguished = post->distinguished().value_or("");
  replace(s, "%distinguished1", first_character(distinguished));
  replace(s, "%distinguished", distinguished);
  if (present(s, "%author")) replace(s, "%author", format_author(post));
  if (present(s, "%aflair")) replace(s, "%aflair", author_flair(post->author(), post->author_flair_text()));
  if (present(s, "%title")) replace(s, "%title", post->title());
  if (present(s, "%postdate")) replace(s, "%postdate", nice_date(post->created_utc()));
  if (present(s, "%numcomments")) replace(s, "%numcomments", std::to_string(post->num_comments()));
  replace(s, "%votes", std::to_string(post->score()));
  return s;
}

std::string format_comment_with(const std::string& format, const reddit::CommentPtr& comment) {
  std::string author = format_author(comment);
  std::string s = format;
  if (present(s, "%aflair")) replace(s, "%aflair", author_flair(comment->author(), comment->author_flair_text()));
  replace(s, "%author", author);
  replace(s, "%numreplies", std::to_string(comment->replies().size()));
  replace(s, "%comment", comment->body());
  replace(s, "%votes", std::to_string(comment->score()));
  std::string distinguished = comment->distinguished().value_or("");
  replace(s, "%distinguished1", first_character(distinguished));
  replace(s, "%distinguished", distinguished);
  return s;
}

std::string post_name(const reddit::ThingPtr& post, const std::string& rn) {
  if (auto c = std::dynamic_pointer_cast<reddit::Comment>(post)) return format_comment(c);
  auto s = std::dynamic_pointer_cast<reddit::Submission>(post);
  if (!s) throw std::invalid_argument(std::string("a post row cannot show a ") + (post ? post->type_name() : "null"));
  return post_name_with(g.postformat.get(), s, rn);
}

std::string format_comment(const reddit::CommentPtr& comment) {
  return format_comment_with(g.comment_format.get(), comment);
}
