// The choosers' pure parts: the order of subreddit rows, and the award
// table with the lines that name an item's awards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "program/choosers/subreddit_rows.h"
#include "program/core/award_table.h"

using namespace choosers;

namespace {

using nlohmann::json;

// Drops the first half of each pair, which these tests leave null, so that orders can be compared
// as plain lists of names.
std::vector<std::string> names(const Routes::SubredditRows& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.second);
  return out;
}

TEST(SubredditRows, SortByTheLowerCasedNameInCharacterOrder) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> sorted;
  };
  for (const Case& c : {
           // A digit comes before the letters, and "Zebra" is compared as "zebra"; comparing the
           // raw names would put it ahead of "apple". In the next case the underscore (0x5F) sorts
           // below "b" (0x62), so "a_b" precedes "ab".
           Case{{"Zebra", "apple", "2meirl"}, {"2meirl", "apple", "Zebra"}},
           Case{{"aww", "AskReddit", "abc", "ab", "a_b", "2meirl"}, {"2meirl", "a_b", "ab", "abc", "AskReddit", "aww"}},
           Case{{}, {}},
           Case{{"only"}, {"only"}},
       }) {
    Routes::SubredditRows rows;
    for (const auto& n : c.given) rows.emplace_back(nullptr, n);
    sort_by_name(rows);
    EXPECT_EQ(names(rows), c.sorted);
  }
}

TEST(SubredditRows, EqualKeysKeepTheirOrder) {
  // "Pics", "pics" and "PICS" share the key "pics", so the sort has to be stable: they come out in
  // the order they were given.
  Routes::SubredditRows rows = {{nullptr, "b"}, {nullptr, "Pics"}, {nullptr, "a"}, {nullptr, "pics"}, {nullptr, "PICS"}};
  sort_by_name(rows);
  EXPECT_EQ(names(rows), (std::vector<std::string>{"a", "b", "Pics", "pics", "PICS"}));
}

TEST(SubredditRows, OneSubredditWhateverTheCase) {
  EXPECT_TRUE(same_subreddit("AskReddit", "askreddit"));
  EXPECT_TRUE(same_subreddit("pics", "pics"));
  EXPECT_FALSE(same_subreddit("pics", "pic"));
  // Two empty names are equal as strings but still do not count as one subreddit.
  EXPECT_FALSE(same_subreddit("", ""));
}

// Rows 1, 2 and 5 fit. Row 2 shows that extra cells after the price are allowed, row 3 is too
// short, row 4 is no list, and row 6 has its price as a number instead of a string.
const json kTable = json::parse(R"([
  ["Silver", "gid_1", "Shows the Silver Award.", "100"],
  ["Gold", "gid_2", "Gives a week of Premium.", "500", "ignored", 7],
  ["Broken", "gid_x"],
  "not a row",
  ["Wholesome", "award_5f12", "When you come across a feel-good thing.", "150"],
  ["Numbers", "gid_9", "A price that is a number.", 40]
])");

TEST(AwardTable, KeepsTheRowsThatFitAndNamesTheOthers) {
  AwardTable t = read_award_table(kTable);
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0].id, "gid_1");
  EXPECT_EQ(t.rows[1].name, "Gold");
  EXPECT_EQ(t.rows[1].price, "500");
  EXPECT_EQ(t.rows[2].id, "award_5f12");
  // Rows are counted from 1 by their place in the source, bad ones included, so the numbers are 3,
  // 4 and 6. A bad row is reported and skipped without stopping the rows after it.
  EXPECT_EQ(t.problems, (std::vector<std::string>{
                            "Row 3 is not an award's name, id, description and price.",
                            "Row 4 is not an award's name, id, description and price.",
                            "Row 6 is not an award's name, id, description and price.",
                        }));
  EXPECT_EQ(award_row_text(t.rows[0]), "100 coins, Silver, Shows the Silver Award.");
  EXPECT_EQ(award_row_text(t.rows[1]), "500 coins, Gold, Gives a week of Premium.");

  // An object around a good table yields no rows and a single problem for the whole, whereas an
  // empty list is valid and yields no problem at all.
  AwardTable not_a_list = read_award_table(json{{"awards", kTable}});
  EXPECT_TRUE(not_a_list.rows.empty());
  EXPECT_EQ(not_a_list.problems, std::vector<std::string>{"It is not a list of awards."});
  EXPECT_TRUE(read_award_table(json::array()).problems.empty());
}

TEST(AwardTable, TheAwardsLineNamesWhatTheTableKnows) {
  std::vector<AwardRow> rows = read_award_table(kTable).rows;
  // This later row repeats an id already in the table. The first match must win, so "gid_2" goes
  // on reading as Gold below.
  rows.push_back({"Second gold", "gid_2", "A later row with the same id.", "1"});
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, long long>> gildings;
    std::string line;
  };
  for (const Case& c : {
           // The order follows the gildings, not the table: gid_2 is listed first, so Gold comes
           // before Silver.
           Case{"two known, in the item's order", {{"gid_2", 2}, {"gid_1", 1}}, "Awarded: 2 Gold, 1 Silver."},
           Case{"an unknown id is left out", {{"gid_1", 3}, {"award_unknown", 1}, {"award_5f12", 1}},
                "Awarded: 3 Silver, 1 Wholesome."},
           Case{"unknown first", {{"gid_404", 1}, {"gid_2", 1}}, "Awarded: 1 Gold."},
           Case{"only unknown ids: no line", {{"gid_404", 4}}, ""},
           Case{"no gildings: no line", {}, ""},
       }) {
    EXPECT_EQ(awards_line(c.gildings, rows), c.line) << c.what;
  }
  EXPECT_EQ(find_award(rows, "gid_2")->name, "Gold");
  EXPECT_FALSE(find_award(rows, "gid_404"));
}

}  // namespace
