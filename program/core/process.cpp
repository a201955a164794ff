#include "program/core/process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Only the standard output and error, and only once no other thread holds
// them, waiting a moment for a line being written: flushing every stream
// takes every stream's lock, and the speech library holds its own
// stream's lock while it waits for a server's reply, which a server that
// hangs never sends. The process would never end.
void flush_if_free(FILE* stream) {
  for (int tries = 0; ftrylockfile(stream) != 0; ++tries) {
    if (tries == 100) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  fflush_unlocked(stream);
  funlockfile(stream);
}

}  // namespace

void end_process(int code) {
  // std::cout and std::cerr write through these (synchronised with stdio).
  flush_if_free(stdout);
  flush_if_free(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // _exit skips LeakSanitizer's check at exit: run it here. A leak ends
  // the process with LeakSanitizer's exit code instead of `code`.
  __lsan_do_leak_check();
#endif
  _exit(code);
}
