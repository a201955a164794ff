// Post list loaders racing each other against a slow Reddit: fills and
// "Load More." started while earlier walks are still waiting for their
// pages. The main thread plays the UI thread (it alone touches the rows);
// workers walk, make row texts and hand batches over, as the screen's
// loaders do. Meant to run under ThreadSanitizer as well (QUORVA_TSAN).
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/listing/listing_fetch.h"
#include "program/listing/post_rows.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/vector_rows.h"
#include "tests/support/wait_limit.h"

using namespace listing;

namespace {

using appglobals::g;
using listing::Batch;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using namespace std::chrono_literals;

using testing_support::VectorRows;

// What workers hand to the "UI thread": a batch and its generation.
class Mailbox {
 public:
  void post(long gen, Batch b) {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(gen, std::move(b));
    ready_.notify_one();
  }
  // Takes every waiting batch, or waits a little for one.
  std::deque<std::pair<long, Batch>> take() {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, 20ms, [&] { return !queue_.empty(); });
    return std::exchange(queue_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::pair<long, Batch>> queue_;
};

// Each page answer names its generation in every title, so a row of the
// wrong generation is easy to see.
json page(const std::string& tag, int first, int count, std::optional<std::string> after) {
  std::vector<json> children;
  for (int i = first; i < first + count; ++i) {
    std::string id = tag + "x" + std::to_string(i);
    children.push_back(testing_support::t3(id, {{"title", tag}, {"subreddit", "test"}}));
  }
  return testing_support::listing(children, after);
}

TEST(LoaderConcurrency, OnlyTheNewestLoadEverReachesTheRows) {
  FakeServer server;
  testing_support::serve_tokens(server);
  std::atomic<int> served{0};
  // Every answer is slow, and says which request it answers.
  server.set_handler("GET", "/r/test/new", [&](const testing_support::ReceivedRequest& r) {
    int n = ++served;
    std::string tag = r.param("tag");
    // Two pages of 30 make a walk of 60.
    json body = r.has_param("after") ? page(tag, 30, 30, std::nullopt) : page(tag, 0, 30, "t3_" + tag + "x29");
    return FakeResponse::json(body).with_delay(std::chrono::milliseconds(20 + (n % 4) * 15));
  });
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
  appglobals::PostSource source{session->subreddit("test"), std::nullopt, std::nullopt};
  g.postformat.set("%title");
  g.subrc.clear();

  VectorRows rows;
  listing::PostRows model(rows, g.subrc);
  std::atomic<long> current{0};  // the generation loads may deliver for
  Mailbox mailbox;
  std::vector<std::thread> workers;
  std::string newest_tag;
  std::atomic<int> superseded{0};

  // A loader as the screen starts it: its own generation, a listing made
  // on the worker, the walk handing batches over while it is current.
  auto start = [&](long gen, const std::string& tag, std::optional<std::string> after) {
    current = gen;
    workers.emplace_back([&, gen, tag, after] {
      listing::ListingRequest request = listing::sorted_request({"new", std::nullopt});
      auto list = listing::make_listing(source, request, 60, after);
      // The tag rides along as an extra parameter the fake server echoes.
      list = std::make_shared<reddit::Listing>(session, list->path(),
                                               reddit::ListingParams{.limit = 60, .params = {{"tag", tag}}});
      listing::WalkEnd end = listing::walk(
          list, {}, false, [&, gen] { return current.load() == gen; },
          [&, gen](Batch b) { mailbox.post(gen, std::move(b)); }, {}, 10);
      if (end.superseded) ++superseded;
    });
  };

  auto drain = [&] {
    for (auto& [gen, batch] : mailbox.take()) {
      // Checked again on arrival, as the screen's hand-back does.
      if (current.load() != gen) continue;
      model.deliver(gen, std::move(batch));
    }
  };

  for (int round = 0; round < 12; ++round) {
    std::string tag = "fill" + std::to_string(round);
    long gen = model.start_fill();
    start(gen, tag, std::nullopt);
    newest_tag = tag;
    // Let some batches of this round arrive before the next supersedes it.
    for (int i = 0; i < round % 3; ++i) drain();
  }
  // The last fill runs to its end.
  auto deadline = std::chrono::steady_clock::now() + test_support::kWaitLimit;
  while (!model.has_load_more() && std::chrono::steady_clock::now() < deadline) drain();
  for (auto& t : workers) t.join();
  drain();

  ASSERT_TRUE(model.has_load_more());
  ASSERT_EQ(rows.count(), 62);
  for (long i = 0; i < 60; ++i) {
    EXPECT_EQ(rows.texts[static_cast<std::size_t>(i)], newest_tag) << "row " << i;
    EXPECT_EQ(g.subrc.at(static_cast<std::size_t>(i)).value()->id().rfind(newest_tag, 0), 0u) << "entry " << i;
  }
  EXPECT_EQ(g.subrc.size(), 60u);
  EXPECT_GE(superseded.load(), 5) << "the walks did race";

  // "Load More." racing a fill that supersedes it: only the fill lands.
  workers.clear();
  long more = model.start_more();
  start(more, "more", g.subrc.get().back()->fullname());
  long fill = model.start_fill();
  start(fill, "last", std::nullopt);
  deadline = std::chrono::steady_clock::now() + test_support::kWaitLimit;
  while ((rows.count() == 0 || rows.texts[0] != "last" || !model.has_load_more()) &&
         std::chrono::steady_clock::now() < deadline)
    drain();
  for (auto& t : workers) t.join();
  drain();
  ASSERT_EQ(rows.count(), 62);
  for (long i = 0; i < 60; ++i) EXPECT_EQ(rows.texts[static_cast<std::size_t>(i)], "last");
  g.subrc.clear();
  g.postformat.set("%flair %title by %author");
}

}  // namespace
