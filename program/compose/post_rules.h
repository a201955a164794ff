#pragma once
// What a subreddit asks of a new post, as the new-post dialog shows and
// checks it: the posting-guidelines text, and the checks of a title and a
// body in their fixed order (the first that fails is the one said).
//
//   std::string shown = guidelines_text(requirements);       // "" -> no box
//   if (auto refusal = check_post(requirements, title, body)) {
//     focus(refusal->focus); show_dialog(refusal->message, "Uh oh!", ...);
//   }
//
// Lengths count characters (not bytes); "contains" is exact and
// case-sensitive.

#include <map>
#include <optional>
#include <string>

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

}  // namespace compose
