#pragma once
// Sends a child process an exit signal the way the desktop does, to the
// process. Under the thread sanitizer a handler for a signal that lands on
// a thread waiting inside a call the sanitizer wraps (write(2) to a full
// pipe, say) is put off until that call returns, which may be never; the
// kernel mostly picks the main thread. There the signal goes to the
// program's exit watcher instead, which waits in poll(2), where the
// sanitizer runs handlers at once; without the watcher (not started yet),
// to the process as usual.
//
//   testing_support::send_exit_signal(child_pid, SIGTERM);

#include <sys/types.h>

namespace testing_support {

void send_exit_signal(pid_t pid, int sig);

}  // namespace testing_support
