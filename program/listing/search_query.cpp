/*
 * Translates between the dialog's row texts and Reddit's query terms. One table pairs each filter
 * state with its query suffix; the visible text is parsed back into a state index, which serves
 * both to step a filter on and to build the query. plan_search() joins prefix, text and suffixes,
 * or makes a flair query.
 */
#include "program/listing/search_query.h"

namespace listing {

namespace {

// The state a filter row shows after its label and ": ".
std::string state_of(const std::string& text) {
  std::size_t at = text.find(": ");
  return at == std::string::npos ? std::string() : text.substr(at + 2);
}

// states[i] and suffixes[i] belong together, so both arrays must keep the same order.
struct FilterRow {
  const char* label;
  const char* states[3];
  const char* suffixes[3];
};

const FilterRow kFilters[2] = {
    {"NSFW", {"Any", "Only NSFW", "Only SFW"}, {"", " AND nsfw:yes", " AND nsfw:no"}},
    {"Text posts",
     {"Any", "No posts that are external links only.", "Only posts that contain external links."},
     {"", " AND self:yes", " AND self:no"}},
};

// 0 or 1 for the first two states; every other state counts as the third.
int state_index(int row, const std::string& text) {
  std::string state = state_of(text);
  // Text without ": " gives an empty state, so it counts as the third, and next_filter_text() then
  // goes to the first: (2 + 1) % 3 = 0.
  for (int i = 0; i < 2; ++i)
    if (state == kFilters[row].states[i]) return i;
  return 2;
}

}  // namespace

const std::vector<std::string>& search_options() {
  // The order must match `prefixes` in plan_search(), which is read with the same index.
  static const std::vector<std::string> v{"Search Text", "Search Authors", "Search post titles", "Search post body"};
  return v;
}

const std::vector<std::string>& search_sorts() {
  static const std::vector<std::string> v{"relevance", "hot", "top", "new", "comments"};
  return v;
}

const std::vector<std::string>& search_time_filters() {
  static const std::vector<std::string> v{"all", "day", "hour", "month", "week", "year"};
  return v;
}

std::string next_filter_text(int row, const std::string& text) {
  const FilterRow& f = kFilters[row == 0 ? 0 : 1];
  int next = (state_index(row == 0 ? 0 : 1, text) + 1) % 3;
  return std::string(f.label) + ": " + f.states[next];
}

std::string filter_suffix(int row, const std::string& text) {
  int r = row == 0 ? 0 : 1;
  return kFilters[r].suffixes[state_index(r, text)];
}

SearchPlan plan_search(const SearchChoice& c) {
  static const char* prefixes[] = {"", "author:", "title:", "selftext:"};
  std::string suffixes = filter_suffix(0, c.nsfw_row) + filter_suffix(1, c.text_posts_row);
  SearchPlan plan;
  const auto& options = search_options();
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (c.option != options[i]) continue;
    if (c.text.empty()) {
      plan.outcome = SearchPlan::Outcome::refuse_empty;
      return plan;
    }
    // "Search post titles" with "cats" and the second text posts state gives "title:cats AND
    // self:yes".
    plan.query = prefixes[i] + c.text + suffixes;
    return plan;
  }
  // Any other row is one of the subreddit's link flairs.
  plan.flair = true;
  plan.warn_text_ignored = !c.text.empty();
  // Flair "News" with "NSFW: Only SFW" gives flair:"News" AND nsfw:no; the typed text is left out,
  // so it may be empty.
  plan.query = "flair:\"" + c.option + "\"" + suffixes;
  plan.syntax = "lucene";
  return plan;
}

}  // namespace listing
