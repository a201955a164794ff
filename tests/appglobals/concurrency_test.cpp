// Shared fields written and read from several threads at once; run under
// ThreadSanitizer (QUORVA_TSAN) to prove each access is atomic.
#include <gtest/gtest.h>

#include <thread>

#include "appglobals/appglobals.h"

using appglobals::g;

// Threads work on local field objects, and each test then checks a result that is exact only if no
// operation was lost or torn. Final totals are read after the joins, when no writer is left.
TEST(SharedStateConcurrency, AppendsAndUpdatesAreNotLost) {
  constexpr int kThreads = 4, kEach = 2000;
  appglobals::ListField<std::string> list;
  appglobals::Field<int> counter{0};
  appglobals::MapField<int, std::string> map;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        list.append(std::to_string(t) + ":" + std::to_string(i));
        counter.update([](int& v) { ++v; });
        // Each thread has its own key range, thread 1 taking 2000 to 3999, so no put overwrites
        // another and the map must end with 8000 entries.
        map.put(t * kEach + i, "x");
        (void)list.size();
        (void)g.pack.get();
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(list.size(), static_cast<std::size_t>(kThreads * kEach));
  EXPECT_EQ(counter.get(), kThreads * kEach);
  EXPECT_EQ(map.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(SharedStateConcurrency, ReadersSeeWholeValues) {
  // A reader must never see a half-written list: every snapshot holds only
  // complete states written by the writer.
  appglobals::ListField<std::string> livethreads;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 5000; ++i) {
      // Length and text both come from i % 7, so i = 9 stores two copies of "t2" and a mixed state
      // shows.
      livethreads.set(std::vector<std::string>(static_cast<std::size_t>(i % 7), "t" + std::to_string(i % 7)));
    }
    stop = true;
  });
  std::size_t bad = 0;
  while (!stop) {
    auto v = livethreads.get();
    for (const auto& s : v) bad += (s != "t" + std::to_string(v.size()));
  }
  writer.join();
  EXPECT_EQ(bad, 0u);
}

TEST(SharedStateConcurrency, RemoveWhileAppending) {
  appglobals::ListField<int> streams;
  std::thread adder([&] {
    for (int i = 0; i < 3000; ++i) streams.append(i);
  });
  std::size_t removed = 0;
  std::thread remover([&] {
    // Only 1500 even values exist, so the round count ends this loop, possibly before the adder
    // finishes.
    for (int round = 0; round < 3000 && removed < 3000; ++round) {
      removed += streams.remove_if([](int v) { return v % 2 == 0; });
    }
  });
  adder.join();
  remover.join();
  // Sweeps up even values appended after the remover's last round.
  removed += streams.remove_if([](int v) { return v % 2 == 0; });
  EXPECT_EQ(removed, 1500u);
  EXPECT_EQ(streams.size(), 1500u);
}
