// The Reddit operations of the subreddit and redditor lists and the
// profiles, through the real client against the fake server: what each
// sends, what it makes of the answer, and what it refuses to send.

#include <gtest/gtest.h>

#include "platform/reddit/names.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/subreddits.h"
#include "platform/reddit/things.h"
#include "tests/reddit/fixture.h"

namespace {

using reddit_test::Expected;
using reddit_test::FakeResponse;
using reddit_test::json;
using reddit_test::listing;
using testing_support::t2;
using testing_support::t5;

// Ids follow the position in the list, starting at 1: in {"zed", "amy"} the second name gets t2_2.
// Tests that check an id depend on this.
json user_list(std::vector<std::string> names) {
  json children = json::array();
  for (std::size_t i = 0; i < names.size(); ++i)
    children.push_back({{"name", names[i]}, {"id", "t2_" + std::to_string(i + 1)}, {"date", 1.0e9}});
  return {{"kind", "UserList"}, {"data", {{"children", children}}}};
}

// The profile subreddit's settings as Reddit gives them to its moderator.
json profile_settings() {
  // Several of these keys differ from the ones the update form uses, and two values are null, so a
  // round trip has to rename some fields and drop others.
  return {{"kind", "subreddit_settings"},
          {"data",
           {{"subreddit_id", "t5_9z"},
            {"subreddit_type", "user"},
            {"content_options", "any"},
            {"language", "en"},
            {"default_set", true},
            {"header_hover_text", ""},
            {"title", "Old title"},
            {"public_description", "About me"},
            {"wiki_edit_karma", 100},
            {"over_18", false},
            {"domain", nullptr},
            {"welcome_message_text", nullptr}}}};
}

// Gives the tests standing answers for the paths they share. A test replaces one with set_default,
// or queues an answer for a single request with enqueue, and then checks what the client sent
// through the request log.
class DirectoryReddit : public reddit_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // One listing answers six paths, so the result cannot tell which path was read; only the
    // logged request can. "Dogs" keeps its capital to show that names come back as sent.
    auto subs = FakeResponse::json(listing({t5("cats"), t5("Dogs")}));
    for (const char* p : {"/subreddits/default", "/subreddits/popular", "/subreddits/new", "/subreddits/premium",
                          "/subreddits/search", "/subreddits/mine/moderator"})
      server.set_default("GET", p, subs);
    // This list mixes the two kinds: a profile subreddit, u_amy, and a plain account, zed.
    server.set_default("GET", "/users/popular", FakeResponse::json(listing({t5("u_amy"), t2("zed")})));
    // Unblocking names the account that holds the block, and builds its container value t2_4cixf
    // from this id.
    server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}, {"id", "4cixf"}}));
    // An empty errors list is how these endpoints report success; an entry in it makes the client
    // throw, even though the HTTP status is a success.
    for (const char* p : {"/api/site_admin", "/api/subscribe", "/api/compose", "/api/add_whitelisted",
                          "/api/remove_whitelisted", "/r/all/api/unfriend"})
      server.set_default("POST", p, FakeResponse::json({{"json", {{"errors", json::array()}}}}));
    server.set_default("POST", "/api/block_user", FakeResponse::json({{"name", "amy"}, {"id", "t2_1"}}));
    // The two friend calls succeed with 201 and with an empty 204, so the client must accept more
    // than 200 and must not insist on a body.
    server.set_default("PUT", "/api/v1/me/friends/amy", FakeResponse::json({{"name", "amy"}, {"id", "t2_1"}}, 201));
    server.set_default("DELETE", "/api/v1/me/friends/amy", FakeResponse::text("", 204));
  }
  reddit::Subreddits subreddits() { return reddit::Subreddits(session); }
  // Reading all() is what sends the request. The cast is used without a check, so this works only
  // for listings made up of subreddits; the mixed list of popular users would give a null pointer
  // here.
  std::vector<std::string> names(const reddit::ListingPtr& l) {
    std::vector<std::string> out;
    for (auto& item : l->all()) out.push_back(std::dynamic_pointer_cast<reddit::Subreddit>(item)->display_name());
    return out;
  }
};

// The lookups' listings: the path each reads and what it passes.
TEST_F(DirectoryReddit, LookupListingsReadTheirPaths) {
  // The page size is passed to five of the six calls. moderated() takes no parameters here, yet
  // must ask for 100 as well.
  const reddit::ListingParams page{.limit = 100};
  struct Case {
    std::function<reddit::ListingPtr()> listing;
    Expected sent;
  };
  std::vector<Case> cases = {
      {[&] { return subreddits().default_(page); }, {"GET", "/subreddits/default", {{"limit", "100"}}}},
      {[&] { return subreddits().popular(page); }, {"GET", "/subreddits/popular", {{"limit", "100"}}}},
      {[&] { return subreddits().new_(page); }, {"GET", "/subreddits/new", {{"limit", "100"}}}},
      {[&] { return subreddits().premium(page); }, {"GET", "/subreddits/premium", {{"limit", "100"}}}},
      {[&] { return subreddits().search("big cats & more", page); },
       {"GET", "/subreddits/search", {{"q", "big cats & more"}, {"limit", "100"}}}},
      {[&] { return subreddits().moderated(); }, {"GET", "/subreddits/mine/moderator", {{"limit", "100"}}}},
  };
  for (auto& c : cases) {
    // Clearing the log first keeps a request from an earlier case from passing for this one.
    server.clear_log();
    EXPECT_EQ(names(c.listing()), (std::vector<std::string>{"cats", "Dogs"})) << c.sent.path;
    reddit_test::expect_request(last_api_request(), c.sent);
  }
  // No request until the listing is read.
  server.clear_log();
  // The listing is kept in a variable but never iterated, so the log has to stay empty.
  auto unread = subreddits().popular(page);
  EXPECT_TRUE(api_requests().empty());
}

TEST_F(DirectoryReddit, RecommendationsAskByTheNamesGivenAndGiveHandles) {
  // The server answers under the path with a plain comma, while the raw target checked below
  // carries it as %2C.
  server.set_default("GET", "/api/recommend/sr/cpp,rust",
                     FakeResponse::json(json::array({{{"sr_name", "golang"}}, {{"sr_name", "bad name!"}},
                                                     {{"sr_name", "zig"}}})));
  auto found = subreddits().recommended({"cpp", "rust"}, {"go"});
  ASSERT_EQ(found.size(), 2u) << "a name Reddit could not have given is left out";
  EXPECT_EQ(found[0]->display_name(), "golang");
  EXPECT_EQ(found[1]->display_name(), "zig");
  auto sent = last_api_request();
  // The target is cut at the question mark because the omitted names travel in the query, where
  // they are checked separately.
  EXPECT_EQ(sent.target.substr(0, sent.target.find('?')), "/api/recommend/sr/cpp%2Crust");
  EXPECT_EQ(sent.param("omit"), "go");
  // Nothing to go by: nothing asked.
  server.clear_log();
  EXPECT_TRUE(subreddits().recommended({}).empty());
  EXPECT_TRUE(api_requests().empty());
  // A name that is not a subreddit's never reaches the path.
  EXPECT_THROW(subreddits().recommended({"../api"}), reddit::ClientException);
  // The log has not been cleared since the empty call above, so this covers both: neither an empty
  // list nor a refused name leads to a request.
  EXPECT_TRUE(api_requests().empty());
}

TEST_F(DirectoryReddit, RandomFollowsNoRedirectButReadsTheSubredditItNames) {
  struct Case {
    FakeResponse answer;
    std::optional<std::string> name;
  };
  // The name can come from a relative redirect with a query, from an absolute one, or, when the
  // server answers with posts, from a post's subreddit field. A user path and an encoded "../"
  // name no subreddit, so they must fail instead of giving a handle to a wrong path.
  std::vector<Case> cases = {
      {FakeResponse::redirect("/r/AskScience/?utm_source=x"), "AskScience"},
      {FakeResponse::redirect("https://oauth.reddit.com/r/books/"), "books"},
      {FakeResponse::json(listing({testing_support::t3("p1", {{"subreddit", "pics"}})})), "pics"},
      {FakeResponse::redirect("/user/someone/"), std::nullopt},
      {FakeResponse::redirect("/r/..%2Fapi/"), std::nullopt},
  };
  for (auto& c : cases) {
    // One answer is queued for each case, so every call to random() must send exactly one request
    // to this path to stay in step with the table.
    server.enqueue("GET", "/r/random", c.answer);
    if (c.name) {
      EXPECT_EQ(subreddits().random()->display_name(), *c.name);
    } else {
      EXPECT_THROW(subreddits().random(), reddit::BadJSON);
    }
  }
  // The log is not cleared in this test, so the count covers the whole loop, including the case
  // that names AskScience.
  EXPECT_EQ(server.request_count("GET", "/r/AskScience"), 0u) << "the redirect is not followed";
}

TEST_F(DirectoryReddit, CreateSendsAPublicSubredditAndRefusesBadNamesUnsent) {
  // The one argument serves as both name and title.
  auto made = subreddits().create("new_sub");
  EXPECT_EQ(made->display_name(), "new_sub");
  reddit_test::expect_request(last_api_request(), {"POST",
                                                   "/api/site_admin",
                                                   {},
                                                   {{"api_type", "json"},
                                                    {"name", "new_sub"},
                                                    {"title", "new_sub"},
                                                    {"type", "public"},
                                                    {"link_type", "any"},
                                                    {"wikimode", "disabled"}}});
  server.clear_log();
  // Each name breaks one rule: two characters are too few, a leading underscore and a space are
  // not allowed, 23 characters exceed the 21 a new name may have, and a slash would alter a path.
  for (const char* bad : {"ab", "_under", "has space", "way_too_long_a_name_xyz", "a/b"})
    EXPECT_THROW(subreddits().create(bad), reddit::ClientException) << bad;
  EXPECT_TRUE(api_requests().empty());

  // The refusal arrives as an entry in the errors list, made of a code, a message and a field
  // name, so the client has to look into the body to notice it.
  server.enqueue("POST", "/api/site_admin",
                 FakeResponse::json({{"json", {{"errors", {{"SUBREDDIT_EXISTS", "that subreddit already exists", "name"}}}}}}));
  EXPECT_THROW(subreddits().create("taken"), reddit::APIException);
}

TEST_F(DirectoryReddit, UnsubscribeLeavesByName) {
  subreddits().unsubscribe("cats");
  reddit_test::expect_request(last_api_request(), {"POST", "/api/subscribe", {}, {{"action", "unsub"}, {"sr_name", "cats"}}});
  // The name is checked before it is used. Placed unencoded in a form, this one would add a second
  // action field.
  EXPECT_THROW(subreddits().unsubscribe("cats&action=sub"), reddit::ClientException);
}

TEST_F(DirectoryReddit, APageGivesItsSideBarModeratorsAndMessages) {
  server.set_default("GET", "/r/cats/about", FakeResponse::json(t5("cats", {{"description", "# Rules\nBe kind."}})));
  // The names are out of alphabetical order on purpose: the moderators must come back as the
  // server lists them.
  server.set_default("GET", "/r/cats/about/moderators", FakeResponse::json(user_list({"zed", "amy"})));
  reddit::SubredditPage page(session->subreddit("cats"));
  EXPECT_EQ(page.description(), "# Rules\nBe kind.");
  auto mods = page.moderators();
  ASSERT_EQ(mods.size(), 2u);
  EXPECT_EQ(mods[0]->name(), "zed");
  EXPECT_EQ(mods[1]->name(), "amy");
  // The t2_ prefix is taken off, so t2_2 becomes "2".
  EXPECT_EQ(mods[1]->id(), "2");
  // The recipient is sent as "/r/cats", not as the bare name, which addresses the subreddit
  // instead of a user called cats.
  page.message("Hello", "A question.");
  reddit_test::expect_request(
      last_api_request(),
      {"POST", "/api/compose", {}, {{"to", "/r/cats"}, {"subject", "Hello"}, {"text", "A question."}, {"api_type", "json"}}});

  // A subreddit without a side bar reads as empty.
  server.set_default("GET", "/r/empty/about", FakeResponse::json(t5("empty", {{"description", nullptr}})));
  EXPECT_EQ(reddit::SubredditPage(session->subreddit("empty")).description(), "");
  // A refused read must throw. An empty list would look like a subreddit without moderators.
  server.set_default("GET", "/r/gone/about/moderators", FakeResponse::json({{"message", "Forbidden"}}, 403));
  EXPECT_THROW(reddit::SubredditPage(session->subreddit("gone")).moderators(), reddit::Forbidden);
}

TEST_F(DirectoryReddit, UpdateKeepsEverySettingItDoesNotChange) {
  // A profile's settings are read through its subreddit, whose name is u_ followed by the user
  // name.
  server.set_default("GET", "/r/u_me/about/edit", FakeResponse::json(profile_settings()));
  reddit::SubredditPage page(session->subreddit("u_me"));
  EXPECT_EQ(page.settings()["title"], "Old title");
  // Only the title is given, but the form must carry the other settings too. The update takes them
  // from the current settings, renames keys such as language to lang and default_set to allow_top,
  // writes 100 and false as text, and then puts the new title over the old one.
  page.update({{"title", ""}});
  auto sent = server.requests("POST", "/api/site_admin").back();
  reddit_test::expect_request(sent, {"POST",
                                     "/api/site_admin",
                                     {},
                                     {{"api_type", "json"},
                                      {"sr", "t5_9z"},
                                      {"type", "user"},
                                      {"link_type", "any"},
                                      {"lang", "en"},
                                      {"allow_top", "true"},
                                      {"title", ""},
                                      {"public_description", "About me"},
                                      {"wiki_edit_karma", "100"},
                                      {"over_18", "false"}}});
  EXPECT_TRUE(sent.has_form("title")) << "an empty title is sent, not left out";
  // The first two travel under other names, as sr and type. The last two are null and are dropped,
  // since a form has no way to say null.
  for (const char* gone : {"subreddit_id", "subreddit_type", "domain", "welcome_message_text"})
    EXPECT_FALSE(sent.has_form(gone)) << gone;
  // Settings that do not name their subreddit are not sent at all.
  server.set_default("GET", "/r/u_me/about/edit", FakeResponse::json({{"kind", "subreddit_settings"}, {"data", {{"title", "x"}}}}));
  server.clear_log();
  // The answer was changed after the page had already read good settings, so this throw also shows
  // that update reads them afresh and does not rely on an earlier copy.
  EXPECT_THROW(page.update({{"title", "y"}}), reddit::BadJSON);
  EXPECT_EQ(server.request_count("POST", "/api/site_admin"), 0u);
}

TEST_F(DirectoryReddit, RelationsSendWhatRedditReadsAndFollowInTheFields) {
  struct Case {
    std::function<void(reddit::Redditor&)> act;
    Expected sent;
  };
  // The user's name goes into the form for three of these calls and into the query for block.
  // Unblock is the only one that needs the id of the account in use, sent with its t2_ prefix.
  std::vector<Case> cases = {
      {[](reddit::Redditor& u) { u.trust(); }, {"POST", "/api/add_whitelisted", {}, {{"name", "amy"}}}},
      {[](reddit::Redditor& u) { u.distrust(); }, {"POST", "/api/remove_whitelisted", {}, {{"name", "amy"}}}},
      {[](reddit::Redditor& u) { u.block(); }, {"POST", "/api/block_user", {{"name", "amy"}}, {{"api_type", "json"}}}},
      {[](reddit::Redditor& u) { u.unblock(); },
       {"POST", "/r/all/api/unfriend", {}, {{"container", "t2_4cixf"}, {"name", "amy"}, {"type", "enemy"}}}},
  };
  for (auto& c : cases) {
    // Each case gets a new handle, so a field changed by one relation cannot affect the next.
    auto amy = session->redditor("amy");
    c.act(*amy);
    reddit_test::expect_request(last_api_request(), c.sent);
  }

  // Both flags start as false, so each later change to true must come from the call just made.
  server.set_default("GET", "/user/amy/about", FakeResponse::json(t2("amy", {{"is_friend", false}, {"is_blocked", false}})));
  auto amy = session->redditor("amy");
  EXPECT_EQ(amy->is_friend(), false);
  amy->befriend();
  auto put = last_api_request();
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.header("Content-Type"), "application/json");
  // The bodies are compared as parsed JSON, so spacing does not matter.
  EXPECT_EQ(json::parse(put.body), (json{{"name", "amy"}}));
  EXPECT_EQ(amy->is_friend(), true);
  amy->unfriend();
  EXPECT_EQ(last_api_request().method, "DELETE");
  EXPECT_EQ(amy->is_friend(), false);
  amy->block();
  EXPECT_TRUE(amy->is_blocked());
  amy->unblock();
  EXPECT_FALSE(amy->is_blocked());
  // Only the first is_friend() fetched the account. The later values come from the handle itself,
  // which the four calls keep up to date without reading again; a second fetch would bring back
  // the false flags of the fixed answer.
  EXPECT_EQ(server.request_count("GET", "/user/amy/about"), 1u);

  // Names reach the path percent-encoded.
  server.clear_log();
  // What the call throws does not matter here, only the path it tried. Left as they are, the slash
  // would start a new path segment and the question mark a query.
  EXPECT_ANY_THROW(session->redditor("a/b?x")->befriend());
  EXPECT_EQ(last_api_request().target.substr(0, last_api_request().target.find('?')), "/api/v1/me/friends/a%2Fb%3Fx");

  // Reddit refuses to trust a blocked user inside a 200 answer.
  server.enqueue("POST", "/api/add_whitelisted",
                 FakeResponse::json({{"json", {{"errors", {{"CANT_WHITELIST_AN_ENEMY", "You can't add a blocked user as a trusted user.", "name"}}}}}}));
  EXPECT_THROW(session->redditor("amy")->trust(), reddit::APIException);
}

TEST_F(DirectoryReddit, PeopleListsAndTheFreshProfile) {
  server.set_default("GET", "/prefs/trusted", FakeResponse::json(user_list({"amy", "Bob"})));
  auto trusted = session->user().trusted();
  ASSERT_EQ(trusted.size(), 2u);
  EXPECT_EQ(trusted[1]->name(), "Bob");
  // A body of the wrong kind must not pass for an empty list, which would tell the user that
  // nobody is trusted.
  server.set_default("GET", "/prefs/trusted", FakeResponse::json({{"kind", "Listing"}}));
  EXPECT_THROW(session->user().trusted(), reddit::BadJSON);

  auto popular = session->redditors().popular({.limit = 100})->all();
  ASSERT_EQ(popular.size(), 2u);
  // The cast gives null for any other type, so these two checks prove that each entry became an
  // object of its own kind.
  EXPECT_TRUE(std::dynamic_pointer_cast<reddit::Subreddit>(popular[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<reddit::Redditor>(popular[1]));
  reddit_test::expect_request(last_api_request(), {"GET", "/users/popular", {{"limit", "100"}}});

  // The fresh profile replaces what the session keeps for me().
  server.enqueue("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}, {"subreddit", {{"title", "First"}}}}));
  server.enqueue("GET", "/api/v1/me", FakeResponse::json({{"name", "me"}, {"subreddit", {{"title", "Second"}}}}));
  EXPECT_EQ(session->user().me()->subreddit()->title(), "First");
  EXPECT_EQ(session->user().refreshed_me()->subreddit()->title(), "Second");
  EXPECT_EQ(session->user().me()->subreddit()->title(), "Second");
  EXPECT_EQ(server.request_count("GET", "/api/v1/me"), 2u);
}

TEST(DirectoryNames, TypedNamesAreCheckedBeforeUse) {
  struct Case {
    const char* typed;
    char kind;
    const char* name;
    bool subreddit, new_subreddit, redditor;
  };
  // The kind decides which prefix comes off: "u/amy" read as 'r' stays whole and then fails all
  // three checks because of its slash. The lengths mark the limits: 21 letters suit a new
  // subreddit, 22 only an existing one, 23 neither. A new name also needs more than two
  // characters, no hyphen and no leading underscore, while existing names such as "de" and
  // "_under" pass.
  const Case cases[] = {
      {"python", 'r', "python", true, true, true},
      {"  r/Python \n", 'r', "Python", true, true, true},
      {"/R/cats", 'r', "cats", true, true, true},
      {"u/amy", 'u', "amy", true, true, true},
      {"/u/some-user", 'u', "some-user", true, false, true},
      {"u_some-user", 'r', "u_some-user", true, false, true},
      {"de", 'r', "de", true, false, true},
      {"_under", 'r', "_under", true, false, true},
      {"a", 'r', "a", true, false, true},
      {"", 'r', "", false, false, false},
      {"   ", 'u', "", false, false, false},
      {"r/", 'r', "", false, false, false},
      {"two words", 'r', "two words", false, false, false},
      {"../api", 'r', "../api", false, false, false},
      {"cats?x=1", 'r', "cats?x=1", false, false, false},
      {"caf\xc3\xa9", 'r', "caf\xc3\xa9", false, false, false},
      {"abcdefghijklmnopqrstu", 'r', "abcdefghijklmnopqrstu", true, true, false},
      {"abcdefghijklmnopqrstuv", 'r', "abcdefghijklmnopqrstuv", true, false, false},
      {"abcdefghijklmnopqrstuvw", 'r', "abcdefghijklmnopqrstuvw", false, false, false},
      {"u/amy", 'r', "u/amy", false, false, false},
  };
  for (const Case& c : cases) {
    // typed_name only trims and strips a prefix; it does not judge. Bad input such as "two words"
    // comes through unchanged, so a caller has to run the matching check before using the name.
    std::string name = reddit::typed_name(c.typed, c.kind);
    EXPECT_EQ(name, c.name) << c.typed;
    EXPECT_EQ(reddit::is_subreddit_name(name), c.subreddit) << c.typed;
    EXPECT_EQ(reddit::is_new_subreddit_name(name), c.new_subreddit) << c.typed;
    EXPECT_EQ(reddit::is_redditor_name(name), c.redditor) << c.typed;
  }
}

}  // namespace
