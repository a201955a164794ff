// The Reddit operations behind the item-action dialogs, through the real
// client against the fake server: what each sends and what it makes of the
// answer.
#include <optional>

#include "platform/reddit/item_actions.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/things.h"
#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::t1;
using testing_support::t3;
using testing_support::t5;

// The cast gives null for anything that is not a submission, and the callers use the result
// unchecked, so pass only t3 items.
reddit::SubmissionPtr post_of(reddit::Reddit& session, const json& item) {
  return std::dynamic_pointer_cast<reddit::Submission>(session.objectify(reddit::Value(item)));
}

TEST_F(SessionTest, LinkFlairsTheUserMayPickComeFromTheNewPostSelector) {
  // Of the three choices the last has no template id and is dropped, which is why two are
  // expected. The second has an empty text and no editable mark, and is still a choice.
  server.set_default("POST", "/r/pics/api/flairselector",
                     FakeResponse::json({{"current", {{"flair_template_id", nullptr}}},
                                         {"choices",
                                          {{{"flair_template_id", "a-1"}, {"flair_text", "News"}, {"flair_text_editable", true}},
                                           {{"flair_template_id", "b-2"}, {"flair_text", ""}},
                                           {{"flair_text", "no id, not a choice"}}}}}));
  auto found = session->subreddit("pics")->flair().link_templates_user_selectable();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, "a-1");
  EXPECT_EQ(found[0].text, "News");
  EXPECT_TRUE(found[0].text_editable);
  EXPECT_EQ(found[1].id, "b-2");
  EXPECT_EQ(found[1].text, "");
  auto sent = last_api_request();
  // This form field is what asks for the flairs of a post still to be made, rather than those of
  // an existing one.
  EXPECT_EQ(sent.form_value("is_newlink"), "true");
  EXPECT_EQ(sent.form_value("api_type"), "json");
}

TEST_F(SessionTest, UserFlairTemplatesAndSettingOne) {
  // This endpoint answers with a bare list, and its keys are "id" and "text", unlike the
  // "flair_template_id" and "flair_text" of the selector above.
  server.set_default("GET", "/r/pics/api/user_flair_v2",
                     FakeResponse::json(json::array({{{"id", "u-1"}, {"text", "Helper"}, {"text_editable", false}},
                                                     {{"id", "u-2"}, {"text", "Mod :star:"}}})));
  server.set_default("POST", "/r/pics/api/selectflair", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  auto flair = session->subreddit("pics")->flair();
  auto templates = flair.templates();
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates[1].id, "u-2");
  EXPECT_EQ(templates[1].text, "Mod :star:");
  // Has to be checked before the flair is set, since that call becomes the last request.
  EXPECT_EQ(last_api_request().param("unique"), "0");

  // The ampersand checks the form encoding: sent raw, it would end the text field after "Helper ".
  flair.set("alice", "Helper & co", "u-1");
  auto sent = last_api_request();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.form_value("name"), "alice");
  EXPECT_EQ(sent.form_value("text"), "Helper & co");
  EXPECT_EQ(sent.form_value("flair_template_id"), "u-1");
}

TEST_F(SessionTest, ARefusedFlairIsAnError) {
  // The refusal stands in the body's error list, as code, message and field, so the client has to
  // look there to raise it.
  server.set_default("POST", "/r/pics/api/selectflair",
                     FakeResponse::json({{"json", {{"errors", {{"USER_DOESNT_EXIST", "that user doesn't exist", "name"}}}}}}));
  EXPECT_EQ(catch_reddit([&] { session->subreddit("pics")->flair().set("ghost", "x", "u-1"); }).kind, "APIException");
  // Templates must come as a list. An object is reported as bad JSON and not taken for an empty
  // set of templates.
  server.set_default("GET", "/r/pics/api/user_flair_v2", FakeResponse::json({{"not", "a list"}}));
  EXPECT_EQ(catch_reddit([&] { session->subreddit("pics")->flair().templates(); }).kind, "BadJSON");
}

TEST_F(SessionTest, CrosspostSendsTheTargetTitleAndFlair) {
  // Set as the default answer because each of the three cases below sends its own submit request.
  server.set_default("POST", "/api/submit",
                     FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "new1"}, {"name", "t3_new1"}}}}}}));
  auto origin = post_of(*session, t3("abc", {{"title", "The original"}}));
  struct Case {
    const char* what;
    std::optional<std::string> title;
    std::optional<std::string> flair;
    std::string sent_title;
  };
  // A missing title falls back to the origin's own, "The original". Three spaces are a given title
  // and go out untrimmed, so the fallback depends on absence and not on blankness.
  for (const Case& c : {Case{"own title, no flair", std::nullopt, std::nullopt, "The original"},
                        Case{"new title and flair", "Look at this", "f-9", "Look at this"},
                        Case{"blanks are a title", "   ", std::nullopt, "   "}}) {
    auto made = origin->crosspost("Target_sub", c.title, c.flair);
    ASSERT_TRUE(made) << c.what;
    EXPECT_EQ(made->id(), "new1") << c.what;
    auto sent = last_api_request();
    EXPECT_EQ(sent.path, "/api/submit") << c.what;
    EXPECT_EQ(sent.form_value("kind"), "crosspost") << c.what;
    EXPECT_EQ(sent.form_value("sr"), "Target_sub") << c.what;
    // The origin is named by its full name, the kind prefix t3_ followed by the id "abc".
    EXPECT_EQ(sent.form_value("crosspost_fullname"), "t3_abc") << c.what;
    EXPECT_EQ(sent.form_value("title"), c.sent_title) << c.what;
    // Without a flair the field must be missing, not empty. The value check alone could not tell
    // these apart, because reading a missing field gives an empty string too.
    EXPECT_EQ(sent.has_form("flair_id"), c.flair.has_value()) << c.what;
    EXPECT_EQ(sent.form_value("flair_id"), c.flair.value_or("")) << c.what;
  }
}

TEST_F(SessionTest, ARefusedCrosspostIsAnError) {
  server.set_default("POST", "/api/submit",
                     FakeResponse::json({{"json", {{"errors", {{"SUBREDDIT_NOTALLOWED", "not allowed", "sr"}}}}}}));
  auto origin = post_of(*session, t3("abc"));
  EXPECT_EQ(catch_reddit([&] { origin->crosspost("closed"); }).kind, "APIException");
  // An empty error list is not enough for success: with no data there is no new post to return, so
  // the call fails instead of giving null.
  server.set_default("POST", "/api/submit", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  EXPECT_EQ(catch_reddit([&] { origin->crosspost("open"); }).kind, "BadJSON");
}

TEST_F(SessionTest, CollectionsAreAskedForByTheSubredditsFullName) {
  // The collections request needs the full name t5_2qh0u, while the caller has only "pics"; this
  // answer is where the client gets it from.
  server.set_default("GET", "/r/pics/about", FakeResponse::json(t5("pics", {{"name", "t5_2qh0u"}, {"id", "2qh0u"}})));
  server.set_default(
      "GET", "/api/v1/collections/subreddit_collections",
      FakeResponse::json(json::array({{{"collection_id", "c-1"}, {"title", "Best of"}, {"description", "The best."},
                                       {"link_ids", {"t3_a", "t3_b"}}},
                                      {{"collection_id", "c-2"}, {"title", "Empty"}, {"description", nullptr}},
                                      {{"title", "no id: left out"}}})));
  auto found = session->subreddit("pics")->collections();
  // The entry without a collection id is left out, and the other two keep the order of the answer.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->collection_id(), "c-1");
  EXPECT_EQ(found[0]->title(), "Best of");
  EXPECT_EQ(found[0]->description(), "The best.");
  EXPECT_EQ(found[0]->link_ids(), (std::vector<std::string>{"t3_a", "t3_b"}));
  // A null description reads as empty text, so callers need not tell the two apart.
  EXPECT_EQ(found[1]->description(), "");
  EXPECT_EQ(std::string(found[1]->type_name()), "Collection");
  EXPECT_EQ(last_api_request().param("sr_fullname"), "t5_2qh0u");
  // Reading them again asks nothing more.
  std::size_t asked = server.request_count();
  // The title came with the list, so reading it must not load the collection; the unchanged
  // request count proves that.
  EXPECT_EQ(found[1]->title(), "Empty");
  EXPECT_EQ(server.request_count(), asked);
}

TEST_F(SessionTest, AnAwardNamesTheItemTheAwardAndTheMessage) {
  // An empty object is enough of an answer: the call is judged by what it sends.
  server.set_default("POST", "/api/v2/gold/gild", FakeResponse::json(json::object()));
  auto post = post_of(*session, t3("abc"));
  auto comment = session->objectify(reddit::Value(t1("c1")));
  reddit::award(*post, "gid_2", false, "");
  auto sent = last_api_request();
  EXPECT_EQ(sent.form_value("gild_type"), "gid_2");
  EXPECT_EQ(sent.form_value("thing_id"), "t3_abc");
  EXPECT_EQ(sent.form_value("is_anonymous"), "false");
  // An empty message leaves the field out altogether instead of sending it blank.
  EXPECT_FALSE(sent.has_form("message"));

  reddit::award(*comment, "award_5f123e3d", true, "Well said & true");
  // Replaces the earlier copy, so the checks below see the comment's award and not the post's.
  sent = last_api_request();
  EXPECT_EQ(sent.form_value("thing_id"), "t1_c1");
  EXPECT_EQ(sent.form_value("is_anonymous"), "true");
  EXPECT_EQ(sent.form_value("message"), "Well said & true");

  // Only posts and comments, and only a named award: refused before sending.
  std::size_t asked = server.request_count();
  // Made after the count was taken, so the final comparison also shows that naming a redditor
  // sends nothing by itself.
  auto user = session->redditor("bob");
  EXPECT_EQ(catch_reddit([&] { reddit::award(*user, "gid_1", false, ""); }).kind, "ClientException");
  EXPECT_EQ(catch_reddit([&] { reddit::award(*post, "", false, ""); }).kind, "ClientException");
  EXPECT_EQ(server.request_count(), asked);
}

TEST_F(SessionTest, DistinguishSendsHowAndGivesWhatRedditAnswered) {
  auto comment = session->objectify(reddit::Value(t1("c1")));
  auto post = post_of(*session, t3("abc"));
  struct Case {
    reddit::ThingPtr item;
    std::string how;
    bool sticky;
    json answered;  // the item's "distinguished" in Reddit's answer, or absent
    std::optional<std::string> after;
  };
  // Builds the nested answer around one changed item. Passing nullptr as the mark gives a JSON
  // null, which stands for a distinction taken away.
  auto answer = [](const char* kind, json mark) {
    return json{{"json", {{"errors", json::array()}, {"data", {{"things", {{{"kind", kind}, {"data", {{"distinguished", mark}}}}}}}}}}};
  };
  // The result is Reddit's word and not the one sent: "yes" comes back as "moderator". When the
  // answer holds no item, as in the "admin" case, the word sent is returned; a null mark gives no
  // value.
  for (const Case& c : {Case{comment, "yes", true, answer("t1", "moderator"), "moderator"},
                        Case{post, "special", false, answer("t3", "special"), "special"},
                        Case{post, "admin", false, json{{"json", {{"errors", json::array()}}}}, "admin"},
                        Case{comment, "no", false, answer("t1", nullptr), std::nullopt}}) {
    // Queued inside the loop so that each call meets the answer of its own case.
    server.enqueue("POST", "/api/distinguish", FakeResponse::json(c.answered));
    // Read before the call, to be compared afterwards: the new mark is handed back to the caller
    // and not written into the item.
    std::optional<std::string> loaded = c.item->distinguished();
    std::optional<std::string> shown = reddit::ItemModeration(*c.item).distinguish(c.how, c.sticky);
    auto sent = last_api_request();
    EXPECT_EQ(sent.form_value("how"), c.how);
    EXPECT_EQ(sent.form_value("id"), c.item->fullname());
    // The field is present only when pinning was asked for; a false is never sent here.
    EXPECT_EQ(sent.has_form("sticky"), c.sticky) << c.how;
    EXPECT_EQ(shown, c.after) << c.how;
    EXPECT_EQ(c.item->distinguished(), loaded) << c.how << ": the loaded item is left as it was";
  }
  // Only a comment is pinned by its distinction.
  server.enqueue("POST", "/api/distinguish", FakeResponse::json(answer("t3", "moderator")));
  // Asking to pin a post is no error. The request goes out without the sticky field, and the
  // distinction itself still succeeds.
  EXPECT_EQ(reddit::ItemModeration(*post).distinguish("yes", true), "moderator");
  EXPECT_FALSE(last_api_request().has_form("sticky"));
  std::size_t asked = server.request_count();
  // "moderator" is a word of the answers, not one that may be sent. It is refused before any
  // request, as the unchanged count shows.
  EXPECT_EQ(catch_reddit([&] { reddit::ItemModeration(*post).distinguish("moderator"); }).kind, "ClientException");
  EXPECT_EQ(server.request_count(), asked);
}

}  // namespace
}  // namespace reddit_test
