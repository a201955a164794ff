// The home-list layout: one row model for the rows the user reads and the
// home list the home screen shows.

#include <gtest/gtest.h>

#include <random>

#include "appglobals/appglobals.h"
#include "program/settings/home_layout.h"

using namespace settings_ui;

namespace {

using settings_ui::HomeLayout;
using Move = HomeLayout::Move;
using Strings = std::vector<std::string>;

HomeLayout default_layout() { return HomeLayout(appglobals::default_homelist(), appglobals::all_home_items()); }

// The rows and the home list agree: the shown rows are the home list's
// entries in order, and only they read "Selected - ".
void expect_in_step(const HomeLayout& layout) {
  Strings entries = layout.entries();
  for (std::size_t i = 0; i < layout.size(); ++i) {
    if (i < entries.size()) {
      EXPECT_EQ(layout.label(i), "Selected - " + entries[i]) << i;
    } else {
      EXPECT_EQ(layout.label(i).rfind("Deselected - ", 0), 0u) << i;
    }
  }
}

TEST(HomeLayout, DefaultHomeListGivesNineteenRows) {
  HomeLayout layout = default_layout();
  Strings expected;
  for (const auto& item : appglobals::default_homelist()) expected.push_back("Selected - " + item);
  for (const char* item : {"Front Page.", "Global Search.", "r/all", "My Saved Posts.", "My Upvoted posts.",
                           "My Submissions.", "New Post.", "Learn Sounds."}) {
    expected.push_back(std::string("Deselected - ") + item);
  }
  EXPECT_EQ(layout.labels(), expected);
  EXPECT_EQ(layout.entries(), appglobals::default_homelist());
}

TEST(HomeLayout, AReorderedHomeListShowsInItsOwnOrderAheadOfTheHiddenItems) {
  HomeLayout layout({"Logout.", "Inbox.", "Program Settings."}, appglobals::all_home_items());
  EXPECT_EQ(layout.size(), 19u);
  EXPECT_EQ(layout.label(0), "Selected - Logout.");
  EXPECT_EQ(layout.label(1), "Selected - Inbox.");
  EXPECT_EQ(layout.label(2), "Selected - Program Settings.");
  EXPECT_EQ(layout.label(3), "Deselected - My Profile.");
  // An entry no longer among the home items keeps its row and can be hidden.
  HomeLayout odd({"Exit.", "Inbox."}, appglobals::all_home_items());
  EXPECT_EQ(odd.label(0), "Selected - Exit.");
  EXPECT_EQ(odd.toggle(0), 1u);
  EXPECT_EQ(odd.entries(), Strings{"Inbox."});
}

TEST(HomeLayout, HidingAndShowingAgainPutsTheItemAtTheEnd) {
  HomeLayout layout = default_layout();
  // "Friends." is row 2: hidden, it goes to the top of the hidden rows.
  std::optional<std::size_t> row = layout.toggle(2);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, 10u);
  EXPECT_EQ(layout.label(10), "Deselected - Friends.");
  EXPECT_EQ(layout.label(2), "Selected - Drafts.");
  Strings entries = layout.entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "Friends."), 0);
  expect_in_step(layout);
  // Shown again, it joins the end of the home list.
  row = layout.toggle(10);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, 10u);
  EXPECT_EQ(layout.entries().back(), "Friends.");
  EXPECT_EQ(layout.label(10), "Selected - Friends.");
  expect_in_step(layout);
  // A hidden item from further down joins the end too.
  row = layout.toggle(18);  // "Learn Sounds."
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, 11u);
  EXPECT_EQ(layout.entries().back(), "Learn Sounds.");
  expect_in_step(layout);
}

TEST(HomeLayout, LogoutAndProgramSettingsStay) {
  HomeLayout layout = default_layout();
  Strings before = layout.labels();
  EXPECT_FALSE(layout.toggle(8));   // "Program Settings."
  EXPECT_FALSE(layout.toggle(10));  // "Logout."
  EXPECT_FALSE(layout.toggle(99));
  EXPECT_EQ(layout.labels(), before);
  // Whichever way the row reads.
  HomeLayout hidden({"Inbox."}, appglobals::all_home_items());
  std::size_t logout = 0;
  for (std::size_t i = 0; i < hidden.size(); ++i)
    if (hidden.item(i) == "Logout.") logout = i;
  EXPECT_FALSE(hidden.shown(logout));
  EXPECT_FALSE(hidden.toggle(logout));
  EXPECT_TRUE(settings_ui::is_fixed_home_item("Program Settings."));
  EXPECT_FALSE(settings_ui::is_fixed_home_item("Inbox."));
}

struct MoveCase {
  std::string name;
  bool up;
  std::size_t row;
  Move what;
  std::size_t new_row;
  Strings first_entries;  // the home list's first three entries afterwards
};

class HomeLayoutMoves : public testing::TestWithParam<MoveCase> {};

TEST_P(HomeLayoutMoves, CtrlArrows) {
  const MoveCase& c = GetParam();
  HomeLayout layout = default_layout();
  Strings labels_before = layout.labels();
  auto result = c.up ? layout.move_up(c.row) : layout.move_down(c.row);
  EXPECT_EQ(result.what, c.what);
  EXPECT_EQ(result.row, c.new_row);
  Strings entries = layout.entries();
  EXPECT_EQ(Strings(entries.begin(), entries.begin() + 3), c.first_entries);
  if (c.what != Move::moved) {
    EXPECT_EQ(layout.labels(), labels_before);
  }
  expect_in_step(layout);
}

const Strings kFirstThree = {"My Profile.", "Inbox.", "Friends."};

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeLayoutMoves,
    testing::Values(
        MoveCase{"DownFromTheTop", false, 0, Move::moved, 1, {"Inbox.", "My Profile.", "Friends."}},
        MoveCase{"UpFromTheSecond", true, 1, Move::moved, 0, {"Inbox.", "My Profile.", "Friends."}},
        MoveCase{"UpOnTheFirstRowPassesOn", true, 0, Move::passed_on, 0, kFirstThree},
        MoveCase{"DownOnTheLastShownPassesOn", false, 10, Move::passed_on, 10, kFirstThree},
        MoveCase{"DownOnAHiddenRowPassesOn", false, 12, Move::passed_on, 12, kFirstThree},
        MoveCase{"UpOnTheFirstHiddenRowIsHeld", true, 11, Move::held, 11, kFirstThree},
        MoveCase{"UpOnTheLastRowIsHeld", true, 18, Move::held, 18, kFirstThree},
        MoveCase{"UpPastTheEndPassesOn", true, 40, Move::passed_on, 40, kFirstThree}),
    [](const auto& info) { return info.param.name; });

// Whatever the user does, in any order, the rows and the home list agree:
// a move after a toggle acts on the item the user is on.
TEST(HomeLayout, RowsAndHomeListStayInStepThroughAnySequence) {
  std::mt19937 random(20240611);
  HomeLayout layout = default_layout();
  for (int step = 0; step < 2000; ++step) {
    std::size_t row = random() % layout.size();
    std::string item = layout.item(row);
    switch (random() % 3) {
      case 0: {
        auto moved = layout.toggle(row);
        if (moved) {
          EXPECT_EQ(layout.item(*moved), item);
        }
        break;
      }
      case 1: {
        auto r = layout.move_up(row);
        EXPECT_EQ(layout.item(r.row), item);
        break;
      }
      default: {
        auto r = layout.move_down(row);
        EXPECT_EQ(layout.item(r.row), item);
      }
    }
    expect_in_step(layout);
    if (testing::Test::HasFailure()) break;
  }
  // Nothing was lost or doubled.
  Strings items;
  for (std::size_t i = 0; i < layout.size(); ++i) items.push_back(layout.item(i));
  std::sort(items.begin(), items.end());
  Strings all = appglobals::all_home_items();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(items, all);
}

}  // namespace
