/*
 * Checks the wording the user gets for authors, yes-or-no facts, reply subjects, dates, lists and
 * whole profiles. Reddit objects are built from JSON in memory, and the fixture's server gives the
 * answers a test registers, so a reply has to be set before parse_profile runs. The smaller
 * formatters are held to tables of input and expected text; the profile tests compare whole
 * vectors of lines, in which the same dates, yes-or-no words and lists turn up again. Where a
 * formatter must work from what the object already holds, a request count of zero is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>

#include "program/core/formatting.h"
#include "tests/core/reddit_fixture.h"

using nlohmann::json;

namespace {

// 2021-01-01 00:00:00 in UTC+5:30.
constexpr double kNewYear = 1609439400;

class Formatting : public RedditObjects {
 protected:
  // The zone has to be fixed because the expected clock texts hold only at UTC+5:30: in UTC,
  // kNewYear would read December 31, 2020 at 18:30:00.
  void SetUp() override {
    RedditObjects::SetUp();
    use_test_time_zone();
  }
};

}  // namespace

TEST_F(Formatting, AuthorNames) {
  using namespace reddit;
  struct Case {
    const char* name;
    ThingPtr item;
    // Passed on as the second and third arguments: mod asks for the moderator of a log entry, too
    // for the addressee of a message.
    bool mod, too;
    std::string expected;
  };
  // The fallback depends on the kind of item. m1 has a null author and takes its subreddit,
  // modsub; m2 has neither and gives "Deleted."; a3 has a null moderator and takes s. A post or
  // comment does not borrow its subreddit: p5 and c1 both sit in pics and still give "Deleted.".
  // In m4 the # of #modsub is dropped.
  const std::vector<Case> cases = {
      {"post", make<Submission>({{"id", "p1"}, {"author", "alice"}}), false, false, "alice"},
      {"deleted post author", make<Submission>({{"id", "p2"}, {"author", "[deleted]"}}), false, false, "Deleted."},
      {"deleted comment author", comment({{"id", "c1"}, {"author", "[deleted]"}, {"subreddit", "pics"}}), false, false,
       "Deleted."},
      {"message from moderators", make<Message>({{"id", "m1"}, {"author", nullptr}, {"subreddit", "modsub"}}), false,
       false, "modsub"},
      {"message from nobody", make<Message>({{"id", "m2"}, {"author", nullptr}, {"subreddit", nullptr}}), false,
       false, "Deleted."},
      {"addressee", make<Message>({{"id", "m3"}, {"author", "me"}, {"dest", "bob"}}), false, true, "bob"},
      {"addressed to a subreddit", make<Message>({{"id", "m4"}, {"author", "me"}, {"dest", "#modsub"}}), false, true,
       "modsub"},
      {"log entry moderator", make<ModAction>({{"id", "a1"}, {"mod", "modguy"}, {"subreddit", "s"}}), true, false,
       "modguy"},
      {"moderator wins over addressee", make<ModAction>({{"id", "a2"}, {"mod", "modguy"}}), true, true, "modguy"},
      {"log entry without moderator", make<ModAction>({{"id", "a3"}, {"mod", nullptr}, {"subreddit", "s"}}), true,
       false, "s"},
      // Modmail messages carry Reddit's author object; one that is deleted
      // is never the subreddit's, whatever else the item holds.
      {"modmail by a deleted account",
       make<ModmailMessage>({{"id", "mm1"}, {"author", {{"name", "gonewind"}, {"isDeleted", true}}}, {"subreddit", "testsub"}}),
       false, false, "Deleted."},
      {"modmail by [deleted]",
       make<ModmailMessage>({{"id", "mm2"}, {"author", {{"name", "[deleted]"}, {"isDeleted", true}}}, {"subreddit", "testsub"}}),
       false, false, "Deleted."},
      {"modmail without an author", make<ModmailMessage>({{"id", "mm3"}, {"subreddit", "testsub"}}), false, false,
       "Deleted."},
      {"modmail by a moderator",
       make<ModmailMessage>({{"id", "mm4"}, {"author", {{"name", "modbob"}, {"isMod", true}, {"isDeleted", false}}}}),
       false, false, "modbob"},
      {"modmail by a moderator hidden from the user",
       make<ModmailMessage>({{"id", "mm5"}, {"author", {{"name", "modbob"}, {"isMod", true}, {"isHidden", true}}}}), false,
       false, "modbob"},
      {"post without an author in a subreddit", make<Submission>({{"id", "p5"}, {"subreddit", "pics"}}), false, false,
       "Deleted."},
      {"redditor", make<Redditor>({{"name", "carol"}}), false, false, "carol"},
      {"unicode name", make<Submission>({{"id", "p3"}, {"author", "naïve_☕"}}), false, false, "naïve_☕"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_author(c.item, c.mod, c.too), c.expected) << c.name;
  // A post has no moderator to name, so asking for one throws even though its author is there.
  EXPECT_THROW(format_author(make<Submission>({{"id", "p4"}, {"author", "x"}}), true), std::invalid_argument);
  // A field that is absent, such as the author of p5, must not set off a fetch of the object.
  EXPECT_EQ(fetches(), 0u);
}

// The rule is equality with true, not truthiness: 1 and 1.0 pass, while 2, the text "yes" and a
// list holding 1 do not.
TEST_F(Formatting, YesNo) {
  struct Case {
    json value;
    const char* expected;
  };
  const Case cases[] = {{true, "yes"}, {1, "yes"}, {1.0, "yes"},  {false, "no"}, {0, "no"},
                        {2, "no"},     {"", "no"}, {"yes", "no"}, {nullptr, "no"}, {json::array({1}), "no"}};
  for (const Case& c : cases) EXPECT_EQ(yesno(c.value), c.expected) << c.value.dump();
  // An empty optional reads as "no" here, whereas a profile leaves the line of a missing fact out,
  // so this answer alone cannot tell the two apart.
  EXPECT_EQ(yesno(std::optional<bool>()), "no");
  EXPECT_EQ(yesno(std::optional<bool>(true)), "yes");
}

// message_format rewrites the subject inside the object it is given, so the checks read subject()
// back through the same pointer.
TEST_F(Formatting, ReplySubjects) {
  using namespace reddit;
  auto reply = comment({{"id", "c1"}, {"subject", "comment reply"}, {"link_title", "Cats & dogs"}});
  message_format(reply);
  EXPECT_EQ(reply->subject(), "comment reply to Cats & dogs");
  auto post_reply = comment({{"id", "c2"}, {"subject", "post reply"}, {"link_title", "T"}});
  message_format(post_reply);
  EXPECT_EQ(post_reply->subject(), "post reply to T");
  // Other subjects stay, and the post's title is not even read (no fetch).
  auto mention = comment({{"id", "c3"}, {"subject", "username mention"}});
  message_format(mention);
  EXPECT_EQ(mention->subject(), "username mention");
  // Differs from post_reply in two ways, its type and its capital P, and keeps its subject.
  auto pm = make<Message>({{"id", "m1"}, {"subject", "Post reply"}});
  message_format(pm);
  EXPECT_EQ(pm->subject(), "Post reply");
  // This post is given no subject; the call has only to return without throwing or fetching.
  message_format(make<Submission>({{"id", "p1"}}));
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(Formatting, DatesAndTimes) {
  struct Case {
    double t;
    const char* date;
    const char* clock;
  };
  // Fractions are cut off, not rounded: kJune9 + 0.999 still shows second 40. One second before
  // kNewYear turns day, month and year back together. The last row adds 9 days, 13 hours, 5
  // minutes and 7 seconds to midnight on January 1, which lands on January 10 at 13:05:07.
  const Case cases[] = {
      {kJune9, "June 9, 2021 at 04:26:40", "04:26:40"},
      {kJune9 + 0.999, "June 9, 2021 at 04:26:40", "04:26:40"},
      {kNewYear, "January 1, 2021 at 00:00:00", "00:00:00"},
      {kNewYear - 1, "December 31, 2020 at 23:59:59", "23:59:59"},
      {kNewYear + 9 * 86400 + 13 * 3600 + 5 * 60 + 7, "January 10, 2021 at 13:05:07", "13:05:07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nice_date(c.t), c.date) << c.t;
    EXPECT_EQ(current_time(c.t), c.clock) << c.t;
  }
  // Times from a bad answer are held to the years 1 to 9999, never cast out
  // of range (the sanitizer build checks the cast).
  EXPECT_EQ(nice_date(1e30), nice_date(253402300799.0));
  // The limits are counted in UTC seconds: -62135596800 is the first second of the year 1, and
  // 253402300799 above the last of the year 9999.
  EXPECT_EQ(nice_date(-1e30), nice_date(-62135596800.0));
  // NaN compares false with both limits, so a plain clamp would let it through. It has to read as
  // second 0 of the epoch, which 0.5 reaches by truncation without being equal to zero.
  EXPECT_EQ(nice_date(std::nan("")), nice_date(0.5));
  // Zero is now.
  std::time_t before = std::time(nullptr);
  // The clock may tick while this runs, so the second before and the second after are both
  // accepted.
  std::string now = current_time(0);
  std::time_t after = std::time(nullptr);
  EXPECT_TRUE(now == current_time(static_cast<double>(before)) || now == current_time(static_cast<double>(after)))
      << now;
  EXPECT_EQ(current_time(0.0).size(), 8u);
}

// The last item is joined by "and" with no comma before it, and an empty list still gives a word
// to say.
TEST_F(Formatting, SpokenLists) {
  EXPECT_EQ(tostring({}), "None");
  EXPECT_EQ(tostring({"a"}), "a");
  EXPECT_EQ(tostring({"a", "b"}), "a and b");
  EXPECT_EQ(tostring({"a", "b", "c"}), "a, b and c");
  EXPECT_EQ(tostring({"a", "b", "c", "d"}), "a, b, c and d");
}

TEST_F(Formatting, FullProfile) {
  using testing_support::FakeResponse;
  // Needed because is_mod is true below; the sr fields, not the name fields, become "one, two and
  // three".
  server_.set_default("GET", "/user/alice/moderated_subreddits",
                      FakeResponse::json({{"kind", "ModeratedList"},
                                          {"data", json::array({{{"sr", "one"}, {"name", "t5_1"}},
                                                                {{"sr", "two"}, {"name", "t5_2"}},
                                                                {{"sr", "three"}, {"name", "t5_3"}}})}}));
  // A trophy's name sits one level down, in its own data, and comes out as a line ending in a
  // comma, the last one included.
  server_.set_default(
      "GET", "/api/v1/user/alice/trophies",
      FakeResponse::json({{"kind", "TrophyList"},
                          {"data",
                           {{"trophies", json::array({{{"kind", "t6"}, {"data", {{"name", "Verified Email"}}}},
                                                      {{"kind", "t6"}, {"data", {{"name", "Five-Year Club"}}}}})}}}}));
  // total_karma differs from the sum of the other two, 1000 + 400 = 1400, so the expected 1500
  // shows that a given total is used as it is. is_friend is the number 1, which must read as yes.
  auto alice = make<reddit::Redditor>({{"name", "alice"},
                                       {"created", kJune9},
                                       {"subreddit", {{"title", "Alice here"}, {"public_description", "I read."}}},
                                       {"coins", 250},
                                       {"total_karma", 1500},
                                       {"comment_karma", 1000},
                                       {"link_karma", 400},
                                       {"num_friends", 3},
                                       {"has_verified_email", true},
                                       {"is_employee", false},
                                       {"is_friend", 1},
                                       {"is_mod", true},
                                       {"is_gold", false},
                                       {"over_18", true}});
  std::vector<std::string> expected = {
      "Name: alice.",
      "Title: Alice here",
      "Created on: June 9, 2021 at 04:26:40.",
      "Coins: 250.",
      "Total Karma: 1500.",
      "Comment Karma: 1000.",
      "Link karma: 400.",
      "Number of friends: 3.",
      "Verified email: yes.",
      "Reddit employee: no.",
      "Is your friend: yes.",
      "Moderates subreddits: yes.",
      "Subreddits moderated: one, two and three",
      "Premium reddit status: no.",
      "Over 18: Yes.",
      "  Trophies:",
      "Verified Email,",
      "Five-Year Club,",
      "Public Description:",
      "I read.",
  };
  EXPECT_EQ(parse_profile(alice), expected);
}

TEST_F(Formatting, SparseProfile) {
  using testing_support::FakeResponse;
  // An empty list is an answer too: the heading stays with nothing under it, unlike a failed
  // fetch, which puts a sentence there.
  server_.set_default("GET", "/api/v1/user/bob/trophies",
                      FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
  // Without total_karma the total is worked out as 0 + 1 = 1, while the absent coins and
  // num_friends get no line. A comment karma of 0 is a value and keeps its line.
  auto bob = make<reddit::Redditor>({{"name", "bob"},
                                     {"created", kNewYear},
                                     {"subreddit", {{"title", ""}, {"public_description", ""}}},
                                     {"comment_karma", 0},
                                     {"link_karma", 1},
                                     {"has_verified_email", false},
                                     {"is_employee", true},
                                     {"is_friend", false},
                                     {"is_mod", false},
                                     {"is_gold", true},
                                     {"over_18", false}});
  std::vector<std::string> expected = {
      "Name: bob.",
      "Title: Not set.",
      "Created on: January 1, 2021 at 00:00:00.",
      "Total Karma: 1.",
      "Comment Karma: 0.",
      "Link karma: 1.",
      "Verified email: no.",
      "Reddit employee: yes.",
      "Is your friend: no.",
      "Moderates subreddits: no.",
      "Premium reddit status: yes.",
      "Over 18: No.",
      "  Trophies:",
      "Public Description:",
      "None set.",
  };
  EXPECT_EQ(parse_profile(bob), expected);
  // With is_mod false the list of moderated subreddits must not be asked for.
  EXPECT_EQ(server_.request_count("GET", "/user/bob/moderated_subreddits"), 0u);
}

// A yes-or-no fact Reddit left out of its answer (or sent as null) is left
// out of the profile, never told as "no"; so are the title and the
// description when the answer holds no profile at all, as a suspended
// account's does. A null profile is one never made: it reads as not set.
TEST_F(Formatting, AProfileTellsOnlyWhatTheAnswerGave) {
  using testing_support::FakeResponse;
  server_.set_default("GET", "/api/v1/user/eve/trophies",
                      FakeResponse::json({{"kind", "TrophyList"}, {"data", {{"trophies", json::array()}}}}));
  // Holds no creation date, karma or over_18, so `every` has no lines for them.
  const json whole = {{"name", "eve"},
                      {"subreddit", {{"title", ""}, {"public_description", ""}}},
                      {"has_verified_email", false},
                      {"is_employee", false},
                      {"is_friend", false},
                      {"is_mod", false},
                      {"is_gold", false}};
  // What parse_profile gives for `whole`, in order; a case can only take lines away from it.
  const std::vector<std::string> every = {
      "Name: eve.",          "Title: Not set.",           "Verified email: no.",        "Reddit employee: no.",
      "Is your friend: no.", "Moderates subreddits: no.", "Premium reddit status: no.", "  Trophies:",
      "Public Description:", "None set."};
  // The key is captured by copy, since the parameter is gone by the time the returned function
  // runs.
  auto without = [](std::string key) { return [key](json& j) { j.erase(key); }; };
  auto as_null = [](std::string key) { return [key](json& j) { j[key] = nullptr; }; };
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    // Must match lines of `every` to the letter, or nothing is filtered out.
    std::vector<std::string> left_out;
  } cases[] = {
      {"everything given", [](json&) {}, {}},
      {"no verified email", without("has_verified_email"), {"Verified email: no."}},
      {"no employee flag", without("is_employee"), {"Reddit employee: no."}},
      {"no friendship", without("is_friend"), {"Is your friend: no."}},
      {"a friendship sent as null", as_null("is_friend"), {"Is your friend: no."}},
      {"no moderator flag", without("is_mod"), {"Moderates subreddits: no."}},
      {"no premium flag", without("is_gold"), {"Premium reddit status: no."}},
      {"no profile", without("subreddit"), {"Title: Not set.", "Public Description:", "None set."}},
      {"a profile never made", as_null("subreddit"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy, so that a field erased by one case is back for the next.
    json answer = whole;
    c.change(answer);
    std::vector<std::string> expected;
    // Filtering keeps the order of `every`, so order is checked as well as presence.
    for (const std::string& line : every)
      if (std::find(c.left_out.begin(), c.left_out.end(), line) == c.left_out.end()) expected.push_back(line);
    EXPECT_EQ(parse_profile(make<reddit::Redditor>(answer)), expected);
  }
  // A missing is_mod must not set off the lookup any more than a false one.
  EXPECT_EQ(server_.request_count("GET", "/user/eve/moderated_subreddits"), 0u);
}

TEST_F(Formatting, TrophiesThatCannotBeReadAreSaidInTheirPlace) {
  // The trophies cannot be fetched: the rest of the profile stands, and
  // their place says so.
  auto dan = make<reddit::Redditor>({{"name", "dan"},
                                     {"created", kNewYear},
                                     {"subreddit", nullptr},
                                     {"comment_karma", 0},
                                     {"link_karma", 0},
                                     {"is_mod", false}});
  // No trophies answer is registered for dan, which is what makes the fetch fail.
  std::vector<std::string> lines = parse_profile(dan);
  auto at = std::find(lines.begin(), lines.end(), "  Trophies:");
  ASSERT_NE(at, lines.end());
  // Guards at[1] below: were the heading the last line, there would be nothing to read after it.
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(at[1], "Unable to retrieve trophies.");
  EXPECT_EQ(lines.front(), "Name: dan.");
}
