/*
 * Runs each piece of work on a detached thread of its own and passes the outcome to the UI thread,
 * while an atomic counter tracks the threads still running.
 */
#include "program/thread/background.h"

#include <atomic>
#include <thread>

#include "program/core/ui_call.h"

namespace postview {
namespace {
std::atomic<int> actions_running{0};
}  // namespace
}  // namespace postview

void in_background(std::function<void()> work, std::function<void()> done,
                   std::function<void(std::exception_ptr)> failed) {
  // Counted before the thread starts, so a caller asking right after this call already sees it.
  ++postview::actions_running;
  std::thread([work = std::move(work), done = std::move(done), failed = std::move(failed)] {
    try {
      work();
      if (done) run_on_ui(done);
    } catch (...) {
      std::exception_ptr error = std::current_exception();
      if (failed) run_on_ui([failed, error] { failed(error); });
    }
    --postview::actions_running;
  }).detach();
}

int background_running() { return postview::actions_running.load(); }
