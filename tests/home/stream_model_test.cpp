#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "program/home/stream_model.h"
#include "tests/support/vector_rows.h"

using namespace home;

namespace {

using home::note_new_id;

TEST(SeenIds, SkipsRepeatsAndKeepsTheLast150) {
  std::vector<std::string> ids;
  for (int i = 0; i < 149; ++i) ASSERT_TRUE(note_new_id(ids, "p" + std::to_string(i)));
  EXPECT_FALSE(note_new_id(ids, "p0"));
  EXPECT_FALSE(note_new_id(ids, "p148"));
  ASSERT_TRUE(note_new_id(ids, "p149"));
  EXPECT_EQ(ids.size(), 150u);
  // The 151st id pushes out only the oldest one.
  ASSERT_TRUE(note_new_id(ids, "p150"));
  ASSERT_EQ(ids.size(), 150u);
  EXPECT_EQ(ids.front(), "p1");
  EXPECT_EQ(ids.back(), "p150");
  EXPECT_TRUE(note_new_id(ids, "p0"));  // forgotten, so new again
  EXPECT_FALSE(note_new_id(ids, "p149"));  // still remembered
  EXPECT_EQ(ids.front(), "p2");
}

// The stream list as a plain vector of texts.
using Rows = testing_support::VectorRows;

// Rows named "post X" open X, "comment on X" open X, others open nothing.
std::optional<std::string> opens(const StreamRow& row) {
  for (std::string lead : {"post ", "comment on "}) {
    if (row.text.rfind(lead, 0) == 0) return row.text.substr(lead.size());
  }
  return std::nullopt;
}

void queue_rows(appglobals::ListField<StreamRow>& queue, std::initializer_list<const char*> texts) {
  for (const char* t : texts) queue.append(StreamRow{t, nullptr});
}

struct OrderCase {
  int streamorder;
  std::vector<std::string> rows;
  std::map<int, std::string> savedsubs;
};

class StreamOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(StreamOrder, RowsAndTheirPostsFollowTheOrder) {
  const auto& c = GetParam();
  appglobals::ListField<StreamRow> queue;
  appglobals::MapField<int, std::string> savedsubs;
  Rows rows;
  rows.texts = {"old message"};
  queue_rows(queue, {"post a"});
  EXPECT_EQ(home::drain_stream_queue(queue, rows, c.streamorder, savedsubs, opens), 1);
  queue_rows(queue, {"post b", "message from x", "comment on c", "live update"});
  EXPECT_EQ(home::drain_stream_queue(queue, rows, c.streamorder, savedsubs, opens), 4);
  EXPECT_EQ(rows.texts, c.rows);
  EXPECT_EQ(savedsubs.get(), c.savedsubs);
  EXPECT_EQ(queue.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    BothOrders, StreamOrder,
    testing::Values(
        OrderCase{1,
                  {"old message", "post a", "post b", "message from x", "comment on c", "live update"},
                  {{1, "a"}, {2, "b"}, {4, "c"}}},
        // Newest on top: each pass ends with its last row first, and the
        // earlier rows' entries moved down with them.
        OrderCase{0,
                  {"live update", "comment on c", "message from x", "post b", "post a", "old message"},
                  {{1, "c"}, {3, "b"}, {4, "a"}}},
        // Any value but 1 inserts at the top.
        OrderCase{7,
                  {"live update", "comment on c", "message from x", "post b", "post a", "old message"},
                  {{1, "c"}, {3, "b"}, {4, "a"}}}));

TEST(StreamQueue, EmptyPassChangesNothing) {
  appglobals::ListField<StreamRow> queue;
  appglobals::MapField<int, std::string> savedsubs;
  savedsubs.put(0, "keep");
  Rows rows;
  rows.texts = {"post keep"};
  EXPECT_EQ(home::drain_stream_queue(queue, rows, 0, savedsubs, opens), 0);
  EXPECT_EQ(rows.texts, std::vector<std::string>{"post keep"});
  EXPECT_EQ(savedsubs.get(), (std::map<int, std::string>{{0, "keep"}}));
}

// A producer thread queues rows while the UI side drains them: every row
// arrives exactly once, in queue order, and each row's entry points at its
// own post under its final index.
class ConcurrentProducer : public testing::TestWithParam<int> {};

TEST_P(ConcurrentProducer, EveryRowArrivesOnceWithItsPost) {
  const int streamorder = GetParam();
  constexpr int kRows = 3000;
  appglobals::ListField<StreamRow> queue;
  appglobals::MapField<int, std::string> savedsubs;
  Rows rows;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < kRows; ++i) {
      std::string text = i % 3 == 2 ? "message " + std::to_string(i) : "post " + std::to_string(i);
      queue.append(StreamRow{text, nullptr});
      if (i % 64 == 0) std::this_thread::yield();
    }
    done = true;
  });
  int moved = 0;
  while (!done.load()) moved += home::drain_stream_queue(queue, rows, streamorder, savedsubs, opens);
  producer.join();
  moved += home::drain_stream_queue(queue, rows, streamorder, savedsubs, opens);

  EXPECT_EQ(moved, kRows);
  EXPECT_EQ(queue.size(), 0u);
  ASSERT_EQ(rows.count(), kRows);
  int posts = 0;
  for (int index = 0; index < kRows; ++index) {
    int i = streamorder == 1 ? index : kRows - 1 - index;
    const std::string& text = rows.texts[index];
    auto entry = savedsubs.find(index);
    if (i % 3 == 2) {
      ASSERT_EQ(text, "message " + std::to_string(i));
      EXPECT_FALSE(entry) << index;
    } else {
      ASSERT_EQ(text, "post " + std::to_string(i));
      ASSERT_TRUE(entry) << index;
      EXPECT_EQ(*entry, std::to_string(i));
      ++posts;
    }
  }
  EXPECT_EQ(savedsubs.size(), static_cast<std::size_t>(posts));
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ConcurrentProducer, testing::Values(1, 0));

}  // namespace
