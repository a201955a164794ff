// One session shared by many threads at once, as the UI thread, the
// scheduler and loaders share it.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/reddit/fixture.h"

namespace reddit_test {
namespace {

using testing_support::t3;

// The lock every object holds keeps out every other thread while held,
// and a thread that waits for it wakes when it is let go.
TEST(WordLock, HoldsOutEveryOtherThread) {
  reddit::detail::WordLock lock;
  long long counter = 0;  // plain: only the lock orders the threads' writes
  std::atomic<int> inside{0}, overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        std::lock_guard guard(lock);
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++counter;
        inside.fetch_sub(1);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, 6 * 20000);

  // Held here, a waiter gets it only once it is let go.
  lock.lock();
  EXPECT_FALSE(lock.try_lock());
  std::atomic<bool> trying{false}, got{false};
  std::thread waiter([&] {
    trying = true;
    std::lock_guard guard(lock);
    got = true;
  });
  while (!trying.load()) std::this_thread::yield();
  EXPECT_FALSE(got.load()) << "taken while held";
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(got.load());
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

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
