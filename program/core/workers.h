#pragma once
// The one pool of worker threads that loads (loader.h) and actions
// (action.h) run on. Screens use those two verbs, not the pool.
//
//   workers::post([session] { session->refresh(); });   // any thread
//
// The pool starts a thread when a job finds none idle, up to a cap, and a
// thread idle for a while ends. A job that waits for work of its own
// splits it off with `fork`: waiting on it runs it on the waiting thread
// when no worker has taken it yet, so a job waiting on its parts can never
// hold the pool up, whatever the cap.
//
//   auto flairs = workers::fork([sub] { return sub->flair().templates(); });
//   ... other requests on this thread ...
//   std::vector<FlairTemplate> got = flairs.get();   // rethrows its failure
//
// Jobs that must keep their order share a `Serial`.
//
// Threads of the pool end with the process; nothing joins them.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace workers {

// Runs `job` on a thread of the pool. A failure escaping it is logged.
void post(std::function<void()> job);

// Threads of the pool now. Any thread.
int threads();
// The most threads the pool starts.
inline constexpr int kMaxThreads = 64;

// Jobs that run one at a time, in the order posted, on the pool (a chat's
// messages and typing indicator, which must not overtake each other).
class Serial {
 public:
  Serial();
  // Any thread. A failure escaping `job` is logged; the next one runs.
  void post(std::function<void()> job);
  // Waits until nothing is queued or running; false on time-out (tests).
  bool wait_idle(std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

namespace detail {
struct ForkState {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool claimed = false;
  bool done = false;
  std::function<void()> run;  // set once; run by whoever claims it
};
void start_fork(const std::shared_ptr<ForkState>& state);
void wait_fork(const std::shared_ptr<ForkState>& state);
}  // namespace detail

template <class R>
class Forked {
 public:
  // The part's result; runs it here if no worker has begun it. Rethrows
  // what it threw. Call once.
  R get() {
    detail::wait_fork(state_);
    if (result_->error) std::rethrow_exception(result_->error);
    return std::move(*result_->value);
  }

 private:
  template <class F>
  friend auto fork(F fn) -> Forked<std::invoke_result_t<F&>>;
  struct Result {
    std::optional<R> value;
    std::exception_ptr error;
  };
  std::shared_ptr<detail::ForkState> state_ = std::make_shared<detail::ForkState>();
  std::shared_ptr<Result> result_ = std::make_shared<Result>();
};

// Starts `fn` as a part of the calling job. Any thread.
template <class F>
auto fork(F fn) -> Forked<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "a forked part hands back a value");
  Forked<R> forked;
  forked.state_->run = [result = forked.result_, fn = std::move(fn)]() mutable {
    try {
      result->value.emplace(fn());
    } catch (...) {
      result->error = std::current_exception();
    }
  };
  detail::start_fork(forked.state_);
  return forked;
}

}  // namespace workers
