/*
 * Turns sort labels into Sort choices by scanning one fixed table, which also sets the order of
 * the label list. Text in any form ends in the same exact-match scan.
 */
#include "program/core/sortchoice.h"

#include <optional>
#include <utility>

using appglobals::SortChoice;

namespace {

struct Row {
  const char* label;
  const char* sort;
  const char* time_filter;  // null: no time filter
};

// Labels must stay unique: the scan stops at the first match.
const Row kRows[] = {
    {"new", "new", nullptr},
    {"hot", "hot", nullptr},
    {"rising", "rising", nullptr},
    {"All time top", "top", nullptr},
    {"top hourly", "top", "hour"},
    {"top daily", "top", "day"},
    {"top weekly", "top", "week"},
    {"top monthly", "top", "month"},
    {"top yearly", "top", "year"},
    {"All time controversial", "controversial", nullptr},
    {"controversial hourly", "controversial", "hour"},
    {"controversial daily", "controversial", "day"},
    {"controversial weekly", "controversial", "week"},
    {"controversial monthly", "controversial", "month"},
    {"controversial yearly", "controversial", "year"},
};

}  // namespace

const std::vector<std::string>& sort_labels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> v;
    for (const Row& r : kRows) v.emplace_back(r.label);
    return v;
  }();
  return labels;
}

SortChoice convert_choice(const std::string& text) {
  for (const Row& r : kRows) {
    if (text == r.label) {
      // The null test comes first, as a std::string cannot be built from a null pointer: "top
      // daily" gives "top" with "day", "hot" gives no filter.
      return SortChoice{r.sort, r.time_filter ? std::optional<std::string>(r.time_filter) : std::nullopt};
    }
  }
  throw SortLabelError("not a sort label: " + text);
}

SortChoice convert_choice(const char* text) { return convert_choice(std::string(text)); }

// Hands back the argument itself, so the reference is good only while that object lives.
const SortChoice& convert_choice(const SortChoice& choice) { return choice; }

SortChoice convert_choice(const appglobals::SortPreference& preference) {
  if (const auto* choice = std::get_if<SortChoice>(&preference)) return *choice;
  // Stored text that is no label throws SortLabelError from here.
  return convert_choice(std::get<std::string>(preference));
}
