// What the inbox's operations ask of Reddit, through the real client against
// the fake server, and how their failures come back.
#include <functional>

#include "tests/reddit/fixture.h"
#include "tests/support/recordings.h"

namespace reddit_test {
namespace {

using testing_support::t1;
using testing_support::t4;

// Runs the inbox, its items and votes through a client session whose traffic ends at the fixture's
// server, then checks either the request logged there or the kind of error that came back. Rows of
// this type pair one call with the request it should produce, and the fixture below hands each
// call the session, a held comment and a held message. An answer has to be registered on the
// server before the call that needs it. The last fixture swaps the hand-written answers for
// recordings and skips its tests when there is no recordings folder.
struct Sent {
  const char* name;
  std::function<void(reddit::Reddit&, const reddit::ThingPtr& comment, const reddit::ThingPtr& message)> call;
  const char* method;
  const char* path;
  std::vector<std::pair<std::string, std::string>> query;  // must be present
  std::vector<std::pair<std::string, std::string>> form;   // must be present
  // Names that must not appear in the query. The default lets a row with nothing to forbid end
  // after `form`.
  std::vector<std::string> absent_query = {};
};

// The cast to a reference throws std::bad_cast for a thing that is no inbox item, so a wrong type
// fails the test instead of giving a null to check. The reference is good only while some pointer
// still owns the thing.
reddit::InboxItem& as_item(const reddit::ThingPtr& t) { return dynamic_cast<reddit::InboxItem&>(*t); }

// As the message screen votes: on a fresh handle made from the name alone.
void vote_by_name(reddit::Reddit& r, const std::string& fullname, reddit::VoteDirection direction) {
  dynamic_cast<reddit::Votable&>(*r.post_or_comment(fullname)).vote(direction);
}

// Holds one comment and one message built from JSON. Building them sends no API request, which the
// zero count in ACommentsParentIsAPostOrAComment relies on.
class InboxOperations : public SessionTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because `session` is used right after it.
    SessionTest::SetUp();
    // `new` starts true so that marking read has something to change, and the parent t1_p1 is the
    // id the parent row later expects in its /api/info query.
    comment = session->objectify(t1("c1", {{"parent_id", "t1_p1"}, {"new", true}, {"type", "comment_reply"}}));
    // The subreddit field supplies the "cats" in the invitation's path,
    // /r/cats/api/accept_moderator_invite.
    message = session->objectify(
        t4("m2", {{"subreddit", "cats"}, {"first_message_name", "t4_m1"}, {"parent_id", "t4_m1"}}));
  }
  reddit::ThingPtr comment, message;
};

TEST_F(InboxOperations, EachSendsItsRequest) {
  // Calls such as mark_read, block and vote have no answer of their own in this test and get this
  // empty object. Replies, listings and lookups read something out of the answer, so they get
  // shaped ones below.
  server.set_fallback(FakeResponse::json(json::object()));
  server.set_default("POST", "/api/comment",
                     FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"things", {t1("r1")}}}}}}}));
  auto empty = FakeResponse::json(listing({}));
  for (const char* p : {"/message/unread", "/message/inbox", "/message/comments", "/message/mentions",
                        "/message/messages", "/message/sent", "/message/selfreply"})
    server.set_default("GET", p, empty);
  server.set_default("GET", "/message/messages/m1", FakeResponse::json(listing({t4("m1")})));
  server.set_default("GET", "/api/info", FakeResponse::json(listing({t1("p1")})));

  // Makes a call for the table from a listing's name. The inner lambda copies the pointer, since
  // `name` is gone once `page` returns; the string literals it points to last for the whole
  // program. The limit and the extra `after` should both turn up in the query.
  auto page = [](const char* name) {
    return [name](reddit::Reddit& r, const reddit::ThingPtr&, const reddit::ThingPtr&) {
      r.inbox().listing(name, {.limit = 25, .params = {{"after", "t4_x9"}}})->all();
    };
  };
  // Some expectations are not visible in the call itself: "unread" sends mark=false unasked, while
  // "all" and "comment replies" must send no `mark`. The full name t4_m1 becomes plain m1 in the
  // path. delete_() picks its endpoint by kind, /api/del_msg for t4_m2 and /api/del for t1_c1.
  // Votes up, down and clear go out as dir 1, -1 and 0.
  Sent cases[] = {
      {"unread", page("unread"), "GET", "/message/unread", {{"limit", "25"}, {"after", "t4_x9"}, {"mark", "false"}}, {}},
      {"all", page("all"), "GET", "/message/inbox", {{"limit", "25"}, {"after", "t4_x9"}}, {}, {"mark"}},
      {"comment replies", page("comment_replies"), "GET", "/message/comments", {{"limit", "25"}}, {}, {"mark"}},
      {"mentions", page("mentions"), "GET", "/message/mentions", {{"limit", "25"}}, {}},
      {"messages", page("messages"), "GET", "/message/messages", {{"limit", "25"}}, {}},
      {"sent", page("sent"), "GET", "/message/sent", {{"limit", "25"}}, {}},
      {"submission replies", page("submission_replies"), "GET", "/message/selfreply", {{"limit", "25"}}, {}},
      {"a message by id", [](reddit::Reddit& r, auto&, auto&) { r.inbox().message("t4_m1"); }, "GET",
       "/message/messages/m1", {}, {}},
      {"mark all read", [](reddit::Reddit& r, auto&, auto&) { r.inbox().mark_all_read(); }, "POST",
       "/api/read_all_messages", {}, {{"api_type", "json"}}},
      {"mark read", [](reddit::Reddit&, auto& c, auto&) { as_item(c).mark_read(); }, "POST", "/api/read_message", {},
       {{"id", "t1_c1"}}},
      {"mark unread", [](reddit::Reddit&, auto&, auto& m) { as_item(m).mark_unread(); }, "POST",
       "/api/unread_message", {}, {{"id", "t4_m2"}}},
      {"block", [](reddit::Reddit&, auto& c, auto&) { as_item(c).block(); }, "POST", "/api/block", {},
       {{"id", "t1_c1"}}},
      {"reply", [](reddit::Reddit&, auto&, auto& m) { as_item(m).reply("Thanks!"); }, "POST", "/api/comment", {},
       {{"thing_id", "t4_m2"}, {"text", "Thanks!"}, {"api_type", "json"}}},
      {"delete a message", [](reddit::Reddit&, auto&, auto& m) { as_item(m).delete_(); }, "POST", "/api/del_msg",
       {}, {{"id", "t4_m2"}}},
      {"delete a comment", [](reddit::Reddit&, auto& c, auto&) { as_item(c).delete_(); }, "POST", "/api/del", {},
       {{"id", "t1_c1"}}},
      {"upvote by name", [](reddit::Reddit& r, auto&, auto&) { vote_by_name(r, "t1_c1", reddit::VoteDirection::up); },
       "POST", "/api/vote", {}, {{"dir", "1"}, {"id", "t1_c1"}}},
      {"downvote by name",
       [](reddit::Reddit& r, auto&, auto&) { vote_by_name(r, "t1_c1", reddit::VoteDirection::down); }, "POST",
       "/api/vote", {}, {{"dir", "-1"}, {"id", "t1_c1"}}},
      {"clear by name", [](reddit::Reddit& r, auto&, auto&) { vote_by_name(r, "t1_c1", reddit::VoteDirection::clear); },
       "POST", "/api/vote", {}, {{"dir", "0"}, {"id", "t1_c1"}}},
      {"accept an invitation",
       [](reddit::Reddit&, auto&, auto& m) {
         std::dynamic_pointer_cast<reddit::Message>(m)->accept_moderator_invite();
       },
       "POST", "/r/cats/api/accept_moderator_invite", {}, {{"api_type", "json"}}},
      {"a comment's parent comment",
       [](reddit::Reddit&, auto& c, auto&) { std::dynamic_pointer_cast<reddit::Comment>(as_item(c).parent())->body(); },
       "GET", "/api/info", {{"id", "t1_p1"}}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a call that sent nothing would be judged by the request of the row before it.
    server.clear_log();
    try {
      c.call(*session, comment, message);
    } catch (const std::exception& e) {
      // A throwing row is recorded as a failure and the remaining rows still run.
      ADD_FAILURE() << e.what();
      continue;
    }
    auto reqs = api_requests();
    // An assertion, not an expectation, because back() on an empty vector is undefined. It ends
    // the whole test, not just this row.
    ASSERT_FALSE(reqs.empty());
    expect_request(reqs.back(), {c.method, c.path, c.query, c.form, c.absent_query});
  }
}

// The server answers with an empty object, so the new value of the flag can't come from the reply:
// the held item has to change itself.
TEST_F(InboxOperations, ReadAndUnreadChangeTheItemAsHeld) {
  server.set_fallback(FakeResponse::json(json::object()));
  ASSERT_TRUE(comment->field("new").boolean());
  as_item(comment).mark_read();
  EXPECT_FALSE(comment->field("new").boolean());
  as_item(comment).mark_unread();
  EXPECT_TRUE(comment->field("new").boolean());
}

// Three shapes of failure are told apart: status 403 becomes Forbidden, 500 and 503 become
// ServerError, and a 200 answer whose `errors` list has entries becomes APIException.
TEST_F(InboxOperations, RefusalsComeBackTypedAndChangeNothing) {
  server.set_default("POST", "/api/read_message", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  server.set_default("POST", "/api/del_msg", FakeResponse::text("down", 500));
  server.set_default("POST", "/r/cats/api/accept_moderator_invite",
                     FakeResponse::json({{"json",
                                          {{"errors", {{"NO_INVITE_FOUND", "there is no pending invite for that "
                                                                           "subreddit", nullptr}}}}}}));
  server.set_default("POST", "/api/comment",
                     FakeResponse::json({{"json", {{"errors", {{"RATELIMIT", "you are doing that too much", "ratelimit"}}}}}}));
  server.set_default("GET", "/message/messages/m1", FakeResponse::json(listing({t4("m1")})));
  server.set_default("POST", "/api/read_all_messages", FakeResponse::text("", 503));

  EXPECT_EQ(catch_reddit([&] { as_item(comment).mark_read(); }).kind, "Forbidden");
  // The flag may change only after Reddit has accepted the request; changing it first would leave
  // the item read here and unread there.
  EXPECT_TRUE(comment->field("new").boolean()) << "still unread as far as the item knows";
  EXPECT_EQ(catch_reddit([&] { as_item(message).delete_(); }).kind, "ServerError");
  Caught invite = catch_reddit([&] { std::dynamic_pointer_cast<reddit::Message>(message)->accept_moderator_invite(); });
  EXPECT_EQ(invite.kind, "APIException");
  EXPECT_NE(invite.what.find("NO_INVITE_FOUND"), std::string::npos) << invite.what;
  EXPECT_EQ(catch_reddit([&] { as_item(message).reply("hi"); }).kind, "APIException");
  // The conversation came, without the message asked for.
  EXPECT_EQ(catch_reddit([&] { session->inbox().message("m7"); }).kind, "NotFound");
  EXPECT_EQ(catch_reddit([&] { session->inbox().mark_all_read(); }).kind, "ServerError");
}

// The right prefix is not enough for a name to pass: t1_../../me starts like a comment's name but
// would alter the request path. Malformed names give InvalidId; an unknown vote value, an unknown
// listing and a message with no subreddit give ClientException.
TEST_F(InboxOperations, BadNamesAreRefusedBeforeAnythingIsSent) {
  std::size_t before = api_requests().size();
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* kind;
  } cases[] = {
      {"vote on a message's name", [&] { vote_by_name(*session, "t4_abc", reddit::VoteDirection::up); }, "InvalidId"},
      {"vote on a path", [&] { vote_by_name(*session, "t1_../../me", reddit::VoteDirection::up); }, "InvalidId"},
      {"vote of two", [&] { vote_by_name(*session, "t1_abc", static_cast<reddit::VoteDirection>(2)); },
       "ClientException"},
      {"a message by a comment's name", [&] { session->inbox().message("t1_abc"); }, "InvalidId"},
      {"a message by a path", [&] { session->inbox().message("../api/v1/me"); }, "InvalidId"},
      {"a listing that is not the inbox's", [&] { session->inbox().listing("../../api/v1/me"); }, "ClientException"},
      {"an invitation from no subreddit",
       [&] { std::dynamic_pointer_cast<reddit::Message>(session->objectify(t4("m9")))->accept_moderator_invite(); },
       "ClientException"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(catch_reddit(c.call).kind, c.kind);
  }
  // Compared once after the loop, so a mismatch shows that some row sent a request but not which
  // one.
  EXPECT_EQ(api_requests().size(), before);
}

TEST_F(InboxOperations, AMessageByIdIsFoundInItsConversation) {
  // Both routes return this same tree, whichever id was asked for, so message() has to search the
  // replies: asking for m3 yields an answer whose top message is m1.
  json conversation = t4("m1", {{"subject", "opening"},
                                {"replies", listing({t4("m2", {{"first_message_name", "t4_m1"}, {"parent_id", "t4_m1"}}),
                                                     t4("m3", {{"first_message_name", "t4_m1"}, {"parent_id", "t4_m2"}})})}});
  server.set_default("GET", "/message/messages/m1", FakeResponse::json(listing({conversation})));
  server.set_default("GET", "/message/messages/m3", FakeResponse::json(listing({conversation})));
  reddit::MessagePtr opening = session->inbox().message("m1");
  EXPECT_EQ(opening->subject(), "opening");
  ASSERT_EQ(opening->replies().size(), 2u);
  reddit::MessagePtr later = session->inbox().message("t4_m3");
  EXPECT_EQ(later->fullname(), "t4_m3");
  // What a later message answers is the one before it, read from its conversation.
  server.set_default("GET", "/message/messages/m2", FakeResponse::json(listing({conversation})));
  // m3 names t4_m2 as its parent but t4_m1 as its first message, so this tells the direct parent
  // from the opening message.
  reddit::ThingPtr answered = as_item(later).parent();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->fullname(), "t4_m2");
  EXPECT_EQ(as_item(opening).parent(), nullptr) << "an opening message answers nothing";
}

// The t3_ prefix of parent_id decides the type of the handle; the t1_ case is the last row of the
// request table.
TEST_F(InboxOperations, ACommentsParentIsAPostOrAComment) {
  auto on_post = session->objectify(t1("c2", {{"parent_id", "t3_post1"}}));
  auto parent = as_item(on_post).parent();
  ASSERT_TRUE(std::dynamic_pointer_cast<reddit::Submission>(parent));
  EXPECT_EQ(parent->fullname(), "t3_post1");
  EXPECT_EQ(api_requests().size(), 0u) << "a handle, fetched when read";
}

// Reddit's own answers to the same calls.
class RecordedInbox : public SessionTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp returns before the session is made and keeps the test body from running.
    if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
    SessionTest::SetUp();
  }
};

TEST_F(RecordedInbox, MarkAllReadIsAcceptedAndAMessageComesWithItsConversation) {
  ASSERT_TRUE(testing_support::replay_recording(server, "Inbox.test_mark_all_read"));
  auto items = session->inbox().all({.limit = 2})->all();
  ASSERT_EQ(items.size(), 2u);
  session->inbox().mark_all_read();  // Reddit answers 202 Accepted
  EXPECT_EQ(last_api_request().path, "/api/read_all_messages");

  // The second recording is loaded only after the first one's calls are done, since both play
  // through the same server.
  ASSERT_TRUE(testing_support::replay_recording(server, "Message.test_parent"));
  reddit::MessagePtr reply = session->inbox().message("30rugdg");
  EXPECT_EQ(reply->body(), "reply");
  EXPECT_EQ(reply->first_message_name(), "t4_30ru7t9");
}

// Checks that the error kind also follows from a recorded refusal, not only from the hand-written
// 403 above.
TEST_F(RecordedInbox, RefusalsAsRedditSendsThem) {
  ASSERT_TRUE(testing_support::replay_recording(server, "Inbox.test_message__unauthorized"));
  EXPECT_EQ(catch_reddit([&] { session->inbox().message("6i8om7"); }).kind, "Forbidden");
}

}  // namespace
}  // namespace reddit_test
