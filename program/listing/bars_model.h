#pragma once
// What the rules screen and the top and side bar screen show, made from
// Reddit's answers. Pure functions.

#include <string>
#include <vector>

#include "platform/reddit/rule.h"
#include "platform/reddit/widgets.h"

namespace listing {

// The rules as the rules screen's text: per rule, two spaces and its short
// name on one line, its description (markdown, as written) on the next;
// each line ends with a line feed. A rule that cannot be read fails it.
std::string rules_text(const std::vector<reddit::RulePtr>& rules);
inline constexpr const char* kNoRules = "Unable to retrieve rules.\n";

// One row of the top and side bar screen: a text area or a text button.
struct BarItem {
  std::string kind;  // "text" or "button"
  std::string name;  // a text area's short name, a button's text
  std::string text;  // a text area's markdown
  std::string url;   // a button's address
  std::string label() const { return kind + ", " + name; }
};

// The text areas and text buttons of the top bar, then of the side bar, in
// their order; every other kind of widget or button gives no row.
std::vector<BarItem> bar_items(const reddit::WidgetLayout& bars);

}  // namespace listing
