// Real answers Reddit gave, recorded by a third party, read through the
// client: the fields and shapes our objects rely on hold for Reddit's own
// JSON. Skipped when the recordings folder is not there.

#include "tests/reddit/fixture.h"
#include "tests/support/recordings.h"

namespace reddit_test {
namespace {

// Runs each test against a replayed recording: replay() scripts the fake server first, then the
// test drives the session as a caller would.
class Recorded : public SessionTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so the base fixture is not set up and the test body does not
    // run. GoogleTest still calls TearDown, which must therefore cope with a fixture that was
    // never built.
    if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
    SessionTest::SetUp();
  }
  // Scripts the server with every API answer of one recording, in order.
  void replay(const std::string& name) { ASSERT_TRUE(testing_support::replay_recording(server, name)) << name; }
};

TEST_F(Recorded, UnreadInboxItems) {
  // The ASSERT inside replay() returns only from replay(). A recording that fails to load is
  // reported, but the test carries on and its later checks fail as well.
  replay("Inbox.test_unread");
  auto items = session->inbox().unread({.limit = 64})->all();
  ASSERT_EQ(items.size(), 64u);
  int comments = 0, messages = 0;
  for (auto& item : items) {
    if (auto c = std::dynamic_pointer_cast<reddit::Comment>(item)) {
      ++comments;
      EXPECT_TRUE(c->was_comment());
      // The title and id have to come from the inbox item itself. A lazy fetch of the post would
      // show up in the request count at the end.
      EXPECT_FALSE(c->submission()->title().empty());
      EXPECT_FALSE(c->submission()->id().empty());
    } else if (auto m = std::dynamic_pointer_cast<reddit::Message>(item)) {
      ++messages;
      EXPECT_FALSE(m->was_comment());
      // A message need not come from a user: with neither a redditor nor a missing author, it must
      // at least name a subreddit.
      EXPECT_TRUE(m->author().absent() || m->author().is_redditor() || m->subreddit());
    }
    // Catches an item that is neither comment nor message, which both branches above would let
    // pass uncounted.
    EXPECT_TRUE(std::dynamic_pointer_cast<reddit::InboxItem>(item));
  }
  // Without these two counts the checks in a branch could pass by never running.
  EXPECT_GT(comments, 0);
  EXPECT_GT(messages, 0);
  auto first = std::dynamic_pointer_cast<reddit::Comment>(items[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body(), "Reply");
  EXPECT_EQ(first->author().redditor()->name(), "Lil_SpazTest");
  EXPECT_EQ(first->subject(), "comment reply");
  EXPECT_EQ(first->submission()->title(), "Test post pls ignore");
  EXPECT_EQ(api_requests().size(), 1u) << "nothing was fetched beyond the page";
}

TEST_F(Recorded, APostWithItsCommentTree) {
  replay("Submission.test_comments");
  auto post = session->submission("2gmzqe");
  auto comments = post->comments();
  ASSERT_FALSE(comments.empty());
  EXPECT_FALSE(post->title().empty());
  EXPECT_GE(post->num_comments(), 1);
  for (auto& c : comments) {
    auto comment = std::dynamic_pointer_cast<reddit::Comment>(c);
    // Top-level entries may be other things than comments, so those are passed over.
    if (!comment) continue;
    EXPECT_FALSE(comment->body().empty());
    EXPECT_EQ(comment->submission()->id(), "2gmzqe");
    // The values are not compared. The calls only show that the accessors read the recorded JSON
    // without throwing.
    comment->created_utc();
    comment->score();
  }
}

TEST_F(Recorded, CommentsWithMoreNodes) {
  replay("More.test_comments");
  auto post = session->submission("3hahrw");
  std::size_t more = 0, total = 0;
  // A std::function rather than auto, because the lambda calls itself by name through the captured
  // reference. The total counts "more" nodes along with comments, and those nodes are not
  // expanded.
  std::function<void(const std::vector<reddit::ThingPtr>&)> walk = [&](const std::vector<reddit::ThingPtr>& items) {
    for (auto& i : items) {
      ++total;
      if (auto m = std::dynamic_pointer_cast<reddit::MoreComments>(i)) {
        ++more;
        // rfind from position 0 can match only at the start, so this is a prefix test: "t1_x"
        // gives 0, "x_t1" gives npos.
        EXPECT_EQ(m->parent_id().rfind("t", 0), 0u);
      } else if (auto c = std::dynamic_pointer_cast<reddit::Comment>(i)) {
        walk(c->replies());
      }
    }
  };
  walk(post->comments());
  EXPECT_GT(total, 10u);
  EXPECT_GT(more, 0u);
}

TEST_F(Recorded, Multireddits) {
  replay("User.test_multireddits");
  auto multis = session->user().multireddits();
  ASSERT_FALSE(multis.empty());
  for (auto& m : multis) {
    EXPECT_FALSE(m->name().empty());
    EXPECT_EQ(m->owner(), "<USERNAME>");
    m->subreddits();
  }
}

TEST_F(Recorded, NewPostsStream) {
  replay("SubredditStreams.test_submissions");
  auto stream = session->subreddit("all")->stream_submissions(-1);
  std::size_t n = 0;
  double last = 0;
  // The loop ends when next() gives null, so the count below also shows that the stream pauses
  // after the recorded posts.
  while (auto item = stream->next()) {
    auto post = std::dynamic_pointer_cast<reddit::Submission>(item);
    ASSERT_TRUE(post);
    EXPECT_FALSE(post->title().empty());
    // Not strictly greater, since two posts may carry the same time. The starting value of 0 lets
    // the first one through.
    EXPECT_GE(post->created_utc(), last) << "oldest first";
    last = post->created_utc();
    post->author();
    post->link_flair_text();
    post->num_comments();
    ++n;
  }
  EXPECT_EQ(n, 100u);
}

TEST_F(Recorded, LiveThreadUpdates) {
  replay("LiveThreadStream.test_updates");
  auto stream = session->live("ta535s1hq2je")->stream_updates(-1, true);
  // Six looks at the thread: the updates there at first are skipped, one
  // came later.
  std::vector<std::string> bodies;
  // A null from next() ends one look, not the stream, so the same stream is asked again on the
  // next pass. Comparing the whole list afterwards catches both an old update let through and a
  // new one given twice.
  for (int drain = 0; drain < 6; ++drain)
    while (auto item = stream->next()) bodies.push_back(std::static_pointer_cast<reddit::LiveUpdate>(item)->body());
  EXPECT_EQ(bodies, (std::vector<std::string>{"17,126,296"}));
}

TEST_F(Recorded, DraftsAndTheirSubreddits) {
  replay("Draft.test_list");
  auto drafts = session->drafts().list();
  ASSERT_FALSE(drafts.empty());
  for (auto& d : drafts) {
    EXPECT_FALSE(d->id().empty());
    d->title();
    d->selftext();
  }
}

TEST_F(Recorded, PreferencesFriendsAndTheSignedInUser) {
  replay("Preferences.test_view");
  EXPECT_TRUE(session->user().preferences().contains("threaded_messages"));
  // Each recording is replayed just before the call it answers, so the three calls cannot take
  // each other's answers.
  replay("User.test_friends");
  auto friends = session->user().friends();
  ASSERT_EQ(friends.size(), 1u);
  EXPECT_EQ(friends[0]->name(), "bboe");
  replay("User.test_me__bypass_cache");
  EXPECT_EQ(session->user().me()->name(), "<USERNAME>");
}

TEST_F(Recorded, RedditorSearch) {
  replay("Redditors.test_search");
  auto found = session->redditors().search("someone", {.limit = 100})->all();
  ASSERT_FALSE(found.empty());
  for (auto& f : found) {
    auto r = std::dynamic_pointer_cast<reddit::Redditor>(f);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->name().empty());
    r->link_karma();
  }
}

TEST_F(Recorded, RefusalsKeepTheirKinds) {
  replay("RedditorListings.test_saved__other_user");
  // Both saved() and all() are inside the lambda, so the refusal is caught whichever of them sends
  // the request.
  EXPECT_EQ(catch_reddit([&] { session->redditor("spez")->saved({.limit = 100})->all(); }).kind, "Forbidden");

  replay("WikiPage.test_invalid_page");
  Caught missing = catch_reddit([&] { session->get("/r/<TEST_SUBREDDIT>/wiki/invalid"); });
  EXPECT_EQ(missing.kind, "NotFound");
  // The message is optional: comparing it with a string also fails when none was set.
  EXPECT_EQ(missing.message, "PAGE_NOT_FOUND");

  replay("Objector.test_raise_api_exception");
  Caught api = catch_reddit([&] { session->post("/api/approve", {{"id", "t3_4b536h"}}); });
  EXPECT_EQ(api.kind, "APIException");
  EXPECT_EQ(api.message, "USER_REQUIRED: Please log in to do that.");

  replay("Reddit.test_bad_request_without_json_text_plain_response");
  EXPECT_EQ(catch_reddit([&] { session->get("/api/morechildren"); }).kind, "BadRequest");

  replay("Subreddit.test_sticky");
  Caught moved = catch_reddit([&] { session->get("/r/<TEST_SUBREDDIT>/about/sticky"); });
  EXPECT_EQ(moved.kind, "Redirect");
}

}  // namespace
}  // namespace reddit_test
