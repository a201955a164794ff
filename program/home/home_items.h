#pragma once
// The home items and how a row's text picks one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace home {

enum class HomeItem {
  none,  // any other text, "Exit." included: does nothing
  my_profile,
  drafts,
  front_page,
  learn_sounds,
  saved_posts,
  upvoted_posts,
  submissions,
  new_post,
  r_all,
  global_search,
  inbox,  // any text containing "Inbox", so the relabelled row still opens it
  web_preferences,
  program_settings,
  paste_post_link,
  friends,
  subscriptions,
  subreddits,
  redditors,
  logout,
};

// Exact, case-sensitive matches in dispatch order; the inbox test is
// "contains", so it must stay after the items that precede it.
HomeItem home_item(std::string_view text);

// The inbox row's label for an unread count: "Inbox" or "Inbox, <n>".
std::string inbox_label(long unread);

// Whether a home entry is the inbox item the count relabels.
inline bool is_inbox_entry(std::string_view entry) { return entry.starts_with("Inbox"); }

// The home list's rows for `entries`: the entries in order, except that
// the inbox entry reads `inbox_row` when given (the row the unread count
// relabelled keeps its count).
std::vector<std::string> home_rows(const std::vector<std::string>& entries,
                                   const std::optional<std::string>& inbox_row = std::nullopt);

}  // namespace home
