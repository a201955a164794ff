// How soon the post screen answers a key when the post's body is hostile:
// one word of 8 MiB, a block quote nested 100,000 deep, and a body at
// Reddit's own limit of 40,000 characters in one paragraph for reference.
// In the real main window under Xvfb: the post is opened, its body takes
// the focus, and F1 is pressed two seconds later; what is measured is the
// time from the key to its help being spoken, and from the opening to that.
//
//   QUORVA_SOURCE_DIR=. QUORVA_BUILD_DIR=build tests/support/gui-session.sh build/body_bench

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "appglobals/appglobals.h"
#include "bench/support/process_figures.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/things.h"
#include "platform/sound/sound.h"
#include "platform/speech/speech.h"
#include "program/frame/screen.h"
#include "program/thread/post_screen.h"
#include "program/window/mywin.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"
#include "tests/support/gui/gui.h"

namespace {

using appglobals::g;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using testing_support::FakeResponse;
using namespace std::chrono_literals;

using bench_figures::ms_between;
using bench_figures::rss_kb;

class BodyBench : public testing::Test {
 protected:
  void SetUp() override {
    speech::select("record:" + speech_file());
    sound::select("off");
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "reader"}}));
    server_.set_default("GET", "/r/bench/about", FakeResponse::json(testing_support::t5("bench")));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh");
    g.reddit.set(session_);
    g.msp.set(true);
    w().home.setup_main();
  }
  void TearDown() override {
    w().navigator().clear();
    gui_test::pump_for(1000ms);
    g.reddit.set(nullptr);
  }
  static window::Mywin& w() { return gui_test::main_window(); }
  static std::string speech_file() { return (gui_test::scratch_folder() / "body-speech").string(); }
  std::size_t said() const { return speech::read_recording(speech_file()).size(); }

  void run(const char* name, const std::string& id, const std::string& body) {
    json post = testing_support::t3(id, {{"title", "A post"}, {"selftext", body}, {"author", "poster"},
                                         {"subreddit", "bench"}, {"num_comments", 0}, {"created", 1600000000.0}});
    server_.set_default("GET", "/comments/" + id,
                        FakeResponse::json(json::array({testing_support::listing({post}), testing_support::listing({})})));
    long rss0 = rss_kb();
    auto t0 = Clock::now();
    w().thread.view_thread(session_->submission(id), 0);
    thread::PostScreen* screen = nullptr;
    gui_test::Millis stall{0};
    {
      // How long the window goes unanswered while the post comes in.
      gui_test::StallMeter meter;
      gui_test::pump_until([&] {
        screen = dynamic_cast<thread::PostScreen*>(w().thread.postpanel());
        return screen && screen->IsShown() && !screen->t1()->IsEmpty();
      });
      gui_test::pump_for(1000ms);
      stall = meter.longest();
    }
    auto t_shown = Clock::now() - 1000ms;
    gui_test::focus(screen->t1());
    // The user listens a moment, then asks for help.
    gui_test::pump_for(2000ms);
    std::filesystem::remove(speech_file());
    auto key = Clock::now();
    gui_test::press(WXK_F1);
    bool answered = gui_test::pump_until([&] { return said() > 0; }, 600s);
    auto t_f1 = Clock::now();
    // And once more, right after.
    std::filesystem::remove(speech_file());
    auto key2 = Clock::now();
    gui_test::press(WXK_F1);
    gui_test::pump_until([&] { return said() > 0; }, 600s);
    auto t_f1b = Clock::now();
    std::printf("%s (%zu bytes)\n", name, body.size());
    std::printf("  body shown %.0f ms after opening (longest UI stall %lld ms); F1 %s %.0f ms after the key (%.0f ms after opening), "
                "the next F1 %.0f ms; resident memory +%.0f MB\n",
                ms_between(t0, t_shown), static_cast<long long>(stall.count()), answered ? "answered" : "NOT answered", ms_between(key, t_f1),
                ms_between(t0, t_f1), ms_between(key2, t_f1b), (rss_kb() - rss0) / 1024.0);
    std::fflush(stdout);
    w().thread.endpost();
  }

  testing_support::FakeServer server_;
  reddit::RedditPtr session_;
};

TEST_F(BodyBench, OneWordOf8MiB) { run("(a) one word of 8 MiB", "word", std::string(8u << 20, 'x')); }

TEST_F(BodyBench, ABlockQuoteNested100000Deep) {
  run("(b) a block quote nested 100,000 deep", "deep", std::string(100000, '>') + " deep");
}

TEST_F(BodyBench, OneParagraphAtRedditsLimit) {
  std::string body;
  while (body.size() < 40000) body += "word ";
  body.resize(40000);
  run("(c) one paragraph of 40,000 characters", "limit", body);
}

}  // namespace
