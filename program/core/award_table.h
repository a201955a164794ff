#pragma once
// The award table: the awards a user can give, read at start-up from
// table.json into g.table, one row [name, award id, description, coin
// price] per award (elements after the fourth are not read). The award
// chooser lists the rows; the awards lines of posts and comments name each
// award an item received.
//
//   AwardTable t = award_table();                       // the rows of g.table
//   std::string line = awards_line({{"gid_2", 2}}, t.rows);  // "Awarded: 2 Gold."

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct AwardRow {
  std::string name;
  std::string id;
  std::string description;
  std::string price;  // text, as the file has it
};

struct AwardTable {
  std::vector<AwardRow> rows;  // the rows that fit, in file order
  // What did not fit ("row 3 is not four texts."); empty for a sound table.
  std::vector<std::string> problems;
};

// The rows of a parsed table.json. Rows that are not at least four texts
// are left out and named in `problems`; a table that is not a list has no
// rows and one problem.
AwardTable read_award_table(const nlohmann::json& table);

// The rows of the table read at start-up (none before it was read).
AwardTable award_table();

// A chooser row: "<price> coins, <name>, <description>".
std::string award_row_text(const AwardRow& row);

// The first row with this award id, or nothing.
std::optional<AwardRow> find_award(const std::vector<AwardRow>& rows, const std::string& id);

// "Awarded: 2 Gold, 1 Silver." for an item's gildings (award id and count,
// in the item's order), naming each award the table knows; awards it does
// not know are left out. "" when it knows none of them.
std::string awards_line(const std::vector<std::pair<std::string, long long>>& gildings,
                        const std::vector<AwardRow>& rows);
