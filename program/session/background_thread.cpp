#include "program/session/background_thread.h"

#include <cstdio>
#include <thread>

std::shared_ptr<BackgroundThread> BackgroundThread::start(std::function<void()> body) {
  auto handle = std::make_shared<BackgroundThread>();
  std::thread([handle, body = std::move(body)]() mutable {
    try {
      body();
    } catch (...) {
      std::fputs("quorva-for-reddit: a background thread ended with an error\n", stderr);
    }
    // What the body captured goes before the thread counts as ended, so a
    // waiter that sees it ended may free what that referred to.
    body = nullptr;
    handle->alive_.store(false);
  }).detach();
  return handle;
}
