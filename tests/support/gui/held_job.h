#pragma once
// A one-shot job that runs until the test opens it: it keeps a background
// thread alive (the scheduler's pass, say), so whatever waits for that
// thread is there to be checked however slow the machine.
//
//   gui_test::HeldJob job;        // started and running on return
//   ASSERT_TRUE(job.started());
//   ... what must wait for it ...
//   job.open();
#include <atomic>
#include <future>
#include <exception>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/session/scheduler.h"
#include "tests/support/gui/gui.h"

namespace gui_test {

// What one pass of the scheduler needs when a test runs it by hand: the
// clock far ahead (every job due), no sleep, no output.
//
//   session::run_pass(thread_pool.main, one_pass_hooks());
inline session::SchedulerHooks one_pass_hooks() {
  session::SchedulerHooks hooks;
  hooks.now = [] { return 1e12; };
  hooks.sleep = [](double) {};
  hooks.describe = [](std::exception_ptr e) { return describe_error(e); };
  hooks.error_output = [](const std::string&) {};
  hooks.after_pass = [] {};
  return hooks;
}

class HeldJob {
 public:
  HeldJob() {
    auto state = state_;
    std::shared_future<void> opened = state->open.get_future().share();
    add_thread([state, opened] {
      state->started = true;
      opened.wait_for(kLimit);
    });
    started_ = pump_until([state] { return state->started.load(); });
    EXPECT_TRUE(started_) << "the held job did not start";
  }
  ~HeldJob() { open(); }
  HeldJob(const HeldJob&) = delete;
  HeldJob& operator=(const HeldJob&) = delete;

  bool started() const { return started_; }
  // Lets the job end; once is enough.
  void open() {
    if (!opened_) state_->open.set_value();
    opened_ = true;
  }

 private:
  struct State {
    std::atomic<bool> started{false};
    std::promise<void> open;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  bool started_ = false;
  bool opened_ = false;
};

}  // namespace gui_test
