#pragma once
// A thread that the process does not wait for: it runs detached, and anyone
// holding its handle can ask whether it is still running. Logout waits for
// the scheduler through these handles (the shared field `threads`).

#include <atomic>
#include <functional>
#include <memory>

class BackgroundThread {
 public:
  // Starts `body` at once. An exception escaping `body` is swallowed; the
  // thread then counts as ended like any other.
  static std::shared_ptr<BackgroundThread> start(std::function<void()> body);

  bool is_alive() const { return alive_.load(); }

 private:
  std::atomic<bool> alive_{true};
};
