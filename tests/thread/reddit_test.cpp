// The Reddit operations the post screen relies on, through the real client
// against the fake server: what each sends and what it makes of the answer.

#include <gtest/gtest.h>

#include "platform/reddit/things.h"
#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::live_update;
using testing_support::more;
using testing_support::t1;
using testing_support::t3;

// Drives the real client against a fake server and checks both directions: the method, path and
// fields a call sends, and the object, null or error it makes of the answer. A test first sets up
// answers, then calls the client, then reads the server's log of requests. things_answer wraps new
// comments in the envelope that a reply's answer comes in, with an empty error list; given no
// things, it stands for a reply that was accepted but not returned.
json things_answer(std::vector<json> things) {
  return {{"json", {{"errors", json::array()}, {"data", {{"things", std::move(things)}}}}}};
}

TEST_F(SessionTest, RepliesReportsDeletesAndSavesSendTheirRequests) {
  // Answers the paths without an answer of their own, here delete, save and unsave, with an empty
  // object, which those calls have to accept as success.
  server.set_fallback(FakeResponse::json(json::object()));
  server.set_default("POST", "/api/comment", FakeResponse::json(things_answer({t1("new1", {{"body", "hi"}})})));
  server.set_default("POST", "/api/report", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  auto comment = reddit::Comment::from_json(session, t1("c1")["data"]);
  auto post = session->submission("p1");
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* path;
    std::vector<std::pair<std::string, std::string>> form;
  };
  // The ids sent are full names, with t1_ in front for a comment and t3_ for a post. The ampersand
  // in the report reason has to be escaped in the form body, or the value would be cut off after
  // "spam ".
  Case cases[] = {
      {"reply to a comment", [&] { comment->reply("hi"); }, "/api/comment",
       {{"api_type", "json"}, {"thing_id", "t1_c1"}, {"text", "hi"}}},
      {"comment on a post", [&] { post->reply("top"); }, "/api/comment",
       {{"api_type", "json"}, {"thing_id", "t3_p1"}, {"text", "top"}}},
      {"report", [&] { comment->report("spam & more"); }, "/api/report",
       {{"api_type", "json"}, {"id", "t1_c1"}, {"reason", "spam & more"}}},
      {"delete", [&] { comment->delete_(); }, "/api/del", {{"id", "t1_c1"}}},
      {"unsave a post", [&] { post->unsave(); }, "/api/unsave", {{"id", "t3_p1"}}},
      {"save a comment", [&] { comment->save(); }, "/api/save", {{"id", "t1_c1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the log emptied first, the last request can only come from this case's call.
    server.clear_log();
    c.call();
    ReceivedRequest r = last_api_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, c.path);
    // Just the listed fields are compared; an extra field in the form would not fail the test.
    for (const auto& [k, v] : c.form) EXPECT_EQ(r.form_value(k), v) << k;
  }
  // The post was made from its id alone, and replying and unsaving need no more than that.
  EXPECT_EQ(post->has("title"), false) << "nothing was fetched for the post";
}

TEST_F(SessionTest, AReplyGivesTheNewCommentOrNothing) {
  auto comment = reddit::Comment::from_json(session, t1("c1")["data"]);
  server.enqueue("POST", "/api/comment",
                 FakeResponse::json(things_answer({t1("new1", {{"body", "Comment reply"}, {"author", "me"}})})));
  reddit::CommentPtr made = comment->reply("Comment reply");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id(), "new1");
  EXPECT_EQ(made->body(), "Comment reply");
  EXPECT_TRUE(made->replies().empty());
  // Reddit took it but sent nothing back.
  server.enqueue("POST", "/api/comment", FakeResponse::json(things_answer({})));
  // An accepted reply can give null without an error, so a caller has to test the pointer before
  // using it.
  EXPECT_EQ(comment->reply("TEST"), nullptr);
  // Reddit's own error list is a failure.
  server.enqueue("POST", "/api/comment",
                 FakeResponse::json({{"json", {{"errors", {{"THREAD_LOCKED", "that thread is locked", "parent"}}}}}}));
  // The error is in the body's list here, while the delete below fails by its HTTP status of 403.
  // Both reach the caller as exceptions, of different kinds.
  EXPECT_EQ(catch_reddit([&] { comment->reply("x"); }).kind, "APIException");
  server.enqueue("POST", "/api/del", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  EXPECT_EQ(catch_reddit([&] { comment->delete_(); }).kind, "Forbidden");
}

TEST_F(SessionTest, ThePostAndItsCommentForestComeInOneRequestWithTheSort) {
  // The answer is an array of two listings, the post first and its comments second. The second
  // holds four top-level nodes: c1, c5 and two load-more nodes, the last without ids. c2 and the
  // node for c3 and c4 sit inside c1 and do not count towards the four.
  json answer = json::array(
      {listing({t3("p1", {{"title", "Big"}, {"num_crossposts", 4}})}),
       listing({t1("c1", {{"replies", listing({t1("c2"), more("t1_c1", {"c3", "c4"})})}}), t1("c5"),
                more("t3_p1", {"c6", "c7", "c8"}), more("t3_p1", {})})});
  server.set_default("GET", "/comments/p1", FakeResponse::json(answer));
  auto post = session->submission("p1");
  // Has to come before comments(), because the sort travels as a parameter of that one request.
  post->set_comment_sort("new");
  auto forest = post->comments();
  ASSERT_EQ(forest.size(), 4u);
  EXPECT_STREQ(forest[0]->type_name(), "Comment");
  EXPECT_STREQ(forest[2]->type_name(), "MoreComments");
  EXPECT_EQ(std::static_pointer_cast<reddit::MoreComments>(forest[2])->children().size(), 3u);
  EXPECT_TRUE(std::static_pointer_cast<reddit::MoreComments>(forest[3])->children().empty());
  auto replies = std::static_pointer_cast<reddit::Comment>(forest[0])->replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_STREQ(replies[1]->type_name(), "MoreComments");
  // The title and crosspost count come from the first listing of the same answer, which is why the
  // log below still holds a single request.
  EXPECT_EQ(post->title(), "Big");
  EXPECT_EQ(post->num_crossposts(), 4);
  auto requests = server.requests("GET", "/comments/p1");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].param("sort"), "new");
}

TEST_F(SessionTest, ACommentFetchedAgainReplacesItsVoteAndKeepsItsReplies) {
  // Starts with a null vote and one reply. The later answer sets the vote and ups but is given no
  // replies, so refresh() has to merge its fields and keep c2.
  auto comment = reddit::Comment::from_json(session, t1("c1", {{"likes", nullptr}, {"replies", listing({t1("c2")})}})["data"]);
  server.set_default("GET", "/api/info", FakeResponse::json(listing({t1("c1", {{"likes", true}, {"ups", 9}})})));
  comment->refresh();
  EXPECT_EQ(comment->likes(), true);
  EXPECT_EQ(comment->ups(), 9);
  EXPECT_EQ(comment->replies().size(), 1u);
  EXPECT_EQ(last_api_request().param("id"), "t1_c1");
}

TEST_F(SessionTest, ALiveThreadStreamSkipsWhatWasThere) {
  server.enqueue("GET", "/live/ta535s1hq2je", FakeResponse::json(listing({live_update("u1", "old")})));
  server.enqueue("GET", "/live/ta535s1hq2je",
                 FakeResponse::json(listing({live_update("u2", "new"), live_update("u1", "old")})));
  // The first answer holds u1 alone, which is noted as seen and not returned, so next() gives
  // null. The second adds u2, which is returned, and u1 is passed over again. Null means nothing
  // new for now, not the end: the stream goes on after it.
  auto stream = session->live("ta535s1hq2je")->stream_updates(-1, true);
  EXPECT_EQ(server.request_count("GET", "/live/ta535s1hq2je"), 0u) << "opening sends nothing";
  EXPECT_EQ(stream->next(), nullptr);
  auto update = std::dynamic_pointer_cast<reddit::LiveUpdate>(stream->next());
  ASSERT_TRUE(update);
  EXPECT_EQ(update->body(), "new");
  EXPECT_EQ(update->thread()->id(), "ta535s1hq2je");
  EXPECT_EQ(stream->next(), nullptr);
}

TEST_F(SessionTest, TheSavedListingIsOnePageOfTheDefaultSize) {
  // The saved listing's path contains the user's name, so me() has to be answered first.
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  server.set_default("GET", "/user/alice/saved", FakeResponse::json(listing({t1("c1"), t3("p1")}, "t3_p1")));
  auto items = session->user().me()->saved()->all();
  EXPECT_EQ(items.size(), 2u);
  auto requests = server.requests("GET", "/user/alice/saved");
  // The default answer would serve a second page just as readily, so a count of one shows that
  // all() stopped after the first. Leaving out limit lets Reddit choose the page size.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].has_param("limit"));
}

}  // namespace
}  // namespace reddit_test
