#pragma once
// What the search dialog asks Reddit: the query made from the chosen
// option, the typed text and the two filter rows. Pure functions.
//
//   SearchPlan p = plan_search({.option = "Search Authors", .text = "bob",
//                               .nsfw_row = "NSFW: Only SFW", .text_posts_row = "Text posts: Any"});
//   // p.query == "author:bob AND nsfw:no"

#include <optional>
#include <string>
#include <vector>

namespace listing {

// The rows of the dialog's lists, in order.
const std::vector<std::string>& search_options();  // the four text searches
const std::vector<std::string>& search_sorts();
const std::vector<std::string>& search_time_filters();
inline constexpr const char* kNsfwAny = "NSFW: Any";
inline constexpr const char* kTextPostsAny = "Text posts: Any";

// The text a filter row shows after it is activated (row 0: NSFW, row 1:
// text posts); each row goes round three states.
std::string next_filter_text(int row, const std::string& text);
// What a filter row adds to the query: "", " AND nsfw:yes", ...
std::string filter_suffix(int row, const std::string& text);

struct SearchChoice {
  std::string option;          // the focused "Options." row
  std::string text;            // the search field, as typed
  std::string nsfw_row = kNsfwAny;
  std::string text_posts_row = kTextPostsAny;
};

struct SearchPlan {
  enum class Outcome { search, refuse_empty };
  Outcome outcome = Outcome::search;
  bool flair = false;             // a link-flair search
  bool warn_text_ignored = false;  // a flair was chosen with text typed
  std::string query;
  std::optional<std::string> syntax;  // "lucene" for a flair
};

SearchPlan plan_search(const SearchChoice& choice);

}  // namespace listing
