#pragma once
// The rules behind the subreddit and redditor lists and the profile
// screens, as pure functions: row texts, the case-blind order, the lookup
// menus' rows, the answers of the profile prompts, the unsubscribe-all
// gauge. Any thread.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace directory {

// A row of the user's subscriptions: the name, and with counts on
// (`sml`) " - ", the count and " subscribers.". Without a count the name
// alone (the front page has none).
std::string subscription_row(const std::string& display_name, std::optional<long long> subscribers, bool sml);

// A row of a lookup's result: the name (the title when the name is empty),
// and with counts on ", ", the count and " subscribers".
std::string lookup_row(const std::string& display_name, const std::string& title,
                       std::optional<long long> subscribers, bool sml);

// A row of the redditor list: a profile subreddit by its title, a redditor
// by its name. A profile whose title is empty reads as its subreddit's
// name, so no row is blank.
std::string profile_row(const std::string& title, const std::string& display_name);

// The order of every list here: by the text in lower case (A-Z only, so
// the order is the same under any locale), equal keys in the order given.
template <class T>
void sort_by_text(std::vector<std::pair<T, std::string>>& rows) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string key = rows[i].second;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    keys.emplace_back(std::move(key), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<T, std::string>> sorted;
  sorted.reserve(rows.size());
  for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
  rows = std::move(sorted);
}

// ---- the lookup menus ----

enum class SubredditLookup { defaults, popular, premium, recommended, search, random, moderated, create, by_name, back };
struct SubredditLookupRow {
  const char* text;
  SubredditLookup kind;
};
// The subreddit lookup menu's ten rows, in order.
const std::vector<SubredditLookupRow>& subreddit_lookup_rows();

enum class RedditorLookup { popular, search, by_name, back };
struct RedditorLookupRow {
  const char* text;
  RedditorLookup kind;
};
const std::vector<RedditorLookupRow>& redditor_lookup_rows();

// ---- the profile screens ----

// The profile lines as the text view shows them: each followed by a line
// feed, the last one too.
std::string profile_text(const std::vector<std::string>& lines);

// What the answer to "set title" or "set description" sets: nothing for an
// empty answer (also a cancelled prompt), "" for exactly "clear", else the
// answer as typed.
std::optional<std::string> setting_from_answer(const std::string& answer);

// A two-state button of the profile screen: its caption while the relation
// does not hold and while it does.
struct Relation {
  const char* off;
  const char* on;
  const char* caption(bool holds) const { return holds ? on : off; }
};
inline constexpr Relation kFriend{"Friend.", "Unfriend."};
inline constexpr Relation kTrust{"Trust.", "Untrust."};
inline constexpr Relation kBlock{"Block.", "Unblock."};

// ---- unsubscribe from all ----

// The gauge after `done` of `total`: whole percent, rounded down; 100 when
// there is nothing to do.
int progress_percent(std::size_t done, std::size_t total);

// What is said when the run ends: all done, or stopped part way (by the
// user or by a failure) after `done` of `total`.
enum class RunEnd { finished, cancelled, failed };
std::string unsubscribe_summary(RunEnd end, std::size_t done, std::size_t total);

}  // namespace directory
