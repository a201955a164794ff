/*
 * Checks a source that answers each sort method by running one callback, whatever sort is asked
 * for. The tests count the callback's runs and the requests reaching the fixture's server. A time
 * filter is accepted but left out of the request, whereas a page size or a paging parameter throws
 * before the callback runs.
 */
#include <gtest/gtest.h>

#include "program/core/adapters.h"
#include "tests/core/reddit_fixture.h"

using nlohmann::json;
using testing_support::FakeResponse;

class FakeRedditTest : public RedditObjects {};

TEST_F(FakeRedditTest, EverySortListsTheSameItemsInRedditsOwnPageSize) {
  server_.set_default("GET", "/user/alice/saved",
                      FakeResponse::json(testing_support::listing({testing_support::t3("aaa"), testing_support::t3("bbb")})));
  int calls = 0;
  fake_reddit source([&] {
    ++calls;
    return session_->redditor("alice")->saved();
  });
  std::vector<reddit::ListingPtr> listings = {source.new_(), source.hot(), source.rising(),
                                              source.top({.time_filter = "week"}), source.controversial(),
                                              source.sorted("top", {.time_filter = "hour"})};
  // Six sort calls make six runs, so no listing is reused between them.
  EXPECT_EQ(calls, 6);
  for (auto& l : listings) {
    auto items = l->all();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->id(), "aaa");
    EXPECT_EQ(items[1]->id(), "bbb");
  }
  for (const auto& r : server_.requests("GET", "/user/alice/saved")) {
    EXPECT_FALSE(r.has_param("limit")) << r.target;
    EXPECT_FALSE(r.has_param("t")) << r.target;
  }
}

TEST_F(FakeRedditTest, APageSizeOrPagingFailsBeforeFetching) {
  int calls = 0;
  fake_reddit source([&] {
    ++calls;
    return session_->redditor("alice")->saved();
  });
  EXPECT_THROW(source.new_({.limit = 50}), ArgumentError);
  EXPECT_THROW(source.top({.limit = 50, .time_filter = "day"}), ArgumentError);
  EXPECT_THROW(source.hot({.params = {{"after", "t3_bbb"}}}), ArgumentError);
  // An unknown sort name is refused even without options.
  EXPECT_THROW(source.sorted("best"), reddit::ClientException);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fetches(), 0u);
  // The post list's second try, without the page size, gets the listing.
  EXPECT_NE(source.new_(), nullptr);
  EXPECT_EQ(calls, 1);
}

TEST_F(FakeRedditTest, AFailingOperationReachesTheCaller) {
  // The exception must come out of hot() itself, not later when the listing is read.
  fake_reddit source([]() -> reddit::ListingPtr { throw reddit::RequestException(7, "could not connect"); });
  EXPECT_THROW(source.hot(), reddit::RequestException);
}
