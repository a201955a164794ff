/*
 * Passes posted calls through one queue to a detached thread, which the first post starts.
 * Posters, the thread and wait_idle meet in a shared state under one mutex and one condition
 * variable. Destruction only raises closing and does not wait: calls still queued are run before
 * the thread ends.
 */
#include "program/chat/outbox.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/common/log.h"

namespace chat_ui {

struct Outbox::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  bool busy = false;
  bool closing = false;
  bool thread_running = false;
};

Outbox::Outbox() : state_(std::make_shared<State>()) {}

Outbox::~Outbox() {
  std::lock_guard lock(state_->mutex);
  state_->closing = true;
  state_->changed.notify_all();
}

void Outbox::post(std::function<void()> call) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(call));
  state_->changed.notify_all();
  if (state_->thread_running) return;
  state_->thread_running = true;
  // The thread holds the state, so it may outlive the outbox.
  std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    while (true) {
      state->changed.wait(lock, [&] { return !state->queue.empty() || state->closing; });
      // An empty queue here means closing; with calls left, a closing outbox goes round again.
      if (state->queue.empty()) break;
      auto call = std::move(state->queue.front());
      state->queue.pop_front();
      state->busy = true;
      // Unlocked while the call runs, so others can post meanwhile and the call itself can too.
      lock.unlock();
      try {
        call();
      } catch (const std::exception& e) {
        logging::warn(std::string("chat: a call failed: ") + e.what());
      } catch (...) {
        logging::warn("chat: a call failed");
      }
      // Destroys the captures while unlocked, since a destructor among them might post, and before
      // busy falls, so wait_idle covers them.
      call = nullptr;
      lock.lock();
      state->busy = false;
      state->changed.notify_all();
    }
    state->thread_running = false;
    state->changed.notify_all();
  }).detach();
}

bool Outbox::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->queue.empty() && !state_->busy; });
}

}  // namespace chat_ui
