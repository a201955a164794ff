#pragma once
// Names people type for subreddits and redditors, checked before any
// request carries them (every request still percent-encodes them).
//
//   std::string name = reddit::typed_name("  r/Python ", 'r');   // "Python"
//   if (!reddit::is_subreddit_name(name)) ...                     // tell the user
//   session->subreddit(name) ...

#include <string>
#include <string_view>

namespace reddit {

// What was typed without blanks around it and without a leading "r/" or
// "/r/" (`kind` 'r') or "u/" or "/u/" (`kind` 'u'), in any case.
std::string typed_name(std::string_view text, char kind);

// A name Reddit may have given a subreddit: 1 to 22 letters, digits,
// underscores or hyphens (profile subreddits are "u_" and the user's name).
bool is_subreddit_name(std::string_view name);
// A name Reddit takes for a new subreddit: 3 to 21 letters, digits or
// underscores, the first a letter or a digit.
bool is_new_subreddit_name(std::string_view name);
// A user name: 1 to 20 letters, digits, underscores or hyphens.
bool is_redditor_name(std::string_view name);

}  // namespace reddit
