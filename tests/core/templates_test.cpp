/*
 * Checks how the user's row templates are turned into text for posts and comments. A test sets a
 * template in the shared g, builds an item from JSON and compares what post_name or format_comment
 * returns. The items come from post_json and comment_json, whose defaults hold the fields the
 * templates read, so formatting a row must not cause a fetch. The fixture fixes the time zone and
 * puts the templates back afterwards.
 */
#include <gtest/gtest.h>

#include "program/core/formatting.h"
#include "program/core/templates.h"
#include "tests/core/globals_guard.h"
#include "tests/core/reddit_fixture.h"

using appglobals::g;
using nlohmann::json;

namespace {

// Builds a post and lays extra's fields over the defaults, so a case names only what differs.
json post_json(json extra = json::object()) {
  json p = {{"id", "p1"},
            {"title", "My title"},
            {"author", "alice"},
            {"author_flair_text", nullptr},
            {"link_flair_text", nullptr},
            {"distinguished", nullptr},
            {"locked", false},
            {"stickied", false},
            {"created_utc", kJune9},
            {"num_comments", 12},
            {"score", 34},
            {"subreddit", "pics"}};
  // A case that writes {} for extra gives a null value, not an empty object, and update throws on
  // null.
  if (extra.is_object()) p.update(extra);
  return p;
}

json comment_json(json extra = json::object()) {
  json c = {{"id", "c1"},       {"body", "Nice post"},        {"author", "bob"}, {"author_flair_text", nullptr},
            {"score", 5},       {"distinguished", nullptr}};
  if (extra.is_object()) c.update(extra);
  return c;
}

class Templates : public RedditObjects {
 protected:
  void SetUp() override {
    RedditObjects::SetUp();
    // The expected date text contains a clock time, so it would otherwise depend on the machine's
    // zone.
    use_test_time_zone();
  }
  void TearDown() override {
    // The templates live in g and would carry over into later tests.
    g.postformat.set(postformat_);
    g.comment_format.set(comment_format_);
    EXPECT_EQ(fetches(), 0u) << "a row read a field the item did not hold";
  }
  // These initialisers run when the fixture is built, before a test body changes the templates.
  std::string postformat_ = g.postformat.get();
  std::string comment_format_ = g.comment_format.get();
};

}  // namespace

TEST_F(Templates, PostRows) {
  struct Case {
    const char* name;
    std::string format;
    json extra;
    std::string rn;
    std::string expected;
  };
  // The cases pin the order of steps. Placeholders are replaced one after the other: a title "Has
  // %numcomments comments" becomes "Has 12 comments", but a %flair brought in by the title stays,
  // as flair was done before. %distinguished1 must go before %distinguished, or "m" would come out
  // as "moderator1". Blanks at the ends are dropped before the subreddit prefix is added, giving
  // "pics, My title by alice" with a single blank. Locked wins over pinned, and a deleted author's
  // flair is left out.
  const std::vector<Case> cases = {
      {"default, no flair: no blank in front", "%flair %title by %author", {}, "", "My title by alice"},
      {"no flair, subreddit prefix", "%flair %title by %author", {}, "front", "pics, My title by alice"},
      {"empty placeholders at both ends", "%status %flair %title %aflair", {}, "", "My title"},
      {"default with flair", "%flair %title by %author", {{"link_flair_text", "Art"}}, "", "Art My title by alice"},
      {"subreddit prefix", "%title", {}, "front", "pics, My title"},
      {"locked and pinned", "[%status]", {{"locked", true}, {"stickied", true}}, "", "[Locked]"},
      {"pinned", "[%status]", {{"stickied", true}}, "", "[Sticky]"},
      {"neither", "[%status]", {}, "", "[]"},
      {"distinction", "%distinguished1|%distinguished", {{"distinguished", "moderator"}}, "", "m|moderator"},
      {"no distinction", "%distinguished1|%distinguished", {}, "", "|"},
      {"deleted author", "%author/%aflair", {{"author", "[deleted]"}, {"author_flair_text", "Helper"}}, "",
       "Deleted./"},
      {"author flair", "%author (%aflair)", {{"author_flair_text", "Helper"}}, "", "alice (Helper)"},
      {"date, count, votes", "%postdate %numcomments %votes", {{"score", -5}}, "",
       "June 9, 2021 at 04:26:40 12 -5"},
      {"inserted text scanned later", "%title", {{"title", "Has %numcomments comments"}}, "", "Has 12 comments"},
      {"inserted text not scanned earlier", "%title", {{"title", "Keep %flair"}, {"link_flair_text", "X"}}, "",
       "Keep %flair"},
      {"votes inserted anywhere", "%title", {{"title", "Score %votes"}}, "", "Score 34"},
      {"no placeholders", "Just text.", {}, "", "Just text."},
      {"other case and unknown words", "%Title %flairy %x %", {{"link_flair_text", "F"}}, "", "%Title Fy %x %"},
      {"every occurrence", "%title/%title", {}, "", "My title/My title"},
      {"blanks at the ends dropped, inside kept", "  %flair  %title  ", {}, "", "My title"},
      {"blanks inside kept", "%title  -  %author", {}, "", "My title  -  alice"},
  };
  for (const Case& c : cases) {
    g.postformat.set(c.format);
    auto post = make<reddit::Submission>(post_json(c.extra));
    EXPECT_EQ(post_name(post, c.rn), c.expected) << c.name;
  }
}

TEST_F(Templates, CommentRows) {
  struct Case {
    const char* name;
    std::string format;
    json extra;
    std::string expected;
  };
  // One loaded reply and one "more" node that stands for two others. %numreplies counts the
  // entries, so the result is 2 and not 3.
  json two_replies = {{"kind", "Listing"},
                      {"data",
                       {{"children", json::array({{{"kind", "t1"}, {"data", comment_json({{"id", "c2"}})}},
                                                  {{"kind", "more"},
                                                   {"data", {{"id", "m1"}, {"children", {"c3", "c4"}}, {"count", 2}}}}})}}}};
  const std::vector<Case> cases = {
      {"default", "%author - %comment", {}, "bob - Nice post"},
      {"deleted author", "%author - %comment", {{"author", "[deleted]"}}, "Deleted. - Nice post"},
      {"replies counted with the more node", "%numreplies", {{"replies", two_replies}}, "2"},
      {"no replies", "%numreplies", {{"replies", ""}}, "0"},
      {"votes in the body", "%comment", {{"body", "I have %votes points"}, {"score", -3}}, "I have -3 points"},
      {"author flair", "%aflair: %author", {{"author_flair_text", "Mod"}}, "Mod: bob"},
      {"flair of a deleted author", "%aflair|", {{"author", "[deleted]"}, {"author_flair_text", "Mod"}}, "|"},
      {"distinction", "%distinguished1 %distinguished", {{"distinguished", "admin"}}, "a admin"},
      {"markdown kept", "%comment", {{"body", "**bold** [x](y)"}}, "**bold** [x](y)"},
  };
  for (const Case& c : cases) {
    g.comment_format.set(c.format);
    EXPECT_EQ(format_comment(comment(comment_json(c.extra))), c.expected) << c.name;
  }
}

// post_name also accepts a comment: it then uses the comment template and ignores the list's name.
// Other kinds of object are refused with an exception.
TEST_F(Templates, APostListMayHoldComments) {
  g.postformat.set("%title by %author");
  g.comment_format.set("%author says %comment");
  auto c = comment(comment_json());
  EXPECT_EQ(post_name(c, "front"), "bob says Nice post");  // no subreddit prefix
  EXPECT_THROW(post_name(make<reddit::Redditor>({{"name", "x"}})), std::invalid_argument);
}

TEST_F(Templates, TheSharedTemplateIsNotChanged) {
  g.postformat.set("%title");
  // The list name makes post_name both replace a placeholder and add a prefix. Either one done on
  // the stored template instead of a copy would spoil the rows after it.
  post_name(make<reddit::Submission>(post_json()), "front");
  EXPECT_EQ(g.postformat.get(), "%title");
}
