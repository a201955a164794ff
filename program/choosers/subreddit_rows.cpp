/*
 * Orders subreddit rows and compares subreddit names through one shared lower-casing, so both
 * ignore ASCII case alike.
 */
#include "program/choosers/subreddit_rows.h"

#include <algorithm>

namespace choosers {

namespace {

// Folds A to Z only; other bytes pass unchanged, whatever the locale.
std::string lowered(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

void sort_by_name(Routes::SubredditRows& rows) {
  // Rows named "b" and "A" give the keys ("b", 0) and ("a", 1), which sort to indices 1, 0.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(lowered(rows[i].second), i);
  // Bytes compare as unsigned, as character codes do.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  Routes::SubredditRows sorted;
  sorted.reserve(rows.size());
  for (const auto& k : keys) sorted.push_back(std::move(rows[k.second]));
  rows = std::move(sorted);
}

// An empty first name matches nothing, not even another empty one.
bool same_subreddit(const std::string& a, const std::string& b) { return !a.empty() && lowered(a) == lowered(b); }

}  // namespace choosers
