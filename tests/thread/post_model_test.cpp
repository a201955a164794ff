// The post screen's texts: facts rows at opening and after a refresh, the
// body with its awards, link and distinction lines, the load-more texts and
// the top-level moves; and what is read from a post to make them.

#include <gtest/gtest.h>

#include "appglobals/appglobals.h"
#include "platform/reddit/item_edits.h"
#include "platform/reddit/things.h"
#include "program/core/formatting.h"
#include "program/thread/post_load.h"
#include "program/thread/post_model.h"
#include "tests/core/reddit_fixture.h"

using namespace thread;

namespace {

using thread::BodyFacts;
using thread::PostFacts;
using nlohmann::json;

// Checks the text builders on hand-filled facts, then the readers that fill such facts from Reddit
// objects. The first tests pass PostFacts, BodyFacts and the award table straight to the row,
// body, load-more and move functions, with no session involved. The PostReading tests go through a
// session instead: JSON becomes a post or comment, that becomes facts and rows, and request counts
// show that reading what has already arrived asks Reddit for nothing more. Rows with a date are
// rendered in local time, so those tests set the test time zone before building them.
PostFacts sample_facts() {
  PostFacts f;
  f.author = "alice";
  f.created = kJune9;
  f.num_comments = 12;
  f.permalink = "/r/cats/comments/abc/t/";
  f.ups = 40;
  f.downs = 2;
  f.title = "Cats";
  f.subreddit = "cats";
  f.num_crossposts = 3;
  f.shortlink = "https://redd.it/abc";
  return f;
}

// An award is found by the id in the second column and shown by the name in the first, so a
// gilding of {"gid_2", 1} reads "1 Gold". Silver stands before Gold here, which lets a test tell
// table order from the post's own order.
const json kTable = json::array({json::array({"Silver", "gid_1", "d", "100"}), json::array({"Gold", "gid_2", "d", "500"}),
                                 json::array({"Helpful", "award_h", "d", "500"})});

// Sixteen rows are fixed. A flair adds one in second place and a crosspost adds one at the very
// end, so a post with both has 18.
TEST(PostFacts, OpeningRowsInOrderWithTheOptionalOnes) {
  use_test_time_zone();
  struct Case {
    const char* name;
    std::optional<std::string> flair;
    bool crosspost;
    std::size_t count;
  };
  // The flair row depends on whether the optional holds a value, not on whether the text is empty:
  // nullopt gives 16 rows, while "" gives 17, one of them the bare label "Author flair: ".
  for (const Case& c : {Case{"plain", std::nullopt, false, 16}, Case{"flair", "Cat lover", false, 17},
                        Case{"empty flair still a row", "", false, 17}, Case{"crosspost", std::nullopt, true, 17},
                        Case{"both", "x", true, 18}}) {
    SCOPED_TRACE(c.name);
    PostFacts f = sample_facts();
    f.author_flair = c.flair;
    f.crosspost = c.crosspost;
    // Two of the six yes/no rows are turned to yes and the other four stay at no, so a row that
    // reads a flag from the other group shows up as a wrong answer.
    f.edited = true;
    f.over_18 = true;
    std::vector<std::string> rows = thread::facts_rows(f);
    // Must be an ASSERT: the lines below index into rows, and a short vector would be read past
    // its end.
    ASSERT_EQ(rows.size(), c.count);
    // The index moves on past an optional row only when that row is expected, so the fixed rows
    // after it need no separate positions for each case.
    std::size_t i = 0;
    EXPECT_EQ(rows[i++], "Author: alice");
    if (c.flair) {
      EXPECT_EQ(rows[i++], "Author flair: " + *c.flair);
    }
    EXPECT_EQ(rows[i++], "Posted on: June 9, 2021 at 04:26:40");
    EXPECT_EQ(rows[i++], "Comments: 12");
    EXPECT_EQ(rows[i++], "Permanent link: /r/cats/comments/abc/t/");
    EXPECT_EQ(rows[i++], "Upvotes: 40");
    EXPECT_EQ(rows[i++], "Downvotes: 2");
    EXPECT_EQ(rows[i++], "Title: Cats");
    EXPECT_EQ(rows[i++], "Subreddit: cats");
    EXPECT_EQ(rows[i++], "Number of crossposts: 3");
    EXPECT_EQ(rows[i++], "Edited since creation: yes");
    EXPECT_EQ(rows[i++], "Original content Tag: no");
    EXPECT_EQ(rows[i++], "Locked: no");
    EXPECT_EQ(rows[i++], "NSFw: yes");
    EXPECT_EQ(rows[i++], "Spoiler: no");
    EXPECT_EQ(rows[i++], "Stickied: no");
    EXPECT_EQ(rows[i++], "Short link: https://redd.it/abc");
    if (c.crosspost) {
      EXPECT_EQ(rows[i++], "This is a crosspost.");
    }
    EXPECT_EQ(i, rows.size());
  }
}

// Flair and crosspost are set on purpose, to show that a refresh ignores them. Refreshed rows
// therefore do not line up by index with the opening rows of a post with flair: row 1 is the date
// here, but the flair there.
TEST(PostFacts, RefreshShowsTheFirstEightRowsWithoutFlairOrCrosspost) {
  use_test_time_zone();
  PostFacts f = sample_facts();
  f.author_flair = "flair";
  f.crosspost = true;
  EXPECT_EQ(thread::refresh_rows(f),
            (std::vector<std::string>{"Author: alice", "Posted on: June 9, 2021 at 04:26:40", "Comments: 12",
                                      "Permanent link: /r/cats/comments/abc/t/", "Upvotes: 40", "Downvotes: 2",
                                      "Title: Cats", "Subreddit: cats"}));
}

TEST(PostBody, AwardsLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, long long>> gildings;
    std::string line;
  };
  // An unknown id is dropped together with its count and leaves no stray comma behind. When
  // nothing is left the "Awarded: " label goes too, so {"unknown", 4} alone gives an empty string.
  for (const Case& c : {
           Case{"none", {}, ""},
           Case{"in the post's order, not the table's", {{"gid_2", 1}, {"gid_1", 2}}, "Awarded: 1 Gold, 2 Silver."},
           Case{"one", {{"award_h", 5}}, "Awarded: 5 Helpful."},
           Case{"an id the table lacks is left out", {{"gid_1", 1}, {"unknown", 4}, {"gid_2", 1}},
                "Awarded: 1 Silver, 1 Gold."},
           Case{"only unknown ids: no line", {{"unknown", 4}}, ""},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(thread::awards_line(c.gildings, kTable), c.line);
  }
  // A default json value is null, not an empty array, so the lookup has to accept a table that is
  // no array at all.
  EXPECT_EQ(thread::awards_line({{"gid_1", 1}}, json()), "") << "no award table";
}

// The link is added when the post is not a self post or has no text, so an empty self post shows
// its own url and a self post with text shows none. Awards take a line above the text and the
// distinction a line below it.
TEST(PostBody, OpeningAndRefreshTexts) {
  const std::string url = "https://example.com/a";
  struct Case {
    const char* name;
    BodyFacts body;
    std::string opening;
    std::string refresh;
  };
  // What separates text from link is the one difference between the two builders: a single space
  // at opening, this sentence on refresh. The sentence brings its own leading space, so "Look" is
  // joined to it directly, and a body without text begins with a space.
  const std::string sentence = " There is no text in this post. The link for this post is: ";
  // A Markdown link with the url as both its label and its target.
  const std::string link = "[" + url + "](" + url + ")";
  for (const Case& c : {
           Case{"self post with text", {"Hello", true, url, {}, std::nullopt}, "Hello", "Hello"},
           Case{"self post without text", {"", true, url, {}, std::nullopt}, " " + link, sentence + link},
           Case{"link post", {"", false, url, {}, std::nullopt}, " " + link, sentence + link},
           Case{"link post with text", {"Look", false, url, {}, std::nullopt}, "Look " + link, "Look" + sentence + link},
           Case{"awards first", {"Hi", true, url, {{"gid_1", 2}}, std::nullopt}, "Awarded: 2 Silver.\nHi",
                "Awarded: 2 Silver.\nHi"},
           Case{"distinction last", {"Hi", true, url, {{"gid_2", 1}}, "moderator"},
                "Awarded: 1 Gold.\nHi\nPost distinction: moderator", "Awarded: 1 Gold.\nHi\nPost distinction: moderator"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(thread::body_text(c.body, kTable), c.opening);
    EXPECT_EQ(thread::refresh_body_text(c.body, kTable), c.refresh);
  }
}

// The first argument is true for a node at the top level and false for one among replies; the
// second is how many comments it holds back. At the top level a zero changes the wording, while
// among replies it is just printed as the number.
TEST(CommentTreeTexts, LoadMoreNodes) {
  EXPECT_EQ(thread::more_text(true, 3), "Load more comments.");
  EXPECT_EQ(thread::more_text(true, 0), "continue this thread.");
  EXPECT_EQ(thread::more_text(false, 12), "Load more comments, (12 available.");
  EXPECT_EQ(thread::more_text(false, 0), "Load more comments, (0 available.");
}

TEST(CommentTreeTexts, TopLevelMovesStopAtTheEnds) {
  struct Case {
    std::size_t index, count, next, previous;
  };
  // Moves stop at the ends and do not wrap round: from index 2 of 3, next stays at 2 and previous
  // gives 1. The indexes are unsigned, so previous has to test for 0 before subtracting, or it
  // would jump to a huge number.
  for (const Case& c : {Case{0, 1, 0, 0}, Case{0, 3, 1, 0}, Case{1, 3, 2, 0}, Case{2, 3, 2, 1}}) {
    EXPECT_EQ(thread::next_top(c.index, c.count), c.next) << c.index << " of " << c.count;
    EXPECT_EQ(thread::previous_top(c.index), c.previous) << c.index << " of " << c.count;
  }
}

class PostReading : public RedditObjects {};

TEST_F(PostReading, FactsAndBodyFromAListingPostNeedNoRequest) {
  json data = testing_support::t3("abc", {{"author_flair_text", "flair"},
                                          {"created", 1000.0},
                                          {"num_crossposts", 2},
                                          {"edited", 1623193000.5},
                                          {"is_original_content", true},
                                          {"distinguished", "admin"},
                                          {"selftext", "body"},
                                          {"saved", true}})["data"];
  // Parsed from text so the awards keep Reddit's order (not the sorted one
  // of a JSON object built here).
  std::string text = data.dump();
  // dump() ends with the object's closing brace, so the text goes in just before it and needs its
  // own leading comma. gid_2 comes before gid_1, the reverse of sorted order, so a reader that
  // sorted the keys would fail below.
  text.insert(text.size() - 1, R"(,"gildings":{"gid_2":1,"gid_1":3})");
  auto post = std::make_shared<reddit::Submission>(session_, reddit::Value::parse(text), false);
  PostFacts f = thread::read_facts(post);
  BodyFacts b = thread::read_body(post);
  EXPECT_EQ(f.author, "poster");
  EXPECT_EQ(f.author_flair, "flair");
  EXPECT_EQ(f.created, 1000.0);
  EXPECT_EQ(f.subreddit, "test");
  EXPECT_EQ(f.num_crossposts, 2);
  EXPECT_TRUE(f.edited) << "an edit time counts as edited";
  EXPECT_TRUE(f.original_content);
  EXPECT_FALSE(f.crosspost);
  EXPECT_EQ(f.shortlink, "https://redd.it/abc");
  EXPECT_EQ(b.gildings, (std::vector<std::pair<std::string, long long>>{{"gid_2", 1}, {"gid_1", 3}}));
  EXPECT_EQ(b.distinguished, "admin");
  // Counted here and again after read_opening, which shows whether a stray request came from the
  // two field readers or from the opening.
  EXPECT_EQ(fetches(), 0u);

  thread::Opening v = thread::read_opening(post, "https://www.reddit.com", kTable, false);
  // The sixteen fixed rows plus the flair; this post is no crosspost.
  EXPECT_EQ(v.rows.size(), 17u);
  EXPECT_EQ(v.body, "Awarded: 1 Gold, 3 Silver.\nbody\nPost distinction: admin");
  EXPECT_EQ(v.saved, true);
  EXPECT_EQ(v.live_id, std::nullopt);
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(PostReading, EditedIsNoOnlyForFalse) {
  struct Case {
    json edited;
    bool expected;
  };
  // Reddit sends either false or the time of the edit. The time is tried as a floating-point and
  // as an integer JSON number, since the parser keeps these as different types and both have to
  // count as edited.
  for (const Case& c : {Case{false, false}, Case{true, true}, Case{1623193000.0, true}, Case{1623193000, true}}) {
    auto post = make<reddit::Submission>(testing_support::t3("abc", {{"edited", c.edited}})["data"]);
    EXPECT_EQ(post->edited(), c.expected) << c.edited.dump();
  }
}

TEST_F(PostReading, CrosspostAndLiveThreadLinks) {
  auto crosspost = make<reddit::Submission>(testing_support::t3(
      "x1", {{"crosspost_parent", "t3_orig1"}, {"crosspost_parent_list", {{{"id", "orig1"}}}}})["data"]);
  EXPECT_EQ(crosspost->crosspost_parent_id(), "orig1");
  EXPECT_TRUE(thread::read_facts(crosspost).crosspost);
  // crosspost_parent is well formed here and just the id in the list is bad, so the throw shows
  // that the id is taken from the list and checked before it is handed out. Passed on unchecked,
  // "../me" could change the path of a request built from it.
  auto forged = make<reddit::Submission>(
      testing_support::t3("x2", {{"crosspost_parent", "t3_a"}, {"crosspost_parent_list", {{{"id", "../me"}}}}})["data"]);
  EXPECT_THROW(forged->crosspost_parent_id(), reddit::InvalidId);

  struct Case {
    std::string url;
    std::optional<std::string> id;
  };
  // The id is the path segment after /live/ and ends at a slash, a question mark or the end of the
  // url. An empty segment, a percent escape or capitals give no id. The host has to match the base
  // address in full, so a longer name that merely begins with it is refused.
  for (const Case& c : {Case{"https://www.reddit.com/live/ta535s1hq2je", "ta535s1hq2je"},
                        Case{"https://www.reddit.com/live/ta535s1hq2je/", "ta535s1hq2je"},
                        Case{"https://www.reddit.com/live/ta535s1hq2je/updates/abc", "ta535s1hq2je"},
                        Case{"https://www.reddit.com/live/ta535s1hq2je?x=1", "ta535s1hq2je"},
                        Case{"https://www.reddit.com/live/", std::nullopt},
                        Case{"https://www.reddit.com/live/bad%2Fid", std::nullopt},
                        Case{"https://www.reddit.com/live/UPPER", std::nullopt},
                        Case{"https://www.reddit.com/r/cats/comments/abc/", std::nullopt},
                        Case{"https://evil.example/live/abc", std::nullopt},
                        Case{"https://www.reddit.com.evil.example/live/abc", std::nullopt}}) {
    auto post = make<reddit::Submission>(testing_support::t3("p", {{"url", c.url}})["data"]);
    EXPECT_EQ(thread::read_opening(post, "https://www.reddit.com", kTable, false).live_id, c.id) << c.url;
  }
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(PostReading, TreeRowsOfEachKind) {
  auto more_with_ids = session_->objectify(testing_support::more("t3_p", {"a", "b"}));
  auto more_without = session_->objectify(testing_support::more("t3_p", {}));
  auto with_reply = session_->objectify(testing_support::t1(
      "c1", {{"author", "amy"}, {"body", "hi"}, {"replies", testing_support::listing({testing_support::more("t1_c1", {"z"})})}}));
  auto plain = session_->objectify(testing_support::t1("c2", {{"author", "bo"}, {"body", "yo"}}));
  auto other = session_->objectify(testing_support::t2("someone"));
  // Five objects go in and four rows come out. The redditor is skipped without leaving a gap, so
  // more_without lands at index 3, and a row's index need not equal the object's index in the
  // input.
  std::vector<thread::TopRow> rows = thread::top_rows({with_reply, plain, more_with_ids, other, more_without});
  ASSERT_EQ(rows.size(), 4u) << "a redditor is no node";
  EXPECT_EQ(rows[0].text, "amy - hi");
  // The one reply c1 has is itself a load-more node, so a row can be expandable before any real
  // reply is known.
  EXPECT_TRUE(rows[0].has_children) << "a load-more reply counts";
  EXPECT_EQ(rows[1].text, "bo - yo");
  EXPECT_FALSE(rows[1].has_children);
  EXPECT_EQ(rows[2].text, "Load more comments.");
  EXPECT_EQ(rows[3].text, "continue this thread.");
  // The same node as rows[2], now built as a reply: the text changes and gives the number of its
  // ids, two.
  auto reply_row = thread::node_row(more_with_ids, false);
  ASSERT_TRUE(reply_row);
  EXPECT_EQ(reply_row->text, "Load more comments, (2 available.");
  EXPECT_FALSE(reply_row->has_children);
  EXPECT_EQ(fetches(), 0u);
}

// Comments of a thread's answer and of a "more" answer are what Reddit said
// of them: a field a row reads that the answer left out reads as its empty
// value, and no comment asks Reddit for itself (GET /api/info), on any
// thread.
TEST_F(PostReading, ACommentRowReadsAFieldTheAnswerLeftOutAsEmptyWithoutARequest) {
  using testing_support::FakeResponse;
  using testing_support::listing;
  // The comment format is global and outlives the test. It is saved when this object is built, so
  // the object has to come before the set() below, and the destructor puts it back even when an
  // ASSERT leaves the test early.
  struct Restore {
    std::string format = appglobals::g.comment_format.get();
    ~Restore() { appglobals::g.comment_format.set(format); }
  } restore;
  // The format has to show the fields the cases remove. A field missing from it could be read
  // wrongly and the two texts would still agree.
  appglobals::g.comment_format.set("%author|%aflair|%distinguished1|%distinguished|%votes|%numreplies|%comment");
  const json full = testing_support::t1(
      "c1", {{"author", "amy"}, {"author_flair_text", "Helper"}, {"distinguished", "moderator"}, {"score", 5},
             {"body", "hi"}, {"link_id", "t3_abc"}, {"parent_id", "t3_abc"}});
  struct Case {
    const char* field;
    json empty;  // what the row shows it as when left out
  } cases[] = {
      {"distinguished", nullptr}, {"author_flair_text", nullptr}, {"score", 0}, {"body", ""}, {"author", "[deleted]"},
  };
  const json post = listing({testing_support::t3("abc")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Two copies of one comment: one lacks the field, the other holds its empty value outright.
    // The row of the second is the expected text, so the test need not spell out how the format
    // renders each value.
    json without = full;
    without["data"].erase(c.field);
    json emptied = full;
    emptied["data"][c.field] = c.empty;
    std::vector<thread::TopRow> expected = thread::top_rows({session_->objectify(emptied)});
    ASSERT_EQ(expected.size(), 1u);
    // Starts the log afresh, so the request counts at the end of the loop belong to this case
    // alone.
    server_.clear_log();

    server_.set_default("GET", "/comments/abc", FakeResponse::json(json::array({post, listing({without})})));
    // Declared outside the macro so that it can be used afterwards. Should the call throw, the
    // vector stays empty and the size check ends the test before first[0] is read.
    std::vector<thread::TopRow> first;
    EXPECT_NO_THROW(first = thread::top_rows(session_->submission("abc")->comments()));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].text, expected[0].text) << "a thread's answer";

    // The second way a comment can arrive: c1 is held back by a load-more node and fetched through
    // it, again without the field.
    server_.set_default("POST", "/api/morechildren",
                        FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"things", {without}}}}}}}));
    auto more = std::dynamic_pointer_cast<reddit::MoreComments>(session_->objectify(testing_support::more("t3_abc", {"c1"})));
    ASSERT_TRUE(more);
    std::vector<thread::TopRow> held_back;
    EXPECT_NO_THROW(held_back = thread::top_rows(reddit::more_children(*more, "t3_abc", "confidence").nodes));
    ASSERT_EQ(held_back.size(), 1u);
    EXPECT_EQ(held_back[0].text, expected[0].text) << "a \"more\" answer";

    // Neither way may ask for the comment itself. The two counts of one below show that the rows
    // did come from these answers and that nothing was fetched twice.
    EXPECT_EQ(server_.request_count("GET", "/api/info"), 0u);
    EXPECT_EQ(server_.request_count("GET", "/comments/abc"), 1u);
    EXPECT_EQ(server_.request_count("POST", "/api/morechildren"), 1u);
  }
}

}  // namespace
