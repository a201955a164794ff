#pragma once
// Work of the account that the process does not wait for, but logout does:
// anyone holding its handle can ask whether it is still running. Logout
// waits for the handles in the shared field `threads`.
//
//   g.threads.append(BackgroundThread::run([dict] { rebuild_checker(dict); }));   // on the worker pool
//   BackgroundThread::start([this] { run_behind(); });                     // its own thread

#include <atomic>
#include <functional>
#include <memory>

namespace session {

class BackgroundThread {
 public:
  // Runs `body` once on the worker pool (workers.h).
  static std::shared_ptr<BackgroundThread> run(std::function<void()> body);
  // Starts the scheduler's loop on a thread of its own: it runs for the
  // whole session, which would hold a thread of the pool for good.
  static std::shared_ptr<BackgroundThread> start(std::function<void()> body);

  bool is_alive() const { return alive_.load(); }

 private:
  // Runs `body`, swallowing what escapes it, then counts as ended.
  static void body_of(const std::shared_ptr<BackgroundThread>& handle, std::function<void()>& body);
  std::atomic<bool> alive_{true};
};

}  // namespace session
