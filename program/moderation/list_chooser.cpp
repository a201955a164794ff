#include "program/moderation/list_chooser.h"

#include <charconv>

#include "program/moderation/mod_dialogs.h"

namespace moderation {

std::string option_row_text(const OptionValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<long long>(&value)) return std::to_string(*number);
  return "None";
}

long preselected_row(const std::vector<OptionValue>& ids, const OptionValue& current) {
  const auto* current_text = std::get_if<std::string>(&current);
  const bool none_text = current_text && *current_text == "None";
  long row = -1;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    bool absent = std::holds_alternative<std::monostate>(ids[i]);
    if (ids[i] == current || (absent && none_text)) row = static_cast<long>(i);
  }
  return row;
}

OptionValue chosen_value(const std::string& row_text, const OptionValue& current) {
  if (row_text == "None") return std::monostate{};
  if (std::holds_alternative<long long>(current)) {
    long long number = 0;
    const char* end = row_text.data() + row_text.size();
    auto [at, error] = std::from_chars(row_text.data(), end, number);
    // A row that is not a whole number stays the text it shows.
    if (error == std::errc() && at == end && !row_text.empty()) return number;
  }
  return row_text;
}

std::optional<moderation::OptionValue> choose_from_list(const std::vector<moderation::OptionValue>& ids,
                                                         const moderation::OptionValue& value) {
  std::vector<std::string> rows;
  rows.reserve(ids.size());
  for (const auto& id : ids) rows.push_back(moderation::option_row_text(id));
  std::optional<std::string> text;
  {
    listdialog dialog(rows, moderation::preselected_row(ids, value));
    if (dialog.ShowModal() == wxID_OK) text = dialog.GetValue();
  }
  if (!text) return std::nullopt;
  return moderation::chosen_value(*text, value);
}

}  // namespace moderation
