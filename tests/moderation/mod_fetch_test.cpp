// Each of the seventeen categories fetched and read into rows by the real
// client against a fake server that answers with Reddit's recorded
// moderation answers: what was asked for, and the rows that came of it.
// The expected rows are read straight from the recorded JSON.
#include <fstream>
#include <functional>

#include "appglobals/appglobals.h"
#include "platform/reddit/things.h"
#include "program/core/formatting.h"
#include "program/moderation/mod_fetch.h"
#include "program/moderation/mod_listings.h"
#include "program/moderation/modmail_text.h"
#include "tests/reddit/fixture.h"
#include "tests/support/fake_moderation.h"
#include "tests/support/paths.h"
#include "tests/support/recordings.h"

using namespace moderation;

namespace reddit_test {
namespace {

using appglobals::g;
using Rows = std::vector<std::string>;

// The body of the first recorded answer whose address holds `part`.
json recorded(const std::string& name, const std::string& part) {
  // The recording file is read and parsed afresh on each call, so a caller may change or drop the
  // returned body without touching another case.
  std::ifstream in(testing_support::recordings_dir() / (name + ".json"));
  json rec = json::parse(in);
  for (auto& it : rec["interactions"]) {
    std::string uri = it["request"]["uri"];
    // The match is a plain substring test on the whole address and the first GET that fits wins,
    // so `part` has to be specific: the rules case passes "about/rules" rather than "rules". The
    // recording keeps the answer's body as text inside its own JSON, which is why it is parsed a
    // second time here.
    if (it["request"]["method"] == "GET" && uri.find(part) != std::string::npos)
      return json::parse(it["response"]["body"]["string"].get<std::string>());
  }
  // Throwing names the recording and the part that was looked for; an empty answer would only show
  // up later as a puzzling difference in rows.
  throw std::runtime_error(name + " has no answer for " + part);
}

// Every recorded answer of `name` on `method` and the path of `uri_part`,
// served at `path` instead (for a listing of the same shape).
void serve_recorded_at(FakeServer& server, const std::string& name, const std::string& part, const std::string& path) {
  server.set_default("GET", path, FakeResponse::json(recorded(name, part)));
}

// Builds the expected rows of the queue-shaped listings without the code under test. Reddit marks
// a post with kind "t3"; whatever else comes is taken for a comment and must carry a `link_title`
// string. A post titled "Fine" gives "Submission: Fine".
Rows queue_rows(const json& listing) {
  Rows out;
  for (auto& c : listing["data"]["children"]) {
    if (c["kind"] == "t3") {
      out.push_back("Submission: " + c["data"]["title"].get<std::string>());
    } else {
      out.push_back("Comment on " + c["data"]["link_title"].get<std::string>());
    }
  }
  return out;
}

// Takes one text field from each item, in the order received, so the comparison later checks the
// order of rows as well as their words. The key differs by listing: "short_name" for rules,
// "title" for collections, "text" for flairs.
Rows names(const json& list, const char* key = "name") {
  Rows out;
  for (auto& u : list) out.push_back(u[key].get<std::string>());
  return out;
}

// One category with what it should ask for and show. `paths` is compared as a whole, so its order
// and its length both count.
struct Case {
  std::string category;
  std::string subreddit;
  std::vector<std::string> recordings;  // replayed in this order
  std::vector<std::string> paths;       // GET requests the category makes
  // Called only when its case runs, so an error in reading a recording is reported under that
  // category's trace. Null means the rows have no list to compare with and are checked by the
  // settings branch instead.
  std::function<Rows()> expected;
  // Runs after the recordings are replayed, for routes that no recording supplies.
  std::function<void(FakeServer&)> extra = nullptr;
};

class RecordedCategories : public SessionTest {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before the base fixture is set up, and googletest then leaves
    // the test body out. It has to stay ahead of the base call.
    if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
    SessionTest::SetUp();
  }
};

TEST_F(RecordedCategories, EachCategoryAsksForItsListingAndShowsItsRows) {
  // The same text names the subreddit that is asked for and builds the expected paths, so it must
  // match the name in the recorded addresses letter for letter.
  const std::string T = "<TEST_SUBREDDIT>";
  const std::string R = "/r/" + T;
  const std::vector<Case> cases = {
      {"Conversations.", "pics", {"SubredditModmail.test_conversations"}, {"/api/mod/conversations"},
       [] {
         json b = recorded("SubredditModmail.test_conversations", "conversations");
         Rows out;
         // The order comes from the id array. `conversations` is an object keyed by id, and
         // walking it directly would give the order of its keys, not the order Reddit listed them
         // in.
         for (auto& id : b["conversationIds"]) out.push_back(b["conversations"][id.get<std::string>()]["subject"]);
         return out;
       }},
      {"Queue.", T, {"SubredditModeration.test_modqueue__only_comments"}, {R + "/about/modqueue"},
       [] { return queue_rows(recorded("SubredditModeration.test_modqueue__only_comments", "modqueue")); }},
      {"Reports.", T, {"SubredditModeration.test_reports"}, {R + "/about/reports"},
       [] { return queue_rows(recorded("SubredditModeration.test_reports", "reports")); }},
      {"Edited", T, {"SubredditModeration.test_edited"}, {R + "/about/edited"},
       [] { return queue_rows(recorded("SubredditModeration.test_edited", "edited")); }},
      // Nothing recorded for it: the report listing's answer, which has its shape.
      {"Unmoderated", T, {}, {R + "/about/unmoderated"},
       [] { return queue_rows(recorded("SubredditModeration.test_reports", "reports")); },
       [R](FakeServer& s) { serve_recorded_at(s, "SubredditModeration.test_reports", "reports", R + "/about/unmoderated"); }},
      {"spam", T, {"SubredditModeration.test_spam"}, {R + "/about/spam"},
       [] { return queue_rows(recorded("SubredditModeration.test_spam", "spam")); }},
      {"Log.", "mod", {"SubredditModeration.test_log__filters"}, {"/r/mod/about/log"},
       [] {
         Rows out;
         json log = recorded("SubredditModeration.test_log__filters", "log");  // lives through the loop
         // The words for an action come from the program's own table, so this case checks that
         // each action is paired with its moderator. The wording itself is pinned by the log row
         // test of the model.
         for (auto& e : log["data"]["children"])
           out.push_back(g.actions.find(e["data"]["action"].get<std::string>()).value() + " by " +
                         e["data"]["mod"].get<std::string>());
         return out;
       }},
      {"Bans", T, {"SubredditRelationships.test_banned"}, {R + "/about/banned"},
       [] {
         Rows out;
         json banned = recorded("SubredditRelationships.test_banned", "banned");
         // Every recorded ban is expected to be permanent. A recording with a temporary ban would
         // need the other row form, the one that tells the days left.
         for (auto& b : banned["data"]["children"])
           out.push_back(b["name"].get<std::string>() + " was banned permanently on " + nice_date(b["date"].get<double>()));
         return out;
       }},
      {"Moderators, including invites.", T,
       {"SubredditRelationships.test_moderator_invite__no_perms", "SubredditRelationships.test_moderator_invited_moderators"},
       {R + "/about/moderators", "/api/v1/" + T + "/moderators_invited"},
       [] {
         // The parsed answer is a temporary, but it lives to the end of this full expression, so
         // `names` can read it by reference. The loops nearby need a named variable instead.
         Rows out = names(recorded("SubredditRelationships.test_moderator_invite__no_perms", "moderators")["data"]["children"]);
         json inv = recorded("SubredditRelationships.test_moderator_invited_moderators", "invited");
         // Invited moderators follow the present ones, in the order of `moderatorIds`, as the
         // second request follows the first.
         for (auto& id : inv["moderatorIds"]) out.push_back(inv["moderators"][id.get<std::string>()]["username"]);
         return out;
       }},
      {"Subreddit Contributors", T, {"SubredditRelationships.test_contributor"}, {R + "/about/contributors"},
       [] { return names(recorded("SubredditRelationships.test_contributor", "contributors")["data"]["children"]); }},
      {"Wiki Contributors", T, {"SubredditRelationships.test_wiki_contributor"}, {R + "/about/wikicontributors"},
       [] { return names(recorded("SubredditRelationships.test_wiki_contributor", "wikicontributors")["data"]["children"]); }},
      {"Rules", T, {"Rule.test_reorder_rules"}, {R + "/about/rules"},
       [] { return names(recorded("Rule.test_reorder_rules", "about/rules")["rules"], "short_name"); }},
      {"Collections", T, {"SubredditCollections.test_iter"}, {R + "/about", "/api/v1/collections/subreddit_collections"},
       [] { return names(recorded("SubredditCollections.test_iter", "subreddit_collections"), "title"); }},
      {"user flairs", T, {"SubredditFlairTemplates.test__iter"}, {R + "/api/user_flair_v2"},
       [] { return names(recorded("SubredditFlairTemplates.test__iter", "user_flair_v2"), "text"); }},
      {"Post Flairs.", T, {"SubredditLinkFlairTemplates.test_reorder"}, {R + "/api/link_flair_v2"},
       [] { return names(recorded("SubredditLinkFlairTemplates.test_reorder", "link_flair_v2"), "text"); }},
      {"Removal Reasons", T, {"SubredditRemovalReasons.test__iter"}, {"/api/v1/" + T + "/removal_reasons"},
       [] {
         json b = recorded("SubredditRemovalReasons.test__iter", "removal_reasons");
         Rows out;
         // As with the conversations, the separate `order` array decides the order of the rows and
         // `data` is only looked up by id.
         for (auto& id : b["order"]) out.push_back(b["data"][id.get<std::string>()]["title"]);
         return out;
       }},
      {"Settings.", T, {"SubredditModeration.test_update"}, {R + "/about/edit"}, nullptr},
  };
  // A category added to the program without a case here stops the test at once.
  ASSERT_EQ(cases.size(), moderation::categories().size());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.category);
    // Routes and log are shared by all the cases. A route left over could answer a request that
    // this case should not make, and old log entries would be counted as its own. The token
    // answers go with the routes, so they are served again each time.
    server.clear_routes();
    server.clear_log();
    testing_support::serve_tokens(server);
    for (const std::string& name : c.recordings) ASSERT_TRUE(testing_support::replay_recording(server, name)) << name;
    if (c.extra) c.extra(server);

    moderation::Listed page = moderation::list_category(session->subreddit(c.subreddit), c.category);

    std::vector<std::string> asked;
    for (const auto& r : api_requests()) asked.push_back(r.method + " " + r.path);
    std::vector<std::string> wanted;
    for (const auto& p : c.paths) wanted.push_back("GET " + p);
    // Compares the whole list, so an extra, repeated or reordered request fails too. Moderators
    // must ask for about/moderators first and moderators_invited second, and nothing more.
    EXPECT_EQ(asked, wanted);
    // Rows and entries are paired by index, and the settings branch below relies on that when it
    // sets entry 0 against row 0.
    ASSERT_EQ(page.rows.size(), page.entries.size());
    if (c.expected) {
      Rows expected = c.expected();
      // Without this, a recording with no items would match an empty page and prove nothing.
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(page.rows, expected);
    } else {
      // The settings: sorted, with the values Reddit gave as the rows read them.
      EXPECT_TRUE(std::is_sorted(page.rows.begin(), page.rows.end(), [](const std::string& a, const std::string& b) {
        // Only the name before the colon is compared, in lower case. Whole rows would sort
        // differently: "a1: x" comes before "a: x" because '1' is lower than ':', while by name
        // "a" comes before "a1".
        return reddit::lower(a.substr(0, a.find(':'))) < reddit::lower(b.substr(0, b.find(':')));
      }));
      for (const char* row : {"allow_images: Enabled", "over_18: Disabled", "domain: Not Set.", "submit_text: Not Set.",
                              "spam_selfposts: high", "title: Testing 22!", "suggested_comment_sort: Not Set."})
        EXPECT_NE(std::find(page.rows.begin(), page.rows.end(), row), page.rows.end()) << row;
      // `rfind` from position 0 can match only at the start of the row, so the same words inside a
      // value do no harm. The colon closes the name, so a longer name that merely begins alike is
      // not taken for a hidden one.
      for (const auto& row : page.rows) {
        for (const char* hidden : {"language:", "subreddit_id:", "toxicity_threshold_chat_level:", "wiki_edit_age:",
                                   "crowd_control_level:"})
          EXPECT_NE(row.rfind(hidden, 0), 0u) << row;
      }
      auto entry = std::dynamic_pointer_cast<moderation::SettingEntry>(page.entries.at(0));
      ASSERT_TRUE(entry);
      // The entry keeps the name and the raw value, and the row must be exactly what those two
      // give when put into words.
      EXPECT_EQ(entry->name() + ": " + moderation::setting_value_text(entry->value()), page.rows[0]);
    }
  }
}

// Whatever fails, any category: nothing half-made comes back.
TEST_F(SessionTest, EveryCategoryFailsWholeWhenRedditRefuses) {
  // The test adds no route for any listing, so this 503 is the answer a category gets.
  server.set_fallback(FakeResponse::text("down", 503));
  // Walks the program's own table, so a new category is covered without a change here.
  for (const auto& c : moderation::categories()) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_THROW(moderation::list_category(session->subreddit("books"), std::string(c.text)), reddit::ServerError);
  }
  // A text that is not in the table is the caller's error, told apart from a failure of Reddit by
  // its exception type.
  EXPECT_THROW(moderation::list_category(session->subreddit("books"), "Items."), std::invalid_argument);
}

TEST_F(SessionTest, ModeratorsAreListedOnlyWhenTheInvitationsComeToo) {
  // The first of the two requests succeeds, so bob is already known when the second fails. The
  // call must still throw and not return him alone.
  server.set_default("GET", "/r/books/about/moderators",
                     FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", {{{"name", "bob"}, {"id", "t2_1"}}}}}}}));
  server.set_default("GET", "/api/v1/books/moderators_invited", FakeResponse::text("down", 500));
  EXPECT_THROW(moderation::list_category(session->subreddit("books"), "Moderators, including invites."),
               reddit::ServerError);
}

TEST_F(SessionTest, ACommentWhosePostCannotBeReadFailsTheQueue) {
  // No link_title: its post is fetched, and Reddit refuses it.
  server.set_default("GET", "/r/books/about/modqueue",
                     FakeResponse::json(listing({testing_support::t3("p1", {{"title", "Fine"}}), testing_support::t1("c1")})));
  server.set_fallback(FakeResponse::text("gone", 404));
  EXPECT_THROW(moderation::list_category(session->subreddit("books"), "Queue."), reddit::NotFound);
  // The 404 fallback stays in place, so this one route makes the difference: the same call that
  // threw now gives both rows. Reddit answers a post's address with two listings, the post and
  // then its comments.
  server.set_default("GET", "/comments/post1", FakeResponse::json(json::array({listing({testing_support::t3("post1", {{"title", "The post"}})}), listing({})})));
  auto page = moderation::list_category(session->subreddit("books"), "Queue.");
  EXPECT_EQ(page.rows, (Rows{"Submission: Fine", "Comment on The post"}));
}

// Each message of a conversation read under its author as the other views
// say it: a deleted account's (by name or as Reddit's "[deleted]") as
// deleted, never as the subreddit's; a moderator's by name, also one
// shown to the user as the subreddit.
TEST_F(SessionTest, AConversationReadsADeletedAccountsMessagesAsDeleted) {
  struct Case {
    const char* who;
    testing_support::ModmailLine line;
    const char* heard_as;
  };
  // The last case sets two marks against each other: deletion wins over the moderator's name. The
  // third has no author name at all and no mark, and still reads as deleted.
  const Case cases[] = {
      {"the user who wrote in", {"m1", "amy", "Why was it removed?", {{"isOp", true}}}, "amy"},
      {"a deleted account", {"m2", "gonewind", "I was here.", {{"isDeleted", true}}}, "Deleted."},
      {"Reddit's [deleted]", {"m3", "", "Me too."}, "Deleted."},
      {"a moderator", {"m4", "modbob", "Rule 2.", {{"isMod", true}}}, "modbob"},
      {"a moderator hidden from the user", {"m5", "modbob", "As the team.", {{"isMod", true}, {"isHidden", true}}},
       "modbob"},
      {"a moderator whose account is deleted", {"m6", "oldmod", "Long ago.", {{"isMod", true}, {"isDeleted", true}}},
       "Deleted."},
  };
  // The expected text grows with the table. After the first case it is "Removed post\namy:\nWhy
  // was it removed?\n------------\n".
  std::vector<testing_support::ModmailLine> lines;
  std::string expected = "Removed post\n";
  for (const Case& c : cases) {
    lines.push_back(c.line);
    expected += std::string(c.heard_as) + ":\n" + c.line.body + "\n------------\n";
  }
  // The list gives the conversation its id, and the messages are served at the address of that id,
  // so both answers must use "c1".
  server.set_default("GET", "/api/mod/conversations",
                     FakeResponse::json(testing_support::modmail_list("testsub", {{"c1", "Removed post"}})));
  server.set_default("GET", "/api/mod/conversations/c1",
                     FakeResponse::json(testing_support::modmail_conversation("c1", "Removed post", "testsub", lines)));
  server.set_default("POST", "/api/mod/conversations/read", FakeResponse::text("", 204));
  auto conversation = session->subreddit("testsub")->mod().modmail().conversations().at(0);
  const std::string text = moderation::read_conversation(conversation);
  EXPECT_EQ(text, expected);
  // Both answers carry the subreddit's name, so it could have reached the text as an author, above
  // all for the hidden moderator.
  EXPECT_EQ(text.find("testsub"), std::string::npos) << "no message is the subreddit's";
}

}  // namespace
}  // namespace reddit_test
