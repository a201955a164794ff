/*
 * Turns the text of a home row into the item it opens, and builds the rows' texts. Since the
 * lookup works on what a row shows, a relabelled row must keep the word that identifies it:
 * inbox_label(3) gives "Inbox, 3", home_rows puts it in place of the plain entry when it is passed
 * in, and home_item still finds the inbox in it.
 */
#include "program/home/home_items.h"

#include <array>
#include <utility>

namespace home {

HomeItem home_item(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, HomeItem>, 10> before_inbox{{
      {"My Profile.", HomeItem::my_profile},
      {"Drafts.", HomeItem::drafts},
      {"Front Page.", HomeItem::front_page},
      {"Learn Sounds.", HomeItem::learn_sounds},
      {"My Saved Posts.", HomeItem::saved_posts},
      {"My Upvoted posts.", HomeItem::upvoted_posts},
      {"My Submissions.", HomeItem::submissions},
      {"New Post.", HomeItem::new_post},
      {"r/all", HomeItem::r_all},
      {"Global Search.", HomeItem::global_search},
  }};
  static constexpr std::array<std::pair<std::string_view, HomeItem>, 8> after_inbox{{
      {"Web Preferences.", HomeItem::web_preferences},
      {"Program Settings.", HomeItem::program_settings},
      {"Paste post link.", HomeItem::paste_post_link},
      {"Friends.", HomeItem::friends},
      {"My Subscriptions.", HomeItem::subscriptions},
      {"Subreddits.", HomeItem::subreddits},
      {"Redditors.", HomeItem::redditors},
      {"Logout.", HomeItem::logout},
  }};
  for (const auto& [name, item] : before_inbox) {
    if (text == name) return item;
  }
  // An entry of after_inbox containing "Inbox" would be caught here and never reached.
  if (text.find("Inbox") != std::string_view::npos) return HomeItem::inbox;
  for (const auto& [name, item] : after_inbox) {
    if (text == name) return item;
  }
  return HomeItem::none;
}

std::string inbox_label(long unread) {
  if (unread == 0) return "Inbox";
  return "Inbox, " + std::to_string(unread);
}

std::vector<std::string> home_rows(const std::vector<std::string>& entries, const std::optional<std::string>& inbox_row) {
  std::vector<std::string> rows = entries;
  if (!inbox_row) return rows;
  for (std::string& row : rows) {
    if (is_inbox_entry(row)) {
      row = *inbox_row;
      // Stops at the first inbox entry, so a second one would keep its own text.
      break;
    }
  }
  return rows;
}

}  // namespace home
