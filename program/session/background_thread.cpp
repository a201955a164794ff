#include "program/session/background_thread.h"

#include <cstdio>
#include <thread>

#include "program/core/workers.h"

namespace session {

void BackgroundThread::body_of(const std::shared_ptr<BackgroundThread>& handle, std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    std::fputs("quorva-for-reddit: a background thread ended with an error\n", stderr);
  }
  // What the body captured goes before it counts as ended, so a waiter
  // that sees it ended may free what that referred to.
  body = nullptr;
  handle->alive_.store(false);
}

std::shared_ptr<BackgroundThread> BackgroundThread::run(std::function<void()> body) {
  auto handle = std::make_shared<BackgroundThread>();
  workers::post([handle, body = std::move(body)]() mutable { body_of(handle, body); });
  return handle;
}

std::shared_ptr<BackgroundThread> BackgroundThread::start(std::function<void()> body) {
  auto handle = std::make_shared<BackgroundThread>();
  std::thread([handle, body = std::move(body)]() mutable { body_of(handle, body); }).detach();
  return handle;
}

}  // namespace session
