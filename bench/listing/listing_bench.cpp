// How fast the post list answers, measured in the real main window under
// Xvfb against a fake Reddit on this machine:
//  (a) a page of 100 posts (about 3 KB each, as Reddit sends them): from
//      the moment the server hands over its answer until the 100 rows are
//      in the list, for a first open, refills and "Load More.";
//  (b) the parts of that: reading and formatting 100 posts on a worker,
//      and putting 100 rows into the list on the UI thread;
//  (c) moving through a list of 1,000 rows: each move of the cursor, with
//      the selection handler and its cues (real SDL playback), and Down
//      pressed through the X server until the handler has played its cue.
//
//   tests/support/gui-session.sh build/listing_bench     (from the build folder's tests/listing)

#include <gtest/gtest.h>
#include <wx/app.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/sound/sound.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/listing/listing_fetch.h"
#include "program/listing/post_list_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/realistic_items.h"

void bench_press_down();  // xkeys.cpp

namespace {

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  void print(const char* what) {
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))]; };
    std::printf("%-58s n=%-4zu median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, values.size(), at(0.5), at(0.95),
                values.back());
    std::fflush(stdout);
  }
};

// Handles events without sleeping until `done`, so a few milliseconds show.
bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    wxTheApp->Yield(true);
  }
  return true;
}

json page_of(int first, int count, std::optional<std::string> after, bool voted) {
  std::vector<json> children;
  for (int i = first; i < first + count; ++i) {
    json p = testing_support::realistic_post(i);
    if (voted) p["data"]["likes"] = true;
    children.push_back(std::move(p));
  }
  return testing_support::listing(std::move(children), std::move(after));
}

class ListingBench : public testing::Test {
 protected:
  void SetUp() override {
    gui_test::main_window();
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "benchuser"}}));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    g.reddit.set(session_);
    g.homelist.set({"Front Page."});
    g.msp.set(true);
    w().home.setup_main();
  }
  void TearDown() override {
    w().navigator().clear();
    gui_test::pump_for(std::chrono::milliseconds(300));
    g.reddit.set(nullptr);
  }
  static window::Mywin& w() { return gui_test::main_window(); }
  listing::PostListScreen* list() { return w().listing.post_list(); }

  // Serves /r/bench/<sort> pages of 100; notes when each answer is handed over.
  void serve_pages(const std::string& sort, int pages, bool voted) {
    server_.set_handler("GET", "/r/bench/" + sort, [this, pages, voted](const testing_support::ReceivedRequest& r) {
      // "after" names the last post shown: t3_b<100000 + its number>.
      int page = 0;
      if (r.has_param("after")) page = (std::stoi(r.param("after").substr(4)) - 100000) / 100 + 1;
      std::optional<std::string> after;
      if (page + 1 < pages) after = "t3_b" + std::to_string(100000 + (page + 1) * 100 - 1);
      FakeResponse response = FakeResponse::json(page_of(page * 100, 100, after, voted));
      answered_ = Clock::now();
      return response;
    });
  }

  void open_bench() {
    g.subr.set(appglobals::PostSource{session_->subreddit("bench"), std::nullopt, std::nullopt});
    routes().listing->browse_sub(*g.subr.get(), 6, std::string("Bench."));
  }

  FakeServer server_;
  reddit::RedditPtr session_;
  std::atomic<Clock::time_point> answered_{};
};

TEST_F(ListingBench, APageOf100PostsOnScreen) {
  g.limit.set(100);
  serve_pages("new", 1, false);
  serve_pages("hot", 2, false);
  Figures open, refill, more;
  for (int run = 0; run < 10; ++run) {
    open_bench();
    ASSERT_TRUE(spin_until([&] { return list() && list()->creddit()->GetItemCount() == 102 && list()->IsShown(); }));
    open.add(ms(Clock::now() - answered_.load()));
    for (int i = 0; i < 5; ++i) {
      // The rows and their items are replaced together, in one step.
      reddit::ThingPtr shown = g.subrc.at(0).value_or(nullptr);
      Clock::time_point asked = Clock::now();
      list()->change_sort(i % 2 ? "new" : "hot");
      ASSERT_TRUE(spin_until([&] {
        return answered_.load() > asked && g.subrc.at(0).value_or(nullptr) != shown &&
               list()->creddit()->GetItemCount() == 102;
      }));
      refill.add(ms(Clock::now() - answered_.load()));
    }
    // Load More on a "hot" list: 100 more rows after the first 100.
    list()->change_sort("hot");
    spin_until([&] { return list()->creddit()->GetItemCount() == 102; }, std::chrono::seconds(5));
    gui_test::pump_for(std::chrono::milliseconds(100));
    list()->creddit()->Focus(100);
    Clock::time_point asked = Clock::now();
    list()->load_more();
    ASSERT_TRUE(spin_until([&] { return answered_.load() > asked && list()->creddit()->GetItemCount() == 202; }));
    more.add(ms(Clock::now() - answered_.load()));
    EXPECT_EQ(list()->creddit()->GetFocusedItem(), 100) << "Load More. kept the cursor's place";
    w().navigator().home();
    gui_test::pump_for(std::chrono::milliseconds(50));
  }
  open.print("(a) first open: answer handed over -> 100 rows shown");
  refill.print("(a) refill (sort change): answer -> 100 rows shown");
  more.print("(a) Load More.: answer -> 100 more rows shown");
}

TEST_F(ListingBench, ThePartsOfAPage) {
  std::string body = page_of(0, 100, std::nullopt, false).dump();
  Figures worker, ui;
  for (int run = 0; run < 20; ++run) {
    auto t0 = Clock::now();
    reddit::Value v = reddit::Value::parse(body);
    std::vector<reddit::ThingPtr> items = session_->objectify_listing(v);
    std::vector<std::string> texts;
    for (const auto& item : items) texts.push_back(listing::row_text(item, false));
    worker.add(ms(Clock::now() - t0));

    auto* screen = new Screen(&w());
    auto* list_view = new ListView(screen, "Bench.");
    ControlRows rows;
    rows.attach(list_view);
    rows.insert(0, "Back.");
    auto t1 = Clock::now();
    rows.insert_many(0, texts);
    rows.focus(0);
    ui.add(ms(Clock::now() - t1));
    screen->Destroy();
  }
  worker.print("(b) worker: parse, make and format 100 posts");
  ui.print("(b) UI thread: insert 100 rows and focus the first");
}

TEST_F(ListingBench, ArrowKeysOnAThousandRows) {
  g.limit.set(1000);
  g.hasmore1.set(true);
  serve_pages("new", 10, true);
  open_bench();
  ASSERT_TRUE(spin_until([&] { return list() && list()->creddit()->GetItemCount() == 1002; }, std::chrono::seconds(30)));
  ListView* rows = list()->creddit();

  // Each cursor move runs the selection handler at once: every row here
  // plays the comments cue and the upvote cue (SDL, dummy output).
  ASSERT_TRUE(sound::open_output()) << sound::output_error();
  w().set_more_cue(sound::Cue::load("sounds/packs/default/hasmore.ogg"));
  Figures moves;
  for (long i = 1; i < 1000; ++i) {
    auto t0 = Clock::now();
    rows->Focus(i);
    moves.add(ms(Clock::now() - t0));
  }
  moves.print("(c) cursor move + selection handler + 2 cues, 1,000 rows");

  // Down through the X server, until the handler has played its cue.
  auto recording = gui_test::scratch_folder() / "bench-sound";
  sound::select("record:" + recording.string());
  w().set_more_cue(sound::Cue::load("sounds/packs/default/hasmore.ogg"));
  rows->Focus(0);
  gui_test::focus(rows);
  gui_test::pump_for(std::chrono::milliseconds(300));
  Figures keys;
  for (int i = 0; i < 200; ++i) {
    std::size_t cues = std::filesystem::exists(recording) ? sound::read_recording(recording.string()).size() : 0;
    long target = rows->GetFocusedItem() + 1;
    auto t0 = Clock::now();
    bench_press_down();
    ASSERT_TRUE(spin_until([&] {
      return rows->GetFocusedItem() == target && sound::read_recording(recording.string()).size() >= cues + 2;
    }));
    keys.add(ms(Clock::now() - t0));
  }
  keys.print("(c) Down pressed (XTest) -> cursor moved and cues played");
  sound::select("");
  sound::close_output();
}

}  // namespace
