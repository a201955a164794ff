// The search dialog's query, the vote keys' refusals and copies, and what
// the rules and side bar screens make of Reddit's answers: pure functions,
// tables of cases.
#include <gtest/gtest.h>

#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/listing/bars_model.h"
#include "program/listing/search_query.h"
#include "program/core/votes.h"

using namespace listing;

namespace {

using listing::SearchChoice;
using listing::SearchPlan;
using reddit::Json;

// The cue file name of a vote, as a post's vote plays it.
std::string vote_cue(votes::Vote direction) { return votes::vote_rule(direction, votes::Target::post).cue; }
using reddit::VoteDirection;

// A case gives the option, the text, then the two filter rows; rows left out keep the defaults of
// SearchChoice and add nothing to the query. The parts are joined by " AND " in a fixed order: the
// search itself, then nsfw, then self. So "Search Authors" with "bob", only NSFW and only links
// gives "author:bob AND nsfw:yes AND self:no". An option that names none of the four searches,
// such as "Help needed", is taken as a flair.
TEST(SearchQuery, OptionsTextAndFiltersMakeTheQuery) {
  struct Case {
    SearchChoice choice;
    SearchPlan::Outcome outcome;
    std::string query;
    bool flair;
    bool warn;
  };
  // plan_search gets the filter state from these whole texts, so they must match the ones
  // next_filter_text gives, letter for letter; any other text falls through to the third state.
  const std::string nsfw_only = "NSFW: Only NSFW", sfw_only = "NSFW: Only SFW";
  const std::string self_only = "Text posts: No posts that are external links only.";
  const std::string links_only = "Text posts: Only posts that contain external links.";
  // An empty text is refused for a typed search, yet a single space is searched for, since the
  // text is passed on untrimmed. A flair needs no text: one that is given stays out of the query
  // and sets the warning instead.
  const Case cases[] = {
      {{"Search Text", "cats"}, SearchPlan::Outcome::search, "cats", false, false},
      {{"Search Text", "  two  words "}, SearchPlan::Outcome::search, "  two  words ", false, false},
      {{"Search Authors", "bob", nsfw_only, links_only}, SearchPlan::Outcome::search,
       "author:bob AND nsfw:yes AND self:no", false, false},
      {{"Search post titles", "x", sfw_only, self_only}, SearchPlan::Outcome::search, "title:x AND nsfw:no AND self:yes",
       false, false},
      {{"Search post body", "y"}, SearchPlan::Outcome::search, "selftext:y", false, false},
      {{"Search Text", ""}, SearchPlan::Outcome::refuse_empty, "", false, false},
      {{"Search Authors", ""}, SearchPlan::Outcome::refuse_empty, "", false, false},
      {{"Search Text", " "}, SearchPlan::Outcome::search, " ", false, false},
      {{"Help needed", ""}, SearchPlan::Outcome::search, "flair:\"Help needed\"", true, false},
      {{"Help needed", "ignored", sfw_only}, SearchPlan::Outcome::search, "flair:\"Help needed\" AND nsfw:no", true,
       true},
      // A state the rows never show counts as the third.
      {{"Search Text", "z", "NSFW: odd", "Text posts: odd"}, SearchPlan::Outcome::search,
       "z AND nsfw:no AND self:no", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice.option + " / " + c.choice.text);
    SearchPlan p = listing::plan_search(c.choice);
    EXPECT_EQ(p.outcome, c.outcome);
    EXPECT_EQ(p.query, c.query);
    EXPECT_EQ(p.flair, c.flair);
    EXPECT_EQ(p.warn_text_ignored, c.warn);
    // Only a flair query asks for the lucene syntax. The optional is spelled out because a bare
    // string literal and nullopt have no common type for the conditional.
    EXPECT_EQ(p.syntax, c.flair ? std::optional<std::string>("lucene") : std::nullopt);
  }
}

// Each round repeats its first text at the end, so comparing neighbours also checks the step from
// the third state back to "Any".
TEST(SearchQuery, EachFilterRowGoesRoundThreeStates) {
  const std::vector<std::vector<std::string>> rounds = {
      {"NSFW: Any", "NSFW: Only NSFW", "NSFW: Only SFW", "NSFW: Any"},
      {"Text posts: Any", "Text posts: No posts that are external links only.",
       "Text posts: Only posts that contain external links.", "Text posts: Any"},
  };
  // The index is also the row number that next_filter_text takes: 0 for NSFW, 1 for text posts.
  for (int row = 0; row < 2; ++row) {
    // Four texts make three steps, i from 0 to 2, and i + 1 stays inside the vector.
    for (std::size_t i = 0; i + 1 < rounds[row].size(); ++i)
      EXPECT_EQ(listing::next_filter_text(row, rounds[row][i]), rounds[row][i + 1]);
  }
  EXPECT_EQ(listing::search_sorts(), (std::vector<std::string>{"relevance", "hot", "top", "new", "comments"}));
  EXPECT_EQ(listing::search_time_filters(), (std::vector<std::string>{"all", "day", "hour", "month", "week", "year"}));
}

// The item's vote has three states: true is up, false is down and nullopt is no vote. A vote is
// refused exactly when it asks for the state the item is in, so clearing is refused on nullopt and
// voting up is not.
TEST(Votes, AVoteTheItemAlreadyHasIsRefused) {
  struct Case {
    VoteDirection direction;
    std::optional<bool> likes;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {VoteDirection::up, true, "you already upvoted this submission."},
      {VoteDirection::up, false, std::nullopt},
      {VoteDirection::up, std::nullopt, std::nullopt},
      {VoteDirection::down, false, "you already downvoted this submission."},
      {VoteDirection::down, true, std::nullopt},
      {VoteDirection::clear, std::nullopt, "you already cleared the vote of this submission."},
      {VoteDirection::clear, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const votes::VoteRule& rule = votes::vote_rule(c.direction, votes::Target::post);
    std::optional<std::string> refusal;
    // The rule carries its refusal text whether or not it applies. Copying it only when refused
    // lets one comparison check both the decision and the words.
    if (votes::refused(rule, c.likes)) refusal = rule.refusal;
    EXPECT_EQ(refusal, c.refusal);
  }
  EXPECT_EQ(vote_cue(VoteDirection::up), "upvote");
  EXPECT_EQ(vote_cue(VoteDirection::down), "downvote");
  EXPECT_EQ(vote_cue(VoteDirection::clear), "clearvote");
}

TEST(Votes, TheRowGetsACopyWithTheNewVoteAndTheOriginalStaysAsItWas) {
  // A null "likes" is what reads back as nullopt, the state without a vote, at the end of this
  // test.
  auto post = std::make_shared<reddit::Submission>(
      nullptr, reddit::Value(Json{{"id", "abc"}, {"title", "T"}, {"likes", nullptr}, {"num_comments", 3}}), true);
  reddit::ThingPtr copy = votes::with_likes(post, votes::vote_rule(VoteDirection::up, votes::Target::post).likes);
  // with_likes returns the base pointer, so the cast proves that the copy is still a submission
  // and not a bare thing.
  auto up = std::dynamic_pointer_cast<reddit::Submission>(copy);
  ASSERT_TRUE(up);
  EXPECT_NE(up.get(), post.get());
  EXPECT_EQ(up->likes(), true);
  EXPECT_EQ(up->title(), "T");
  EXPECT_EQ(up->num_comments(), 3);
  // Read after the copy was made: a copy that shared its data with the original would show the new
  // vote here too.
  EXPECT_EQ(post->likes(), std::nullopt);
  // nullopt is a vote value of its own here, not "leave as it is": the copy made from the upvoted
  // one comes out without a vote.
  auto cleared = std::dynamic_pointer_cast<reddit::Submission>(votes::with_likes(up, std::nullopt));
  EXPECT_EQ(cleared->likes(), std::nullopt);

  auto comment = reddit::Comment::from_json(nullptr, reddit::Value(Json{{"id", "c1"}, {"body", "b"}, {"likes", true}}));
  auto down = std::dynamic_pointer_cast<reddit::Comment>(votes::with_likes(comment, false));
  ASSERT_TRUE(down) << "a comment stays a comment";
  EXPECT_EQ(down->likes(), false);
  EXPECT_EQ(down->body(), "b");
  // A null item gives null back, so a caller may pass a row that has no item.
  EXPECT_EQ(votes::with_likes(nullptr, true), nullptr);
}

// Builds a rule from just the fields given, which lets a case leave one out.
reddit::RulePtr rule(Json data) { return std::make_shared<reddit::Rule>(nullptr, reddit::Value(std::move(data)), true); }

TEST(Bars, RulesReadAsNameThenDescription) {
  EXPECT_EQ(listing::rules_text({rule({{"short_name", "A"}, {"description", "x"}}),
                                 rule({{"short_name", "B"}, {"description", "y"}})}),
            "  A\nx\n  B\ny\n");
  // An empty description still gets its line, so the name is followed by two line ends.
  EXPECT_EQ(listing::rules_text({rule({{"short_name", "A"}, {"description", ""}})}), "  A\n\n");
  EXPECT_EQ(listing::rules_text({}), "");
  // A missing field is not the same as an empty one: it throws instead of giving a partial text.
  EXPECT_THROW(listing::rules_text({rule({{"short_name", "A"}}), rule({{"description", "y"}})}), std::exception);
}

TEST(Bars, TextAreasAndTextButtonsOfBothBarsInOrder) {
  auto widget = [](Json j) { return reddit::Widget(reddit::Value(std::move(j))); };
  reddit::WidgetLayout bars;
  bars.topbar = {widget({{"kind", "button"},
                         {"buttons",
                          {{{"kind", "text"}, {"text", "One"}, {"url", "https://a.example"}},
                           {{"kind", "image"}, {"text", "Pic"}, {"url", "https://b.example"}},
                           {{"kind", "text"}, {"text", "Two"}, {"url", "/r/x"}}}}}),
                 widget({{"kind", "menu"}, {"shortName", "Menu"}})};
  bars.sidebar = {widget({{"kind", "textarea"}, {"shortName", "About"}, {"text", "**Hi**"}}),
                  widget({{"kind", "calendar"}, {"shortName", "When"}})};
  // The top bar comes before the side bar, and buttons keep their order inside their widget. Of
  // the five candidates, the image button, the menu and the calendar give no item, which leaves
  // One, Two and About.
  std::vector<listing::BarItem> items = listing::bar_items(bars);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].label(), "button, One");
  EXPECT_EQ(items[0].url, "https://a.example");
  EXPECT_EQ(items[1].label(), "button, Two");
  EXPECT_EQ(items[2].label(), "text, About");
  // A text area is labelled by its short name, while its text stays apart, with the markdown
  // untouched.
  EXPECT_EQ(items[2].text, "**Hi**");
  EXPECT_TRUE(listing::bar_items({}).empty());
}

}  // namespace
