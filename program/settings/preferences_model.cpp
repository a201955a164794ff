/*
 * Turns a JSON array of preference entries into rows, and a row into the texts a user picks from.
 * option_value turns a picked text back into a typed value, and current_option runs each text
 * through it to find the one equal to the user's present setting. The row's kind decides the
 * branch in both directions, so the texts made for a kind must be ones option_value accepts.
 */
#include "program/settings/preferences_model.h"

#include <charconv>
#include <cmath>

namespace settings_ui {

namespace {

// Steps are worked out in double precision: past 2^53 they are no longer
// whole numbers.
constexpr long long kLargestTop = 1LL << 53;

// Types must agree, so JSON true does not equal the number 1; a whole number does match a float of
// equal value, such as 5.0 for 5.
bool same_value(const nlohmann::json& current, const reddit::PreferenceValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) return current.is_boolean() && current.get<bool>() == *b;
  if (const long long* n = std::get_if<long long>(&value)) {
    if (current.is_number_integer()) return current.get<long long>() == *n;
    return current.is_number_float() && current.get<double>() == static_cast<double>(*n);
  }
  return current.is_string() && current.get<std::string>() == std::get<std::string>(value);
}

}  // namespace

std::vector<PreferenceRow> preference_rows(const nlohmann::json& prefs) {
  std::vector<PreferenceRow> out;
  if (!prefs.is_array()) return out;
  for (const auto& entry : prefs) {
    // A malformed entry is skipped alone, and the rest are still read.
    if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string() || !entry[1].is_string()) continue;
    PreferenceRow row;
    row.key = entry[0].get<std::string>();
    row.label = entry[1].get<std::string>();
    if (entry.size() >= 3) {
      const auto& options = entry[2];
      // Only a literal false marks a flag; a third element that fits no branch leaves the row's
      // kind as constructed.
      if (options.is_boolean() && !options.get<bool>()) {
        row.kind = OptionKind::flag;
      } else if (options.is_number_integer() && options.get<long long>() >= 1 &&
                 options.get<long long>() <= kLargestTop) {
        row.kind = OptionKind::number;
        row.top = options.get<long long>();
      } else if (options.is_array()) {
        row.kind = OptionKind::named;
        for (const auto& name : options) {
          if (name.is_string()) row.names.push_back(name.get<std::string>());
        }
      }
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::string> option_texts(const PreferenceRow& row) {
  switch (row.kind) {
    case OptionKind::flag:
      return {"True", "False"};
    case OptionKind::number: {
      std::vector<std::string> out;
      for (int k = 1; k <= 10; ++k) {
        // A top of 25 gives 2, 5, 7, 10 and so on; a top of 5 gives 0, 1, 1, 2, 2, so small tops
        // yield zero and repeats.
        out.push_back(std::to_string(static_cast<long long>(std::trunc(static_cast<double>(row.top) / 10.0 * k))));
      }
      return out;
    }
    case OptionKind::named:
      return row.names;
    case OptionKind::none:
      break;
  }
  return {};
}

std::optional<reddit::PreferenceValue> option_value(const PreferenceRow& row, const std::string& text) {
  switch (row.kind) {
    case OptionKind::flag:
      if (text == "True") return true;
      if (text == "False") return false;
      return std::nullopt;
    case OptionKind::number: {
      long long n = 0;
      const char* end = text.data() + text.size();
      auto [ptr, ec] = std::from_chars(text.data(), end, n);
      // The whole text must be digits in range, so "12x" is refused; zero passes because
      // option_texts can produce it.
      if (text.empty() || ec != std::errc() || ptr != end || n < 0 || n > row.top) return std::nullopt;
      return n;
    }
    case OptionKind::named:
      for (const std::string& name : row.names) {
        if (name == text) return name;
      }
      return std::nullopt;
    case OptionKind::none:
      break;
  }
  return std::nullopt;
}

long current_option(const PreferenceRow& row, const nlohmann::json& user_prefs) {
  std::vector<std::string> texts = option_texts(row);
  if (texts.empty()) return -1;
  // Checked first because operator[] on a const object requires the key to exist. Row 0 also
  // stands for a value that matches no option.
  if (!user_prefs.is_object() || !user_prefs.contains(row.key)) return 0;
  const auto& current = user_prefs[row.key];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::optional<reddit::PreferenceValue> value = option_value(row, texts[i]);
    if (value && same_value(current, *value)) return static_cast<long>(i);
  }
  return 0;
}

}  // namespace settings_ui
