#pragma once
// One value chosen from a list of option values, each a text, a whole
// number or absent. The rows read the values ("None" for an absent one);
// the row of the current value has the cursor when the dialog opens. Enter
// on a row chooses it; Escape and the close box choose nothing.
//
//   using moderation::OptionValue;
//   std::vector<OptionValue> ids = {1LL, 2LL, 3LL};
//   if (auto chosen = choose_from_list(ids, OptionValue{2LL})) ...   // *chosen holds a long long
//
// The pure parts (row texts, which row starts chosen, what a row gives
// back) are apart so they can be tested without a window.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace moderation {

// std::monostate stands for an absent value.
using OptionValue = std::variant<std::monostate, std::string, long long>;

// A text as it is, a number in decimal, an absent value as "None".
std::string option_row_text(const OptionValue& value);
// The row the dialog starts on: the last option equal to `current` (same
// kind and content: the text "1" is not the number 1), where an absent
// option also stands for the text "None"; -1 when none matches.
long preselected_row(const std::vector<OptionValue>& ids, const OptionValue& current);
// What the row showing `row_text` gives: "None" gives an absent value;
// with a whole number as the current value, a row in decimal gives that
// number; any other text gives itself.
OptionValue chosen_value(const std::string& row_text, const OptionValue& current);

// The value of the row Enter was pressed on; nothing when the dialog was
// closed or no row had the cursor. UI thread; returns once the dialog closed.
std::optional<moderation::OptionValue> choose_from_list(const std::vector<moderation::OptionValue>& ids,
                                                         const moderation::OptionValue& value);

}  // namespace moderation
