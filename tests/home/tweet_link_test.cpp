/*
 * Checks how a tweet link is found in a row's text, how expand_tweet puts a looked-up tweet in its
 * place, and how status ids and lookup answers are judged. The link rows run as one parameterized
 * test on find_tweet_link alone. The expansion tests pass in their own lookup, so no network is
 * involved, and most compare both the new text and the ids that were asked for. The last tests
 * feed literal strings to is_status_id and parse_items.
 */
#include <gtest/gtest.h>

#include "program/home/tweet_link.h"
#include "tests/support/nesting.h"

namespace {

struct LinkCase {
  const char* name;
  std::string text;
  bool found;
  std::string link_text;
  std::string status_id;
};

class TweetLinks : public testing::TestWithParam<LinkCase> {};

// When no link is expected the test stops after the has_value check, so the two empty strings in
// those rows are never compared.
TEST_P(TweetLinks, FindsTheFirstLinkAndItsId) {
  const auto& c = GetParam();
  auto link = home::find_tweet_link(c.text);
  ASSERT_EQ(link.has_value(), c.found);
  if (!link) return;
  EXPECT_EQ(link->link_text, c.link_text);
  EXPECT_EQ(link->status_id, c.status_id);
}

// A link has to start with exactly this text: the other_host row, with a mobile. host and a plain
// http address, expects no match.
const std::string P = "https://twitter.com/";

// In these rows a link runs up to a space, a line break, the end of the text or the start of
// another link. Its id is the last path part without the query, so "jo/status/55?s=20&t=x" gives
// "55". Finding a link does not vouch for its id: "jo", "77." and "" are returned here and turned
// down later by expand_tweet.
INSTANTIATE_TEST_SUITE_P(
    Rows, TweetLinks,
    testing::Values(
        LinkCase{"none", "Comment on thread x: nothing here", false, "", ""},
        LinkCase{"other_host", "see https://mobile.twitter.com/a/status/1 and http://twitter.com/a/status/2", false,
                 "", ""},
        LinkCase{"middle", "look " + P + "jo/status/123 wow", true, P + "jo/status/123", "123"},
        LinkCase{"at_end", "look " + P + "jo/status/123", true, P + "jo/status/123", "123"},
        LinkCase{"line_break", "look " + P + "jo/status/123\nnext line", true, P + "jo/status/123", "123"},
        LinkCase{"crlf", "look " + P + "jo/status/123\r\nnext", true, P + "jo/status/123", "123"},
        LinkCase{"query", "a " + P + "jo/status/55?s=20&t=x b", true, P + "jo/status/55?s=20&t=x", "55"},
        LinkCase{"profile", "follow " + P + "jo", true, P + "jo", "jo"},
        LinkCase{"trailing_dot", "read " + P + "jo/status/77.", true, P + "jo/status/77.", "77."},
        LinkCase{"bare_prefix", "just " + P, true, P, ""},
        LinkCase{"two_links", P + "a/status/1 and " + P + "b/status/2", true, P + "a/status/1", "1"},
        LinkCase{"glued_links", P + "a/status/1" + P + "b/status/2", true, P + "a/status/1", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lookup that records what it was asked and answers from a table.
struct FakeLookup {
  // The tests pass the object through std::ref because a copied lookup would record its ids in the
  // copy and leave this list empty.
  std::vector<std::string> asked;
  // There are two items so that the tests can show only the first one is used: "jo: hello world"
  // appears and "ignored" does not.
  std::vector<tweets::Tweet> answer{{"jo", "hello world"}, {"other", "ignored"}};
  std::vector<tweets::Tweet> operator()(const std::string& id) {
    asked.push_back(id);
    return answer;
  }
};

// The first link stands at both ends of the text and both copies change after a single lookup of
// "1". The different link between them stays and is not asked for.
TEST(TweetExpansion, ReplacesEveryCopyOfTheFirstLinkOnly) {
  FakeLookup lookup;
  std::string text = "x " + P + "jo/status/1 y " + P + "bo/status/2 z " + P + "jo/status/1";
  auto out = home::expand_tweet(text, std::ref(lookup));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "x jo: hello world y " + P + "bo/status/2 z jo: hello world");
  EXPECT_EQ(lookup.asked, std::vector<std::string>{"1"});
}

TEST(TweetExpansion, QueryPartIsReplacedWithTheLink) {
  FakeLookup lookup;
  auto out = home::expand_tweet("before " + P + "jo/status/9?s=1 after", std::ref(lookup));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "before jo: hello world after");
  EXPECT_EQ(lookup.asked, std::vector<std::string>{"9"});
}

TEST(TweetExpansion, LongerLinkStartingTheSameWayStays) {
  FakeLookup lookup;
  auto out = home::expand_tweet(P + "a/status/1 then " + P + "a/status/12 and " + P + "a/status/1?x", std::ref(lookup));
  ASSERT_TRUE(out);
  // Copies are compared as whole links. A plain substring replacement would turn a/status/12 into
  // "jo: hello world2" and would also change the link ending in ?x.
  EXPECT_EQ(*out, "jo: hello world then " + P + "a/status/12 and " + P + "a/status/1?x");
}

TEST(TweetExpansion, NonNumericIdIsNeverLookedUp) {
  for (std::string text : {"follow " + P + "jo", "read " + P + "jo/status/77.", "x " + P,
                           "evil " + P + "a/status/1%2F..%2Fadmin", "evil " + P + "a/status/../../x"}) {
    FakeLookup lookup;
    EXPECT_FALSE(home::expand_tweet(text, std::ref(lookup))) << text;
    // The id is checked before the lookup runs, so a link with anything but digits as its id costs
    // no request.
    EXPECT_TRUE(lookup.asked.empty()) << text;
  }
}

TEST(TweetExpansion, NoRowChangeWhenNothingFoundOrNoLink) {
  FakeLookup lookup;
  lookup.answer.clear();
  EXPECT_FALSE(home::expand_tweet("a " + P + "jo/status/3", std::ref(lookup)));
  EXPECT_EQ(lookup.asked.size(), 1u);
  EXPECT_FALSE(home::expand_tweet("no link at all", std::ref(lookup)));
  // The count stays at 1 because a text without a link ends before the lookup, whereas the empty
  // answer above came after one.
  EXPECT_EQ(lookup.asked.size(), 1u);
}

// One call follows one link. The link to 8 arrives inside the tweet for 7 and is left in the text
// until the next call, so a tweet that links to another cannot start a chain of lookups.
TEST(TweetExpansion, ExpandingAgainOnlyFollowsALinkInTheTweet) {
  FakeLookup lookup;
  lookup.answer = {{"jo", "see " + P + "bo/status/8"}};
  auto once = home::expand_tweet("r " + P + "jo/status/7", std::ref(lookup));
  ASSERT_TRUE(once);
  EXPECT_EQ(*once, "r jo: see " + P + "bo/status/8");
  lookup.answer = {{"bo", "done"}};
  auto twice = home::expand_tweet(*once, std::ref(lookup));
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, "r jo: see bo: done");
  EXPECT_FALSE(home::expand_tweet(*twice, std::ref(lookup)));
  EXPECT_EQ(lookup.asked, (std::vector<std::string>{"7", "8"}));
}

TEST(TweetExpansion, LookupFailurePropagates) {
  auto failing = [](const std::string&) -> std::vector<tweets::Tweet> {
    throw tweets::LookupError(tweets::LookupError::Kind::Transport, "down");
  };
  // The error reaches the caller as an exception, which keeps a failed lookup apart from the empty
  // result for "nothing to replace".
  EXPECT_THROW(home::expand_tweet("a " + P + "jo/status/3", failing), tweets::LookupError);
}

TEST(TweetIds, OnlyDigitsUpToTwenty) {
  EXPECT_TRUE(tweets::is_status_id("1"));
  EXPECT_TRUE(tweets::is_status_id("1460323737035677698"));
  // The limit is on length and not on value: twenty nines pass although they exceed the largest
  // unsigned 64-bit number.
  EXPECT_TRUE(tweets::is_status_id(std::string(20, '9')));
  EXPECT_FALSE(tweets::is_status_id(std::string(21, '9')));
  for (const char* bad : {"", "12a", "-1", " 1", "1 ", "１２", "1/2", "0x1"}) EXPECT_FALSE(tweets::is_status_id(bad)) << bad;
}

TEST(TweetAnswers, ListOrSingleItem) {
  auto list = tweets::parse_items(R"([{"username":"a","renderedContent":"one"},{"username":"b","renderedContent":"two"}])");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].username, "a");
  EXPECT_EQ(list[1].rendered_content, "two");
  // A lone object becomes a list of one, extra fields such as id are ignored, and markup and
  // entities in the text are kept undecoded.
  auto single = tweets::parse_items(R"({"username":"c","renderedContent":"<b>&amp;</b>","id":1})");
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].rendered_content, "<b>&amp;</b>");
  EXPECT_TRUE(tweets::parse_items("[]").empty());
  for (const char* bad : {"", "nope", "[1]", R"({"username":"a"})", R"([{"username":1,"renderedContent":"x"}])"})
    EXPECT_THROW(tweets::parse_items(bad), tweets::LookupError) << bad;
}

TEST(TweetAnswers, NestingOfEveryDepthIsABadAnswer) {
  for (const auto& c : testing_support::json_nesting_cases()) {
    try {
      tweets::parse_items(c.text);
      // Reached only if the text parsed. An exception of another type is not caught here and fails
      // the test as well.
      ADD_FAILURE() << c.name << ": parsed";
    } catch (const tweets::LookupError& e) {
      EXPECT_EQ(e.kind(), tweets::LookupError::Kind::BadAnswer) << c.name;
    }
  }
}

}  // namespace
