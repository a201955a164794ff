#pragma once
// What a subreddit asks of a new post, as the new-post dialog shows and
// checks it: the posting-guidelines text, and the checks of a title and a
// body in their fixed order (the first that fails is the one said).
//
//   PostingFacts facts = read_posting_facts(sub);            // on a worker
//   std::string shown = guidelines_text(facts.requirements);  // "" -> no box
//   if (auto refusal = check_post(requirements, title, body)) {
//     focus(refusal->focus); show_dialog(refusal->message, "Uh oh!", ...);
//   }
//
// Lengths count characters (not bytes); "contains" is exact and
// case-sensitive.

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/reddit/posting.h"

namespace compose {

std::string guidelines_text(const reddit::PostRequirements& r);

struct Refusal {
  enum class Focus { unchanged, subject, body };
  Focus focus = Focus::unchanged;
  std::string message;
};

// The first requirement the title or body breaks; nothing when both pass.
std::optional<Refusal> check_post(const reddit::PostRequirements& r, const std::string& title,
                                  const std::string& body);

// The attached media a post will upload: none for a link post, and of a
// text post only those whose anchor ("{anchor}") the body still holds.
std::map<std::string, reddit::InlineMedia> media_to_send(const std::map<std::string, reddit::InlineMedia>& media,
                                                         const std::string& body, bool as_link);

// Characters of a UTF-8 text.
std::size_t character_count(const std::string& utf8);

// What the dialog opens with for a subreddit, as far as Reddit let it be
// read: a part that could not be read is empty and keeps its error (the
// requirements are read again when the post is sent).
struct PostingFacts {
  reddit::PostRequirements requirements;
  std::vector<reddit::LinkFlairTemplate> flairs;
  std::exception_ptr requirements_error;
  std::exception_ptr flairs_error;
};
// Reads them; may block on Reddit, so never on the UI thread.
PostingFacts read_posting_facts(const reddit::SubredditPtr& subreddit);
// What the user hears of the parts of `subreddit`'s facts that could not
// be read; "" when every part was.
std::string unread_parts_text(const PostingFacts& facts, const std::string& subreddit);

}  // namespace compose
