#include "program/core/action.h"

#include <atomic>
#include <thread>

#include "platform/common/log.h"
#include "program/core/feedback.h"
#include "program/core/ui_call.h"

namespace {
std::atomic<int> running{0};
}  // namespace

namespace action_detail {

void start(std::function<void()> work, std::string waiting, std::shared_ptr<std::atomic<bool>> done) {
  if (!waiting.empty()) say_if_still_waiting(std::move(waiting), [done] { return !done->load(); });
  ++running;
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      logging::warn(std::string("an action ended with a failure: ") + e.what());
    } catch (...) {
      logging::warn("an action ended with a failure");
    }
    --running;
  }).detach();
}

void hand_back(std::function<void()> fn) {
  run_on_ui([fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      report_handler_failure("a handed-back action");
    }
  });
}

}  // namespace action_detail

int actions_running() { return running.load(); }
