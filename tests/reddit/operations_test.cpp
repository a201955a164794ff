// What each operation asks of Reddit (method, path, query, form) and what
// it makes of the answer, through the real client.
#include <functional>

#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::t1;
using testing_support::t2;
using testing_support::t3;
using testing_support::t4;
using testing_support::t5;

// What the product spells as a vote with no direction.
void clear_vote(reddit::Votable& item) { item.vote(reddit::VoteDirection::clear); }

// Stubbed answers come first, then a table of calls, each paired with the request it must cause. A
// row can need more than the request it names: me()->saved() needs the user's name before it can
// address /user/alice/saved, and deleting a draft first lists the drafts. The stubs therefore also
// cover those helper requests.
TEST_F(SessionTest, EachOperationSendsItsRequest) {
  // Votes, composed messages and the PUT that adds to a multireddit have no stub of their own
  // below, so this empty object answers them; their rows look only at what was sent.
  server.set_fallback(FakeResponse::json(json::object()));
  // The name given here is what turns up in the /user/alice/... paths of the rows that start from
  // me().
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  // The create draft row passes the name "pics" but expects the form to carry t5_2qh0u. This
  // answer is where that fullname comes from.
  server.set_default("GET", "/r/pics/about", FakeResponse::json(t5("pics", {{"name", "t5_2qh0u"}, {"id", "2qh0u"}})));
  server.set_default("GET", "/api/v1/me/friends",
                     FakeResponse::json({{"kind", "UserList"}, {"data", {{"children", json::array()}}}}));
  server.set_default("GET", "/api/multi/mine", FakeResponse::json(json::array()));
  // A post's comments page is an array of two listings, the post itself and then its comments, so
  // the second must be present even when it is empty.
  server.set_default("GET", "/comments/abc", FakeResponse::json(json::array({listing({t3("abc")}), listing({})})));
  server.set_default("POST", "/api/v1/draft",
                     FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"id", "d-1"}}}}}}));
  // The delete row takes list().at(0), which throws on an empty list, so one draft has to exist.
  // Its id, d-9, must then come back as draft_id in the DELETE query.
  server.set_default("GET", "/api/v1/drafts",
                     FakeResponse::json({{"drafts", {{{"id", "d-9"}, {"title", "t"}, {"body", "b"}, {"subreddit", nullptr}}}},
                                         {"subreddits", json::array()}}));

  // all() reads a listing to its end, so these paths need an answer shaped as a listing rather
  // than the fallback's bare object. An empty one is enough, because the rows check the request
  // and not the items.
  auto empty_listing = FakeResponse::json(listing({}));
  for (const char* p : {"/user/alice/saved", "/user/alice/upvoted", "/user/alice/comments", "/user/alice/submitted",
                        "/hot", "/new", "/top", "/r/all/search", "/subreddits/mine/subscriber", "/message/unread",
                        "/users/search", "/r/pics/rising", "/r/pics/controversial", "/user/bob/m/feed/new"})
    server.set_default("GET", p, empty_listing);

  // Each row gives a label, the call, method, path, query pairs and form pairs. A final list,
  // where present, names query parameters the call never asked for, such as limit on a plain
  // saved()->all(). Pairs need not be complete: the message from subreddit row leaves out the
  // subject and text it passes. Rows without options pin the client's defaults: top() sends t=all,
  // search() adds sort=relevance and t=all, subscriptions() asks for limit=100, and unread() sends
  // mark=false so that reading does not mark.
  Shape shapes[] = {
      {"me", [](reddit::Reddit& r) { r.user().me(); }, "GET", "/api/v1/me", {}, {}},
      {"preferences", [](reddit::Reddit& r) { r.user().preferences(); }, "GET", "/api/v1/me/prefs", {}, {}},
      {"saved", [](reddit::Reddit& r) { r.user().me()->saved()->all(); }, "GET", "/user/alice/saved", {}, {}, {"limit"}},
      {"upvoted", [](reddit::Reddit& r) { r.user().me()->upvoted()->all(); }, "GET", "/user/alice/upvoted", {}, {},
       {"limit"}},
      {"comments by hot", [](reddit::Reddit& r) { r.user().me()->comments()->hot()->all(); }, "GET",
       "/user/alice/comments", {{"sort", "hot"}}, {}, {"limit"}},
      {"submissions top week",
       [](reddit::Reddit& r) { r.user().me()->submissions()->top({.limit = 10, .time_filter = "week"})->all(); },
       "GET", "/user/alice/submitted", {{"sort", "top"}, {"t", "week"}, {"limit", "10"}}, {}},
      {"front hot", [](reddit::Reddit& r) { r.front()->hot({.limit = 50})->all(); }, "GET", "/hot",
       {{"limit", "50"}}, {}},
      {"front new", [](reddit::Reddit& r) { r.front()->new_()->all(); }, "GET", "/new", {}, {}, {"limit", "t"}},
      {"front top all time", [](reddit::Reddit& r) { r.front()->top()->all(); }, "GET", "/top", {{"t", "all"}}, {}},
      {"subreddit rising", [](reddit::Reddit& r) { r.subreddit("pics")->rising()->all(); }, "GET", "/r/pics/rising",
       {}, {}, {"t"}},
      {"subreddit controversial day",
       [](reddit::Reddit& r) { r.subreddit("pics")->controversial({.time_filter = "day"})->all(); }, "GET",
       "/r/pics/controversial", {{"t", "day"}}, {}},
      {"multireddit new", [](reddit::Reddit& r) { r.multireddit("bob", "feed")->new_()->all(); }, "GET",
       "/user/bob/m/feed/new", {}, {}},
      {"search all",
       [](reddit::Reddit& r) { r.subreddit("all")->search("cats & dogs", {.limit = 50})->all(); }, "GET",
       "/r/all/search", {{"q", "cats & dogs"}, {"limit", "50"}, {"sort", "relevance"}, {"t", "all"}}, {},
       {"restrict_sr"}},
      {"subscriptions", [](reddit::Reddit& r) { r.user().subreddits()->all(); }, "GET", "/subreddits/mine/subscriber",
       {{"limit", "100"}}, {}},
      {"unread", [](reddit::Reddit& r) { r.inbox().unread()->all(); }, "GET", "/message/unread", {{"mark", "false"}},
       {}},
      {"redditor search", [](reddit::Reddit& r) { r.redditors().search("bob")->all(); }, "GET", "/users/search",
       {{"q", "bob"}}, {}},
      {"friends", [](reddit::Reddit& r) { r.user().friends(); }, "GET", "/api/v1/me/friends", {}, {}},
      {"multireddits", [](reddit::Reddit& r) { r.user().multireddits(); }, "GET", "/api/multi/mine", {}, {}},
      {"add to multireddit", [](reddit::Reddit& r) { r.multireddit("alice", "QuorvaForRedditFeed")->add("quorva4reddit"); },
       "PUT", "/api/multi/user/alice/m/QuorvaForRedditFeed/r/quorva4reddit", {},
       {{"model", "{\"name\":\"quorva4reddit\"}"}}},
      {"message", [](reddit::Reddit& r) { r.redditor("bob")->message("Hi", "Body text"); }, "POST", "/api/compose", {},
       {{"api_type", "json"}, {"to", "bob"}, {"subject", "Hi"}, {"text", "Body text"}}},
      {"message from subreddit", [](reddit::Reddit& r) { r.redditor("bob")->message("Hi", "B", "pics"); }, "POST",
       "/api/compose", {}, {{"to", "bob"}, {"from_sr", "pics"}}},
      {"drafts", [](reddit::Reddit& r) { r.drafts().list(); }, "GET", "/api/v1/drafts", {{"md_body", "true"}}, {}},
      {"create draft", [](reddit::Reddit& r) { r.drafts().create("T", "body", "pics"); }, "POST", "/api/v1/draft", {},
       {{"kind", "markdown"}, {"title", "T"}, {"body", "body"}, {"subreddit", "t5_2qh0u"}, {"target", "subreddit"}}},
      {"delete draft", [](reddit::Reddit& r) { r.drafts().list().at(0)->delete_(); }, "DELETE", "/api/v1/draft",
       {{"draft_id", "d-9"}}, {}},
      {"upvote post", [](reddit::Reddit& r) { r.submission("abc")->upvote(); }, "POST", "/api/vote", {},
       {{"dir", "1"}, {"id", "t3_abc"}}},
      {"downvote post", [](reddit::Reddit& r) { r.submission("abc")->downvote(); }, "POST", "/api/vote", {},
       {{"dir", "-1"}, {"id", "t3_abc"}}},
      {"clear vote on post", [](reddit::Reddit& r) { clear_vote(*r.submission("abc")); }, "POST", "/api/vote", {},
       {{"dir", "0"}, {"id", "t3_abc"}}},
      {"post by id", [](reddit::Reddit& r) { r.submission("t3_abc")->fetch(); }, "GET", "/comments/abc", {}, {}},
  };

  // A fatal assertion inside a helper only returns from that helper. The macro makes such a
  // failure end this test as well.
  ASSERT_NO_FATAL_FAILURE(expect_requests(shapes));
}

// An inbox listing can mix kinds: a t1 entry must come out as a Comment and a t4 entry as a
// Message, both open to votes through the same calls.
TEST_F(SessionTest, VotesOnCommentsAndInboxItemsAndTheirLikes) {
  server.set_default("POST", "/api/vote", FakeResponse::json(json::object()));
  server.enqueue("GET", "/message/unread", FakeResponse::json(listing({t1("c1", {{"was_comment", true}}), t4("m1")})));
  auto items = session->inbox().unread()->all();
  // Fatal, because the next lines index both items and would read past the end of a shorter
  // vector.
  ASSERT_EQ(items.size(), 2u);
  // The cast yields null when the item is of another type, so the assertion below has to pass
  // before either pointer is used.
  auto comment = std::dynamic_pointer_cast<reddit::Comment>(items[0]);
  auto message = std::dynamic_pointer_cast<reddit::Message>(items[1]);
  ASSERT_TRUE(comment && message);

  comment->upvote();
  EXPECT_EQ(last_api_request().form_value("id"), "t1_c1");
  // likes() has three states: true after an upvote, false after a downvote and nullopt with no
  // vote. The stubbed answer to a vote is an empty object, so the new state has to come from the
  // direction that was sent.
  EXPECT_EQ(comment->likes(), true);
  comment->downvote();
  EXPECT_EQ(comment->likes(), false);
  clear_vote(*comment);
  EXPECT_EQ(comment->likes(), std::nullopt);
  EXPECT_EQ(last_api_request().form_value("dir"), "0");
  // The id sent is the fullname, so the same call that sent t1_c1 for the comment sends t4_m1
  // here.
  message->upvote();
  EXPECT_EQ(last_api_request().form_value("id"), "t4_m1");
}

// The local vote may change only once the server has accepted it. If upvote() stored its direction
// before looking at the answer, likes() would read true here despite the 403.
TEST_F(SessionTest, AFailedVoteLeavesTheVoteAsItWas) {
  server.set_default("POST", "/api/vote", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  auto post = session->submission("abc");
  EXPECT_EQ(catch_reddit([&] { post->upvote(); }).kind, "Forbidden");
  EXPECT_EQ(post->likes(), std::nullopt);
}

// The two names differ only in case and share one path, yet they must stay two separate entries,
// each with its own subreddits: none for the first, pics and aww for the second.
TEST_F(SessionTest, MultiredditsComeWithNamesAndSubreddits) {
  server.set_default(
      "GET", "/api/multi/mine",
      FakeResponse::json(json::array(
          {{{"kind", "LabeledMulti"},
            {"data", {{"name", "QuorvaForRedditFeed"}, {"display_name", "QuorvaForRedditFeed"}, {"subreddits", json::array()},
                      {"path", "/user/alice/m/quorvaforredditfeed"}}}},
           {{"kind", "LabeledMulti"},
            {"data", {{"name", "quorvaforredditfeed"}, {"display_name", "quorvaforredditfeed"},
                      {"subreddits", {{{"name", "pics"}}, {{"name", "aww"}}}}, {"path", "/user/alice/m/quorvaforredditfeed"}}}}})));
  auto multis = session->user().multireddits();
  ASSERT_EQ(multis.size(), 2u);
  EXPECT_EQ(multis[0]->name(), "QuorvaForRedditFeed");
  EXPECT_TRUE(multis[0]->subreddits().empty());
  ASSERT_EQ(multis[1]->subreddits().size(), 2u);
  EXPECT_EQ(multis[1]->subreddits()[1]->display_name(), "aww");
  // The answer has no owner field; "alice" appears in it only inside the path.
  EXPECT_EQ(multis[1]->owner(), "alice");
  // Counted after the getters have run, so a getter that went back to the server for its value
  // would raise the number above one.
  EXPECT_EQ(api_requests().size(), 1u) << "nothing more was fetched";
}

// Name and owner must come straight from the arguments. The count is read last, so it covers the
// construction and both getters.
TEST_F(SessionTest, AddressingAMultiredditFetchesNothing) {
  auto multi = session->multireddit("alice", "QuorvaForRedditFeed");
  EXPECT_EQ(multi->name(), "QuorvaForRedditFeed");
  EXPECT_EQ(multi->owner(), "alice");
  EXPECT_EQ(server.request_count(), 0u);
}

// The children here are plain objects without the kind and data wrapper that listing items have.
// Their id already carries the t2_ prefix, so fullname() must give it back as it is and not prefix
// it a second time.
TEST_F(SessionTest, FriendsAreRedditorsByName) {
  server.set_default("GET", "/api/v1/me/friends",
                     FakeResponse::json({{"kind", "UserList"},
                                         {"data",
                                          {{"children",
                                            {{{"date", 1.0}, {"name", "bboe"}, {"id", "t2_3pz6e"}},
                                             {{"date", 2.0}, {"name", "spez"}, {"id", "t2_1w72"}}}}}}}));
  auto friends = session->user().friends();
  ASSERT_EQ(friends.size(), 2u);
  EXPECT_EQ(friends[0]->name(), "bboe");
  EXPECT_EQ(friends[0]->fullname(), "t2_3pz6e");
  EXPECT_EQ(friends[1]->name(), "spez");
}

// A draft names its subreddit by fullname only. The display name comes from the separate
// subreddits list in the same answer: t5_2qh0u is matched there to "pics", which is why one
// request is enough.
TEST_F(SessionTest, DraftsCarryTitleTextAndSubreddit) {
  server.set_default(
      "GET", "/api/v1/drafts",
      FakeResponse::json(
          {{"drafts",
            {{{"id", "d-1"}, {"title", "First"}, {"body", "text one"}, {"subreddit", "t5_2qh0u"}, {"kind", "markdown"}},
             {{"id", "d-2"}, {"title", "Second"}, {"body", ""}, {"subreddit", nullptr}, {"kind", "markdown"}}}},
           {"subreddits", {{{"name", "t5_2qh0u"}, {"display_name", "pics"}}}}}));
  auto drafts = session->drafts().list();
  ASSERT_EQ(drafts.size(), 2u);
  EXPECT_EQ(drafts[0]->title(), "First");
  EXPECT_EQ(drafts[0]->selftext(), "text one");
  ASSERT_TRUE(drafts[0]->subreddit());
  EXPECT_EQ(drafts[0]->subreddit()->display_name(), "pics");
  // A JSON null becomes a null pointer, so callers have to test subreddit() before using it.
  EXPECT_EQ(drafts[1]->subreddit(), nullptr);
  EXPECT_EQ(api_requests().size(), 1u);
}

// The id is the path segment after "comments"; the title slug and the share_id query play no part.
// Building the post sends nothing, and the first getter that needs data, title(), loads it.
TEST_F(SessionTest, APostFromAPastedLinkIsReadWithoutFetchingTheLink) {
  server.set_default("GET", "/comments/2gmzqe",
                     FakeResponse::json(json::array({listing({t3("2gmzqe", {{"title", "HTTPS enabled"}})}), listing({})})));
  auto post = session->submission_from_url("https://www.reddit.com/r/redditdev/comments/2gmzqe/https_enabled/?share_id=x");
  EXPECT_EQ(post->id(), "2gmzqe");
  // This has to stand before title(), which does send a request.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_EQ(post->title(), "HTTPS enabled");
  for (auto& r : api_requests()) EXPECT_EQ(r.path, "/comments/2gmzqe");
}

// An id goes into a path, so its form is checked first. A t3_ prefix is accepted for a post, as
// the table above shows, but t1_ belongs to comments and is refused. A link on another host is
// refused even though its path looks like a post's, and with a kind of its own, InvalidURL.
TEST_F(SessionTest, BadIdsAndLinksAreRefusedBeforeAnythingIsSent) {
  EXPECT_EQ(catch_reddit([&] { session->submission("../api/v1/me"); }).kind, "InvalidId");
  EXPECT_EQ(catch_reddit([&] { session->submission("t1_abc"); }).kind, "InvalidId");
  EXPECT_EQ(catch_reddit([&] { session->submission(""); }).kind, "InvalidId");
  EXPECT_EQ(catch_reddit([&] { session->live("x/../../me"); }).kind, "InvalidId");
  EXPECT_EQ(catch_reddit([&] { session->submission_from_url("https://evil.example/comments/abc"); }).kind,
            "InvalidURL");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(SessionTest, NamesInPathsAndQueriesAreEncoded) {
  server.set_fallback(FakeResponse::json(listing({})));
  session->subreddit("a/../b?c=d#e")->hot()->all();
  // The raw target is compared up to its query, since a decoded path would hide the escapes. The
  // slashes, ?, = and # are escaped while the dots stay, so the whole name remains one segment
  // between /r/ and /hot.
  EXPECT_EQ(last_api_request().target.substr(0, last_api_request().target.find('?')), "/r/a%2F..%2Fb%3Fc%3Dd%23e/hot");
  session->subreddit("all")->search("x&limit=1000&q=y")->all();
  EXPECT_EQ(last_api_request().param("q"), "x&limit=1000&q=y");
  // Had the & in the search text gone out unescaped, the server would see limit=1000 as a
  // parameter of its own.
  EXPECT_FALSE(last_api_request().has_param("limit"));
  session->redditor("bob smith")->message("s&to=eve", "t");
  EXPECT_EQ(last_api_request().form_value("to"), "bob smith");
  EXPECT_EQ(last_api_request().form_value("subject"), "s&to=eve");
}

// Percent-encoding leaves dots alone, so a name that is just "." or ".." cannot be made harmless
// by escaping and has to be refused. "a/../b" is different: its slashes are escaped, which keeps
// it one ordinary segment. An empty name is refused too, as it would leave a segment with nothing
// in it.
TEST_F(SessionTest, DotNamesAreRefusedBeforeAnythingIsSent) {
  // Sent as they are, these would reach /hot, /user/about, the multireddit
  // itself and so on.
  server.set_fallback(FakeResponse::json(listing({})));
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"subreddit .. hot", [&] { session->subreddit("..")->hot()->all(); }},
      {"subreddit . about", [&] { session->subreddit(".")->title(); }},
      {"subreddit .. stream", [&] { session->subreddit("..")->stream_submissions(-1)->next(); }},
      {"redditor . about", [&] { session->redditor(".")->link_karma(); }},
      {"redditor .. saved", [&] { session->redditor("..")->saved()->all(); }},
      {"multireddit add ..", [&] { session->multireddit("alice", "feed")->add(".."); }},
      {"multireddit add empty", [&] { session->multireddit("alice", "feed")->add(""); }},
      {"multireddit of ..", [&] { session->multireddit("..", "feed")->hot()->all(); }},
  };
  for (auto& c : cases) {
    // Where a request did get out, the fallback would answer it normally, so the mistake would
    // show up as a missing exception; the label tells which row it was.
    EXPECT_EQ(catch_reddit(c.call).kind, "ClientException") << c.name;
  }
  EXPECT_EQ(api_requests().size(), 0u);
}

// The first two calls never reach all(), so the refusal must come while the listing is being set
// up and not when it is read.
TEST_F(SessionTest, UnknownSortsAndTimeFiltersAreRefused) {
  EXPECT_EQ(catch_reddit([&] { session->front()->sorted("best"); }).kind, "ClientException");
  EXPECT_EQ(catch_reddit([&] { session->front()->top({.time_filter = "decade"}); }).kind, "ClientException");
  // Sorts without a time filter ignore one.
  server.set_fallback(FakeResponse::json(listing({})));
  session->front()->sorted("hot", {.time_filter = "week"})->all();
  EXPECT_FALSE(last_api_request().has_param("t"));
  EXPECT_EQ(server.request_count("GET", "/best"), 0u);
}

// Each line asks for user().me() afresh, yet both must be served from one answer, which holds the
// name as well as the coins.
TEST_F(SessionTest, TheSignedInUserIsFetchedOncePerSession) {
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}, {"coins", 12}}));
  EXPECT_EQ(session->user().me()->name(), "alice");
  EXPECT_EQ(session->user().me()->coins(), 12);
  EXPECT_EQ(server.request_count("GET", "/api/v1/me"), 1u);
}

}  // namespace
}  // namespace reddit_test
