#include "program/core/workers.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "platform/common/log.h"

namespace workers {

namespace {

// Threads kept when idle; the rest end after kIdle without a job.
constexpr int kKeep = 2;
constexpr auto kIdle = std::chrono::seconds(20);

struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;
  int threads = 0;
  int idle = 0;
  std::atomic<int> running_threads{0};
};

// Never destroyed: its threads may still run while the process exits.
Pool& pool() {
  static auto* p = new Pool;
  return *p;
}

void run_job(std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    logging::warn(std::string("a worker's job ended with a failure: ") + e.what());
  } catch (...) {
    logging::warn("a worker's job ended with a failure");
  }
}

void work_loop() {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  for (;;) {
    ++p.idle;
    bool got = p.wake.wait_for(lock, kIdle, [&] { return !p.queue.empty(); });
    --p.idle;
    if (!got) {
      if (p.threads > kKeep) break;
      continue;
    }
    std::function<void()> job = std::move(p.queue.front());
    p.queue.pop_front();
    lock.unlock();
    run_job(job);
    // What the job captured goes before the lock is taken again.
    job = nullptr;
    lock.lock();
  }
  --p.threads;
  --p.running_threads;
}

}  // namespace

void post(std::function<void()> job) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  p.queue.push_back(std::move(job));
  // Every queued job needs an idle thread of its own, or a new one.
  if (p.idle < static_cast<int>(p.queue.size()) && p.threads < kMaxThreads) {
    ++p.threads;
    ++p.running_threads;
    std::thread(work_loop).detach();
  }
  p.wake.notify_one();
}

struct Serial::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  bool draining = false;  // a job of the pool is running the queue
};

Serial::Serial() : state_(std::make_shared<State>()) {}

void Serial::post(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.push_back(std::move(job));
    if (state_->draining) return;
    state_->draining = true;
  }
  // The drain holds the state, so it may outlive the queue's owner.
  workers::post([state = state_] {
    std::unique_lock lock(state->mutex);
    while (!state->queue.empty()) {
      std::function<void()> next = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      run_job(next);
      next = nullptr;
      lock.lock();
    }
    state->draining = false;
    state->changed.notify_all();
  });
}

bool Serial::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->queue.empty() && !state_->draining; });
}

int threads() { return pool().running_threads.load(); }

namespace detail {

namespace {

// Runs the part unless someone has already; true when this call ran it.
bool claim_and_run(const std::shared_ptr<ForkState>& state) {
  {
    std::lock_guard lock(state->mutex);
    if (state->claimed) return false;
    state->claimed = true;
  }
  // Only the claimer touches `run` from here on.
  state->run();
  state->run = nullptr;
  {
    std::lock_guard lock(state->mutex);
    state->done = true;
  }
  state->done_cv.notify_all();
  return true;
}

}  // namespace

void start_fork(const std::shared_ptr<ForkState>& state) {
  post([state] { claim_and_run(state); });
}

void wait_fork(const std::shared_ptr<ForkState>& state) {
  if (claim_and_run(state)) return;
  std::unique_lock lock(state->mutex);
  state->done_cv.wait(lock, [&] { return state->done; });
}

}  // namespace detail

}  // namespace workers
