// A moderator's actions: the request each one sends, what a refusal does,
// and the names refused before anything is sent.
#include <nlohmann/json.hpp>

#include "platform/reddit/collection.h"
#include "platform/reddit/comment.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/flair_template.h"
#include "platform/reddit/item_moderation.h"
#include "platform/reddit/related_user.h"
#include "platform/reddit/submission.h"
#include "platform/reddit/subreddit.h"
#include "platform/reddit/subreddit_moderation.h"
#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

// A moderator's item as a list row holds it: a post or a comment.
reddit::ItemModeration item_mod(reddit::Reddit& r, const std::string& fullname) {
  // Used with well-formed post and comment names only; tests that need a bad name build their
  // object with held().
  return reddit::ItemModeration(*r.post_or_comment(fullname));
}
// An object of the kind the name says, with whatever id it carries, so
// that bad ids reach the moderator's acts.
reddit::ThingPtr held(reddit::Reddit& r, const std::string& fullname) {
  // The first three characters choose the type and the rest is the id: "t3_a/b" becomes a
  // Submission with the id "a/b".
  std::string kind = fullname.substr(0, 3);
  // The size check gives "t1_" an empty id, and keeps substr(3) from throwing on a name shorter
  // than three characters.
  reddit::Value data(reddit::Json{{"id", fullname.size() > 3 ? fullname.substr(3) : ""}});
  if (kind == "t1_") return std::make_shared<reddit::Comment>(r.shared_from_this(), data, true);
  if (kind == "t3_") return std::make_shared<reddit::Submission>(r.shared_from_this(), data, true);
  // Any other kind keeps its whole name as the id, so "t5_abc" becomes a plain Thing that is
  // neither a post nor a comment.
  return std::make_shared<reddit::Thing>(r.shared_from_this(), reddit::Value(reddit::Json{{"id", fullname}}), true);
}

// One moderator action and the request it must end with. Only the last request is described
// because an action can send more than one: removing with a reason posts the removal first and the
// reason after it.
struct Case {
  const char* name;
  std::function<void(reddit::Reddit&)> call;
  Expected last;  // the last request the call sends
};

// The calls capture nothing and get the session as an argument, so the test can run each of them
// twice, once against a server that accepts and once against one that refuses.
std::vector<Case> cases() {
  using namespace reddit;
  // Each expected request reads method, path, query, form. expect_request checks the fields listed
  // here and ignores others, so a row names just what matters to it. "remove bare" passes no
  // options and still expects spam=false, which means the default is sent and not left out.
  // "remove with reason" lists no fields, since the body of that last request is JSON; the removal
  // test further down reads it.
  return {
      {"approve", [](Reddit& r) { item_mod(r, "t1_c1").approve(); }, {"POST", "/api/approve", {}, {{"id", "t1_c1"}}}},
      {"remove bare", [](Reddit& r) { item_mod(r, "t3_p1").remove({}); }, {"POST", "/api/remove", {}, {{"id", "t3_p1"}, {"spam", "false"}}}},
      {"remove with reason",
       [](Reddit& r) { item_mod(r, "t3_p1").remove({.spam = true, .mod_note = "off topic", .reason_id = "r9"}); },
       {"POST", "/api/v1/modactions/removal_reasons"}},
      {"ignore reports", [](Reddit& r) { item_mod(r, "t3_p1").ignore_reports(); }, {"POST", "/api/ignore_reports", {}, {{"id", "t3_p1"}}}},
      {"unignore reports", [](Reddit& r) { item_mod(r, "t1_c1").unignore_reports(); }, {"POST", "/api/unignore_reports", {}, {{"id", "t1_c1"}}}},
      {"lock", [](Reddit& r) { item_mod(r, "t1_c1").lock(); }, {"POST", "/api/lock", {}, {{"id", "t1_c1"}}}},
      {"unlock", [](Reddit& r) { item_mod(r, "t3_p1").unlock(); }, {"POST", "/api/unlock", {}, {{"id", "t3_p1"}}}},
      {"spoiler", [](Reddit& r) { r.submission("p1")->mod().set_spoiler(true); }, {"POST", "/api/spoiler", {}, {{"id", "t3_p1"}}}},
      {"unspoiler", [](Reddit& r) { r.submission("p1")->mod().set_spoiler(false); }, {"POST", "/api/unspoiler", {}, {{"id", "t3_p1"}}}},
      {"sticky", [](Reddit& r) { r.submission("p1")->mod().set_sticky(true); },
       {"POST", "/api/set_subreddit_sticky", {}, {{"id", "t3_p1"}, {"state", "true"}}}},
      {"unsticky", [](Reddit& r) { r.submission("p1")->mod().set_sticky(false); },
       {"POST", "/api/set_subreddit_sticky", {}, {{"id", "t3_p1"}, {"state", "false"}}}},
      {"nsfw", [](Reddit& r) { r.submission("p1")->mod().set_nsfw(true); }, {"POST", "/api/marknsfw", {}, {{"id", "t3_p1"}}}},
      {"sfw", [](Reddit& r) { r.submission("p1")->mod().set_nsfw(false); }, {"POST", "/api/unmarknsfw", {}, {{"id", "t3_p1"}}}},
      {"oc", [](Reddit& r) { r.submission("p1")->mod().set_original_content(true); },
       {"POST", "/api/set_original_content", {}, {{"id", "t3_p1"}, {"should_set_oc", "true"}}}},
      {"not oc", [](Reddit& r) { r.submission("p1")->mod().set_original_content(false); },
       {"POST", "/api/set_original_content", {}, {{"id", "t3_p1"}, {"should_set_oc", "false"}}}},
      {"suggested sort", [](Reddit& r) { r.submission("p1")->mod().set_suggested_sort("qa"); },
       {"POST", "/api/set_suggested_sort", {}, {{"id", "t3_p1"}, {"sort", "qa"}}}},
      {"suggested sort blank", [](Reddit& r) { r.submission("p1")->mod().set_suggested_sort("blank"); },
       {"POST", "/api/set_suggested_sort", {}, {{"sort", "blank"}}}},
      {"ban for days",
       [](Reddit& r) { r.subreddit("books")->mod().users().ban({.name = "bob", .reason = "spam", .duration_days = 56, .note = "x"}); },
       {"POST", "/r/books/api/friend", {}, {{"type", "banned"}, {"name", "bob"}, {"ban_reason", "spam"}, {"duration", "56"}, {"note", "x"}}}},
      {"unban", [](Reddit& r) { r.subreddit("books")->mod().users().unban("bob"); },
       {"POST", "/r/books/api/unfriend", {}, {{"type", "banned"}, {"name", "bob"}}}},
      {"create note", [](Reddit& r) { create_mod_note(r, "books", "bob", "warned", "SPAM_WARNING", "t3_p1"); },
       {"POST", "/api/mod/notes", {}, {{"subreddit", "books"}, {"user", "bob"}, {"note", "warned"}, {"label", "SPAM_WARNING"}, {"reddit_id", "t3_p1"}}}},
      {"list notes", [](Reddit& r) { mod_notes(r, "books", "bob"); },
       {"GET", "/api/mod/notes", {{"subreddit", "books"}, {"user", "bob"}}}},
      {"update post flair",
       [](Reddit& r) {
         // This record has an id and no look at all, so the row shows that an update works from
         // the id alone: f-1 must come back as flair_template_id, and mod_only, not set in the
         // call, must go out as "false".
         FlairTemplateRecord current(r.shared_from_this(), Value(Json{{"id", "f-1"}}), true);
         r.subreddit("books")->mod().flair_templates().update(FlairType::link, current, {.text = "News"});
       },
       {"POST", "/r/books/api/flairtemplate_v2", {}, {{"flair_type", "LINK_FLAIR"}, {"flair_template_id", "f-1"}, {"mod_only", "false"}}}},
      {"distinguish", [](Reddit& r) { item_mod(r, "t1_c1").distinguish("special"); },
       {"POST", "/api/distinguish", {}, {{"id", "t1_c1"}, {"how", "special"}}}},
      {"undistinguish", [](Reddit& r) { item_mod(r, "t3_p1").distinguish("no"); },
       {"POST", "/api/distinguish", {}, {{"id", "t3_p1"}, {"how", "no"}}}},
      {"create collection", [](Reddit& r) { create_collection(r, "t5_2qh0u", "Best", "of the year"); },
       {"POST", "/api/v1/collections/create_collection", {}, {{"sr_fullname", "t5_2qh0u"}, {"title", "Best"}, {"description", "of the year"}}}},
  };
}

TEST_F(SessionTest, EachModeratorActionSendsItsRequestAndARefusalComesBack) {
  // The vector returned by cases() lives until the loop ends, so the references into it stay
  // valid.
  for (auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // The fallback answers every route without a script of its own. It has to be set again on each
    // pass, because the pass before left the 403 in place.
    server.set_fallback(FakeResponse::json(nlohmann::json::object()));
    server.clear_log();
    // catch_reddit turns a library exception into a value, so one failing action is reported under
    // its name and the loop goes on to the next.
    Caught ok = catch_reddit([&] { c.call(*session); });
    EXPECT_EQ(ok.kind, "none") << ok.what;
    auto reqs = api_requests();
    // back() on an empty vector is undefined, so the test stops here when nothing was sent.
    ASSERT_FALSE(reqs.empty());
    expect_request(reqs.back(), c.last);

    // The same call is made again, now against a 403. An action that ignored the answer would pass
    // the first half and fail here.
    server.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    Caught refused = catch_reddit([&] { c.call(*session); });
    // Just that some error comes back is checked; its kind is left open, as this loop covers many
    // different endpoints.
    EXPECT_NE(refused.kind, "none");
  }
}

TEST_F(SessionTest, RemovalWithANoteSendsTheNoteAndReasonForTheItem) {
  server.set_fallback(FakeResponse::json(nlohmann::json::object()));
  // The reason is empty but a note is given, and the note alone is enough to cause the second
  // request.
  item_mod(*session, "t1_c1").remove({.spam = true, .mod_note = "off topic", .reason_id = ""});
  auto reqs = api_requests();
  // Both entries are indexed below, so the count has to hold first. The order matters too: the
  // removal goes out before its note.
  ASSERT_EQ(reqs.size(), 2u);
  expect_request(reqs[0], {"POST", "/api/remove", {}, {{"id", "t1_c1"}, {"spam", "true"}}});
  // Unlike the removal, the note travels as a JSON body, so it is parsed here and not read through
  // form_value.
  auto body = nlohmann::json::parse(reqs[1].body);
  // The item is named in a list, even when there is just one.
  EXPECT_EQ(body["item_ids"], nlohmann::json::array({"t1_c1"}));
  EXPECT_EQ(body["mod_note"], "off topic");
  // An empty reason_id must not go out as an empty string.
  EXPECT_TRUE(body["reason_id"].is_null());
}

TEST_F(SessionTest, ModeratorNotesAreReadFromTheirRecords) {
  // The second record has no created_at and a null label, so reading it shows that neither one
  // makes the whole list fail.
  server.set_default("GET", "/api/mod/notes",
                     FakeResponse::json({{"mod_notes",
                                          {{{"operator", "carol"},
                                            {"created_at", 1700000000},
                                            {"user_note_data", {{"note", "warned"}, {"label", "SPAM_WARNING"}}}},
                                           {{"operator", "dan"}, {"user_note_data", {{"note", "fine"}, {"label", nullptr}}}}}}}));
  auto notes = reddit::mod_notes(*session, "books", "bob");
  // The records are indexed below in the order the server sent them, so the count is settled
  // first.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].moderator, "carol");
  EXPECT_EQ(notes[0].label, "SPAM_WARNING");
  EXPECT_EQ(notes[0].note, "warned");
  EXPECT_EQ(notes[0].created, 1700000000);
  // A null label is read as an empty string and not as an error.
  EXPECT_EQ(notes[1].label, "");
}

TEST_F(SessionTest, BadModeratorTargetsAreRefusedBeforeAnythingIsSent) {
  using namespace reddit;
  // Each call breaks one rule: a kind that is neither post nor comment, an empty id, an id with a
  // slash, a comment given to the post-only actions, an unknown sort, an unknown way to
  // distinguish, an empty user name, and a subreddit name where a t5_ fullname is needed.
  std::function<void(Reddit&)> calls[] = {
      [](Reddit& r) { ItemModeration(*held(r, "t5_abc")).approve(); },
      [](Reddit& r) { ItemModeration(*held(r, "t1_")).lock(); },
      [](Reddit& r) { ItemModeration(*held(r, "t3_a/b")).remove({}); },
      [](Reddit& r) { SubmissionModeration(*held(r, "t1_c1")).set_spoiler(true); },  // posts only
      [](Reddit& r) { r.submission("p1")->mod().set_suggested_sort("best"); },
      [](Reddit& r) { item_mod(r, "t3_p1").distinguish("moderator"); },
      [](Reddit& r) { r.subreddit("books")->mod().users().ban({.name = ""}); },
      [](Reddit& r) { create_collection(r, "books", "t", "d"); },
  };
  // The server would accept anything, so an error in this loop can only come from the library's
  // own checks.
  server.set_fallback(FakeResponse::json(nlohmann::json::object()));
  for (auto& call : calls) {
    server.clear_log();
    Caught c = catch_reddit([&] { call(*session); });
    EXPECT_NE(c.kind, "none");
    // api_requests leaves out calls to the token endpoint, so fetching a token would not count as
    // sending the action.
    EXPECT_TRUE(api_requests().empty());
  }
}

// A template as the moderators' lists give it, with its look.
reddit::FlairTemplateRecordPtr listed_template(const reddit::RedditPtr& session, const std::string& id, bool mod_only) {
  // The keys here use underscores, while the answer to a new template in a later test uses forms
  // such as modOnly and textEditable. The record has to read both.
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
  // The update calls below hold this pointer by reference, so it must stay in scope for as long as
  // cases is used.
  auto look = listed_template(session, "lf2", false);
  // One edit with the success body the server gives it. Edits that create something need an answer
  // holding the new id, while updates and deletes accept an empty object. not_sent names form
  // fields that must be absent, which an Expected has no place for.
  struct EditCase {
    const char* name;
    json answer;
    std::function<void(reddit::Reddit&)> call;
    Expected last;
    std::vector<std::string> not_sent = {};
  };
  // The look from listed_template as form fields. The number 10 is expected as the text "10",
  // since form values are strings.
  const Form kept_look = {{"background_color", "#00ffff"}, {"text_color", "dark"}, {"css_class", "myCSS"},
                          {"allowable_content", "all"},    {"max_emojis", "10"}};
  // form is taken by value, so each row gets its own copy with the five look fields added. An
  // update that passes just a new text must still send all five, or the template would lose them.
  auto with_look = [&](Form form) {
    form.insert(form.end(), kept_look.begin(), kept_look.end());
    return form;
  };
  // The two flair updates pass no look in their arguments, so the look in their requests can only
  // come from the record they are given. The add must not carry flair_template_id, because that
  // field names an existing template to change.
  const EditCase cases[] = {
      {"add a user flair template",
       {{"id", "uf9"}, {"text", "Reader"}, {"modOnly", true}},
       [](reddit::Reddit& r) { r.subreddit("books")->mod().flair_templates().add(reddit::FlairType::user, {.text = "Reader", .mod_only = true}); },
       {"POST", "/r/books/api/flairtemplate_v2", {}, {{"flair_type", "USER_FLAIR"}, {"text", "Reader"}, {"mod_only", "true"}, {"text_editable", "false"}}},
       {"flair_template_id"}},
      {"update a user flair template",
       json::object(),
       [&](reddit::Reddit& r) { r.subreddit("books")->mod().flair_templates().update(reddit::FlairType::user, *look, {.text = "Critic", .text_editable = true}); },
       {"POST", "/r/books/api/flairtemplate_v2", {},
        with_look({{"flair_type", "USER_FLAIR"}, {"flair_template_id", "lf2"}, {"text", "Critic"}, {"mod_only", "false"}, {"text_editable", "true"}})}},
      {"turn a post flair moderator only",
       json::object(),
       [&](reddit::Reddit& r) { r.subreddit("books")->mod().flair_templates().update(reddit::FlairType::link, *look, {.text = "News", .mod_only = true, .text_editable = true}); },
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
    // Set on every pass, both to give this edit its own answer and to replace the 403 the pass
    // before left behind.
    server.set_fallback(FakeResponse::json(c.answer));
    server.clear_log();
    Caught ok = catch_reddit([&] { c.call(*session); });
    EXPECT_EQ(ok.kind, "none") << ok.what;
    auto reqs = api_requests();
    // Exactly one request, which is stricter than looking at the last one: an edit that first
    // fetched the current state, or sent itself twice, would fail here.
    ASSERT_EQ(reqs.size(), 1u);
    expect_request(reqs[0], c.last);
    for (const std::string& k : c.not_sent) EXPECT_FALSE(reqs[0].has_form(k)) << k;

    server.set_fallback(FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
    // For the two creating calls this also shows that a refusal is thrown and not returned as a
    // record without an id.
    Caught refused = catch_reddit([&] { c.call(*session); });
    EXPECT_NE(refused.kind, "none");
  }
}

TEST_F(SessionTest, ANewTemplateOrCollectionComesBackAsTheListsHoldIt) {
  // The look in this answer (#cc8b00, light, 10) is never passed to add, so finding it in the
  // later update proves that it was read from the answer and kept.
  server.set_default("POST", "/r/books/api/flairtemplate_v2",
                     FakeResponse::json({{"id", "uf9"}, {"text", "Reader"}, {"modOnly", true}, {"textEditable", false},
                                         {"backgroundColor", "#cc8b00"}, {"textColor", "light"}, {"maxEmojis", 10}}));
  auto t = session->subreddit("books")->mod().flair_templates().add(reddit::FlairType::user, {.text = "Reader", .mod_only = true});
  EXPECT_EQ(t->id(), "uf9");
  EXPECT_EQ(t->text(), "Reader");
  EXPECT_TRUE(t->mod_only());
  EXPECT_FALSE(t->text_editable());
  // Its look goes along with a later update.
  server.clear_log();
  // Just the text is given here. The colour and the emoji limit checked next have to come from the
  // record t that add returned.
  session->subreddit("books")->mod().flair_templates().update(reddit::FlairType::user, *t, {.text = "Reader"});
  EXPECT_EQ(last_api_request().form_value("background_color"), "#cc8b00");
  EXPECT_EQ(last_api_request().form_value("max_emojis"), "10");

  server.set_default("POST", "/api/v1/collections/create_collection",
                     FakeResponse::json({{"collection_id", "0c1d-ab"}, {"title", "Best"}, {"description", "d"}}));
  auto c = reddit::create_collection_record(*session, "t5_2qh0u", "Best", "d");
  // The record is filled from the answer, so its id is the one the server chose; the call itself
  // passes none.
  EXPECT_EQ(c->collection_id(), "0c1d-ab");
  EXPECT_EQ(c->title(), "Best");

  // An answer without the new one's id is no success: it could not be edited later.
  server.set_default("POST", "/r/books/api/flairtemplate_v2", FakeResponse::json(json::object()));
  // The request succeeds with status 200, so the error comes from the missing id in the body and
  // not from the HTTP layer.
  EXPECT_EQ(catch_reddit([&] { session->subreddit("books")->mod().flair_templates().add(reddit::FlairType::user, {}); }).kind, "BadJSON");
  // A new default replaces the earlier one for the same method and path, so the good answer set
  // above no longer applies.
  server.set_default("POST", "/api/v1/collections/create_collection", FakeResponse::json(json::object()));
  EXPECT_EQ(catch_reddit([&] { reddit::create_collection_record(*session, "t5_2qh0u", "t", "d"); }).kind, "BadJSON");
  // Not a subreddit's fullname: nothing is sent.
  server.clear_log();
  // The route would now answer with an empty object and fail as well, so the error alone proves
  // little; the empty request log after it shows that the name was refused first.
  EXPECT_NE(catch_reddit([&] { reddit::create_collection_record(*session, "books", "t", "d"); }).kind, "none");
  EXPECT_TRUE(api_requests().empty());
}

TEST_F(SessionTest, APermanentBanSendsNoDuration) {
  server.set_fallback(FakeResponse::json(nlohmann::json::object()));
  // duration_days is left unset, which is how a permanent ban is asked for.
  session->subreddit("books")->mod().users().ban({.name = "bob", .reason = ""});
  auto r = last_api_request();
  // The field has to be missing altogether; a ban for days sends it with a number, as "56" in the
  // table of cases.
  EXPECT_FALSE(r.has_form("duration"));
  // An empty reason is still sent as a field, unlike the duration, so its presence is what is
  // checked.
  EXPECT_TRUE(r.has_form("ban_reason"));
  EXPECT_EQ(r.form_value("name"), "bob");
}

}  // namespace
}  // namespace reddit_test
