// One session shared by many threads at once, as the UI thread, the
// scheduler and loaders share it.
#include <atomic>
#include <thread>

#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::t3;

TEST_F(SessionTest, ManyThreadsShareOneSession) {
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({{"k", 1}}));
  server.set_default("GET", "/r/test/new", FakeResponse::json(listing({t3("a"), t3("b")})));
  server.set_default("GET", "/comments/abc", FakeResponse::json(json::array({listing({t3("abc")}), listing({})})));
  server.set_default("POST", "/api/vote", FakeResponse::json(json::object()));
  auto post = session->submission("abc");
  auto stream = session->subreddit("test")->stream_submissions();
  std::atomic<int> failures{0}, yielded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        try {
          switch ((t + i) % 4) {
            case 0: session->user().preferences(); break;
            case 1: session->subreddit("test")->new_({.limit = 2})->all(); break;
            case 2: post->title(); post->upvote(); break;
            case 3: while (stream->next()) ++yielded; break;
          }
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(yielded.load(), 2) << "each item once, whichever thread drained";
  EXPECT_EQ(server.request_count("POST", testing_support::kTokenPath), 1u);
  EXPECT_EQ(server.request_count("GET", "/comments/abc"), 1u);
}

}  // namespace
}  // namespace reddit_test
