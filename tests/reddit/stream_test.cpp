// Streams opened with pause -1: each drain makes one fetch and ends with a
// null marker; only items never yielded before come, oldest first.
#include <functional>

#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::t1;
using testing_support::t3;
using testing_support::t4;

// Newest first, as Reddit lists them.
json newest_first(std::vector<std::string> ids) {
  std::vector<json> children;
  // Ids are passed oldest first and turned round here: {"a", "b", "c"} is listed as c, b, a. A
  // test can so write its replies in the same order in which it expects the stream to yield them.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) children.push_back(t3(*it));
  return listing(children);
}

// Stops at the first null, so one call covers one fetch. An error from next() passes through to
// the caller, and the ids gathered until then are lost with it.
std::vector<std::string> drain(const reddit::StreamPtr& stream) {
  std::vector<std::string> out;
  while (auto item = stream->next()) out.push_back(item->id());
  return out;
}

TEST_F(SessionTest, EachDrainYieldsTheNewItemsOfOneFetchOldestFirst) {
  // The four replies are used up in order, one for each drain. They overlap on purpose: the second
  // repeats b and c, so only d and e are new, the third brings nothing, and the fourth adds f.
  server.enqueue("GET", "/r/test/new", FakeResponse::json(newest_first({"a", "b", "c"})));
  server.enqueue("GET", "/r/test/new", FakeResponse::json(newest_first({"b", "c", "d", "e"})));
  server.enqueue("GET", "/r/test/new", FakeResponse::json(newest_first({"c", "d", "e"})));
  server.enqueue("GET", "/r/test/new", FakeResponse::json(newest_first({"d", "e", "f"})));
  auto stream = session->subreddit("test")->stream_submissions(-1);
  // Opening a stream sends nothing; the first fetch waits for the first next().
  EXPECT_EQ(server.request_count(), 0u);

  EXPECT_EQ(drain(stream), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(server.request_count("GET", "/r/test/new"), 1u);
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(drain(stream), (std::vector<std::string>{})) << "nothing new: the marker at once";
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"f"}));
  EXPECT_EQ(server.request_count("GET", "/r/test/new"), 4u) << "one fetch per drain";
  EXPECT_EQ(server.requests("GET", "/r/test/new")[0].param("limit"), "100");
}

TEST_F(SessionTest, AFailedFetchIsAnErrorAndTheStreamGoesOn) {
  server.enqueue("GET", "/r/test/new", FakeResponse::json(newest_first({"a"})));
  // The failed fetch takes its own turn in the queue, between two good ones.
  server.enqueue("GET", "/r/test/new", FakeResponse::html("<p>down</p>", 502));
  server.enqueue("GET", "/r/test/new", FakeResponse::json(newest_first({"a", "b"})));
  auto stream = session->subreddit("test")->stream_submissions();
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"a"}));
  EXPECT_EQ(catch_reddit([&] { stream->next(); }).kind, "ServerError");
  // The third reply lists a and b, yet only b comes: the error neither ended the stream nor
  // cleared its memory of a.
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"b"}));
}

TEST_F(SessionTest, TheOpenerGivesAFreshStreamOfTheSameSource) {
  // The same two posts come back on every fetch, so whatever a stream leaves out is due to its
  // memory alone.
  server.set_default("GET", "/user/alice/m/feed/new", FakeResponse::json(newest_first({"a", "b"})));
  auto stream = session->multireddit("alice", "feed")->stream_submissions(-1);
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(drain(stream).empty());
  // The opener keeps the source but not the state, which is why a and b, already seen by the first
  // stream, come again.
  auto fresh = stream->opener()(-1);
  EXPECT_EQ(drain(fresh), (std::vector<std::string>{"a", "b"})) << "a fresh stream remembers nothing";
  // Two drains of the first stream and one of the fresh one.
  EXPECT_EQ(server.requests("GET", "/user/alice/m/feed/new").size(), 3u);
  EXPECT_EQ(catch_reddit([&] { stream->opener()(0); }).kind, "ClientException") << "only pause -1";
}

TEST_F(SessionTest, TheInboxStreamYieldsMessagesAndCommentReplies) {
  // The reply is listed first and so is the newer of the two; turned round, the message m1 comes
  // out ahead of it. Its link_id is null, which leaves the context path as the place to find the
  // post's id, p1.
  server.enqueue("GET", "/message/unread",
                 FakeResponse::json(listing({t1("c2", {{"was_comment", true}, {"link_title", "My post"},
                                                       {"context", "/r/test/comments/p1/my_post/c2/?context=3"},
                                                       {"link_id", nullptr}}),
                                             t4("m1")})));
  auto stream = session->inbox().stream(-1);
  auto first = stream->next();
  auto second = stream->next();
  EXPECT_EQ(stream->next(), nullptr);
  ASSERT_TRUE(first && second);
  // The stream hands out a common base type, and the kind of each listed item, t4 or t1, decides
  // which class is behind it.
  auto message = std::dynamic_pointer_cast<reddit::Message>(first);
  auto comment = std::dynamic_pointer_cast<reddit::Comment>(second);
  ASSERT_TRUE(message && comment);
  EXPECT_FALSE(message->was_comment());
  EXPECT_TRUE(comment->was_comment());
  EXPECT_EQ(comment->submission()->title(), "My post");
  EXPECT_EQ(comment->submission()->id(), "p1");
  auto req = server.requests("GET", "/message/unread").at(0);
  EXPECT_EQ(req.param("mark"), "false") << "reading the stream marks nothing read";
  EXPECT_EQ(api_requests().size(), 1u) << "the post's title came with the reply";
}

TEST_F(SessionTest, ALiveThreadStreamSkipsTheUpdatesThereWhenItOpens) {
  using testing_support::live_update;
  server.enqueue("GET", "/live/ta535s1hq2je", FakeResponse::json(listing({live_update("u2", "two"), live_update("u1", "one")})));
  server.enqueue("GET", "/live/ta535s1hq2je",
                 FakeResponse::json(listing({live_update("u3", "three"), live_update("u2", "two"), live_update("u1", "one")})));
  server.set_default("GET", "/live/ta535s1hq2je/about",
                     FakeResponse::json({{"kind", "LiveUpdateEvent"}, {"data", {{"id", "ta535s1hq2je"}, {"title", "Launch day"}}}}));
  auto thread = session->live("ta535s1hq2je");
  // The second argument makes the stream pass over what is already there when it opens.
  auto stream = thread->stream_updates(-1, true);
  // The stream holds the very thread object it was opened from, not a copy.
  EXPECT_EQ(stream->thread(), thread);
  EXPECT_EQ(stream->next(), nullptr) << "the first fetch only notes what is there";
  // The second fetch lists u3, u2 and u1. The last two were noted by the first fetch although they
  // were never yielded, so only u3 is left.
  auto update = std::dynamic_pointer_cast<reddit::LiveUpdate>(stream->next());
  ASSERT_TRUE(update);
  EXPECT_EQ(update->body(), "three");
  EXPECT_EQ(update->author().name_text(), "reporter");
  EXPECT_EQ(update->thread()->id(), "ta535s1hq2je");
  // The listing of updates does not hold the title; it comes from the thread's about page.
  EXPECT_EQ(update->thread()->title(), "Launch day");
  EXPECT_EQ(stream->next(), nullptr);
}

TEST_F(SessionTest, AnItemWithoutAnIdIsSkippedAndTheFetchStillCounts) {
  // Reddit's lists are newest first; the middle item of the first fetch
  // has no id, so no key to remember it by.
  using testing_support::live_update;
  const json no_id_post = {{"kind", "t3"}, {"data", {{"title", "no id"}}}};
  const json no_id_update = {{"kind", "LiveUpdate"}, {"data", {{"body", "no id"}}}};
  struct Case {
    const char* name;
    const char* path;
    // A function, so that each stream is opened in the loop, after its case has cleared the log
    // and queued its replies.
    std::function<reddit::StreamPtr()> open;
    json first, second;
    std::vector<std::string> first_drain, second_drain;
  } cases[] = {
      {"posts", "/r/test/new", [&] { return session->subreddit("test")->stream_submissions(); },
       listing({t3("c"), no_id_post, t3("a")}), newest_first({"a", "c", "d"}), {"a", "c"}, {"d"}},
      // The first fetch only notes what is there, the item without an id too.
      {"live updates skipping what is there", "/live/ta535s1hq2je",
       [&] { return session->live("ta535s1hq2je")->stream_updates(-1, true); },
       listing({live_update("u2", "two"), no_id_update, live_update("u1", "one")}),
       listing({live_update("u3", "three"), live_update("u2", "two"), live_update("u1", "one")}), {}, {"u3"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    server.enqueue("GET", c.path, FakeResponse::json(c.first));
    server.enqueue("GET", c.path, FakeResponse::json(c.second));
    auto stream = c.open();
    std::vector<std::string> got;
    // "none" is the kind reported when nothing was thrown. The ids are stored through the
    // reference, so they can be compared after the call.
    EXPECT_EQ(catch_reddit([&] { got = drain(stream); }).kind, "none");
    EXPECT_EQ(got, c.first_drain);
    EXPECT_EQ(server.request_count("GET", c.path), 1u) << "the marker came after the first fetch";
    // The first fetch must have remembered its good items in spite of the one without an id: for
    // posts, a and c are listed again and only d comes.
    EXPECT_EQ(drain(stream), c.second_drain);
    EXPECT_EQ(server.request_count("GET", c.path), 2u);
  }
}

TEST_F(SessionTest, AStreamRemembersABoundedNumberOfIds) {
  // Past its memory the oldest ids are forgotten, so memory stays flat.
  const int n = static_cast<int>(reddit::Stream::kMemory) + 5;
  int fetches = 0;
  // The count is captured by reference so that it lasts from one fetch to the next. Fetch 0 gives
  // x0, fetches 1 to n give a new id each, and later ones give x0 again.
  server.set_handler("GET", "/r/test/new", [&fetches, n](const ReceivedRequest&) {
    int f = fetches++;
    std::vector<std::string> ids;
    if (f == 0) ids = {"x0"};
    else if (f <= n) ids = {"y" + std::to_string(f)};
    else ids = {"x0"};  // the very first post shows up again
    return FakeResponse::json(newest_first(ids));
  });
  auto stream = session->subreddit("test")->stream_submissions();
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"x0"}));
  // Each drain must yield its one new id, or the memory would not fill as planned. After n of them
  // the stream has seen n + 1 ids, six more than kMemory.
  for (int i = 1; i <= n; ++i) ASSERT_EQ(drain(stream).size(), 1u);
  // x0 was the first id seen and so the first to be forgotten, which makes it count as new again.
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"x0"}));
}

}  // namespace
}  // namespace reddit_test
