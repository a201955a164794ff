/*
 * Checks how loaded drafts reach a list that ends in "Back.", with plain row texts in place of a
 * window. The fixture keeps the number of its own load and the number the list accepts at the
 * moment, and the load counts as current while the two are equal. accept_draft adds one draft to
 * the rows and to the entries together, or refuses it. load_drafts fetches, asks for each title
 * and delivers, checking is_current as it goes. Some tests call one of the two by itself, and the
 * last joins them over a fake Reddit.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "program/home/drafts_model.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/vector_rows.h"

namespace {

using testing_support::FakeResponse;
using testing_support::FakeServer;

// The drafts list as texts, starting with its "Back." row.
class Rows : public testing_support::VectorRows {
 public:
  Rows() : VectorRows({"Back."}) {}
  // What deleting a draft from the new-post dialog does: the entry and the
  // row at the same index.
  void delete_at(int index, appglobals::ListField<reddit::DraftPtr>& drafts) {
    // Row i shows entry i because "Back." stands after the drafts. The index must be a draft's:
    // that of "Back." is one past the last entry, where erase is undefined.
    texts.erase(texts.begin() + index);
    drafts.update([&](std::vector<reddit::DraftPtr>& v) { v.erase(v.begin() + index); });
  }
};

// The title serves as the id too, and both pointers are null, because these tests need no more
// than a title and an object to compare by address.
reddit::DraftPtr draft(const std::string& title) {
  return std::make_shared<reddit::Draft>(nullptr, reddit::Json{{"id", title}, {"title", title}}, nullptr);
}

class DraftsModel : public testing::Test {
 protected:
  void SetUp() override {
    // The counter starts at 0, so the first load is number 1 and can't be mistaken for the -1 that
    // means no load.
    id = next_generation();
    list_load = id;
  }
  // A newer list load takes a number of its own.
  long next_generation() { return ++generations; }
  // The load of generation `id` stays current while the list's load is it.
  bool current() const { return list_load.load() == id; }
  long generations = 0;
  // Holds -1 when no load is current; generations count up from 1, so none of them matches it.
  std::atomic<long> list_load{-1};
  // Reads list_load at each call, so a change made in the middle of a load is seen at the next
  // check.
  std::function<bool()> is_current = [this] { return current(); };
  long id = 0;
  Rows rows;
  appglobals::ListField<reddit::DraftPtr> drafts;
};

TEST_F(DraftsModel, DeletionInTheMiddleKeepsRowsAndEntriesPaired) {
  auto a = draft("A"), b = draft("B"), c = draft("C"), d = draft("D");
  EXPECT_TRUE(home::accept_draft(current(), a, "A", rows, drafts));
  EXPECT_TRUE(home::accept_draft(current(), b, "B", rows, drafts));
  rows.delete_at(1, drafts);  // B deleted while the load goes on
  // The rows are now "A", "Back.". C was third in the load, but inserting it at index 2 would put
  // it after "Back."; its place has to come from the list as it is now.
  EXPECT_TRUE(home::accept_draft(current(), c, "C", rows, drafts));
  EXPECT_TRUE(home::accept_draft(current(), d, "D", rows, drafts));
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"A", "C", "D", "Back."}));
  // Shared pointers compare by address, so this asks for the very same drafts in row order, not
  // just equal titles.
  EXPECT_EQ(drafts.get(), (std::vector<reddit::DraftPtr>{a, c, d}));
  // Deleting the first one as well leaves every row over its own draft.
  rows.delete_at(0, drafts);
  auto e = draft("E");
  EXPECT_TRUE(home::accept_draft(current(), e, "E", rows, drafts));
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"C", "D", "E", "Back."}));
  EXPECT_EQ(drafts.get(), (std::vector<reddit::DraftPtr>{c, d, e}));
}

TEST_F(DraftsModel, SupersededLoadAddsNothing) {
  EXPECT_TRUE(home::accept_draft(current(), draft("A"), "A", rows, drafts));
  // list_load becomes 2 while id stays 1, so current() turns false and B must leave both rows and
  // entries as they were.
  list_load = next_generation();  // a newer list load started
  EXPECT_FALSE(home::accept_draft(current(), draft("B"), "B", rows, drafts));
  list_load = -1;  // a post list was left with Back
  EXPECT_FALSE(home::accept_draft(current(), draft("C"), "C", rows, drafts));
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"A", "Back."}));
  EXPECT_EQ(drafts.size(), 1u);
}

TEST_F(DraftsModel, LoaderStopsAsSoonAsItIsSuperseded) {
  std::vector<std::string> delivered;
  bool done = false;
  // The load is superseded from inside its own delivery: after B, list_load is 2, so the check
  // before C has to stop it. Neither C nor the finishing callback may follow.
  home::load_drafts(
      is_current, [] { return std::vector<reddit::DraftPtr>{draft("A"), draft("B"), draft("C")}; },
      [](const reddit::DraftPtr& d) { return d->title(); },
      [&](reddit::DraftPtr, std::string title) {
        delivered.push_back(title);
        if (delivered.size() == 2) list_load = next_generation();
      },
      [&] { done = true; });
  EXPECT_EQ(delivered, (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(done);
}

TEST_F(DraftsModel, LoaderFailuresEndItQuietly) {
  std::vector<std::string> delivered;
  bool done = false;
  auto deliver = [&](reddit::DraftPtr, std::string title) { delivered.push_back(title); };
  // No failure callback is given here, so the loader has to manage without one and still let no
  // exception out.
  EXPECT_NO_THROW(home::load_drafts(
      is_current, []() -> std::vector<reddit::DraftPtr> { throw std::runtime_error("offline"); },
      [](const reddit::DraftPtr& d) { return d->title(); }, deliver, [&] { done = true; }));
  EXPECT_TRUE(delivered.empty());
  // Told, so the user does not take an empty list for no drafts; not once
  // a newer list has taken over.
  int failures = 0;
  auto offline = []() -> std::vector<reddit::DraftPtr> { throw std::runtime_error("offline"); };
  auto title = [](const reddit::DraftPtr& d) { return d->title(); };
  home::load_drafts(is_current, offline, title, deliver, [&] { done = true; }, [&] { ++failures; });
  EXPECT_EQ(failures, 1);
  // One more than id makes the load outdated before it starts, so the same failure must not be
  // counted again.
  list_load = id + 1;
  home::load_drafts(is_current, offline, title, deliver, [&] { done = true; }, [&] { ++failures; });
  EXPECT_EQ(failures, 1);
  list_load = id;
  EXPECT_NO_THROW(home::load_drafts(
      is_current, [] { return std::vector<reddit::DraftPtr>{draft("A"), draft("B")}; },
      [](const reddit::DraftPtr& d) -> std::string {
        // A has been delivered by the time B's title throws. What was delivered stays, the rest is
        // dropped, and done stays false because the load did not reach its end.
        if (d->title() == "B") throw std::runtime_error("unreadable");
        return d->title();
      },
      deliver, [&] { done = true; }));
  EXPECT_EQ(delivered, std::vector<std::string>{"A"});
  EXPECT_FALSE(done);
}

TEST_F(DraftsModel, LoaderDeliversRedditsDraftsInOrderThenFinishes) {
  FakeServer server;
  testing_support::serve_tokens(server);
  // The first draft names its subreddit by the id t5_aa, and the separate subreddits list gives
  // that id the name "cats". The third title holds characters that must arrive unchanged.
  server.enqueue("GET", "/api/v1/drafts",
                 FakeResponse::json({{"drafts",
                                      {{{"id", "d1"}, {"title", "First"}, {"body", "one"}, {"subreddit", "t5_aa"}},
                                       {{"id", "d2"}, {"title", "Second"}, {"body", "two"}},
                                       {{"id", "d3"}, {"title", "Third & <last>"}, {"body", ""}}}},
                                     {"subreddits", {{{"name", "t5_aa"}, {"display_name", "cats"}}}}}));
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
  std::vector<reddit::DraftPtr> delivered;
  int done = 0;
  home::load_drafts(
      is_current, [&] { return session->drafts().list(); }, [](const reddit::DraftPtr& d) { return d->title(); },
      [&](reddit::DraftPtr d, std::string title) {
        // Checked at every delivery: the load stays current throughout, so no draft may be
        // refused.
        EXPECT_TRUE(home::accept_draft(current(), d, title, rows, drafts));
        delivered.push_back(d);
      },
      [&] { ++done; }, [&] { ADD_FAILURE() << "a load that worked was reported as failed"; });
  EXPECT_EQ(rows.texts, (std::vector<std::string>{"First", "Second", "Third & <last>", "Back."}));
  ASSERT_EQ(drafts.size(), 3u);
  EXPECT_EQ(drafts.get(), delivered);
  EXPECT_EQ(drafts.at(0).value()->subreddit()->display_name(), "cats");
  EXPECT_EQ(done, 1);
  EXPECT_EQ(server.request_count("GET", "/api/v1/drafts"), 1u);
}

}  // namespace
