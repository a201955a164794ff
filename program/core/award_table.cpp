/*
 * Checks the parsed award JSON into plain text rows, which the lookup and wording functions then
 * use without touching JSON; award_table converts g.table afresh at each call.
 */
#include "program/core/award_table.h"

#include <nlohmann/json.hpp>

#include "appglobals/appglobals.h"

using appglobals::g;

AwardTable read_award_table(const nlohmann::json& table) {
  AwardTable out;
  if (!table.is_array()) {
    out.problems.push_back("It is not a list of awards.");
    return out;
  }
  std::size_t number = 0;
  for (const nlohmann::json& row : table) {
    // Counted before the check, so rejected rows count too: a bad second row is reported as row 2.
    ++number;
    bool fits = row.is_array() && row.size() >= 4;
    // A row that is no array or too short never reaches row[i], which is unchecked on a const
    // array; is_string keeps get below from throwing.
    for (std::size_t i = 0; fits && i < 4; ++i) fits = row[i].is_string();
    if (!fits) {
      out.problems.push_back("Row " + std::to_string(number) + " is not an award's name, id, description and price.");
      continue;
    }
    out.rows.push_back({row[0].get<std::string>(), row[1].get<std::string>(), row[2].get<std::string>(),
                        row[3].get<std::string>()});
  }
  return out;
}

AwardTable award_table() {
  // This shared_ptr keeps the table alive while its rows are copied.
  std::shared_ptr<const nlohmann::json> table = g.table.get();
  if (!table) return {};
  return read_award_table(*table);
}

std::string award_row_text(const AwardRow& row) { return row.price + " coins, " + row.name + ", " + row.description; }

std::optional<AwardRow> find_award(const std::vector<AwardRow>& rows, const std::string& id) {
  for (const AwardRow& row : rows)
    if (row.id == id) return row;
  return std::nullopt;
}

std::string awards_line(const std::vector<std::pair<std::string, long long>>& gildings,
                        const std::vector<AwardRow>& rows) {
  std::string entries;
  for (const auto& [id, count] : gildings) {
    std::optional<AwardRow> row = find_award(rows, id);
    if (!row) continue;
    // Unknown ids were skipped above, so a comma only ever follows a named award.
    if (!entries.empty()) entries += ", ";
    entries += std::to_string(count) + " " + row->name;
  }
  if (entries.empty()) return "";
  return "Awarded: " + entries + ".";
}
