// The post list's rows against the items behind them: sticky posts, the
// front page, "Load More.", a page failing midway, superseded loads,
// collection mode and rows that cannot be formatted. The walks run through
// the real client against the fake server; the rows are a vector.
#include <gtest/gtest.h>

#include <set>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/core/adapters.h"
#include "program/listing/listing_fetch.h"
#include "program/listing/post_rows.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/vector_rows.h"

using namespace listing;

namespace {

using appglobals::g;
using listing::Batch;
using listing::PostRows;
using listing::RowItem;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t3;

using testing_support::VectorRows;

// The title repeats the id, so under the "%title" template a row reads "post a" for id "a", and a
// test can match a row text to the item behind it.
json post(const std::string& id) { return t3(id, {{"title", "post " + id}, {"subreddit", "test"}}); }

// Order and duplicates are kept as given: {"a", "a", "b"} makes three posts, which the sticky
// cases depend on.
std::vector<json> posts(const std::vector<std::string>& ids) {
  std::vector<json> out;
  for (const auto& id : ids) out.push_back(post(id));
  return out;
}

// A null entry becomes the word "null" instead of being dereferenced, so a hole in the list shows
// up as a failed comparison and not as a crash.
std::vector<std::string> ids_of(const std::vector<reddit::ThingPtr>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i ? i->id() : "null");
  return out;
}

// Joins a real session, the fake server and a row model that writes to the global g.subrc. Since g
// outlives each test, SetUp and TearDown put back the settings and entries that the tests change.
// Everything runs on the test's own thread, so a batch is in the rows as soon as deliver returns.
class PostRowsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Token answers are registered before the session is opened, so they are ready whenever it
    // asks for one.
    testing_support::serve_tokens(server);
    session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
    // With the title alone as the template, the expected row texts need no flair or author.
    g.postformat.set("%title");
    g.subrc.clear();
  }
  void TearDown() override {
    g.postformat.set("%flair %title by %author");
    // The sticky cases switch this setting off and on; without the reset a later test could start
    // with it off.
    g.always_show_sticky.set(true);
    g.subrc.clear();
  }

  // Serves sticky post n (1 or 2) by the redirect Reddit answers with, or
  // a 404 when there is none.
  void sticky(int n, const std::optional<std::string>& id) {
    // One handler serves both numbers and looks in sticky_ids when the request comes, so
    // installing it a second time for the other number changes nothing.
    server.set_handler("GET", "/r/test/about/sticky", [this](const testing_support::ReceivedRequest& r) {
      auto it = sticky_ids.find(r.param("num"));
      if (it == sticky_ids.end()) return FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404);
      return FakeResponse::redirect("https://oauth.reddit.com/r/test/comments/" + it->second + "/x/.json");
    });
    // Without an id nothing is stored and the handler answers 404 for that number. An id stored
    // earlier is not erased, so a test that reuses a number has to clear sticky_ids first.
    if (id) {
      sticky_ids[std::to_string(n)] = *id;
      // The redirect carries just the id in its path; the post itself is then fetched from this
      // route. The first listing holds the post, the second its comments, here none.
      server.set_default("GET", "/comments/" + *id,
                         FakeResponse::json(json::array({listing({post(*id)}), listing({})})));
    }
  }

  // What the screen's worker does for a fill, with the model taking each
  // batch as the UI thread would.
  listing::WalkEnd fill(const appglobals::PostSource& source, int limit = 50, std::size_t batch_size = 100) {
    // The generation is taken before any request is made, and each batch is delivered under it. If
    // another load starts in the meantime, the model refuses these batches.
    long gen = model.start_fill();
    bool front = listing::is_front(source);
    std::vector<RowItem> stickies;
    // Stickies are fetched ahead of the walk, because they go in as its starting batch and must
    // stand before the listed posts. With the setting off, or on the front page, no sticky request
    // is made.
    if (g.always_show_sticky.get() && !front) stickies = listing::fetch_stickies(listing::subreddit_of(source), front);
    auto list = listing::make_listing(source, listing::sorted_request({"new", std::nullopt}), limit);
    // The currency check returns true throughout, so this walk is never superseded; tests of stale
    // loads call walk or deliver themselves.
    return listing::walk(
        list, {}, front, [] { return true; }, [&](Batch b) { model.deliver(gen, std::move(b)); },
        Batch{.stickies = stickies}, batch_size);
  }

  appglobals::PostSource subreddit_source() { return {session->subreddit("test"), std::nullopt, std::nullopt}; }

  // Members are built in this order and destroyed in reverse: the session goes before the server
  // it talks to, and the model, built on rows, goes before rows.
  FakeServer server;
  reddit::RedditPtr session;
  std::map<std::string, std::string> sticky_ids;
  VectorRows rows;
  PostRows model{rows, g.subrc};
};

// Runs all cases through one model, so each fill also has to replace the rows and entries left by
// the case before it.
TEST_F(PostRowsTest, StickyPostsStandFirstOrWhereTheListingHasThem) {
  struct Case {
    const char* name;
    std::optional<std::string> sticky1, sticky2;
    bool always_show_sticky;
    std::vector<std::string> listed;
    std::vector<std::string> rows;  // post rows, before "Load More." and "Back."
    // How often the sticky route is asked: 0 with the setting off, 1 when the first number is
    // missing, since the search ends there, and 2 when the first is found, whether or not the
    // second exists.
    std::size_t sticky_requests;
  };
  // A listed post is dropped when it is already shown as a sticky, not because it repeats. With
  // stickies s1 and s2, the listing s1, a, s2, b gives s1, s2, a, b; without stickies, a, a, b
  // stays as it is.
  const Case cases[] = {
      {"two stickies first, skipped where listed", "s1", "s2", true, {"s1", "a", "s2", "b"},
       {"post s1", "post s2", "post a", "post b"}, 2},
      {"two stickies, setting off", "s1", "s2", false, {"s1", "a", "s2", "b"},
       {"post s1", "post a", "post s2", "post b"}, 0},
      {"one sticky", "s1", std::nullopt, true, {"a", "s1", "b"}, {"post s1", "post a", "post b"}, 2},
      {"no sticky: the second is not asked for", std::nullopt, "s2", true, {"a", "b"}, {"post a", "post b"}, 1},
      {"a post listed twice shows twice", std::nullopt, std::nullopt, true, {"a", "a", "b"},
       {"post a", "post a", "post b"}, 1},
      {"the same sticky twice shows twice, listed never", "s1", "s1", true, {"s1", "a"},
       {"post s1", "post s1", "post a"}, 2},
      {"an empty listing", std::nullopt, std::nullopt, true, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Routes and log are both reset: old routes could answer for this case, and old log entries
    // would add to its sticky request count. The token routes are then registered again.
    server.clear_routes();
    server.clear_log();
    testing_support::serve_tokens(server);
    // Needed because sticky() does not erase: an "s2" from an earlier case would otherwise still
    // be served as number 2.
    sticky_ids.clear();
    sticky(1, c.sticky1);
    sticky(2, c.sticky2);
    g.always_show_sticky.set(c.always_show_sticky);
    server.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts(c.listed))));
    listing::WalkEnd end = fill(subreddit_source());
    EXPECT_FALSE(end.error);
    std::vector<std::string> expected = c.rows;
    expected.push_back("Load More.");
    expected.push_back("Back.");
    EXPECT_EQ(rows.texts, expected);
    // Row i shows entry i, and only post rows have entries.
    ASSERT_EQ(g.subrc.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ("post " + g.subrc.at(i).value()->id(), c.rows[i]);
      // Compares pointers, not ids: the row must give back the very object stored in g.subrc.
      EXPECT_EQ(model.item_at(static_cast<long>(i)), g.subrc.at(i).value());
    }
    // With n posts, "Load More." is row n and "Back." row n + 1. For the empty listing these are
    // rows 0 and 1, and neither may yield an item.
    EXPECT_EQ(model.item_at(static_cast<long>(c.rows.size())), nullptr) << "Load More. has no item";
    EXPECT_EQ(model.item_at(static_cast<long>(c.rows.size()) + 1), nullptr) << "Back. has no item";
    EXPECT_EQ(rows.cursor, 0);
    EXPECT_EQ(server.request_count("GET", "/r/test/about/sticky"), c.sticky_requests);
  }
}

TEST_F(PostRowsTest, TheFrontPageNamesEachPostsSubredditAndHasNoStickies) {
  // The two posts come from different subreddits, so a prefix taken from the source instead of
  // from each post would show.
  server.set_default("GET", "/new", FakeResponse::json(listing({t3("a", {{"title", "post a"}, {"subreddit", "cats"}}),
                                                                t3("b", {{"title", "post b"}, {"subreddit", "dogs"}})})));
  appglobals::PostSource front{session->front(), "Front Page.", "Front Page."};
  ASSERT_TRUE(listing::is_front(front));
  // The sticky setting is not touched here; fill skips the sticky lookup because is_front is true.
  fill(front);
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"cats, post a", "dogs, post b", "Load More.", "Back."}));
  EXPECT_EQ(server.request_count("GET", "/r/test/about/sticky"), 0u);
  auto asked = server.requests("GET", "/new");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("limit"), "50");
}

TEST_F(PostRowsTest, LoadMoreTakesThePlaceOfItsRowAndKeepsTheCursorThere) {
  sticky(1, std::nullopt);
  // The answer is queued for one request, so the next page has to be queued separately. Its after
  // value, "t3_b", is the name of the last post.
  server.enqueue("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b"}), "t3_b")));
  fill(subreddit_source());
  rows.focus(2);  // on "Load More."
  // Remembered so the test can tell that the whole delivery moves the focus exactly once, not once
  // per row.
  int moves = rows.focus_moves;

  server.enqueue("GET", "/r/test/new", FakeResponse::json(listing(posts({"c", "d"}))));
  // Starting the load gives a new generation but leaves the rows and "Load More." alone until a
  // batch is delivered.
  long gen = model.start_more();
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"post a", "post b", "Load More.", "Back."}))
      << "the rows wait for the page";
  // The next page is asked for after the last entry in g.subrc, so that entry must be the last
  // listed post: here b, sent as "t3_b".
  auto list = listing::make_listing(subreddit_source(), listing::sorted_request({"new", std::nullopt}), 50,
                                    g.subrc.get().back()->fullname());
  listing::walk(list, {}, false, [] { return true; }, [&](Batch b) { model.deliver(gen, std::move(b)); });
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"post a", "post b", "post c", "post d", "Load More.", "Back."}));
  EXPECT_EQ(ids_of(g.subrc.get()), (std::vector<std::string>{"a", "b", "c", "d"}));
  // Row 2 held "Load More." and now holds "post c": the index stays while the content under it
  // changes.
  EXPECT_EQ(rows.cursor, 2) << "on the first new post, where Load More. was";
  EXPECT_EQ(rows.focus_moves, moves + 1);
  EXPECT_EQ(server.requests("GET", "/r/test/new").back().param("after"), "t3_b");

  // From "Back.", the cursor goes to the last post shown before.
  rows.focus(5);
  gen = model.start_more();
  // The batch is made by hand, with no walk and no request; complete marks it as the last of its
  // load.
  model.deliver(gen, Batch{.items = {{session->submission("e"), "post e"}}, .complete = true});
  EXPECT_EQ(rows.texts,
            (std::vector<std::string>{"post a", "post b", "post c", "post d", "post e", "Load More.", "Back."}));
  // Row 3 is "post d", the last of the old posts; the new "post e" stands below it in row 4.
  EXPECT_EQ(rows.cursor, 3);

  // An empty next page leaves "Load More." where it was, cursor and all.
  rows.focus(5);
  // With five posts, row 5 is now "Load More." and row 6 "Back.".
  gen = model.start_more();
  model.deliver(gen, Batch{.complete = true});
  EXPECT_EQ(rows.texts.size(), 7u);
  EXPECT_EQ(rows.texts[5], "Load More.");
  EXPECT_EQ(rows.cursor, 5);
}

TEST_F(PostRowsTest, APageFailingMidwayKeepsWhatCameAndOffersLoadMore) {
  sticky(1, std::nullopt);
  std::vector<std::string> first;
  for (int i = 0; i < 100; ++i) first.push_back("p" + std::to_string(i));
  // Answers are used in queue order: the first request gets 100 posts and an after value, the
  // second gets the 500.
  server.enqueue("GET", "/r/test/new", FakeResponse::json(listing(posts(first), "t3_p99")));
  server.enqueue("GET", "/r/test/new", FakeResponse::json({{"message", "Internal"}, {"error", 500}}, 500));
  int batches = 0;
  long gen = model.start_fill();
  // A limit of 150 is more than the 100 posts of the first page, which forces the second request
  // that fails.
  auto list = listing::make_listing(subreddit_source(), listing::sorted_request({"new", std::nullopt}), 150);
  listing::WalkEnd end = listing::walk(list, {}, false, [] { return true; }, [&](Batch b) {
    ++batches;
    model.deliver(gen, std::move(b));
  });
  // Once posts have been handed over, the failure comes back in the result instead of being
  // thrown, and the walk still sends a closing batch. That batch adds no posts: delivered stays
  // 100, and 102 rows are the 100 posts plus "Load More." and "Back.".
  EXPECT_TRUE(end.error);
  EXPECT_EQ(end.delivered, 100u);
  EXPECT_EQ(batches, 2) << "a full batch, then the end";
  ASSERT_EQ(rows.count(), 102);
  EXPECT_EQ(rows.texts[99], "post p99");
  EXPECT_EQ(rows.texts[100], "Load More.");
  EXPECT_EQ(rows.texts[101], "Back.");
  EXPECT_EQ(g.subrc.size(), 100u);
}

TEST_F(PostRowsTest, AFirstPageThatFailsIsReportedInsteadOfShown) {
  server.set_default("GET", "/r/test/new", FakeResponse::json({{"message", "Forbidden"}, {"error", 403}}, 403));
  std::exception_ptr failed;
  int batches = 0;
  auto list = listing::make_listing(subreddit_source(), listing::sorted_request({"new", std::nullopt}), 50);
  // The last argument receives the error when nothing has been delivered yet. No batch follows,
  // not even a closing one, so a screen keeps its old rows; compare the failure on a second page
  // above.
  listing::walk(
      list, {}, false, [] { return true; }, [&](Batch) { ++batches; }, {}, 100,
      [&](std::exception_ptr e) { failed = e; });
  EXPECT_TRUE(failed);
  EXPECT_EQ(batches, 0);
}

TEST_F(PostRowsTest, ASupersededLoadAddsNothing) {
  sticky(1, std::nullopt);
  server.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b", "c"}))));
  fill(subreddit_source());
  const auto shown = rows.texts;
  // This is the generation of the fill that has just finished; start_fill on the next line makes
  // it stale, so a late batch under it is refused and deliver returns false.
  long old_gen = model.generation();
  long gen = model.start_fill();  // a newer fill, not yet in
  EXPECT_FALSE(model.deliver(old_gen, Batch{.items = {{session->submission("x"), "post x"}}, .complete = true}));
  // Starting a fill does not clear the list either: the old rows stay until its first accepted
  // batch.
  EXPECT_EQ(rows.texts, shown);
  // stop() makes the running generation stale without starting another load, so the batch below is
  // refused although no newer fill exists.
  model.stop();  // the list was left
  EXPECT_FALSE(model.deliver(gen, Batch{.items = {{session->submission("y"), "post y"}}, .complete = true}));
  EXPECT_EQ(rows.texts, shown);
  EXPECT_EQ(g.subrc.size(), 3u);

  // A walk told it is stale stops handing over, mid-page.
  int handed = 0;
  int asked = 0;
  auto list = listing::make_listing(subreddit_source(), listing::sorted_request({"new", std::nullopt}), 50);
  // The check says yes on its first two calls and no from the third on. With a batch size of 1 and
  // three posts, the walk has to notice this between posts; the bound of one batch leaves open how
  // often it asks for each.
  listing::WalkEnd end =
      listing::walk(list, {}, false, [&] { return ++asked < 3; }, [&](Batch) { ++handed; }, {}, 1);
  EXPECT_TRUE(end.superseded);
  EXPECT_LE(handed, 1);
}

TEST_F(PostRowsTest, ARowThatCannotBeFormattedKeepsItsPlace) {
  sticky(1, std::nullopt);
  // "b" has no title: the template cannot be filled, the row is still there.
  json untitled = post("b");
  // Removed from the raw answer, so the client sees a post with no title field at all.
  untitled["data"].erase("title");
  server.set_default("GET", "/r/test/new", FakeResponse::json(listing({post("a"), untitled, post("c")})));
  // The client may fetch a post to fill in a missing field, so the post's own route leaves the
  // title out as well.
  server.set_default("GET", "/comments/b", FakeResponse::json(json::array({listing({untitled}), listing({})})));
  fill(subreddit_source());
  // The placeholder takes row 1 and "b" stays entry 1. Dropping either one would shift "post c"
  // against its entry, and keys would act on the wrong post.
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"post a", listing::kUnreadableRow, "post c", "Load More.", "Back."}));
  EXPECT_EQ(ids_of(g.subrc.get()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PostRowsTest, ACollectionReplacesTheRowsUntilTheNextFill) {
  sticky(1, std::nullopt);
  server.set_default("GET", "/r/test/new", FakeResponse::json(listing(posts({"a", "b"}))));
  fill(subreddit_source());
  auto c1 = session->submission("c1"), c2 = session->submission("c2");
  // The texts come ready-made with the items and are not formatted from the template. A collection
  // has no next page, hence no "Load More." row.
  model.show_collection({{c1, "collected 1"}, {c2, "collected 2"}});
  EXPECT_TRUE(model.collection_mode());
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"collected 1", "collected 2", "Back."}));
  EXPECT_EQ(rows.cursor, 0);
  // Keys act on the post the row shows; the listing's items stay behind.
  EXPECT_EQ(model.item_at(1), c2);
  EXPECT_EQ(model.item_at(2), nullptr);
  EXPECT_EQ(ids_of(g.subrc.get()), (std::vector<std::string>{"a", "b"}));
  // Swaps the item behind row 0 without touching its text, which still reads "collected 1" further
  // down. In collection mode the change stays out of g.subrc.
  EXPECT_TRUE(model.replace(0, c2));
  EXPECT_EQ(model.item_at(0), c2);
  EXPECT_EQ(ids_of(g.subrc.get()), (std::vector<std::string>{"a", "b"}));
  // Rows 0 and 1 both hold c2 after the swap; the first match is returned.
  EXPECT_EQ(model.row_of("t3_c2"), 0);

  // Takes away the text and the item together, which moves "Back." up to row 1; the same call
  // repeated now points at "Back." and is refused.
  EXPECT_TRUE(model.remove_collection_row(1));
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"collected 1", "Back."}));
  EXPECT_FALSE(model.remove_collection_row(1)) << "Back. is no post";

  // An empty collection: "Back." alone, focused.
  model.show_collection({});
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"Back."}));
  EXPECT_EQ(rows.cursor, 0);

  // A new fill leaves collection mode, and item_at reads from the listing's entries again.
  fill(subreddit_source());
  EXPECT_FALSE(model.collection_mode());
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"post a", "post b", "Load More.", "Back."}));
  EXPECT_EQ(model.item_at(0)->id(), "a");
}

TEST_F(PostRowsTest, ACollectionMakesARunningWalkStale) {
  long gen = model.start_fill();
  // Showing a collection ends the generation of the running fill, although no new load has
  // started. Otherwise the late batch would overwrite the collection with listing rows.
  model.show_collection({{session->submission("c1"), "collected"}});
  EXPECT_FALSE(model.deliver(gen, Batch{.items = {{session->submission("a"), "post a"}}, .complete = true}));
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"collected", "Back."}));
}

TEST_F(PostRowsTest, PlainListingsTakeNoPageSizeAndCannotPage) {
  auto me = session->redditor("alice");
  server.set_default("GET", "/user/alice/saved", FakeResponse::json(listing(posts({"a"}))));
  // The source wraps a function that returns the saved listing; it holds its own pointer to the
  // redditor, so the source does not depend on the local variable.
  appglobals::PostSource saved{std::make_shared<fake_reddit>([me] { return me->saved(); }), "Your saved posts.",
                               std::nullopt};
  for (const char* sort : {"new", "top", "controversial"}) {
    SCOPED_TRACE(sort);
    auto list = listing::make_listing(saved, listing::sorted_request({sort, std::nullopt}), 50);
    EXPECT_EQ(list->all().size(), 1u);
    // The log is not cleared between sorts, so the last request is the one this round made.
    EXPECT_FALSE(server.requests("GET", "/user/alice/saved").back().has_param("limit"));
  }
  // Being given a post to continue after is an error for such a source; ignoring it would show the
  // first page again as if it were the next.
  EXPECT_THROW(listing::make_listing(saved, listing::sorted_request({"new", std::nullopt}), 50, "t3_a"),
               std::exception);
}

// Each case lists parameters that must have a given value and parameters that must not be sent;
// one in neither list is not checked.
TEST_F(PostRowsTest, ListingsAskForTheSortTimeAndPageShown) {
  struct Case {
    const char* name;
    listing::ListingRequest request;
    std::optional<std::string> after;
    const char* path;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::string> absent;
  };
  // This search leaves page_size unset and so must send no limit, although 50 is passed to
  // make_listing. The copy below differs in page_size alone and must send it.
  listing::ListingRequest search;
  search.kind = listing::ListingRequest::Kind::search;
  search.query = "title:cats";
  search.search = {"top", std::nullopt};
  search.time_filter = "month";
  listing::ListingRequest global = search;
  global.page_size = true;
  // With no time given, top and controversial send t=all, while new and hot send no t.
  const Case cases[] = {
      {"new", listing::sorted_request({"new", std::nullopt}), std::nullopt, "/r/test/new", {{"limit", "50"}},
       {"t", "after"}},
      {"all time top sends the time filter all", listing::sorted_request({"top", std::nullopt}), std::nullopt,
       "/r/test/top", {{"t", "all"}, {"limit", "50"}}, {}},
      {"all time controversial sends the time filter all", listing::sorted_request({"controversial", std::nullopt}),
       std::nullopt, "/r/test/controversial", {{"t", "all"}}, {}},
      {"controversial weekly", listing::sorted_request({"controversial", "week"}), std::nullopt,
       "/r/test/controversial", {{"t", "week"}}, {}},
      {"the next page of hot", listing::sorted_request({"hot", std::nullopt}), "t3_z", "/r/test/hot",
       {{"after", "t3_z"}, {"limit", "50"}}, {"t"}},
      {"a search goes on as a search", search, "t3_z", "/r/test/search",
       {{"q", "title:cats"}, {"sort", "top"}, {"t", "month"}, {"after", "t3_z"}}, {"limit"}},
      {"a search with the page size", global, std::nullopt, "/r/test/search", {{"limit", "50"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    server.set_default("GET", c.path, FakeResponse::json(listing({})));
    // all() walks the listing to its end; the answer is empty and names no next page, so exactly
    // one request is expected.
    listing::make_listing(subreddit_source(), c.request, 50, c.after)->all();
    auto asked = server.requests("GET", c.path);
    ASSERT_EQ(asked.size(), 1u);
    for (auto& [k, v] : c.query) EXPECT_EQ(asked[0].param(k), v) << k;
    for (auto& k : c.absent) EXPECT_FALSE(asked[0].has_param(k)) << k;
  }
  // Only a subreddit can be searched.
  appglobals::PostSource front{session->front(), "Front Page.", "Front Page."};
  // The front page is refused when the listing is made, before anything walks it.
  EXPECT_THROW(listing::make_listing(front, search, 50), reddit::ClientException);
}

}  // namespace
