// The Reddit layer's moderation operations through the real client against
// the fake server: what each sends and what it makes of the answer.
#include <memory>
#include <optional>

#include "platform/reddit/things.h"
#include "tests/reddit/fixture.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/recordings.h"

namespace reddit_test {
namespace {

using testing_support::t1;
using testing_support::t3;

// Each TEST_F runs on a new instance of this fixture, so the answers set on the server and the
// requests logged in one test are not carried into the next.
class Moderation : public SessionTest {
 protected:
  // Returned by value on each call. Tests such as the modmail one keep conversations after this
  // temporary has gone, so those objects must keep working without it.
  reddit::SubredditModeration mod() { return session->subreddit("books")->mod(); }
};

// Each page holds one submission and one comment, so the walk needs 100 / 2 = 50 requests to reach
// its limit. Page n serves p<n> and c<n> and names t1_c<n> as the place to go on from.
TEST_F(Moderation, ListingsYieldAtMostAHundredFromTheirPaths) {
  struct Case {
    const char* path;
    // One member pointer type fits all the cases, so a listing with another signature would not
    // compile here. Calls through it cannot use default arguments, which is why the loop passes
    // its ListingParams in full.
    reddit::ListingPtr (reddit::SubredditModeration::*listing)(reddit::ListingParams) const;
  };
  for (const Case& c : {Case{"/r/books/about/reports", &reddit::SubredditModeration::reports},
                        Case{"/r/books/about/modqueue", &reddit::SubredditModeration::modqueue},
                        Case{"/r/books/about/edited", &reddit::SubredditModeration::edited},
                        Case{"/r/books/about/unmoderated", &reddit::SubredditModeration::unmoderated},
                        Case{"/r/books/about/spam", &reddit::SubredditModeration::spam},
                        Case{"/r/books/about/log", &reddit::SubredditModeration::log}}) {
    // Names the path in any failure below, as the same assertions run for each case.
    SCOPED_TRACE(c.path);
    // A fresh page every time, each naming the next.
    auto page = std::make_shared<int>(0);
    // The handler holds its own copy of the shared pointer, so the counter lives as long as the
    // handler does, beyond this round of the loop. It also lets a lambda that is not mutable count
    // up.
    server.set_handler("GET", c.path, [page](const testing_support::ReceivedRequest&) {
      std::string n = std::to_string((*page)++);
      return FakeResponse::json(
          listing({t3("p" + n), t1("c" + n, {{"link_title", "A post"}})}, "t1_c" + n));
    });
    // Drops the requests of the earlier rounds, so that sent[0] below is the first request for
    // this path.
    server.clear_log();
    // Reddit always names a next page here: the walk stops at a hundred.
    auto items = (mod().*c.listing)({.limit = 100})->all();
    // An assertion that stops the test, since the lines after it index into the list.
    ASSERT_EQ(items.size(), 100u);
    // Both kinds come in one page, so the type has to be chosen for each entry and not once for
    // the listing.
    EXPECT_STREQ(items[0]->type_name(), "Submission");
    EXPECT_STREQ(items[1]->type_name(), "Comment");
    auto sent = api_requests();
    ASSERT_EQ(sent.size(), 50u);
    expect_request(sent[0], {"GET", c.path, {{"limit", "100"}}});
    // The limit shrinks by what has already arrived: 100 - 2 = 98. The after value is the one page
    // 0 named, t1_c0.
    expect_request(sent[1], {"GET", c.path, {{"limit", "98"}, {"after", "t1_c0"}}});
  }
  // The last round left an endless handler on this path, and this answer has to take its place. It
  // names no next page, so a walk without a limit ends after one entry.
  server.set_default("GET", "/r/books/about/log",
                     FakeResponse::json(listing({testing_support::modaction("banuser", "modbob")})));
  auto log = mod().log()->all();
  ASSERT_EQ(log.size(), 1u);
  // The listing hands out its entries by a base type. The cast gives null for any other kind, so
  // it is checked before use.
  auto entry = std::dynamic_pointer_cast<reddit::ModAction>(log[0]);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->action(), "banuser");
}

TEST_F(Moderation, ModmailListsConversationsInReddisOrderAndFetchesOneWhole) {
  // c2 comes before c1 on purpose: sorting by id, or passing through a map with sorted keys, would
  // turn them round and fail the checks below.
  server.set_default("GET", "/api/mod/conversations",
                     FakeResponse::json(testing_support::modmail_list("books", {{"c2", "Second"}, {"c1", "First"}})));
  auto list = mod().modmail().conversations();
  // The caller gave neither value: the entity is the subreddit's name and the limit is filled in
  // by the client.
  expect_request(last_api_request(), {"GET", "/api/mod/conversations", {{"entity", "books"}, {"limit", "100"}}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->subject(), "Second");
  EXPECT_EQ(list[1]->subject(), "First");
  EXPECT_EQ(list[0]->subreddit_name(), "books");

  // Its messages are not in the list: reading them fetches the conversation.
  server.set_default("GET", "/api/mod/conversations/c2",
                     FakeResponse::json(testing_support::modmail_conversation(
                         "c2", "Second", "books", {{"m1", "amy", "Hello"}, {"m2", "", "Gone now"}})));
  auto messages = list[0]->messages();
  expect_request(last_api_request(), {"GET", "/api/mod/conversations/c2"});
  ASSERT_EQ(messages.size(), 2u) << "the moderator action among the ids is no message";
  EXPECT_EQ(messages[0]->body_markdown(), "Hello");
  EXPECT_EQ(messages[0]->author().name_text(), "amy");
  // The second message was built with an empty author name, which has to read as no author and not
  // as an account with an empty name.
  EXPECT_TRUE(messages[1]->author().absent()) << "a deleted account";
  EXPECT_FALSE(messages[1]->has("subreddit")) << "nothing stands in for a deleted author";
}

// The answers are set first and the operations then run on one conversation in turn. Each
// expect_request looks at the last request, so it must directly follow the call it checks.
TEST_F(Moderation, ModmailReadReplyArchiveAndCreateSendWhatRedditExpects) {
  server.set_default("POST", "/api/mod/conversations/read", FakeResponse::text("", 204));
  server.set_default("POST", "/api/mod/conversations/c1/archive", FakeResponse::text("", 204));
  server.set_default("POST", "/api/mod/conversations/c1",
                     FakeResponse::json(testing_support::modmail_conversation(
                         "c1", "Hi", "books", {{"m1", "amy", "Hello"}, {"m2", "me", "A reply & more"}}),
                                        201));
  server.set_default("POST", "/api/mod/conversations",
                     FakeResponse::json(testing_support::modmail_conversation("n1", "Welcome", "books",
                                                                              {{"m5", "me", "Hello there"}}),
                                        201));
  server.set_default("GET", "/api/mod/conversations",
                     FakeResponse::json(testing_support::modmail_list("books", {{"c1", "Hi"}})));
  auto c = mod().modmail().conversations()[0];

  c->read();
  expect_request(last_api_request(), {"POST", "/api/mod/conversations/read", {}, {{"conversationIds", "c1"}}});

  // Reddit answers a reply with the whole conversation. The client has to pick the new message,
  // m2, out of it and not the first one, m1.
  auto reply = c->reply("A reply & more");
  expect_request(last_api_request(), {"POST", "/api/mod/conversations/c1", {},
                                      {{"body", "A reply & more"}, {"isAuthorHidden", "false"}, {"isInternal", "false"}}});
  EXPECT_EQ(reply->body_markdown(), "A reply & more");
  // This test sets no GET answer for conversation c1, so the two messages have to come from the
  // reply's own answer.
  EXPECT_EQ(c->messages().size(), 2u) << "the answer's conversation is kept";

  // Taken by Reddit with an answer that cannot be read: still sent, no error.
  for (const char* answer : {"{}", "[]", R"({"conversation": {"id": "c1"}, "messages": {}})"}) {
    // The three answers are valid JSON that yields no message: an empty object, an array where an
    // object is expected, and a conversation whose messages are empty.
    SCOPED_TRACE(answer);
    // A queued answer serves one request ahead of the default set above, which stays in place for
    // the rest.
    server.enqueue("POST", "/api/mod/conversations/c1", FakeResponse::text(answer, 201, "application/json"));
    // Null means sent but not readable, while an exception means not known to be sent. If this
    // case threw, a caller that tries again on errors would post the same reply twice.
    EXPECT_EQ(c->reply("Again"), nullptr);
    EXPECT_EQ(last_api_request().form_value("body"), "Again");
  }
  // Refused, or a page that is not Reddit's JSON: not known to be sent.
  server.enqueue("POST", "/api/mod/conversations/c1", FakeResponse::text("down", 500));
  EXPECT_ANY_THROW(c->reply("Refused"));
  server.enqueue("POST", "/api/mod/conversations/c1", FakeResponse::text("<html>Sign in to the Wi-Fi</html>", 200, "text/html"));
  // The status is 200 here, so success cannot be judged by the status alone; the body has to be
  // JSON as well.
  EXPECT_THROW(c->reply("Portal"), reddit::BadJSON);

  c->archive();
  expect_request(last_api_request(), {"POST", "/api/mod/conversations/c1/archive"});

  // The arguments are subject, body and recipient, in that order. The subreddit is not passed: it
  // comes from the object and goes out as srName.
  auto made = mod().modmail().create("Welcome", "Hello there", "amy");
  expect_request(last_api_request(), {"POST", "/api/mod/conversations", {},
                                      {{"srName", "books"}, {"subject", "Welcome"}, {"body", "Hello there"}, {"to", "amy"}}});
  EXPECT_EQ(made->subject(), "Welcome");
  ASSERT_EQ(made->messages().size(), 1u);
}

// The lists arrive in different shapes, built by bare_listing, user_list and invited_moderators,
// and all have to come out as the same kind of user objects.
TEST_F(Moderation, UserListsGiveRedditorsWithWhatTheListSays) {
  using testing_support::listed_user;
  server.set_default("GET", "/r/books/about/banned",
                     FakeResponse::json(testing_support::bare_listing(
                         {listed_user("spammer", 1600000000, {{"note", "spam"}}),
                          listed_user("troll", 1600000100, {{"days_left", 1}})})));
  server.set_default("GET", "/r/books/about/moderators",
                     FakeResponse::json(testing_support::user_list({listed_user("modbob", 1500000000)})));
  server.set_default("GET", "/api/v1/books/moderators_invited",
                     FakeResponse::json(testing_support::invited_moderators({"newmod", "other"})));
  server.set_default("GET", "/r/books/about/contributors",
                     FakeResponse::json(testing_support::bare_listing({listed_user("amy", 1)})));
  server.set_default("GET", "/r/books/about/wikicontributors",
                     FakeResponse::json(testing_support::bare_listing({listed_user("zed", 2)})));
  auto users = mod().users();

  auto banned = users.banned();
  expect_request(last_api_request(), {"GET", "/r/books/about/banned", {{"limit", "100"}}});
  ASSERT_EQ(banned.size(), 2u);
  EXPECT_EQ(banned[0]->name(), "spammer");
  EXPECT_EQ(banned[0]->date(), 1600000000);
  // No days_left was given for this user, and that must stay distinct from a number: the second
  // entry, given 1, reads as 1.
  EXPECT_EQ(banned[0]->days_left(), std::nullopt);
  EXPECT_EQ(banned[0]->note(), "spam");
  EXPECT_EQ(banned[1]->days_left(), 1);
  EXPECT_EQ(banned[0]->fullname(), "t2_spammer") << "the list's fullname is kept as a bare id";

  EXPECT_EQ(users.moderators()[0]->name(), "modbob");
  auto invited = users.invited_moderators();
  ASSERT_EQ(invited.size(), 2u);
  EXPECT_EQ(invited[1]->name(), "other");

  // These two lists differ just in path and method, so they share one set of checks.
  struct Case {
    const char* path;
    std::vector<reddit::RelatedUserPtr> (reddit::SubredditUsers::*list)() const;
    const char* first;
  };
  for (const Case& c : {Case{"/r/books/about/contributors", &reddit::SubredditUsers::contributors, "amy"},
                        Case{"/r/books/about/wikicontributors", &reddit::SubredditUsers::wiki_contributors, "zed"}}) {
    auto found = (users.*c.list)();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name(), c.first);
    auto sent = last_api_request();
    expect_request(sent, {"GET", c.path});
    // Counted separately so that an extra parameter, such as the limit sent for the banned list,
    // would show up.
    EXPECT_EQ(sent.query.size(), 1u) << "nothing but raw_json: " << sent.target;
  }
}

TEST_F(Moderation, SettingsKeepRedditsOrderAndTypes) {
  // Written out as text: a JSON object built here would sort its keys.
  server.set_default("GET", "/r/books/about/edit",
                     FakeResponse::text(R"({"kind": "subreddit_settings", "data": {"title": "Books", "over_18": false, )"
                                        R"("wiki_edit_age": 0, "domain": null}})",
                                        200, "application/json; charset=UTF-8"));
  reddit::Value s = mod().settings();
  std::vector<std::string> names;
  // Walks the members in the order the object holds them. The keys are copied into strings so that
  // the whole order can be compared at once.
  for (const auto& m : s.members()) names.emplace_back(m.key);
  // domain is null in the answer and still has to appear as a member.
  EXPECT_EQ(names, (std::vector<std::string>{"title", "over_18", "wiki_edit_age", "domain"}));
  // over_18 is false and wiki_edit_age is 0, which a loose conversion would make alike. The type
  // checks keep them apart, as a setting sent back with another type would not be the same
  // setting.
  EXPECT_TRUE(s["over_18"].is_bool());
  EXPECT_TRUE(s["wiki_edit_age"].is_integer());
}

// Follows one added reason and one listed reason through their changes. The added one is deleted
// under the id its POST returned, and the listed one is updated twice, first accepted and then
// refused.
TEST_F(Moderation, RemovalReasonsListAddUpdateAndDelete) {
  server.set_default("GET", "/api/v1/books/removal_reasons",
                     FakeResponse::json(testing_support::removal_reasons(
                         {{"b2", "Second", "Two"}, {"a1", "First", "Line one\n\nLine two"}})));
  // The answer carries just the new id, so the title of the added reason has to be kept from the
  // arguments of add.
  server.set_default("POST", "/api/v1/books/removal_reasons", FakeResponse::json({{"id", "n3"}}));
  server.set_default("PUT", "/api/v1/books/removal_reasons/a1", FakeResponse::text("", 200));
  server.set_default("DELETE", "/api/v1/books/removal_reasons/n3", FakeResponse::text("", 200));
  auto reasons = mod().removal_reasons();
  auto list = reasons.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->title(), "Second") << "Reddit's order, not the map's";
  EXPECT_EQ(list[1]->message(), "Line one\n\nLine two");

  auto added = reasons.add("Spam & co", "No ads.");
  expect_request(last_api_request(),
                 {"POST", "/api/v1/books/removal_reasons", {}, {{"title", "Spam & co"}, {"message", "No ads."}}});
  EXPECT_EQ(added->id(), "n3");
  EXPECT_EQ(added->title(), "Spam & co");

  list[1]->update("First!", "Whole");
  expect_request(last_api_request(),
                 {"PUT", "/api/v1/books/removal_reasons/a1", {}, {{"title", "First!"}, {"message", "Whole"}}});
  // The object takes on the new title once Reddit has accepted it, without the list being read
  // again.
  EXPECT_EQ(list[1]->title(), "First!");

  added->delete_();
  expect_request(last_api_request(), {"DELETE", "/api/v1/books/removal_reasons/n3"});

  // Replaces the 200 answer for the same path, so the next update is refused with 404, which
  // surfaces as an error of kind NotFound.
  server.set_default("PUT", "/api/v1/books/removal_reasons/a1", FakeResponse::text("gone", 404));
  EXPECT_EQ(catch_reddit([&] { list[1]->update("x", "y"); }).kind, "NotFound");
  EXPECT_EQ(list[1]->title(), "First!") << "a refused update changes nothing";
}

TEST_F(Moderation, RulesAreChangedByTheirShortNameAndReorderedWhole) {
  using testing_support::rule;
  server.set_default("GET", "/r/books/about/rules",
                     FakeResponse::json(testing_support::rules_answer({rule("Be kind", "all", 0, "Kind."),
                                                                       rule("No spam, ever", "link", 1)})));
  server.set_default("POST", "/api/add_subreddit_rule",
                     FakeResponse::json(testing_support::rules_changed({rule("New one", "comment", 2, "Text")})));
  server.set_default("POST", "/api/update_subreddit_rule",
                     FakeResponse::json(testing_support::rules_changed({rule("Be nice", "comment", 0, "Nicer.")})));
  server.set_default("POST", "/api/remove_subreddit_rule", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  server.set_default("POST", "/api/reorder_subreddit_rules", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  auto rules = mod().rules();
  auto list = rules.list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->short_name(), "No spam, ever");
  EXPECT_EQ(list[1]->kind(), "link");
  EXPECT_EQ(list[1]->priority(), 1);

  // The order is description, kind, short name. No violation reason is given, so the short name is
  // sent in its place.
  auto made = rules.add("Text", "comment", "New one");
  expect_request(last_api_request(), {"POST", "/api/add_subreddit_rule", {},
                                      {{"r", "books"}, {"description", "Text"}, {"kind", "comment"},
                                       {"short_name", "New one"}, {"violation_reason", "New one"}}});
  EXPECT_EQ(made->short_name(), "New one");
  EXPECT_EQ(made->priority(), 2) << "read from Reddit's answer";

  // update returns a new rule made from the answer. The old short name tells Reddit which rule is
  // meant, and the violation reason, not given here, goes out as the old "Be kind" and not as the
  // new name.
  auto changed = list[0]->mod().update("Nicer.", "comment", "Be nice");
  expect_request(last_api_request(), {"POST", "/api/update_subreddit_rule", {},
                                      {{"old_short_name", "Be kind"}, {"short_name", "Be nice"},
                                       {"description", "Nicer."}, {"kind", "comment"}, {"violation_reason", "Be kind"}}});
  EXPECT_EQ(changed->description(), "Nicer.");
  EXPECT_EQ(list[0]->short_name(), "Be kind") << "the rule asked about stays as it was";

  list[1]->mod().delete_();
  expect_request(last_api_request(), {"POST", "/api/remove_subreddit_rule", {}, {{"r", "books"}, {"short_name", "No spam, ever"}}});

  // A comma in a name cannot split the order.
  rules.reorder({"No spam, ever", "Be kind"});
  // Each name is percent-encoded before the names are joined: "No spam, ever" becomes
  // No%20spam%2C%20ever. The one bare comma left is the separator between the two rules.
  expect_request(last_api_request(),
                 {"POST", "/api/reorder_subreddit_rules", {}, {{"r", "books"}, {"new_rule_order", "No%20spam%2C%20ever,Be%20kind"}}});
}

TEST_F(Moderation, FlairTemplatesAreListedDeletedAndReorderedWithAJsonBody) {
  using testing_support::flair_template;
  // The second entry has a text but no id. Without an id it could be neither deleted nor
  // reordered, so it is left out of the list.
  server.set_default("GET", "/r/books/api/user_flair_v2",
                     FakeResponse::json(json::array({flair_template("u1", "Reader"), json{{"text", "no id"}}})));
  server.set_default("GET", "/r/books/api/link_flair_v2",
                     FakeResponse::json(json::array({flair_template("l1", "News", true), flair_template("l2", "")})));
  server.set_default("POST", "/r/books/api/deleteflairtemplate", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  server.set_default("PATCH", "/r/books/api/flair_template_order", FakeResponse::text("", 200));
  auto t = mod().flair_templates();
  auto user = t.user();
  expect_request(last_api_request(), {"GET", "/r/books/api/user_flair_v2", {{"unique", "0"}}});
  ASSERT_EQ(user.size(), 1u) << "an entry without an id is no template";
  EXPECT_EQ(user[0]->text(), "Reader");
  auto link = t.link();
  ASSERT_EQ(link.size(), 2u);
  EXPECT_TRUE(link[0]->mod_only());
  // An empty text does not disqualify a template; a missing id does.
  EXPECT_EQ(link[1]->text(), "");

  t.delete_("u1");
  expect_request(last_api_request(), {"POST", "/r/books/api/deleteflairtemplate", {}, {{"flair_template_id", "u1"}}});

  for (auto type : {reddit::FlairType::user, reddit::FlairType::link}) {
    t.reorder({"l2", "l1"}, type);
    auto sent = last_api_request();
    // The body is a bare array of ids with no room for other fields, so the flair type and the
    // subreddit travel in the query.
    expect_request(sent, {"PATCH", "/r/books/api/flair_template_order",
                          {{"flair_type", reddit::flair_type_name(type)}, {"subreddit", "books"}}});
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // Compared as parsed JSON, so spacing does not matter but the order of the ids does.
    EXPECT_EQ(json::parse(sent.body), json::array({"l2", "l1"}));
  }
  // The loop takes its expected name from the same function the client can use, so a wrong name
  // could pass there. This line holds it to the literal text.
  EXPECT_STREQ(reddit::flair_type_name(reddit::FlairType::user), "USER_FLAIR");
}

// The collection is found through the subreddit and then deleted through its own mod(). The id
// sent is the one read from the listing, k-1.
TEST_F(Moderation, ACollectionIsDeletedById) {
  server.set_default("GET", "/r/books/about", FakeResponse::json(testing_support::t5("books", {{"id", "sub1"}})));
  server.set_default("GET", "/api/v1/collections/subreddit_collections",
                     FakeResponse::json(json::array({testing_support::collection("k-1", "Classics")})));
  server.set_default("POST", "/api/v1/collections/delete_collection", FakeResponse::json(json::object()));
  auto collections = session->subreddit("books")->collections();
  ASSERT_EQ(collections.size(), 1u);
  collections[0]->mod().delete_();
  expect_request(last_api_request(), {"POST", "/api/v1/collections/delete_collection", {}, {{"collection_id", "k-1"}}});
}

// The recorded answers Reddit gave, read by the same operations.
TEST_F(Moderation, RecordedAnswersReadAsTheirObjects) {
  // GTEST_SKIP leaves the test at once and reports it as skipped, so a checkout without the
  // recordings does not fail.
  if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
  ASSERT_TRUE(testing_support::replay_recording(server, "ModmailConversation.test_reply"));
  // The list is set by hand, and its id ik72 matters: a reply is posted to a path holding the
  // conversation's id, which has to match the recorded one.
  server.set_default("GET", "/api/mod/conversations",
                     FakeResponse::json(testing_support::modmail_list("ThirdRealm", {{"ik72", "This is an outrage!"}})));
  auto c = session->subreddit("ThirdRealm")->mod().modmail().conversations()[0];
  auto reply = c->reply("A message");
  EXPECT_EQ(reply->body_markdown(), "A message");
  auto messages = c->messages();
  // After the reply the conversation holds its earlier messages as well, so the first one is an
  // older message and not the reply just sent.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0]->body_markdown(), "How dare you ban /r/ThirdRealm's most prolific poster?");
  EXPECT_EQ(messages[0]->author().name_text(), "BJO_test_user");

  ASSERT_TRUE(testing_support::replay_recording(server, "SubredditRemovalReasons.test_add"));
  auto added = session->subreddit("<TEST_SUBREDDIT>")->mod().removal_reasons().add("Test", "test");
  EXPECT_EQ(added->id(), "1422tok2ilwgz");
}

}  // namespace
}  // namespace reddit_test
