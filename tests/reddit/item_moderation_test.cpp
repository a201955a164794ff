// A moderator's actions: the request each one sends, what a refusal does,
// and the names refused before anything is sent.
#include <nlohmann/json.hpp>

#include "platform/reddit/collection.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/flair_template.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

struct Case {
  const char* name;
  std::function<void(reddit::Reddit&)> call;
  Expected last;  // the last request the call sends
};

std::vector<Case> cases() {
  using namespace reddit;
  return {
      {"approve", [](Reddit& r) { approve(r, "t1_c1"); }, {"POST", "/api/approve", {}, {{"id", "t1_c1"}}}},
      {"remove bare", [](Reddit& r) { remove_item(r, "t3_p1", {}); }, {"POST", "/api/remove", {}, {{"id", "t3_p1"}, {"spam", "false"}}}},
      {"remove with reason",
       [](Reddit& r) { remove_item(r, "t3_p1", {.spam = true, .mod_note = "off topic", .reason_id = "r9"}); },
       {"POST", "/api/v1/modactions/removal_reasons"}},
      {"ignore reports", [](Reddit& r) { ignore_reports(r, "t3_p1"); }, {"POST", "/api/ignore_reports", {}, {{"id", "t3_p1"}}}},
      {"unignore reports", [](Reddit& r) { unignore_reports(r, "t1_c1"); }, {"POST", "/api/unignore_reports", {}, {{"id", "t1_c1"}}}},
      {"lock", [](Reddit& r) { lock_item(r, "t1_c1"); }, {"POST", "/api/lock", {}, {{"id", "t1_c1"}}}},
      {"unlock", [](Reddit& r) { unlock_item(r, "t3_p1"); }, {"POST", "/api/unlock", {}, {{"id", "t3_p1"}}}},
      {"spoiler", [](Reddit& r) { set_spoiler(r, "t3_p1", true); }, {"POST", "/api/spoiler", {}, {{"id", "t3_p1"}}}},
      {"unspoiler", [](Reddit& r) { set_spoiler(r, "t3_p1", false); }, {"POST", "/api/unspoiler", {}, {{"id", "t3_p1"}}}},
      {"sticky", [](Reddit& r) { set_sticky(r, "t3_p1", true); },
       {"POST", "/api/set_subreddit_sticky", {}, {{"id", "t3_p1"}, {"state", "true"}}}},
      {"unsticky", [](Reddit& r) { set_sticky(r, "t3_p1", false); },
       {"POST", "/api/set_subreddit_sticky", {}, {{"id", "t3_p1"}, {"state", "false"}}}},
      {"nsfw", [](Reddit& r) { set_nsfw(r, "t3_p1", true); }, {"POST", "/api/marknsfw", {}, {{"id", "t3_p1"}}}},
      {"sfw", [](Reddit& r) { set_nsfw(r, "t3_p1", false); }, {"POST", "/api/unmarknsfw", {}, {{"id", "t3_p1"}}}},
      {"oc", [](Reddit& r) { set_original_content(r, "t3_p1", true); },
       {"POST", "/api/set_original_content", {}, {{"id", "t3_p1"}, {"should_set_oc", "true"}}}},
      {"not oc", [](Reddit& r) { set_original_content(r, "t3_p1", false); },
       {"POST", "/api/set_original_content", {}, {{"id", "t3_p1"}, {"should_set_oc", "false"}}}},
      {"suggested sort", [](Reddit& r) { set_suggested_sort(r, "t3_p1", "qa"); },
       {"POST", "/api/set_suggested_sort", {}, {{"id", "t3_p1"}, {"sort", "qa"}}}},
      {"suggested sort blank", [](Reddit& r) { set_suggested_sort(r, "t3_p1", "blank"); },
       {"POST", "/api/set_suggested_sort", {}, {{"sort", "blank"}}}},
      {"ban for days", [](Reddit& r) { ban(r, "books", {.name = "bob", .reason = "spam", .duration_days = 56, .note = "x"}); },
       {"POST", "/r/books/api/friend", {}, {{"type", "banned"}, {"name", "bob"}, {"ban_reason", "spam"}, {"duration", "56"}, {"note", "x"}}}},
      {"unban", [](Reddit& r) { unban(r, "books", "bob"); },
       {"POST", "/r/books/api/unfriend", {}, {{"type", "banned"}, {"name", "bob"}}}},
      {"create note", [](Reddit& r) { create_mod_note(r, "books", "bob", "warned", "SPAM_WARNING", "t3_p1"); },
       {"POST", "/api/mod/notes", {}, {{"subreddit", "books"}, {"user", "bob"}, {"note", "warned"}, {"label", "SPAM_WARNING"}, {"reddit_id", "t3_p1"}}}},
      {"list notes", [](Reddit& r) { mod_notes(r, "books", "bob"); },
       {"GET", "/api/mod/notes", {{"subreddit", "books"}, {"user", "bob"}}}},
      {"add user flair", [](Reddit& r) { save_flair_template(r, "books", false, "", {.text = "Reader", .mod_only = true}); },
       {"POST", "/r/books/api/flairtemplate_v2", {}, {{"flair_type", "USER_FLAIR"}, {"text", "Reader"}, {"mod_only", "true"}}}},
      {"update post flair", [](Reddit& r) { save_flair_template(r, "books", true, "f-1", {.text = "News"}); },
       {"POST", "/r/books/api/flairtemplate_v2", {}, {{"flair_type", "LINK_FLAIR"}, {"flair_template_id", "f-1"}, {"mod_only", "false"}}}},
      {"distinguish", [](Reddit& r) { distinguish_item(r, "t1_c1", "special"); },
       {"POST", "/api/distinguish", {}, {{"id", "t1_c1"}, {"how", "special"}}}},
      {"undistinguish", [](Reddit& r) { distinguish_item(r, "t3_p1", "no"); },
       {"POST", "/api/distinguish", {}, {{"id", "t3_p1"}, {"how", "no"}}}},
      {"create collection", [](Reddit& r) { create_collection(r, "t5_2qh0u", "Best", "of the year"); },
       {"POST", "/api/v1/collections/create_collection", {}, {{"sr_fullname", "t5_2qh0u"}, {"title", "Best"}, {"description", "of the year"}}}},
      {"update collection", [](Reddit& r) { update_collection(r, "c-1", "Best", "new words"); },
       {"POST", "/api/v1/collections/update_collection_description", {}, {{"collection_id", "c-1"}, {"description", "new words"}}}},
  };
}

TEST_F(SessionTest, EachModeratorActionSendsItsRequestAndARefusalComesBack) {
  for (auto& c : cases()) {
    SCOPED_TRACE(c.name);
    server.set_fallback(FakeResponse::json(nlohmann::json::object()));
    server.clear_log();
    Caught ok = catch_reddit([&] { c.call(*session); });
    EXPECT_EQ(ok.kind, "none") << ok.what;
    auto reqs = api_requests();
    ASSERT_FALSE(reqs.empty());
    expect_request(reqs.back(), c.last);

    server.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    Caught refused = catch_reddit([&] { c.call(*session); });
    EXPECT_NE(refused.kind, "none");
  }
}

TEST_F(SessionTest, RemovalWithANoteSendsTheNoteAndReasonForTheItem) {
  server.set_fallback(FakeResponse::json(nlohmann::json::object()));
  reddit::remove_item(*session, "t1_c1", {.spam = true, .mod_note = "off topic", .reason_id = ""});
  auto reqs = api_requests();
  ASSERT_EQ(reqs.size(), 2u);
  expect_request(reqs[0], {"POST", "/api/remove", {}, {{"id", "t1_c1"}, {"spam", "true"}}});
  auto body = nlohmann::json::parse(reqs[1].body);
  EXPECT_EQ(body["item_ids"], nlohmann::json::array({"t1_c1"}));
  EXPECT_EQ(body["mod_note"], "off topic");
  EXPECT_TRUE(body["reason_id"].is_null());
}

TEST_F(SessionTest, ModeratorNotesAreReadFromTheirRecords) {
  server.set_default("GET", "/api/mod/notes",
                     FakeResponse::json({{"mod_notes",
                                          {{{"operator", "carol"},
                                            {"created_at", 1700000000},
                                            {"user_note_data", {{"note", "warned"}, {"label", "SPAM_WARNING"}}}},
                                           {{"operator", "dan"}, {"user_note_data", {{"note", "fine"}, {"label", nullptr}}}}}}}));
  auto notes = reddit::mod_notes(*session, "books", "bob");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].moderator, "carol");
  EXPECT_EQ(notes[0].label, "SPAM_WARNING");
  EXPECT_EQ(notes[0].note, "warned");
  EXPECT_EQ(notes[0].created, 1700000000);
  EXPECT_EQ(notes[1].label, "");
}

TEST_F(SessionTest, BadModeratorTargetsAreRefusedBeforeAnythingIsSent) {
  using namespace reddit;
  std::function<void(Reddit&)> calls[] = {
      [](Reddit& r) { approve(r, "t5_abc"); },
      [](Reddit& r) { lock_item(r, "t1_"); },
      [](Reddit& r) { remove_item(r, "t3_a/b", {}); },
      [](Reddit& r) { set_spoiler(r, "t1_c1", true); },  // posts only
      [](Reddit& r) { set_suggested_sort(r, "t3_p1", "best"); },
      [](Reddit& r) { distinguish_item(r, "t3_p1", "moderator"); },
      [](Reddit& r) { ban(r, "books", {.name = ""}); },
      [](Reddit& r) { create_collection(r, "books", "t", "d"); },
  };
  server.set_fallback(FakeResponse::json(nlohmann::json::object()));
  for (auto& call : calls) {
    server.clear_log();
    Caught c = catch_reddit([&] { call(*session); });
    EXPECT_NE(c.kind, "none");
    EXPECT_TRUE(api_requests().empty());
  }
}

// A template as the moderators' lists give it, with its look.
reddit::FlairTemplateRecordPtr listed_template(const reddit::RedditPtr& session, const std::string& id, bool mod_only) {
  json t = {{"id", id},
            {"text", "News"},
            {"mod_only", mod_only},
            {"text_editable", true},
            {"background_color", "#00ffff"},
            {"text_color", "dark"},
            {"css_class", "myCSS"},
            {"allowable_content", "all"},
            {"max_emojis", 10}};
  return std::make_shared<reddit::FlairTemplateRecord>(session, reddit::Value(t), true);
}

TEST_F(SessionTest, FlairTemplateAndCollectionEditsSendWhatTheyChangeAndKeepTheRest) {
  using Form = std::vector<std::pair<std::string, std::string>>;
  auto look = listed_template(session, "lf2", false);
  struct EditCase {
    const char* name;
    json answer;
    std::function<void(reddit::Reddit&)> call;
    Expected last;
    std::vector<std::string> not_sent = {};
  };
  const Form kept_look = {{"background_color", "#00ffff"}, {"text_color", "dark"}, {"css_class", "myCSS"},
                          {"allowable_content", "all"},    {"max_emojis", "10"}};
  auto with_look = [&](Form form) {
    form.insert(form.end(), kept_look.begin(), kept_look.end());
    return form;
  };
  const EditCase cases[] = {
      {"add a user flair template",
       {{"id", "uf9"}, {"text", "Reader"}, {"modOnly", true}},
       [](reddit::Reddit& r) { reddit::add_flair_template(r, "books", false, {.text = "Reader", .mod_only = true}); },
       {"POST", "/r/books/api/flairtemplate_v2", {}, {{"flair_type", "USER_FLAIR"}, {"text", "Reader"}, {"mod_only", "true"}, {"text_editable", "false"}}},
       {"flair_template_id"}},
      {"update a user flair template",
       json::object(),
       [&](reddit::Reddit& r) { reddit::update_flair_template(r, "books", false, *look, {.text = "Critic", .text_editable = true}); },
       {"POST", "/r/books/api/flairtemplate_v2", {},
        with_look({{"flair_type", "USER_FLAIR"}, {"flair_template_id", "lf2"}, {"text", "Critic"}, {"mod_only", "false"}, {"text_editable", "true"}})}},
      {"turn a post flair moderator only",
       json::object(),
       [&](reddit::Reddit& r) { reddit::update_flair_template(r, "books", true, *look, {.text = "News", .mod_only = true, .text_editable = true}); },
       {"POST", "/r/books/api/flairtemplate_v2", {},
        with_look({{"flair_type", "LINK_FLAIR"}, {"flair_template_id", "lf2"}, {"text", "News"}, {"mod_only", "true"}})}},
      {"delete a post flair template",
       json::object(),
       [&](reddit::Reddit&) { session->subreddit("books")->mod().flair_templates().delete_("lf2"); },
       {"POST", "/r/books/api/deleteflairtemplate", {}, {{"flair_template_id", "lf2"}}}},
      {"create a collection",
       {{"collection_id", "0c1d-ab"}, {"title", "Best"}, {"description", "of the year"}, {"subreddit_id", "t5_2qh0u"}},
       [](reddit::Reddit& r) { reddit::create_collection_record(r, "t5_2qh0u", "Best", "of the year"); },
       {"POST", "/api/v1/collections/create_collection", {}, {{"sr_fullname", "t5_2qh0u"}, {"title", "Best"}, {"description", "of the year"}}}},
      {"update a collection's description",
       json::object(),
       [&](reddit::Reddit&) { session->subreddit("books")->collection("0c1d-ab")->mod().update_description("Our picks."); },
       {"POST", "/api/v1/collections/update_collection_description", {}, {{"collection_id", "0c1d-ab"}, {"description", "Our picks."}}}},
      {"update a collection's title",
       json::object(),
       [&](reddit::Reddit&) { session->subreddit("books")->collection("0c1d-ab")->mod().update_title("Picks"); },
       {"POST", "/api/v1/collections/update_collection_title", {}, {{"collection_id", "0c1d-ab"}, {"title", "Picks"}}}},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_fallback(FakeResponse::json(c.answer));
    server.clear_log();
    Caught ok = catch_reddit([&] { c.call(*session); });
    EXPECT_EQ(ok.kind, "none") << ok.what;
    auto reqs = api_requests();
    ASSERT_EQ(reqs.size(), 1u);
    expect_request(reqs[0], c.last);
    for (const std::string& k : c.not_sent) EXPECT_FALSE(reqs[0].has_form(k)) << k;

    server.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    Caught refused = catch_reddit([&] { c.call(*session); });
    EXPECT_NE(refused.kind, "none");
  }
}

TEST_F(SessionTest, ANewTemplateOrCollectionComesBackAsTheListsHoldIt) {
  server.set_default("POST", "/r/books/api/flairtemplate_v2",
                     FakeResponse::json({{"id", "uf9"}, {"text", "Reader"}, {"modOnly", true}, {"textEditable", false},
                                         {"backgroundColor", "#cc8b00"}, {"textColor", "light"}, {"maxEmojis", 10}}));
  auto t = reddit::add_flair_template(*session, "books", false, {.text = "Reader", .mod_only = true});
  EXPECT_EQ(t->id(), "uf9");
  EXPECT_EQ(t->text(), "Reader");
  EXPECT_TRUE(t->mod_only());
  EXPECT_FALSE(t->text_editable());
  // Its look goes along with a later update.
  server.clear_log();
  reddit::update_flair_template(*session, "books", false, *t, {.text = "Reader"});
  EXPECT_EQ(last_api_request().form_value("background_color"), "#cc8b00");
  EXPECT_EQ(last_api_request().form_value("max_emojis"), "10");

  server.set_default("POST", "/api/v1/collections/create_collection",
                     FakeResponse::json({{"collection_id", "0c1d-ab"}, {"title", "Best"}, {"description", "d"}}));
  auto c = reddit::create_collection_record(*session, "t5_2qh0u", "Best", "d");
  EXPECT_EQ(c->collection_id(), "0c1d-ab");
  EXPECT_EQ(c->title(), "Best");

  // An answer without the new one's id is no success: it could not be edited later.
  server.set_default("POST", "/r/books/api/flairtemplate_v2", FakeResponse::json(json::object()));
  EXPECT_EQ(catch_reddit([&] { reddit::add_flair_template(*session, "books", false, {}); }).kind, "BadJSON");
  server.set_default("POST", "/api/v1/collections/create_collection", FakeResponse::json(json::object()));
  EXPECT_EQ(catch_reddit([&] { reddit::create_collection_record(*session, "t5_2qh0u", "t", "d"); }).kind, "BadJSON");
  // Not a subreddit's fullname: nothing is sent.
  server.clear_log();
  EXPECT_NE(catch_reddit([&] { reddit::create_collection_record(*session, "books", "t", "d"); }).kind, "none");
  EXPECT_TRUE(api_requests().empty());
}

TEST_F(SessionTest, APermanentBanSendsNoDuration) {
  server.set_fallback(FakeResponse::json(nlohmann::json::object()));
  reddit::ban(*session, "books", {.name = "bob", .reason = ""});
  auto r = last_api_request();
  EXPECT_FALSE(r.has_form("duration"));
  EXPECT_TRUE(r.has_form("ban_reason"));
  EXPECT_EQ(r.form_value("name"), "bob");
}

}  // namespace
}  // namespace reddit_test
