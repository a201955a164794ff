// Handing work to the UI thread, inside the real application's event loop.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "program/core/ui_call.h"
#include "tests/support/gui/gui.h"

using namespace std::chrono_literals;

TEST(UiCall, AWorkerWaitsForTheUiThreadsAnswer) {
  ASSERT_TRUE(on_ui_thread());
  std::atomic<bool> done{false};
  std::optional<int> answer;
  bool ran_on_ui = false;
  std::thread worker([&] {
    EXPECT_FALSE(on_ui_thread());
    answer = call_on_ui([&] {
      ran_on_ui = on_ui_thread();
      return 42;
    });
    done = true;
  });
  EXPECT_TRUE(gui_test::pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_TRUE(ran_on_ui);
}

TEST(UiCall, OnTheUiThreadItRunsAtOnce) {
  int runs = 0;
  EXPECT_TRUE(run_on_ui_and_wait([&] { ++runs; }));
  EXPECT_EQ(runs, 1);
  run_on_ui([&] { ++runs; });
  EXPECT_EQ(runs, 1);  // posted: after the current handler
  EXPECT_TRUE(gui_test::pump_until([&] { return runs == 2; }));
}

// What a handed-over call holds is freed where the call ran, never on the
// worker: a copy left with the worker could be the last one, and then a
// worker's error would be destroyed after, and unordered with, the UI
// thread's reading of it.
TEST(UiCall, NothingOfAHandedOverCallStaysWithTheWorker) {
  struct Payload {
    std::atomic<int>* freed_off_ui;
    bool live = true;
    explicit Payload(std::atomic<int>* f) : freed_off_ui(f) {}
    Payload(const Payload& o) : freed_off_ui(o.freed_off_ui) {}
    Payload(Payload&& o) noexcept : freed_off_ui(o.freed_off_ui) { o.live = false; }
    ~Payload() {
      if (live && !on_ui_thread()) ++*freed_off_ui;
    }
  };
  std::atomic<int> freed_off_ui{0};
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    Payload held(&freed_off_ui);
    run_on_ui([&ran, held = std::move(held)] { ran = held.live; });
  });
  worker.join();
  EXPECT_EQ(freed_off_ui.load(), 0) << "a copy of the call was freed on the worker";
  EXPECT_TRUE(gui_test::pump_until([&] { return ran.load(); }));
}

TEST(UiCall, AHandedOverCallThatFailsEndsNeitherTheLoopNorTheCallsAfterIt) {
  bool after = false;
  run_on_ui([] { throw std::runtime_error("row vanished"); });
  run_on_ui([&] { after = true; });
  EXPECT_TRUE(gui_test::pump_until([&] { return after; }));
}

TEST(UiCall, AFailureReachesTheWaitingWorker) {
  std::atomic<bool> done{false};
  bool caught = false;
  std::thread worker([&] {
    try {
      run_on_ui_and_wait([] { throw std::runtime_error("box failed"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
    done = true;
  });
  EXPECT_TRUE(gui_test::pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(caught);
}

// Last: closing is for the rest of the process.
TEST(UiCall, AClosedUiReleasesWaitingWorkers) {
  std::atomic<bool> done{false};
  std::atomic<bool> result{true};
  bool ran = false;
  // Nothing else waits to run: what is posted next is the worker's call.
  ASSERT_TRUE(gui_test::pump_posted());
  std::thread worker([&] {
    result = run_on_ui_and_wait([&] { ran = true; });
    done = true;
  });
  // The event loop is not pumped: the posted call cannot run before the UI
  // closes, and the worker must give up instead of waiting for ever. It
  // waits once its call is posted.
  auto until = std::chrono::steady_clock::now() + gui_test::kLimit;
  while (!wxTheApp->HasPendingEvents() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(wxTheApp->HasPendingEvents()) << "the worker posted nothing";
  close_ui_calls();
  until = std::chrono::steady_clock::now() + gui_test::kLimit;
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(done.load());
  worker.join();
  EXPECT_FALSE(result.load());
  EXPECT_TRUE(gui_test::pump_posted());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(ui_calls_closed());
  std::thread late([&] { result = run_on_ui_and_wait([&] { ran = true; }); });
  late.join();
  EXPECT_FALSE(result.load());
}
