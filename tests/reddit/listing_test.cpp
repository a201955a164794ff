// Listings walked lazily: pages of up to 100, the "after" cursor, the limit
// as what is asked for, a page's children as Reddit sent them but none an
// earlier page gave, one page when no limit is given, and an end to a
// listing that repeats itself.
#include <functional>
#include <set>

#include "tests/reddit/fixture.h"
#include "tests/support/recordings.h"

namespace reddit_test {
namespace {

using testing_support::t3;

// A subreddit of `total` posts p0..p<total-1>, paged as Reddit does.
void serve_posts(FakeServer& server, const std::string& path, int total) {
  server.set_handler("GET", path, [total](const ReceivedRequest& r) {
    int start = 0;
    if (r.has_param("after")) start = std::stoi(r.param("after").substr(4)) + 1;  // "t3_p<n>"
    int size = r.has_param("limit") ? std::stoi(r.param("limit")) : 25;
    std::vector<json> children;
    for (int i = start; i < std::min(total, start + size); ++i) children.push_back(t3("p" + std::to_string(i)));
    std::optional<std::string> after;
    if (start + size < total) after = "t3_p" + std::to_string(start + size - 1);
    return FakeResponse::json(listing(children, after));
  });
}

std::vector<std::string> ids(const std::vector<reddit::ThingPtr>& items) {
  std::vector<std::string> out;
  for (auto& i : items) out.push_back(i->id());
  return out;
}

TEST_F(SessionTest, ALimitIsWalkedInPagesOfAHundred) {
  serve_posts(server, "/r/test/new", 1000);
  auto listing = session->subreddit("test")->new_({.limit = 250});
  EXPECT_EQ(server.request_count(), 0u) << "making a listing sends nothing";
  auto items = listing->all();
  ASSERT_EQ(items.size(), 250u);
  EXPECT_EQ(items.front()->id(), "p0");
  EXPECT_EQ(items.back()->id(), "p249");
  auto reqs = server.requests("GET", "/r/test/new");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].param("limit"), "100");
  EXPECT_FALSE(reqs[0].has_param("after"));
  EXPECT_EQ(reqs[1].param("after"), "t3_p99");
  EXPECT_EQ(reqs[2].param("limit"), "50");
  EXPECT_EQ(reqs[2].param("after"), "t3_p199");
}

TEST_F(SessionTest, PagesAreFetchedOnlyAsTheWalkNeedsThem) {
  serve_posts(server, "/r/test/new", 1000);
  auto listing = session->subreddit("test")->new_({.limit = 300});
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(listing->next());
  EXPECT_EQ(server.request_count("GET", "/r/test/new"), 1u);
  ASSERT_TRUE(listing->next());
  EXPECT_EQ(server.request_count("GET", "/r/test/new"), 2u);
}

TEST_F(SessionTest, WithoutALimitOnePageInRedditsOwnSize) {
  serve_posts(server, "/user/me/saved", 100);
  auto items = session->redditor("me")->saved()->all();
  EXPECT_EQ(items.size(), 25u);
  auto reqs = server.requests("GET", "/user/me/saved");
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].has_param("limit"));
}

TEST_F(SessionTest, AWalkEndsWhereRedditsListingEnds) {
  serve_posts(server, "/subreddits/mine/subscriber", 0);
  EXPECT_TRUE(session->user().subreddits()->all().empty());
  serve_posts(server, "/r/test/hot", 130);
  auto everything = session->subreddit("test")->hot(reddit::ListingParams::everything())->all();
  EXPECT_EQ(everything.size(), 130u);
  EXPECT_EQ(server.request_count("GET", "/r/test/hot"), 2u);
  auto small = session->subreddit("test")->hot({.limit = 1000})->all();
  EXPECT_EQ(small.size(), 130u);
}

TEST_F(SessionTest, LoadMoreStartsAfterTheLastItemShown) {
  serve_posts(server, "/r/test/new", 1000);
  auto first = session->subreddit("test")->new_({.limit = 50})->all();
  auto more = session->subreddit("test")->new_({.limit = 50, .params = {{"after", first.back()->fullname()}}})->all();
  ASSERT_EQ(more.size(), 50u);
  EXPECT_EQ(more.front()->id(), "p50");
  auto reqs = server.requests("GET", "/r/test/new");
  EXPECT_EQ(reqs.back().param("after"), "t3_p49");
}

// "Load More." goes on from a list that holds items already: those are
// not yielded again and count for nothing against the limit, and a page of
// nothing else ends the walk.
TEST_F(SessionTest, AWalkLeavesOutTheItemsTheListShows) {
  serve_posts(server, "/r/test/new", 1000);
  auto shown = session->subreddit("test")->new_({.limit = 5})->all();
  struct Case {
    const char* name;
    std::optional<std::string> after;
    std::vector<std::string> yielded;
    std::vector<std::pair<std::string, std::string>> asked;  // limit and after, page by page
  } cases[] = {
      {"a page that begins with items shown", "t3_p1", {"p5", "p6", "p7", "p8", "p9"}, {{"5", "t3_p1"}, {"3", "t3_p6"}}},
      {"a page of items shown only", std::nullopt, {}, {{"5", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    reddit::ListingParams params{.limit = 5};
    if (c.after) params.params = {{"after", *c.after}};
    auto listing = session->subreddit("test")->new_(params);
    listing->skip(shown);
    EXPECT_EQ(ids(listing->all()), c.yielded);
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& r : server.requests("GET", "/r/test/new")) asked.emplace_back(r.param("limit"), r.param("after"));
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(SessionTest, IteratingAListingWithRangeFor) {
  serve_posts(server, "/r/test/top", 7);
  std::vector<std::string> seen;
  for (auto& item : reddit::items(session->subreddit("test")->top({.limit = 5}))) seen.push_back(item->id());
  EXPECT_EQ(seen, (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4"}));
}

TEST_F(SessionTest, AFailedPageIsAnErrorAndTheItemsBeforeItStay) {
  serve_posts(server, "/r/test/new", 1000);
  auto listing = session->subreddit("test")->new_({.limit = 200});
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(listing->next());
  server.clear_routes();
  testing_support::serve_tokens(server);
  server.set_default("GET", "/r/test/new", FakeResponse::html("<h1>503</h1>", 503));
  EXPECT_EQ(catch_reddit([&] { listing->next(); }).kind, "ServerError");
}

TEST_F(SessionTest, AListingThatRepeatsItselfEnds) {
  struct Case {
    const char* name;
    // The page served for the n-th request.
    std::function<json(int n)> page;
    std::size_t requests, items;
  } cases[] = {
      {"the same page and cursor every time", [](int) { return listing({t3("a"), t3("b")}, "t3_b"); }, 2, 2},
      {"new items under a cursor that comes back",
       [](int n) { return listing({t3("n" + std::to_string(n))}, "t3_same"); }, 2, 2},
      {"two pages taking turns",
       [](int n) { return n % 2 ? listing({t3("b")}, "t3_a") : listing({t3("a")}, "t3_b"); }, 3, 2},
      {"fresh cursors over the same items",
       [](int n) { return listing({t3("a")}, "t3_c" + std::to_string(n)); }, 2, 1},
      {"three pages of a hundred, then the first again",
       [](int n) {
         std::vector<json> items;
         for (int i = 0; i < 100; ++i) items.push_back(t3("p" + std::to_string(n % 3) + "x" + std::to_string(i)));
         return listing(items, "t3_c" + std::to_string(n));
       },
       4, 300},
      {"a page with one item seen before goes on, without it",
       [](int n) {
         if (n > 2) return listing({t3("n1")}, "t3_c" + std::to_string(n));
         return listing({t3("n" + std::to_string(n)), t3("n" + std::to_string(n + 1))}, "t3_c" + std::to_string(n));
       },
       4, 4},
      {"an empty page under a fresh cursor",
       [](int n) { return n ? listing({}, "t3_c" + std::to_string(n)) : listing({t3("a"), t3("b")}, "t3_b"); }, 2, 2},
      {"a long id, twice",
       [](int n) { return listing({t3(std::string(300, 'z'))}, "t3_c" + std::to_string(n)); }, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    auto served = std::make_shared<int>(0);
    server.set_handler("GET", "/r/loop/new", [c, served](const ReceivedRequest&) {
      return FakeResponse::json(c.page((*served)++));
    });
    auto items = session->subreddit("loop")->new_(reddit::ListingParams::everything())->all();
    EXPECT_EQ(items.size(), c.items);
    EXPECT_EQ(server.request_count("GET", "/r/loop/new"), c.requests);
  }
}

std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

std::vector<std::string> joined(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A page holds what was asked and what Reddit adds (two stickied posts on
// top of a subreddit's first hot page), its cursor past its last child:
// the children come in Reddit's order, those of one page as often as it
// sent them, none that an earlier page gave; the walk asks for what is
// left of its limit and stops there past its first page.
TEST_F(SessionTest, AWalkYieldsItsPagesInOrderEachPostOnce) {
  struct Case {
    const char* name;
    int limit;
    std::vector<std::vector<std::string>> pages;  // ids of each page served; the cursor is the last
    std::vector<std::string> yielded;
    std::vector<std::string> limits;  // asked, page by page
  } cases[] = {
      {"two stickied posts on the first page",
       120,
       {joined({{"s0", "s1"}, numbered("p", 0, 100)}), numbered("p", 100, 118)},
       joined({{"s0", "s1"}, numbered("p", 0, 118)}),
       {"100", "18"}},
      {"one page asked for, two more sent", 100, {joined({{"s0", "s1"}, numbered("p", 0, 100)})},
       joined({{"s0", "s1"}, numbered("p", 0, 100)}), {"100"}},
      {"a small limit", 5, {joined({{"s0", "s1"}, numbered("p", 0, 5)})}, joined({{"s0", "s1"}, numbered("p", 0, 5)}),
       {"5"}},
      {"a page that repeats children of the one before",
       150,
       {numbered("p", 0, 100), joined({numbered("p", 98, 100), numbered("p", 100, 148)}), numbered("p", 148, 150)},
       numbered("p", 0, 150),
       {"100", "50", "2"}},
      {"a page repeating a child of its own keeps it, the next page not",
       10,
       {{"a", "b", "a", "c"}, {"c", "a", "d"}},
       {"a", "b", "a", "c", "d"},
       {"10", "6", "5"}},
      {"pages of 102 stop at the limit past the first",
       120,
       {joined({{"s0", "s1"}, numbered("p", 0, 100)}), numbered("p", 100, 202)},
       joined({{"s0", "s1"}, numbered("p", 0, 118)}),
       {"100", "18"}},
      {"a page half made of children yielded before",
       300,
       {numbered("p", 0, 100), numbered("p", 50, 150)},
       numbered("p", 0, 150),
       {"100", "100", "100"}},
      {"a page of nothing new ends the walk",
       300,
       {numbered("p", 0, 100), joined({numbered("p", 0, 50), numbered("p", 0, 50)})},
       numbered("p", 0, 100),
       {"100", "100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_log();
    auto served = std::make_shared<std::size_t>(0);
    // Each page with its cursor, so only the limit ends the walk; past
    // the last, an empty page.
    server.set_handler("GET", "/r/test/hot", [c, served](const ReceivedRequest&) {
      if (*served >= c.pages.size()) return FakeResponse::json(listing({}));
      std::vector<json> children;
      for (const std::string& id : c.pages[*served]) children.push_back(t3(id));
      return FakeResponse::json(listing(children, "t3_" + c.pages[(*served)++].back()));
    });
    auto items = session->subreddit("test")->hot({.limit = c.limit})->all();
    EXPECT_EQ(ids(items), c.yielded);
    std::vector<std::string> limits;
    for (const auto& r : server.requests("GET", "/r/test/hot")) limits.push_back(r.param("limit"));
    EXPECT_EQ(limits, c.limits);
  }
}

// Reddit's own answer: a hot page of 102 posts for a limit of 100, its two
// stickied posts first and its cursor at the 102nd. A walk of 120 yields
// all 102, then asks for the 18 left after the 102nd.
TEST_F(SessionTest, ARecordedHotPageIsWalkedWhole) {
  if (!testing_support::has_recordings()) GTEST_SKIP() << "no recordings folder";
  ASSERT_TRUE(testing_support::replay_recording(server, "SubredditListings.test_hot"));
  server.enqueue("GET", "/r/askreddit/hot", FakeResponse::json(listing({t3("n0"), t3("n1")})));
  auto items = session->subreddit("askreddit")->hot({.limit = 120})->all();
  ASSERT_EQ(items.size(), 104u);
  std::set<std::string> names;
  for (const auto& item : items) names.insert(item->fullname());
  EXPECT_EQ(names.size(), items.size()) << "each once";
  EXPECT_EQ(items[0]->fullname(), "t3_46c00m") << "the stickied posts first, as Reddit sent them";
  EXPECT_EQ(items[1]->fullname(), "t3_488k4a");
  EXPECT_EQ(items[100]->fullname(), "t3_48cu42");
  EXPECT_EQ(items[101]->fullname(), "t3_48dlnt");
  EXPECT_EQ(items[102]->id(), "n0");
  auto sent = server.requests("GET", "/r/askreddit/hot");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].param("after"), "t3_48dlnt");
  EXPECT_EQ(sent[1].param("limit"), "18");
}

TEST_F(SessionTest, ItemsComeAsTheirOwnKinds) {
  server.set_default("GET", "/user/me/saved",
                     FakeResponse::json(listing({t3("a"), testing_support::t1("b"), json{{"kind", "t9"}, {"data", {{"id", "x"}}}}})));
  auto items = session->redditor("me")->saved()->all();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_STREQ(items[0]->type_name(), "Submission");
  EXPECT_STREQ(items[1]->type_name(), "Comment");
  EXPECT_STREQ(items[2]->type_name(), "Thing");
  EXPECT_EQ(ids(items), (std::vector<std::string>{"a", "b", "x"}));
}

}  // namespace
}  // namespace reddit_test
