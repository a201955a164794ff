/*
 * Turns names, counts and prompt answers into the texts and values that the screens show or send
 * on. The only things kept between calls are the two menu tables, built on first use and handed
 * out by const reference. A menu's row number is an index into its table, so the order of the
 * entries decides both what is read out and what a chosen row does.
 */
#include "program/directory/directory_model.h"

namespace directory {

std::string subscription_row(const std::string& display_name, std::optional<long long> subscribers, bool sml) {
  // The test is whether a count is present, not whether it is above zero: a count of 0 still gives
  // "name - 0 subscribers."
  if (!sml || !subscribers) return display_name;
  return display_name + " - " + std::to_string(*subscribers) + " subscribers.";
}

std::string lookup_row(const std::string& display_name, const std::string& title,
                       std::optional<long long> subscribers, bool sml) {
  std::string name = display_name.empty() ? title : display_name;
  if (!sml || !subscribers) return name;
  return name + ", " + std::to_string(*subscribers) + " subscribers";
}

std::string profile_row(const std::string& title, const std::string& display_name) {
  return title.empty() ? display_name : title;
}

const std::vector<SubredditLookupRow>& subreddit_lookup_rows() {
  // A function-local static is initialised once even if two threads get here together, and the
  // returned reference stays valid while the program runs.
  static const std::vector<SubredditLookupRow> rows = {
      {"Default", SubredditLookup::defaults},
      {"Popular", SubredditLookup::popular},
      {"Premium", SubredditLookup::premium},
      {"Recommended", SubredditLookup::recommended},
      {"Search", SubredditLookup::search},
      {"Random.", SubredditLookup::random},
      {"Moderated by you.", SubredditLookup::moderated},
      {"New subreddit.", SubredditLookup::create},
      {"a specific subreddit.", SubredditLookup::by_name},
      {"Back.", SubredditLookup::back},
  };
  return rows;
}

const std::vector<RedditorLookupRow>& redditor_lookup_rows() {
  static const std::vector<RedditorLookupRow> rows = {
      {"Popular", RedditorLookup::popular},
      {"Search", RedditorLookup::search},
      {"A specific Redditor.", RedditorLookup::by_name},
      {"Back.", RedditorLookup::back},
  };
  return rows;
}

std::string profile_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

std::optional<std::string> setting_from_answer(const std::string& answer) {
  if (answer.empty()) return std::nullopt;
  // An optional that holds "" means "clear the setting", while nullopt means "leave it alone", so
  // callers must test has_value() and not emptiness. The match is exact: "Clear" is set as
  // ordinary text.
  if (answer == "clear") return std::string();
  return answer;
}

int progress_percent(std::size_t done, std::size_t total) {
  if (total == 0) return 100;
  // Multiplied before dividing, because done / total in whole numbers would stay 0 until the end:
  // 1 of 3 gives 100 / 3 = 33, 2 of 3 gives 66.
  return static_cast<int>(done * 100 / total);
}

std::string unsubscribe_summary(RunEnd end, std::size_t done, std::size_t total) {
  auto count = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " subreddit" : " subreddits"); };
  switch (end) {
    case RunEnd::finished:
      if (total == 0) return "You were not subscribed to any subreddit.";
      // `done` is not read for a finished run. A total of 1 gives "Unsubscribed from 1
      // subreddit.", 5 gives "Unsubscribed from all 5 subreddits."
      return "Unsubscribed from " + std::string(total > 1 ? "all " : "") + count(total) + ".";
    case RunEnd::cancelled:
      return "Stopped. Unsubscribed from " + std::to_string(done) + " of " + count(total) + ".";
    case RunEnd::failed:
      return "I stopped after unsubscribing from " + std::to_string(done) + " of " + count(total) + ".";
  }
  return "";
}

}  // namespace directory
