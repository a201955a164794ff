// How the post screen copes with a post of 5,000 comments, in the real main
// window under Xvfb: how soon the first comment rows can be read once the
// answer has arrived, how soon every top-level row is there, how long the
// UI thread is busy meanwhile, how fast the arrow keys answer in the tree,
// and how much memory the post and its screen hold against the size of
// Reddit's answer. Two shapes: 500 threads of ten comments, and 5,000
// comments all at the top level. The fake Reddit is post_bench_server, a
// process of its own, so the memory is the program's alone.
//
//   QUORVA_SOURCE_DIR=. QUORVA_BUILD_DIR=build tests/support/gui-session.sh build/post_bench

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "appglobals/appglobals.h"
#include "bench/support/process_figures.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "program/toolkit/treeview.h"
#include "program/thread/post_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"

namespace {

using appglobals::g;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using bench_figures::ms_between;
using bench_figures::rss_kb;

// Handles events without the harness's 5 ms naps, so times are exact to a
// fraction of a millisecond.
void spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30000ms) {
  auto end = Clock::now() + timeout;
  while (!done() && Clock::now() < end) {
    wxTheApp->SafeYieldFor(nullptr, wxEVT_CATEGORY_ALL);
    std::this_thread::sleep_for(200us);
  }
}

struct Percentiles {
  double median = 0, p95 = 0, worst = 0;
};
Percentiles percentiles(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)], v.back()};
}

// The server process: its address and the sizes of its two answers.
struct Server {
  pid_t pid = -1;
  int port = 0;
  std::size_t deep_bytes = 0, flat_bytes = 0;
};

Server start_server() {
  const char* build = std::getenv("QUORVA_BUILD_DIR");
  std::string path = std::string(build ? build : ".") + "/post_bench_server";
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("no pipe");
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(path.c_str(), path.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  FILE* in = fdopen(out[0], "r");
  if (!in || std::fscanf(in, "%d %zu %zu", &s.port, &s.deep_bytes, &s.flat_bytes) != 3)
    throw std::runtime_error("the server did not start: " + path);
  std::fclose(in);
  return s;
}

class PostBench : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = start_server(); }
  static void TearDownTestSuite() { kill(server_.pid, SIGTERM); }
  void SetUp() override {
    speech::select("off");
    sound::select("off");
    reddit::Config config;
    config.client_id = config.client_secret = "bench";
    config.user_agent = "QuorvaForreddit/bench";
    config.www_base = config.oauth_base = "http://127.0.0.1:" + std::to_string(server_.port);
    session_ = reddit::Reddit::open(config, "refresh");
    g.reddit.set(session_);
    g.msp.set(true);
    w().home.setup_main();
  }
  void TearDown() override {
    w().navigator().clear();
    gui_test::pump_for(2500ms);
    g.reddit.set(nullptr);
  }
  static window::Mywin& w() { return gui_test::main_window(); }

  void run(const char* name, const std::string& id, int threads, std::size_t json_bytes) {
    gui_test::pump_for(200ms);
    malloc_trim(0);
    long rss0 = rss_kb();

    // The answer arrives: fetched and parsed off the UI thread, as the
    // screen's own load does when the post is not held yet.
    reddit::SubmissionPtr big = session_->submission(id);
    std::atomic<bool> fetched{false};
    auto f0 = Clock::now();
    std::thread([big, &fetched] {
      big->comments();
      fetched = true;
    }).detach();
    spin_until([&] { return fetched.load(); });
    double fetch_ms = ms_between(f0, Clock::now());

    // From the answer in hand to rows the user can read.
    TreeView* tree = nullptr;
    gui_test::Millis load_stall{0};
    auto t0 = Clock::now();
    {
      gui_test::StallMeter meter;
      w().thread.view_thread(big, 0);
      spin_until([&] {
        tree = w().thread.comments();
        return tree && tree->IsShownOnScreen() &&
               tree->GetChildrenCount(tree->root()) == static_cast<std::size_t>(threads);
      });
      load_stall = meter.longest();
    }
    auto t_all = Clock::now();
    auto* screen = dynamic_cast<thread::PostScreen*>(w().thread.postpanel());
    auto t_first = screen ? screen->first_rows_at() : t_all;
    gui_test::pump_for(300ms);
    malloc_trim(0);
    long rss1 = rss_kb();
    struct mallinfo2 heap = mallinfo2();

    // Arrow keys in the tree: from the key reaching the tree to the
    // selection handled (cues included).
    gui_test::focus(tree);
    tree->SelectItem(tree->GetNthChild(tree->root(), 0));
    std::vector<double> answers;
    Clock::time_point key_at;
    tree->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& e) {
      key_at = Clock::now();
      e.Skip();
    });
    tree->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [&](wxDataViewEvent& e) {
      answers.push_back(ms_between(key_at, Clock::now()));
      e.Skip();
    });
    for (int i = 0; i < 40; ++i) gui_test::press(i < 30 ? WXK_DOWN : WXK_UP);
    gui_test::pump_for(200ms);
    // Opening a thread: its replies are made then.
    std::vector<double> opens;
    for (int i = 0; i < 10; ++i) {
      TreeView::Item item = tree->GetNthChild(tree->root(), static_cast<std::size_t>(100 + i));
      auto a = Clock::now();
      tree->Expand(item);
      opens.push_back(ms_between(a, Clock::now()));
    }
    Percentiles keys = percentiles(answers);
    Percentiles open = percentiles(opens);

    double json_mb = static_cast<double>(json_bytes) / 1048576.0;
    double held_mb = (rss1 - rss0) / 1024.0;
    std::printf("%s\n", name);
    std::printf("  answer %.1f MB of JSON, fetched and parsed off the UI thread in %.0f ms\n", json_mb, fetch_ms);
    std::printf("  after it: first rows readable in %.1f ms, all %d top-level rows in %.1f ms; "
                "longest UI stall meanwhile %lld ms\n",
                ms_between(t0, t_first), threads, ms_between(t0, t_all), static_cast<long long>(load_stall.count()));
    std::printf("  arrow keys (%zu): median %.2f ms, 95th %.2f ms, worst %.2f ms\n", answers.size(), keys.median,
                keys.p95, keys.worst);
    std::printf("  opening a thread: median %.2f ms, worst %.2f ms\n", open.median, open.worst);
    std::printf("  resident memory of the post and its screen: +%.1f MB, %.2f x the JSON "
                "(heap in use now %.1f MB in small blocks, %.1f MB in large ones)\n",
                held_mb, held_mb / json_mb, heap.uordblks / 1048576.0, heap.hblkhd / 1048576.0);
    std::fflush(stdout);
    w().thread.endpost();
  }

  static Server server_;
  reddit::RedditPtr session_;
};

Server PostBench::server_;

TEST_F(PostBench, FiveHundredThreadsOfTen) {
  run("(a) 5,000 comments as 500 threads of 10", "deep", 500, server_.deep_bytes);
}

TEST_F(PostBench, FiveThousandAtTheTopLevel) {
  run("(b) 5,000 comments all at the top level", "flat", 5000, server_.flat_bytes);
}

}  // namespace
