#pragma once
// The rows of the web preferences screen, from "prefs.json": each
// preference row is [key, label, options], where the options are false (on
// or off), a whole number N (ten steps up to N) or a list of named values.
// Pure: the screen shows these rows and sends what `option_value` gives.
//
//   auto rows = settings_ui::preference_rows(*g.prefs.get());
//   auto texts = settings_ui::option_texts(rows[0]);             // "True", "False"
//   long focus = settings_ui::current_option(rows[0], user_prefs);
//   auto value = settings_ui::option_value(rows[0], "False");    // false

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/reddit/preferences.h"

namespace settings_ui {

enum class OptionKind {
  flag,    // options false: "True" and "False"
  number,  // options N: ten steps up to N
  named,   // options ["a", "b"]: those texts
  none,    // options of any other form: nothing to offer
};

struct PreferenceRow {
  std::string key;
  std::string label;
  OptionKind kind = OptionKind::none;
  long long top = 0;               // N of a number
  std::vector<std::string> names;  // the values of a named preference
};

// The rows of the file in order; an entry that is not an array beginning
// with a key and a label (both strings) is left out.
std::vector<PreferenceRow> preference_rows(const nlohmann::json& prefs);

// The option rows: "True", "False"; or the ten steps of N (step k is N/10
// × k, whole part); or the names in order. None for OptionKind::none.
std::vector<std::string> option_texts(const PreferenceRow& row);

// The value an option row sends: a boolean, a whole number or the name.
// Nothing when the text is not one this preference takes.
std::optional<reddit::PreferenceValue> option_value(const PreferenceRow& row, const std::string& text);

// The first option row equal to the key's value in `user_prefs`; row 0
// when the key is missing or no row equals it; -1 when there are no rows.
long current_option(const PreferenceRow& row, const nlohmann::json& user_prefs);

}  // namespace settings_ui
