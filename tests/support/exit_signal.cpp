/*
 * Delivers a signal with kill(2), except in thread sanitizer builds, where tgkill(2) aims it at
 * one thread found by its name under /proc.
 */
#include "tests/support/exit_signal.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "program/keeping/exit_signals.h"

namespace testing_support {

namespace {

#if defined(__SANITIZE_THREAD__)
// The thread of `pid` named as the exit watcher; 0 when there is none.
pid_t watcher_of(pid_t pid) {
  std::error_code error;
  // If the task directory cannot be opened, the error code form yields an end iterator, so the
  // search returns 0 instead of throwing.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == kWatcherThread) return static_cast<pid_t>(std::stol(task.path().filename()));
  }
  return 0;
}
#endif

}  // namespace

void send_exit_signal(pid_t pid, int sig) {
#if defined(__SANITIZE_THREAD__)
  if (pid_t watcher = watcher_of(pid)) {
    ::syscall(SYS_tgkill, pid, watcher, sig);
    return;
  }
#endif
  ::kill(pid, sig);
}

}  // namespace testing_support
