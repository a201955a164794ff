// Ctrl+1 to Ctrl+7: the fact each key makes of a comment and of a post,
// when it can be made without a request, and the second press that copies.

#include <gtest/gtest.h>

#include "platform/reddit/things.h"
#include "program/thread/fact_keys.h"
#include "tests/core/reddit_fixture.h"

using namespace thread;

namespace {

using nlohmann::json;
using testing_support::FakeResponse;

// The comment and the post built here share one creation time, so key 2 must answer alike for
// both, while keys 4 and 7 answer with different facts for each.
class FactKeys : public RedditObjects {
 protected:
  // The one reply and the one load-more entry under it are counted alike, which makes key 7 say "2
  // replies."; link_id names post1, the post whose title key 4 asks for.
  reddit::ThingPtr a_comment() {
    return session_->objectify(testing_support::t1(
        "c1", {{"author", "amy"},
               {"created_utc", kJune9},
               {"ups", 7},
               {"downs", 1},
               {"locked", true},
               {"stickied", false},
               {"link_id", "t3_post1"},
               {"replies", testing_support::listing({testing_support::t1("r1"), testing_support::more("t1_c1", {"x"})})}}));
  }
  // Fields in `extra` replace those of the same name, so {"over_18", true} turns the default
  // around. The Submission is made from the inner "data" object, not from the wrapper around it.
  reddit::ThingPtr a_post(json extra = json::object()) {
    json data = testing_support::t3("post1", {{"created_utc", kJune9}, {"ups", 1}, {"downs", 0}, {"over_18", false},
                                              {"stickied", true}, {"num_comments", 1}})["data"];
    data.update(extra);
    return make<reddit::Submission>(data);
  }
};

TEST_F(FactKeys, EachKeyOfACommentAndOfAPost) {
  // The expected date is a clock time, 04:26:40, so the time zone has to be fixed before a fact is
  // made.
  use_test_time_zone();
  reddit::ThingPtr comment = a_comment();
  reddit::ThingPtr post = a_post();
  struct Case {
    int key;
    bool comment;
    std::string spoken;
    std::string copy;
  };
  const std::string date = "June 9, 2021 at 04:26:40";
  // The spoken and the copied text are the same but for key 1, which copies the bare name without
  // "Author: ".
  for (const Case& c : {
           Case{1, true, "Author: amy", "amy"},
           Case{2, true, date, date},
           Case{3, true, "7 upvotes and 1 downvotes.", "7 upvotes and 1 downvotes."},
           Case{4, true, "Submission: The title", "Submission: The title"},
           Case{5, true, "Locked.", "Locked."},
           Case{6, true, "Not stickied.", "Not stickied."},
           Case{7, true, "2 replies.", "2 replies."},
           Case{1, false, "Author: poster", "poster"},
           Case{2, false, date, date},
           Case{3, false, "1 upvotes and 0 downvotes.", "1 upvotes and 0 downvotes."},
           Case{4, false, "safe for work.", "safe for work."},
           Case{5, false, "Not locked.", "Not locked."},
           Case{6, false, "Stickied.", "Stickied."},
           Case{7, false, "1 comments.", "1 comments."},
       }) {
    SCOPED_TRACE(std::to_string(c.key) + (c.comment ? " comment" : " post"));
    // The title is handed in, so key 4 of the comment needs no request; the count of fetches at
    // the end of the test depends on it.
    thread::Fact f = thread::fact(c.key, c.comment ? comment : post, std::string("The title"));
    EXPECT_EQ(f.spoken, c.spoken);
    EXPECT_EQ(f.copy, c.copy);
  }
  EXPECT_EQ(thread::fact(4, a_post({{"over_18", true}})).spoken, "Not safe for work.");
  // The placeholder author is replaced in the copied text too, not just in what is spoken.
  auto deleted = session_->objectify(testing_support::t1("c9", {{"author", "[deleted]"}}));
  thread::Fact f = thread::fact(1, deleted);
  EXPECT_EQ(f.spoken, "Author: Deleted.");
  EXPECT_EQ(f.copy, "Deleted.");
  EXPECT_THROW(thread::fact(8, post), std::invalid_argument);
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(FactKeys, ACommentsPostTitleIsFetchedWhenNotGiven) {
  reddit::ThingPtr comment = a_comment();
  // The last argument tells whether the post's title is already known, and it matters to key 4 of
  // a comment.
  EXPECT_FALSE(thread::fact_ready(4, comment, false));
  EXPECT_TRUE(thread::fact_ready(4, comment, true));
  for (int key : {1, 2, 3, 5, 6, 7}) EXPECT_TRUE(thread::fact_ready(key, comment, false)) << key;
  // A comments page is an array of two listings, the post first and its comments second; the title
  // is read from the first.
  server_.set_default("GET", "/comments/post1",
                      FakeResponse::json(json::array(
                          {testing_support::listing({testing_support::t3("post1", {{"title", "Fetched"}})}),
                           testing_support::listing({})})));
  EXPECT_EQ(thread::fact(4, comment).spoken, "Submission: Fetched");
  EXPECT_EQ(server_.request_count("GET", "/comments/post1"), 1u);
}

TEST_F(FactKeys, AHandleWithoutFieldsIsNotReady) {
  // A handle made from an id holds no fields yet, and asking whether a fact is ready must not
  // fetch them.
  reddit::ThingPtr handle = session_->submission("zz1");
  for (int key = 1; key <= 7; ++key) EXPECT_FALSE(thread::fact_ready(key, handle, false)) << key;
  EXPECT_FALSE(thread::fact_ready(1, nullptr, false));
  EXPECT_EQ(fetches(), 0u);
}

TEST(SecondPress, EachKeyHasItsOwnOneSecond) {
  struct Press {
    int key;
    double at;
    bool copies;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  };
  // The period is open at its end: 10.9 is within one second of 10.0 and copies, while 11.0 is not
  // and starts a new period. A copy uses its period up, so after 10.0 and 10.5 the press at 10.7
  // is a first one, and 11.2 copies because 10.7 opened a period.
  for (const Case& c : {
           Case{"one press copies nothing", {{3, 10.0, false}}},
           Case{"a second within the second copies", {{3, 10.0, false}, {3, 10.9, true}}},
           Case{"a third opens a new period", {{3, 10.0, false}, {3, 10.5, true}, {3, 10.7, false}, {3, 11.2, true}}},
           Case{"too late counts as a first press", {{3, 10.0, false}, {3, 11.0, false}, {3, 11.5, true}}},
           Case{"another key has its own deadline", {{1, 10.0, false}, {2, 10.2, false}, {1, 10.4, true}}},
       }) {
    SCOPED_TRACE(c.name);
    // There is one slot for each of the keys 1 to 7, zeroed for each case so that no press carries
    // over into the next.
    std::array<double, 7> deadlines{};
    for (const Press& p : c.presses) EXPECT_EQ(thread::second_press(deadlines, p.key, p.at), p.copies) << p.at;
  }
}

}  // namespace
