// The rules of the subreddit and redditor lists and the profiles, as tables.

#include <gtest/gtest.h>

#include "program/directory/directory_model.h"

namespace {

using namespace directory;

// A count shows only when the flag is on and a count is present: nullopt leaves the bare name,
// while 0 is a real count and gives "zero - 0 subscribers.". The lookup row falls back to the
// title when the name is empty; the subscription row is given no title, so it then starts with its
// separator.
TEST(DirectoryModel, RowTexts) {
  struct Case {
    std::string name, title;
    std::optional<long long> count;
    bool sml;
    std::string subscription, lookup;
  };
  const Case cases[] = {
      {"books", "Books!", 1200, false, "books", "books"},
      {"books", "Books!", 1200, true, "books - 1200 subscribers.", "books, 1200 subscribers"},
      {"books", "Books!", std::nullopt, true, "books", "books"},
      {"Front Page.", "Front Page.", std::nullopt, true, "Front Page.", "Front Page."},
      {"", "Only a title", 3, true, " - 3 subscribers.", "Only a title, 3 subscribers"},
      {"zero", "", 0, true, "zero - 0 subscribers.", "zero, 0 subscribers"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(subscription_row(c.name, c.count, c.sml), c.subscription) << c.name;
    EXPECT_EQ(lookup_row(c.name, c.title, c.count, c.sml), c.lookup) << c.name;
  }
  EXPECT_EQ(profile_row("Amy's page", "u_amy"), "Amy's page");
  EXPECT_EQ(profile_row("", "u_amy"), "u_amy") << "no row is blank";
}

TEST(DirectoryModel, OrderIgnoresCaseAndKeepsTiesAsGiven) {
  // Rows 2, 4 and 7 are one word in three spellings and must keep that order, which takes a stable
  // sort. "_under" must come before "apple": that holds when letters are compared in lower case,
  // whereas folding to upper case would put it after "Zed".
  std::vector<std::pair<int, std::string>> rows = {
      {1, "cherry"}, {2, "Banana"}, {3, "apple"}, {4, "banana"}, {5, "_under"}, {6, "Zed"}, {7, "BANANA"}, {8, "10"}};
  sort_by_text(rows);
  std::vector<int> order;
  for (auto& r : rows) order.push_back(r.first);
  EXPECT_EQ(order, (std::vector<int>{8, 5, 3, 2, 4, 7, 1, 6}));
  std::vector<std::pair<int, std::string>> none;
  sort_by_text(none);
  EXPECT_TRUE(none.empty());
}

TEST(DirectoryModel, LookupMenusOfferTheirRowsInOrder) {
  std::vector<std::string> subs;
  for (auto& r : subreddit_lookup_rows()) subs.push_back(r.text);
  EXPECT_EQ(subs, (std::vector<std::string>{"Default", "Popular", "Premium", "Recommended", "Search", "Random.",
                                            "Moderated by you.", "New subreddit.", "a specific subreddit.", "Back."}));
  // The texts alone do not show which choice a row stands for, so the closing row's kind is
  // checked as well.
  EXPECT_EQ(subreddit_lookup_rows().back().kind, SubredditLookup::back);
  std::vector<std::string> people;
  for (auto& r : redditor_lookup_rows()) people.push_back(r.text);
  EXPECT_EQ(people, (std::vector<std::string>{"Popular", "Search", "A specific Redditor.", "Back."}));
}

TEST(DirectoryModel, ProfileAnswersAndText) {
  struct Case {
    std::string answer;
    std::optional<std::string> value;
  };
  // Only the exact word "clear" turns into an empty value. An empty answer gives no value at all,
  // so a caller can tell "nothing answered" from "make it empty"; other case or added spaces make
  // it ordinary text.
  const Case cases[] = {
      {"", std::nullopt},      {"clear", ""},        {"Clear", "Clear"}, {" clear", " clear"},
      {"clear ", "clear "},    {"My title", "My title"}, {"   ", "   "},
  };
  for (const Case& c : cases) EXPECT_EQ(setting_from_answer(c.answer), c.value) << "[" << c.answer << "]";
  // Each line ends with a newline, the last one included, which is why an empty list gives an
  // empty text.
  EXPECT_EQ(profile_text({"Name: amy.", "Title: Not set."}), "Name: amy.\nTitle: Not set.\n");
  EXPECT_EQ(profile_text({}), "");
  EXPECT_STREQ(kFriend.caption(false), "Friend.");
  EXPECT_STREQ(kTrust.caption(true), "Untrust.");
  EXPECT_STREQ(kBlock.caption(true), "Unblock.");
}

TEST(DirectoryModel, UnsubscribeGaugeAndSummary) {
  struct Case {
    std::size_t done, total;
    int percent;
  };
  // Percentages round down, so 2 of 3 is 66 and not 67. A total of 0 counts as complete, and must
  // not reach the division.
  const Case cases[] = {{0, 3, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {0, 0, 100}, {1, 7, 14}, {7, 7, 100}};
  for (const Case& c : cases) EXPECT_EQ(progress_percent(c.done, c.total), c.percent) << c.done << "/" << c.total;

  // A finished run words its total by size: "all 3", a plain "1", or a sentence of its own for 0.
  // Stopped runs give both done and total.
  EXPECT_EQ(unsubscribe_summary(RunEnd::finished, 3, 3), "Unsubscribed from all 3 subreddits.");
  EXPECT_EQ(unsubscribe_summary(RunEnd::finished, 1, 1), "Unsubscribed from 1 subreddit.");
  EXPECT_EQ(unsubscribe_summary(RunEnd::finished, 0, 0), "You were not subscribed to any subreddit.");
  EXPECT_EQ(unsubscribe_summary(RunEnd::cancelled, 2, 5), "Stopped. Unsubscribed from 2 of 5 subreddits.");
  EXPECT_EQ(unsubscribe_summary(RunEnd::failed, 1, 5), "I stopped after unsubscribing from 1 of 5 subreddits.");
}

}  // namespace
