// The inbox's work with Reddit, through the real client against the fake
// server: what the message view gathers for each kind of item, the moves
// through a conversation, where a page continues, and deleting.
#include "program/inbox/inbox_fetch.h"

#include "platform/reddit/reddit.h"
#include "tests/core/reddit_fixture.h"
#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::t1;
using testing_support::t3;
using testing_support::t4;

// Builds inbox items from JSON, hands them to the inbox functions and compares both the results
// and the requests the fake server logged. SetUp gives standing answers for marking read and for
// the user's name, so a test adds just the routes its own items need. Most message tests share one
// conversation: t4_o opens it, t4_r1 answers that, and t4_r2 answers t4_r1. The log grows with
// each call, so tests clear it where earlier requests would blur a check.
class InboxFetch : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The expected "Created:" lines contain a clock time, which would otherwise depend on the zone
    // of the machine running the tests.
    use_test_time_zone();
    server.set_default("POST", "/api/read_message", FakeResponse::json(json::object()));
    server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}}));
  }
  reddit::ThingPtr item(const json& j) { return session->objectify(j); }
  // A comment as the inbox lists it.
  static json reply(const std::string& id, json extra) {
    // These are defaults: update() below lets extra overwrite them, as the "post reply" subject
    // does in the first case.
    json fields = {{"dest", "me"}, {"subject", "comment reply"}, {"new", true}, {"first_message_name", nullptr}};
    fields.update(extra);
    return t1(id, fields);
  }
  // Lists requests in the order they were sent and without their parameters, so a lookup shows as
  // plain "GET /api/info" whatever id it asked for.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (auto& r : api_requests()) out.push_back(r.method + " " + r.path);
    return out;
  }
  // Both answers name t4_o as their first message, which leads from any of them back to the whole
  // conversation. Their parent_id gives the order: r1 answers o, and r2 answers r1.
  json conversation() const {
    return t4("o", {{"subject", "O"},
                    {"type", "unknown"},
                    {"replies", listing({t4("r1", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_o"}, {"body", "first answer"}}),
                                         t4("r2", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_r1"}})})}});
  }
};

// The item's type and the prefix of its parent_id decide where the context comes from. For a
// mention, parent t1_p1 is read through /api/info and parent t3_post1 through /comments/post1. For
// the message r2 the conversation is fetched and its parent r1 picked out, giving "first answer".
// An opening message has no context and costs no request beyond marking it read.
TEST_F(InboxFetch, EachKindOfItemComesWithItsContext) {
  // The answer is a pair of listings, the post first and its comments second, so the empty second
  // listing means a post without comments.
  server.set_default("GET", "/comments/post1",
                     FakeResponse::json(json::array({listing({t3("post1", {{"selftext", "the post's text"}})}), listing({})})));
  server.set_default("GET", "/api/info", FakeResponse::json(listing({t1("p1", {{"body", "what I said"}, {"author", "me"}})})));
  server.set_default("GET", "/message/messages/o", FakeResponse::json(listing({conversation()})));
  struct Case {
    const char* name;
    json item;
    std::vector<std::string> context;
    std::vector<std::string> requests;  // after marking read
  } cases[] = {
      {"a reply to a post", reply("c1", {{"type", "post_reply"}, {"subject", "post reply"}}),
       {"--- Original Post Begins below this line: ---", "the post's text"}, {"GET /comments/post1"}},
      {"a reply to a comment", reply("c2", {{"type", "comment_reply"}, {"parent_id", "t1_p1"}}),
       {"--- Your comment appears below: ---", "what I said"}, {"GET /api/info"}},
      {"a mention in a comment", reply("c3", {{"type", "username_mention"}, {"parent_id", "t1_p1"}}),
       {"--- This was in response to a comment, which is shown below: ---", "Author: me",
        "Created: September 13, 2020 at 17:56:40", "what I said"},
       {"GET /api/info"}},
      {"a mention in a post", reply("c4", {{"type", "username_mention"}, {"parent_id", "t3_post1"}}),
       {"--- This was in response to a submission, which is shown below: ---", "Author: poster",
        "Created: September 13, 2020 at 17:56:40", "the post's text"},
       {"GET /comments/post1"}},
      {"a message answering another", t4("r2", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_r1"}}),
       {"--- Message that this was in response to begins below: ---", "first answer"},
       {"GET /message/messages/o"}},
      {"an opening message", t4("m1", {{"type", "unknown"}}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, each case would also see the requests of the cases before it.
    server.clear_log();
    inbox::MessageFacts f = inbox::open_message(session, item(c.item));
    EXPECT_EQ(f.context, c.context);
    std::vector<std::string> expected{"POST /api/read_message"};
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    // Comparing the whole list also fixes the order: marking read comes first and the context is
    // fetched afterwards.
    EXPECT_EQ(paths(), expected);
    EXPECT_EQ(api_requests().front().form_value("id"), f.item->fullname());
  }
}

TEST_F(InboxFetch, WhatTheViewKnowsOfAnItem) {
  server.set_default("GET", "/message/messages/o", FakeResponse::json(listing({conversation()})));
  inbox::MessageFacts opening = inbox::open_message(session, item(conversation()));
  EXPECT_TRUE(opening.opens_conversation);
  // Position in the conversation decides this flag: o and r1 have an answer after them, while r2
  // is the last one and gets false.
  EXPECT_TRUE(opening.has_later);
  EXPECT_EQ(opening.from, "sender");
  EXPECT_EQ(opening.to, "tester");
  EXPECT_EQ(opening.sender->name(), "sender");
  EXPECT_EQ(opening.submission, nullptr);
  EXPECT_FALSE(opening.invitation);

  inbox::MessageFacts middle = inbox::open_message(
      session, item(t4("r1", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_o"}})));
  EXPECT_FALSE(middle.opens_conversation);
  EXPECT_TRUE(middle.has_later);
  inbox::MessageFacts newest = inbox::open_message(
      session, item(t4("r2", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_r1"}})));
  EXPECT_FALSE(newest.has_later);

  inbox::MessageFacts from_subreddit =
      inbox::open_message(session, item(t4("s1", {{"type", "unknown"}, {"author", nullptr}, {"subreddit", "cats"}})));
  // With no author the subreddit's name is shown as the origin, but there is no user behind it.
  // Code that uses sender therefore has to allow for null.
  EXPECT_EQ(from_subreddit.from, "cats");
  EXPECT_EQ(from_subreddit.sender, nullptr) << "no one to view";

  inbox::MessageFacts invitation = inbox::open_message(
      session, item(t4("i1", {{"type", "unknown"}, {"subject", "invitation to moderate /r/cats"}, {"subreddit", "cats"}})));
  EXPECT_TRUE(invitation.invitation);

  inbox::MessageFacts to_post = inbox::open_message(session, item(reply("c1", {{"type", "post_reply"}})));
  // A comment belongs to a post, so submission is set here, while for the private message above it
  // is null.
  ASSERT_TRUE(to_post.submission);
  EXPECT_EQ(to_post.submission->fullname(), "t3_post1");
}

TEST_F(InboxFetch, AContextThatCannotBeReadLeavesALineAndTheViewOpens) {
  server.set_default("GET", "/api/info", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  server.set_default("GET", "/message/messages/o", FakeResponse::text("down", 500));
  inbox::MessageFacts f = inbox::open_message(session, item(reply("c2", {{"type", "comment_reply"}, {"parent_id", "t1_p1"}})));
  // A 403 on the context is not passed on as an error. One fixed line takes the place of the whole
  // context, heading included, and the item still opens.
  EXPECT_EQ(f.context, std::vector<std::string>{"--- What this message refers to could not be loaded. ---"});
  inbox::MessageFacts later = inbox::open_message(
      session, item(t4("r1", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_o"}})));
  // r1 does have a later answer, but that is known only from the conversation, which failed to
  // load. The flag then falls back to false.
  EXPECT_FALSE(later.has_later);
  EXPECT_FALSE(later.opens_conversation);
  EXPECT_EQ(later.context, f.context);

  // Marking read is what opening needs; without it nothing else is asked.
  server.set_default("POST", "/api/read_message", FakeResponse::text("down", 500));
  server.clear_log();
  // Unlike a failed context, a failure to mark the item read reaches the caller as an exception.
  EXPECT_EQ(catch_reddit([&] { inbox::open_message(session, item(reply("c2", {{"type", "comment_reply"}}))); }).kind,
            "ServerError");
  EXPECT_EQ(paths(), std::vector<std::string>{"POST /api/read_message"});
}

TEST_F(InboxFetch, MovesFetchTheConversationUnlessTheOpeningMessageHoldsIt) {
  server.set_default("GET", "/message/messages/o", FakeResponse::json(listing({conversation()})));
  // The opening message brings its answers along, so the next one is found without a fetch. The
  // single conversation request counted below comes from opening r1, which arrives at its own view
  // facts.
  inbox::Neighbour forward = inbox::move_in_thread(session, item(conversation()), true);
  ASSERT_EQ(forward.move.kind, inbox::Move::Kind::found);
  EXPECT_EQ(forward.facts->item->fullname(), "t4_r1");
  EXPECT_EQ(server.request_count("GET", "/message/messages/o"), 1u) << "only to learn whether a later one follows";

  // Clears the forward move's requests, so that the first path checked below belongs to the move
  // back.
  server.clear_log();
  inbox::Neighbour back = inbox::move_in_thread(
      session, item(t4("r1", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_o"}})), false);
  ASSERT_EQ(back.move.kind, inbox::Move::Kind::found);
  EXPECT_EQ(back.facts->item->fullname(), "t4_o");
  EXPECT_EQ(paths().front(), "GET /message/messages/o");
  // The last read request must name the message moved to, o, and not r1, where the move began.
  EXPECT_EQ(server.requests("POST", "/api/read_message").back().form_value("id"), "t4_o") << "the one shown is read";

  inbox::Neighbour gone = inbox::move_in_thread(
      session, item(t4("r9", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_o"}})), true);
  // r9 names this conversation but is not in it. That is a normal result and not an exception, and
  // facts stays empty, so callers must look at the kind before using facts.
  EXPECT_EQ(gone.move.kind, inbox::Move::Kind::not_found);
  EXPECT_FALSE(gone.facts);

  server.set_default("GET", "/message/messages/o", FakeResponse::text("down", 500));
  // When the conversation itself cannot be fetched, a move has nothing to show and throws, whereas
  // open_message would put a line in the context and carry on.
  EXPECT_EQ(catch_reddit([&] {
              inbox::move_in_thread(
                  session, item(t4("r2", {{"type", "unknown"}, {"first_message_name", "t4_o"}, {"parent_id", "t4_r1"}})),
                  false);
            }).kind,
            "ServerError");
}

TEST_F(InboxFetch, APageContinuesAfterTheOpeningMessageOfALaterOne) {
  server.set_default("GET", "/message/messages/o", FakeResponse::json(listing({conversation()})));
  EXPECT_EQ(inbox::continue_after(session, item(t4("m5"))), "t4_m5");
  EXPECT_EQ(inbox::continue_after(session, item(reply("c5", json::object()))), "t1_c5");
  // An item that names no first message continues after itself, and its own fullname is enough for
  // that, so nothing is requested.
  EXPECT_EQ(api_requests().size(), 0u);
  // A later message is listed under the one that opened its conversation, so the page has to
  // continue after t4_o and not after t4_r2.
  EXPECT_EQ(inbox::continue_after(session, item(t4("r2", {{"first_message_name", "t4_o"}}))), "t4_o");
  EXPECT_EQ(paths(), std::vector<std::string>{"GET /message/messages/o"});

  server.set_default("GET", "/message/unread", FakeResponse::json(listing({t4("m6")})));
  inbox::Page page = inbox::fetch_page(session, "unread", "t4_o");
  EXPECT_EQ(page.items.size(), 1u);
  EXPECT_EQ(page.nodes.size(), 2u);
  auto sent = server.requests("GET", "/message/unread").back();
  EXPECT_EQ(sent.param("after"), "t4_o");
  EXPECT_EQ(sent.param("limit"), "25");
  // With mark set to false, listing unread items does not mark them read; that is left to opening
  // one.
  EXPECT_EQ(sent.param("mark"), "false");
}

TEST_F(InboxFetch, OnlyMessagesAndTheUsersOwnCommentsAreDeleted) {
  server.set_fallback(FakeResponse::json(json::object()));
  // The capital M is deliberate: the comment below has the author "me" and must still count as the
  // user's own, so names are compared without regard to case.
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "Me"}}));
  inbox::delete_item(session, item(t4("m1")));
  // Messages and comments are deleted through different addresses. A message needs no check of its
  // author.
  EXPECT_EQ(paths().back(), "POST /api/del_msg");
  inbox::delete_item(session, item(reply("c1", {{"author", "me"}})));
  EXPECT_EQ(paths().back(), "POST /api/del");
  // The count at the end has to cover the refused deletions alone, and the allowed one above
  // already used /api/del.
  server.clear_log();
  EXPECT_THROW(inbox::delete_item(session, item(reply("c2", {{"author", "someone"}}))), inbox::NotYours);
  // A comment without an author cannot be shown to be the user's, so it is refused like someone
  // else's, before any delete request is sent.
  EXPECT_THROW(inbox::delete_item(session, item(reply("c3", {{"author", nullptr}}))), inbox::NotYours);
  EXPECT_EQ(server.request_count("POST", "/api/del"), 0u);
}

}  // namespace
}  // namespace reddit_test
