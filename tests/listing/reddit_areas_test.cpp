// What the post list's Reddit operations send (method, path, query, form)
// and what they make of the answers, through the real client and the fake
// server: sticky posts, search, subscriptions, the stream multireddit,
// link flair, rules, widgets, collections, votes, reports and deletion.
#include <functional>

#include "platform/reddit/collection.h"
#include "platform/reddit/flair.h"
#include "platform/reddit/mixins.h"
#include "platform/reddit/rule.h"
#include "platform/reddit/widgets.h"
#include "tests/reddit/fixture.h"

namespace {

using reddit_test::catch_reddit;
using reddit_test::FakeResponse;
using reddit_test::json;
using reddit_test::listing;
using reddit_test::ReceivedRequest;
using reddit_test::Shape;
using testing_support::t3;
using testing_support::t5;

// The server, the session and the request helpers used below come from SessionTest.
class RedditAreas : public reddit_test::SessionTest {};

// A post or a comment held as a Thing, as a list row holds it.
reddit::Votable& votable(const reddit::ThingPtr& item) { return dynamic_cast<reddit::Votable&>(*item); }

// Each entry runs one operation, and expect_requests compares what the server received with it.
// The answers below are no more than each operation needs to finish.
TEST_F(RedditAreas, EachOperationSendsItsRequest) {
  // Operations whose answer is of no interest here, such as votes and reports, get an empty
  // object.
  server.set_fallback(FakeResponse::json(json::object()));
  // Collections are asked for by the subreddit's full name, not its display name, so "pics" must
  // first be resolved to t5_2qh0u through this answer.
  server.set_default("GET", "/r/pics/about", FakeResponse::json(t5("pics", {{"name", "t5_2qh0u"}, {"id", "2qh0u"}})));
  // These operations read their answers, so an empty object would not do: the flair call, for one,
  // fails with BadJSON when "choices" is missing. Empty lists are enough.
  server.set_default("POST", "/r/pics/api/flairselector", FakeResponse::json({{"choices", json::array()}}));
  server.set_default("GET", "/r/pics/about/rules", FakeResponse::json({{"rules", json::array()}}));
  server.set_default("GET", "/r/pics/api/widgets",
                     FakeResponse::json({{"items", json::object()}, {"layout", {{"topbar", {{"order", json::array()}}}}}}));
  server.set_default("GET", "/api/v1/collections/subreddit_collections", FakeResponse::json(json::array()));
  // An empty listing ends each search after its first page.
  for (const char* p : {"/r/pics/search", "/r/all/search"}) server.set_default("GET", p, FakeResponse::json(listing({})));
  // Has the form of a UUID because collection() checks the id it is given; one shaped like a path
  // is refused, as the next test shows.
  const std::string uuid = "847e4548-a3b5-4ad7-afb4-edbfc2ed0a6b";

  // An entry holds a label, the call, the method and path, then the expected query and form, and
  // last, where given, the parameters that must not be sent.
  Shape shapes[] = {
      {"search with sort, time and syntax",
       [](reddit::Reddit& r) {
         // The quotes, the colon and the spaces must reach the server unchanged after encoding. No
         // page size is given, so no limit may appear. The search is held to pics by restrict_sr,
         // which the search of r/all below must not send.
         r.subreddit("pics")->search("flair:\"Help\" AND nsfw:no", {.time_filter = "week"}, {"new", "lucene"})->all();
       },
       "GET", "/r/pics/search",
       {{"q", "flair:\"Help\" AND nsfw:no"}, {"sort", "new"}, {"t", "week"}, {"syntax", "lucene"}, {"restrict_sr", "on"}},
       {}, {"limit"}},
      {"search of everything with a page size",
       [](reddit::Reddit& r) { r.subreddit("all")->search("cats", {.limit = 50})->all(); }, "GET", "/r/all/search",
       {{"q", "cats"}, {"sort", "relevance"}, {"t", "all"}, {"limit", "50"}}, {}, {"restrict_sr", "syntax"}},
      {"subscribe", [](reddit::Reddit& r) { r.subreddit("pics")->subscribe(); }, "POST", "/api/subscribe", {},
       {{"action", "sub"}, {"sr_name", "pics"}, {"skip_initial_defaults", "true"}}},
      {"unsubscribe", [](reddit::Reddit& r) { r.subreddit("pics")->unsubscribe(); }, "POST", "/api/subscribe", {},
       {{"action", "unsub"}, {"sr_name", "pics"}}},
      {"out of the stream multireddit",
       [](reddit::Reddit& r) { r.multireddit("alice", "QuorvaForRedditFeed")->remove("pics"); }, "DELETE",
       "/api/multi/user/alice/m/QuorvaForRedditFeed/r/pics", {}, {}},
      {"link flairs users may choose",
       [](reddit::Reddit& r) { r.subreddit("pics")->flair().link_templates_user_selectable(); }, "POST",
       "/r/pics/api/flairselector", {}, {{"is_newlink", "true"}}},
      {"choose a link flair",
       [](reddit::Reddit& r) { r.subreddit("pics")->flair().select_link("t3_abc", "tmpl-1"); }, "POST",
       "/r/pics/api/selectflair", {}, {{"link", "t3_abc"}, {"flair_template_id", "tmpl-1"}, {"api_type", "json"}}},
      {"rules", [](reddit::Reddit& r) { r.subreddit("pics")->rules().list(); }, "GET", "/r/pics/about/rules", {}, {}},
      {"widgets", [](reddit::Reddit& r) { r.subreddit("pics")->widgets().fetch(); }, "GET", "/r/pics/api/widgets",
       {{"progressive_images", "false"}}, {}},
      {"collections of a subreddit", [](reddit::Reddit& r) { r.subreddit("pics")->collections(); }, "GET",
       "/api/v1/collections/subreddit_collections", {{"sr_fullname", "t5_2qh0u"}}, {}},
      {"add to a collection",
       [uuid](reddit::Reddit& r) { r.subreddit("pics")->collection(uuid)->add_post("t3_abc"); }, "POST",
       "/api/v1/collections/add_post_to_collection", {}, {{"collection_id", uuid}, {"link_fullname", "t3_abc"}}},
      {"remove from a collection",
       [uuid](reddit::Reddit& r) { r.subreddit("pics")->collection(uuid)->remove_post("t3_abc"); }, "POST",
       "/api/v1/collections/remove_post_in_collection", {}, {{"collection_id", uuid}, {"link_fullname", "t3_abc"}}},
      {"upvote by name", [](reddit::Reddit& r) { votable(r.post_or_comment("t3_abc")).vote(reddit::VoteDirection::up); }, "POST",
       "/api/vote", {}, {{"dir", "1"}, {"id", "t3_abc"}}},
      {"downvote a comment by name",
       [](reddit::Reddit& r) { votable(r.post_or_comment("t1_def")).vote(reddit::VoteDirection::down); }, "POST", "/api/vote", {},
       {{"dir", "-1"}, {"id", "t1_def"}}},
      {"clear a vote by name", [](reddit::Reddit& r) { votable(r.post_or_comment("t3_abc")).vote(reddit::VoteDirection::clear); },
       "POST", "/api/vote", {}, {{"dir", "0"}, {"id", "t3_abc"}}},
      {"report", [](reddit::Reddit& r) { r.submission("abc")->report("spam & more\nlines"); }, "POST", "/api/report",
       {}, {{"thing_id", "t3_abc"}, {"id", "t3_abc"}, {"reason", "spam & more\nlines"}, {"api_type", "json"}}},
      {"delete", [](reddit::Reddit& r) { r.submission("abc")->delete_(); }, "POST", "/api/del", {},
       {{"id", "t3_abc"}}},
  };

  expect_requests(shapes);
}

// Names that could steer a request elsewhere are refused before anything
// is sent.
TEST_F(RedditAreas, ActionsByNameTakeOnlyPostsAndComments) {
  // The names fail in different ways: no type prefix, the prefix of something that is neither post
  // nor comment, nothing after the prefix, or a slash or question mark that would change the
  // request's path or query.
  for (const char* bad : {"abc", "t5_abc", "t4_abc", "t3_", "t3_ab/c", "t3_abc?x=1", "t2_abc", ""}) {
    SCOPED_TRACE(bad);
    // Making the item and acting on it share one lambda, so the test holds whichever of the two
    // steps refuses the name.
    EXPECT_EQ(catch_reddit([&] { votable(session->post_or_comment(bad)).vote(reddit::VoteDirection::up); }).kind, "InvalidId");
    // Reporting and deleting are tried as well as voting, since each is reached through a
    // different interface of the item.
    EXPECT_EQ(catch_reddit([&] { dynamic_cast<reddit::Reportable&>(*session->post_or_comment(bad)).report("r"); }).kind, "InvalidId");
    EXPECT_EQ(catch_reddit([&] { dynamic_cast<reddit::Deletable&>(*session->post_or_comment(bad)).delete_(); }).kind, "InvalidId");
  }
  // A comment's name is well formed, but link flair belongs to posts, so t1_ is refused here
  // although voting accepts it.
  EXPECT_EQ(catch_reddit([&] { session->subreddit("pics")->flair().select_link("t1_abc", "x"); }).kind, "InvalidId");
  EXPECT_EQ(catch_reddit([&] { session->subreddit("pics")->collection("../../api/v1/me"); }).kind,
            "InvalidId");
  // Checked once for all 26 attempts, three for each of the eight names and the two above: none
  // may have reached the API.
  EXPECT_EQ(api_requests().size(), 0u);
}

TEST_F(RedditAreas, AStickyPostIsFoundThroughTheRedirectAndFetchedById) {
  // The post's id is the path segment after "comments", 4s2idz; the title segment behind it plays
  // no part in the fetch.
  server.enqueue("GET", "/r/pics/about/sticky",
                 FakeResponse::redirect("https://oauth.reddit.com/r/pics/comments/4s2idz/a_title/.json"));
  // Answers the fetch by id with a pair of listings, the post and then its comments.
  server.set_default("GET", "/comments/4s2idz",
                     FakeResponse::json(json::array({listing({t3("4s2idz", {{"title", "Read me"}, {"stickied", true}})}),
                                                     listing({})})));
  auto post = session->subreddit("pics")->sticky(1);
  EXPECT_EQ(post->id(), "4s2idz");
  EXPECT_EQ(post->title(), "Read me");
  auto asked = server.requests("GET", "/r/pics/about/sticky");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("num"), "1");
  // Fetching it did not follow the redirect's host: it went to the API.
  EXPECT_EQ(server.request_count("GET", "/comments/4s2idz"), 1u);
}

// A missing sticky and a number out of range are different errors: the first is the server's 404,
// the second a ClientException from the client.
TEST_F(RedditAreas, AMissingStickyPostIsNotFound) {
  server.enqueue("GET", "/r/pics/about/sticky", FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404));
  EXPECT_EQ(catch_reddit([&] { session->subreddit("pics")->sticky(2); }).kind, "NotFound");
  EXPECT_EQ(server.requests("GET", "/r/pics/about/sticky").at(0).param("num"), "2");
  // Just numbers 1 and 2 are accepted.
  EXPECT_EQ(catch_reddit([&] { session->subreddit("pics")->sticky(3); }).kind, "ClientException");
}

TEST_F(RedditAreas, FlairTemplatesKeepReddItsOrderAndSkipEntriesWithoutId) {
  // Three choices go in and two come out, as the middle one has no id and could not be chosen. The
  // "current" object also carries a template id, but it is not a choice and must not be counted.
  server.set_default("POST", "/r/pics/api/flairselector",
                     FakeResponse::json({{"current", {{"flair_template_id", nullptr}}},
                                         {"choices",
                                          {{{"flair_template_id", "b-2"}, {"flair_text", "Second"}, {"flair_text_editable", true}},
                                           {{"flair_text", "no id"}},
                                           {{"flair_template_id", "a-1"}, {"flair_text", nullptr}}}}}));
  auto choices = session->subreddit("pics")->flair().link_templates_user_selectable();
  ASSERT_EQ(choices.size(), 2u);
  // "b-2" stays ahead of "a-1": the templates are not sorted by id or text.
  EXPECT_EQ(choices[0].id, "b-2");
  EXPECT_EQ(choices[0].text, "Second");
  EXPECT_TRUE(choices[0].text_editable);
  // A null flair_text does not drop the entry; what counts is that it has an id.
  EXPECT_EQ(choices[1].id, "a-1");
  EXPECT_EQ(choices[1].text, "");
  // An answer with no "choices" at all is an error. It must not pass for a subreddit without
  // flair, which sends an empty list, as in the first test.
  server.set_default("POST", "/r/pics/api/flairselector", FakeResponse::json({{"current", json::object()}}));
  EXPECT_EQ(catch_reddit([&] { session->subreddit("pics")->flair().link_templates_user_selectable(); }).kind,
            "BadJSON");
}

TEST_F(RedditAreas, RulesComeInOrderAndAMalformedAnswerFails) {
  // The site-wide rules come in the same answer under their own key and are not mixed in: two
  // rules are expected, not three.
  server.enqueue("GET", "/r/pics/about/rules",
                 FakeResponse::json({{"rules",
                                      {{{"short_name", "A"}, {"description", "x"}, {"kind", "all"}},
                                       {{"short_name", "B"}, {"description", ""}, {"kind", "link"}}}},
                                     {"site_rules", {"Spam"}}}));
  auto rules = session->subreddit("pics")->rules().list();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0]->short_name(), "A");
  EXPECT_EQ(rules[1]->description(), "");
  EXPECT_EQ(rules[1]->kind(), "link");
  // Queued as a second answer, because the first was used up by the call above.
  server.enqueue("GET", "/r/pics/about/rules", FakeResponse::json({{"rules", {{{"description", "no name"}}}}}));
  // Reddit knows a rule by its name: one without a name is left out.
  auto nameless = session->subreddit("pics")->rules().list();
  EXPECT_TRUE(nameless.empty());
  // The two requests are the two list() calls. Reading the name, description and kind of a rule
  // adds none.
  EXPECT_EQ(api_requests().size(), 2u) << "a rule never fetches itself";
}

TEST_F(RedditAreas, WidgetsFollowTheLayoutOfEachBar) {
  // The answer keeps widgets in "items" by id, and "layout" says which bar shows them and in what
  // order. The sidebar names w-text before w-buttons, the reverse of their order in "items", so
  // the result shows which order is followed.
  server.set_default(
      "GET", "/r/pics/api/widgets",
      FakeResponse::json(
          {{"items",
            {{"w-menu", {{"kind", "menu"}, {"id", "w-menu"}}},
             {"w-buttons",
              {{"kind", "button"},
               {"shortName", "Links"},
               {"buttons",
                {{{"kind", "text"}, {"text", "Home"}, {"url", "https://example.org"}},
                 {{"kind", "image"}, {"text", "Logo"}, {"url", "https://example.org/i.png"}}}}}},
             {"w-text", {{"kind", "textarea"}, {"shortName", "About"}, {"text", "**hi**"}}}}},
           {"layout",
            {{"topbar", {{"order", {"w-menu", "w-gone"}}}},
             {"sidebar", {{"order", {"w-text", "w-buttons"}}}},
             {"idCardWidget", "w-id"}}}}));
  reddit::WidgetLayout bars = session->subreddit("pics")->widgets().fetch();
  // The top bar names two widgets, but "w-gone" is not among the items. It is skipped and the rest
  // of the layout still loads.
  ASSERT_EQ(bars.topbar.size(), 1u) << "a widget the answer lacks is left out";
  EXPECT_EQ(bars.topbar[0].kind(), "menu");
  ASSERT_EQ(bars.sidebar.size(), 2u);
  // The text widget is first, as the layout says. The size is asserted above because both sidebar
  // entries are read by index.
  EXPECT_EQ(bars.sidebar[0].short_name(), "About");
  EXPECT_EQ(bars.sidebar[0].text(), "**hi**");
  // Buttons of different kinds stay in one list in the order of the answer, each with its own kind
  // and address.
  auto buttons = bars.sidebar[1].buttons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].url, "https://example.org");
  EXPECT_EQ(buttons[1].kind, "image");
}

TEST_F(RedditAreas, ACollectionIsListedThenFetchedWithItsPostsOnce) {
  // Gives the full name that the request for the subreddit's collections needs.
  server.set_default("GET", "/r/pics/about", FakeResponse::json(t5("pics", {{"name", "t5_2qh0u"}, {"id", "2qh0u"}})));
  const std::string uuid = "847e4548-a3b5-4ad7-afb4-edbfc2ed0a6b";
  // The list answer has ids and texts but no posts. Its second entry has no collection_id, so it
  // could not be fetched later, and it is left out.
  server.set_default("GET", "/api/v1/collections/subreddit_collections",
                     FakeResponse::json({{{"collection_id", uuid},
                                          {"title", "Best of"},
                                          {"description", "Our picks."},
                                          {"link_ids", {"t3_b", "t3_a"}},
                                          {"author_name", "mod1"}},
                                         {{"title", "no id"}}}));
  // The answer for a single collection adds "sorted_links", the posts themselves.
  server.set_default("GET", "/api/v1/collections/collection",
                     FakeResponse::json({{"collection_id", uuid},
                                         {"title", "Best of"},
                                         {"description", "Our picks."},
                                         {"link_ids", {"t3_b", "t3_a"}},
                                         {"sorted_links", listing({t3("b"), t3("a")})}}));
  auto all = session->subreddit("pics")->collections();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->title(), "Best of");
  EXPECT_EQ(all[0]->description(), "Our picks.");
  // The ids keep the collection's own order, b before a.
  EXPECT_EQ(all[0]->link_ids(), (std::vector<std::string>{"t3_b", "t3_a"}));
  // Title, description and ids were all read from the list answer, so nothing has been fetched so
  // far.
  EXPECT_EQ(server.request_count("GET", "/api/v1/collections/collection"), 0u) << "the list holds no posts yet";

  // The first call for the posts triggers the fetch, which also brings their order from the
  // server.
  auto links = all[0]->sorted_links();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]->id(), "b");
  EXPECT_EQ(links[1]->id(), "a");
  // Called again for its effect on the request count: the posts are kept after the first fetch, so
  // the count below must still be one.
  all[0]->sorted_links();
  // Counted before the handle below is used, because that one makes a fetch of its own.
  auto fetches = server.requests("GET", "/api/v1/collections/collection");
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].param("collection_id"), uuid);
  EXPECT_EQ(fetches[0].param("include_links"), "true");

  // A handle made from an id fetches the same way.
  auto handle = session->subreddit("pics")->collection(uuid);
  EXPECT_EQ(handle->sorted_links().size(), 2u);
  EXPECT_EQ(handle->title(), "Best of");
}

TEST_F(RedditAreas, TheStreamMultiredditForgetsARemovedSubreddit) {
  // The removal request is built from the owner and name in this data: /user/alice/m/feed becomes
  // /api/multi/user/alice/m/feed/r/ followed by the subreddit.
  server.set_default("GET", "/api/multi/mine",
                     FakeResponse::json({{{"kind", "LabeledMulti"},
                                          {"data",
                                           {{"name", "feed"},
                                            {"display_name", "feed"},
                                            {"subreddits", {{{"name", "pics"}}, {{"name", "aww"}}}},
                                            {"path", "/user/alice/m/feed"}}}}}));
  server.set_default("DELETE", "/api/multi/user/alice/m/feed/r/pics", FakeResponse::text("", 200));
  auto multi = session->user().multireddits().at(0);
  multi->remove("pics");
  // The route above would still list both subreddits, so the single one left shows that remove()
  // updated the object's own list.
  auto left = multi->subreddits();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->display_name(), "aww");
  // The second removal is answered with a 404, to show what happens to the list when the server
  // refuses.
  server.set_default("DELETE", "/api/multi/user/alice/m/feed/r/aww",
                     FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404));
  // The subreddit leaves the local list after the server has agreed, not before; otherwise a
  // failed removal would hide "aww" while the multireddit still holds it.
  EXPECT_EQ(catch_reddit([&] { multi->remove("aww"); }).kind, "NotFound");
  EXPECT_EQ(multi->subreddits().size(), 1u) << "a failed removal keeps the subreddit";
}

}  // namespace
