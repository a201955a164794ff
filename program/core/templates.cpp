/*
 * Turns a post or comment into one line of text by running a template through a fixed chain of
 * replacements, each working on the result of the one before. The entry points without a template
 * fetch it from the account settings and pass it to the `_with` versions, which do the work.
 * Listings come in through the function that takes any item, which picks the comment or the post
 * path by the item's real type.
 */
#include "program/core/templates.h"

#include <stdexcept>

#include "appglobals/appglobals.h"
#include "platform/common/text.h"
#include "platform/reddit/reddit.h"
#include "program/core/formatting.h"
#include "program/core/settings_view.h"


namespace {

bool present(const std::string& s, const std::string& placeholder) { return s.find(placeholder) != std::string::npos; }

// Each step replaces every occurrence; later steps do search what an
// earlier one inserted.
using text::replace_all;

// The first character of the word (a whole UTF-8 sequence).
std::string first_character(const std::string& word) {
  if (word.empty()) return "";
  // Bytes of the form 10xxxxxx continue a character, so a two-byte "é" is kept whole rather than
  // cut in half.
  std::size_t n = 1;
  while (n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) ++n;
  return word.substr(0, n);
}

// The author's flair only when the author is a redditor of this item.
std::string author_flair(const reddit::Author& who, const std::optional<std::string>& flair) {
  if (!who.is_redditor()) return "";
  return flair.value_or("");
}

// Without the blanks an empty placeholder leaves at either end: a row
// starts with its first word.
std::string trimmed(const std::string& s) {
  std::size_t begin = s.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return s.substr(begin, s.find_last_not_of(' ') - begin + 1);
}

}  // namespace

std::string post_name_with(const std::string& format, const reddit::SubmissionPtr& post, const std::string& rn) {
  std::string s = format;
  // A post both locked and sticky reads "Locked". Testing for the placeholder first means a field
  // the template leaves out is not read, so it cannot fail the row.
  if (present(s, "%status")) replace_all(s, "%status", post->locked() ? "Locked" : post->stickied() ? "Sticky" : "");
  if (present(s, "%flair")) replace_all(s, "%flair", post->link_flair_text().value_or(""));
  std::string distinguished = post->distinguished().value_or("");
  // Must come before the shorter name, which is its prefix: "moderator" gives "m" here, but in the
  // other order "%distinguished1" would become "moderator1".
  replace_all(s, "%distinguished1", first_character(distinguished));
  replace_all(s, "%distinguished", distinguished);
  if (present(s, "%author")) replace_all(s, "%author", format_author(post));
  if (present(s, "%aflair")) replace_all(s, "%aflair", author_flair(post->author(), post->author_flair_text()));
  if (present(s, "%title")) replace_all(s, "%title", post->title());
  if (present(s, "%postdate")) replace_all(s, "%postdate", nice_date(post->created_utc()));
  if (present(s, "%numcomments")) replace_all(s, "%numcomments", std::to_string(post->num_comments()));
  replace_all(s, "%votes", std::to_string(post->score()));
  // With "%status %title" and no status, the row " News" becomes "News"; blanks left between words
  // stay. The subreddit goes in front only afterwards, so its ", " is never trimmed.
  s = trimmed(s);
  if (!rn.empty()) s = post->subreddit()->display_name() + ", " + s;
  return s;
}

std::string format_comment_with(const std::string& format, const reddit::CommentPtr& comment) {
  std::string author = format_author(comment);
  std::string s = format;
  if (present(s, "%aflair")) replace_all(s, "%aflair", author_flair(comment->author(), comment->author_flair_text()));
  replace_all(s, "%author", author);
  replace_all(s, "%numreplies", std::to_string(comment->replies().size()));
  // The body goes in before the votes step, so "%votes" written in a body becomes the score, while
  // "%author" there stays as typed.
  replace_all(s, "%comment", comment->body());
  replace_all(s, "%votes", std::to_string(comment->score()));
  std::string distinguished = comment->distinguished().value_or("");
  replace_all(s, "%distinguished1", first_character(distinguished));
  replace_all(s, "%distinguished", distinguished);
  return s;
}

std::string post_name(const reddit::ThingPtr& post, const std::string& rn) {
  // Comments leave here, so `rn` has no effect on them. A null item fails both casts and throws.
  if (auto c = std::dynamic_pointer_cast<reddit::Comment>(post)) return format_comment(c);
  auto s = std::dynamic_pointer_cast<reddit::Submission>(post);
  if (!s) throw std::invalid_argument(std::string("a post row cannot show a ") + (post ? post->type_name() : "null"));
  return post_name_with(setting(&appglobals::AccountSettings::postformat), s, rn);
}

std::string format_comment(const reddit::CommentPtr& comment) {
  return format_comment_with(setting(&appglobals::AccountSettings::comment_format), comment);
}
