/*
 * Checks how the text of a home list entry is turned into a HomeItem, and how the inbox entry is
 * worded and recognised. A parameterized suite runs literal texts through home_item, near misses
 * included. A further test walks the list held in the globals, so a stored entry whose text no
 * longer matches an item fails by name. The last test pins inbox_label and is_inbox_entry side by
 * side, because a label made with a count still has to be recognised as the inbox.
 */
#include <gtest/gtest.h>

#include "appglobals/appglobals.h"
#include "program/home/home_items.h"

using namespace home;

namespace {

using home::HomeItem;

struct ItemCase {
  std::string text;
  HomeItem item;
};

class HomeItems : public testing::TestWithParam<ItemCase> {};

TEST_P(HomeItems, TextPicksTheItem) { EXPECT_EQ(home::home_item(GetParam().text), GetParam().item) << GetParam().text; }

// The inbox is matched more loosely than the rest: "Inbox, 12" and even "My Inbox stuff" give
// inbox, since a count may follow the word. Case still matters, so "inbox." gives none.
INSTANTIATE_TEST_SUITE_P(
    Texts, HomeItems,
    testing::Values(ItemCase{"My Profile.", HomeItem::my_profile}, ItemCase{"Drafts.", HomeItem::drafts},
                    ItemCase{"Front Page.", HomeItem::front_page}, ItemCase{"Learn Sounds.", HomeItem::learn_sounds},
                    ItemCase{"My Saved Posts.", HomeItem::saved_posts},
                    ItemCase{"My Upvoted posts.", HomeItem::upvoted_posts},
                    ItemCase{"My Submissions.", HomeItem::submissions}, ItemCase{"New Post.", HomeItem::new_post},
                    ItemCase{"r/all", HomeItem::r_all}, ItemCase{"Global Search.", HomeItem::global_search},
                    ItemCase{"Inbox.", HomeItem::inbox}, ItemCase{"Inbox", HomeItem::inbox},
                    ItemCase{"Inbox, 12", HomeItem::inbox}, ItemCase{"My Inbox stuff", HomeItem::inbox},
                    ItemCase{"Web Preferences.", HomeItem::web_preferences},
                    ItemCase{"Program Settings.", HomeItem::program_settings},
                    ItemCase{"Paste post link.", HomeItem::paste_post_link}, ItemCase{"Friends.", HomeItem::friends},
                    ItemCase{"My Subscriptions.", HomeItem::subscriptions},
                    ItemCase{"Subreddits.", HomeItem::subreddits}, ItemCase{"Redditors.", HomeItem::redditors},
                    ItemCase{"Logout.", HomeItem::logout},
                    // Near misses do nothing: exact text, case and full stop count.
                    ItemCase{"Exit.", HomeItem::none}, ItemCase{"", HomeItem::none},
                    ItemCase{"inbox.", HomeItem::none}, ItemCase{"My upvoted posts.", HomeItem::none},
                    ItemCase{"r/all.", HomeItem::none}, ItemCase{"R/all", HomeItem::none},
                    ItemCase{"Logout", HomeItem::none}, ItemCase{" Drafts.", HomeItem::none},
                    ItemCase{"Friends. ", HomeItem::none}));

TEST(HomeItems, EveryStoredItemRunsSomething) {
  for (const auto& text : appglobals::g.homelistb) EXPECT_NE(home::home_item(text), HomeItem::none) << text;
}

// A count of 0 drops the number altogether. is_inbox_entry is stricter than home_item: it refuses
// "My Inbox", though home_item takes "My Inbox stuff".
TEST(InboxLabel, CountOrNone) {
  EXPECT_EQ(home::inbox_label(0), "Inbox");
  EXPECT_EQ(home::inbox_label(1), "Inbox, 1");
  EXPECT_EQ(home::inbox_label(12), "Inbox, 12");
  EXPECT_TRUE(home::is_inbox_entry("Inbox."));
  EXPECT_TRUE(home::is_inbox_entry("Inbox, 3"));
  EXPECT_FALSE(home::is_inbox_entry("inbox."));
  EXPECT_FALSE(home::is_inbox_entry("My Inbox"));
}

}  // namespace
