/*
 * Pins the table of sort labels in its order, the sort and time span that convert_choice makes of
 * each, the error for texts outside the table, and the overloads that take a finished choice or a
 * SortPreference.
 */
#include <gtest/gtest.h>

#include "program/core/sortchoice.h"

using appglobals::SortChoice;

TEST(SortChoice, EveryLabelInOrder) {
  const std::vector<std::pair<std::string, SortChoice>> expected = {
      {"new", {"new", std::nullopt}},
      {"hot", {"hot", std::nullopt}},
      {"rising", {"rising", std::nullopt}},
      {"All time top", {"top", std::nullopt}},
      {"top hourly", {"top", "hour"}},
      {"top daily", {"top", "day"}},
      {"top weekly", {"top", "week"}},
      {"top monthly", {"top", "month"}},
      {"top yearly", {"top", "year"}},
      {"All time controversial", {"controversial", std::nullopt}},
      {"controversial hourly", {"controversial", "hour"}},
      {"controversial daily", {"controversial", "day"}},
      {"controversial weekly", {"controversial", "week"}},
      {"controversial monthly", {"controversial", "month"}},
      {"controversial yearly", {"controversial", "year"}},
  };
  // Stops here on a different length, since the loop indexes both lists with the same i.
  ASSERT_EQ(sort_labels().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sort_labels()[i], expected[i].first);
    EXPECT_EQ(convert_choice(expected[i].first), expected[i].second) << expected[i].first;
  }
}

TEST(SortChoice, OtherTextsFail) {
  for (const char* bad : {"Hot", "all time top", "top", "Top weekly", "", "new "}) {
    EXPECT_THROW(convert_choice(std::string(bad)), SortLabelError) << bad;
    // The same failure must also be catchable as std::out_of_range, so SortLabelError has to stay
    // derived from it.
    EXPECT_THROW(convert_choice(bad), std::out_of_range) << bad;
  }
}

TEST(SortChoice, AChoiceComesBackUnchanged) {
  SortChoice c = convert_choice("top weekly");
  // The addresses are compared because this overload hands back its argument by reference and
  // makes no copy.
  EXPECT_EQ(&convert_choice(c), &c);
  EXPECT_EQ(convert_choice(appglobals::SortPreference{c}), c);
  EXPECT_EQ(convert_choice(appglobals::SortPreference{std::string("hot")}), (SortChoice{"hot", std::nullopt}));
  // Each call builds its own value.
  SortChoice a = convert_choice("top daily");
  a.sort = "changed";
  EXPECT_EQ(convert_choice("top daily").sort, "top");
}
