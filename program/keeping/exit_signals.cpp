#include "program/keeping/exit_signals.h"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/common/log.h"
#include "program/keeping/process.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
  std::mutex mutex;  // guards `on_signal` and `unanswered`
  std::function<void()> on_signal;
  std::chrono::milliseconds unanswered{kExitUnanswered};
  int wake_read = -1;
  // Since the first signal: the program is on its way out.
  std::atomic<bool> ending{false};
  std::atomic<bool> ping_pending{false};
  std::atomic<Clock::rep> last_turn{0};  // when the UI loop last answered
  std::atomic<Clock::rep> signalled{0};  // when the first signal came
};

// The window's end waits for its last words to be heard: never cut short
// for that.
static_assert(kExitLimitAfterKept >= kLastWordsLimit);

// Never destroyed: the watcher thread outlives every static.
Watch& watch() {
  static auto* w = new Watch;
  return *w;
}

// The signal handler's only way out: a byte on a pipe, as it must be.
std::atomic<int> wake_write{-1};

int plain_poll(pollfd* fds, unsigned long count, int timeout) { return ::poll(fds, count, timeout); }
std::atomic<PollFunction> wait_for_wake{&plain_poll};

// The end without the UI thread: what the user typed is kept before a word
// is written, and no word waits on the log.
[[noreturn]] void end_without_window(const std::string& why) {
  try {
    end_step(EndBy::watcher);
  } catch (...) {
    logging::write_at_once(logging::Level::error, "keeping what the user typed failed at the end");
  }
  logging::write_at_once(logging::Level::warn, why);
  end_process(1, EndBy::watcher);
}

void on_raised(int sig) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  if (int fd = wake_write.load(std::memory_order_relaxed); fd >= 0) {
    ssize_t ignored = ::write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

const char* name_of(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void note_turn() { watch().last_turn = Clock::now().time_since_epoch().count(); }

gboolean handle_on_ui(gpointer data) {
  Watch& w = watch();
  logging::info(std::string("ending on signal ") + name_of(GPOINTER_TO_INT(data)));
  std::function<void()> on_signal;
  {
    std::lock_guard lock(w.mutex);
    on_signal = w.on_signal;
  }
  if (on_signal) on_signal();
  return G_SOURCE_REMOVE;
}

gboolean answer_ping(gpointer) {
  note_turn();
  watch().ping_pending = false;
  return G_SOURCE_REMOVE;
}

void watcher() {
  // By this name in the process's list of threads (a debugger, top -H).
  pthread_setname_np(pthread_self(), kWatcherThread);
  Watch& w = watch();
  constexpr int kCheckMs = 100;
  bool told = false;
  while (true) {
    pollfd wake{w.wake_read, POLLIN, 0};
    int ready = wait_for_wake.load()(&wake, 1, w.ending ? kCheckMs : -1);
    if (ready < 0 && errno != EINTR) {
      // Short of memory, say: the watch goes on once it can.
      if (!std::exchange(told, true))
        logging::write_at_once(logging::Level::warn, std::string("waiting for exit signals failed: ") +
                                                         std::strerror(errno) + "; waiting again");
      std::this_thread::sleep_for(std::chrono::milliseconds(kCheckMs));
      continue;
    }
    told = false;
    if (ready > 0) {
      unsigned char sig = 0;
      if (::read(w.wake_read, &sig, 1) != 1) continue;
      if (w.ending) end_without_window(std::string("ending at once on a second ") + name_of(sig));
      note_turn();
      w.signalled = Clock::now().time_since_epoch().count();
      w.ending = true;
      g_idle_add_full(G_PRIORITY_HIGH, handle_on_ui, GINT_TO_POINTER(static_cast<int>(sig)), nullptr);
      continue;
    }
    if (!w.ending) continue;
    // Ending may take its time (it waits for Reddit's answers) as long as
    // the loop it waits in keeps turning.
    if (!w.ping_pending.exchange(true)) g_idle_add_full(G_PRIORITY_HIGH, answer_ping, nullptr, nullptr);
    std::chrono::milliseconds unanswered;
    {
      std::lock_guard lock(w.mutex);
      unanswered = w.unanswered;
    }
    const Clock::time_point now = Clock::now();
    if (now - Clock::time_point(Clock::duration(w.last_turn.load())) > unanswered) {
      end_without_window("the window has not answered the exit signal for " + std::to_string(unanswered.count()) +
                         " ms: ending without it");
    }
    // A loop that turns is no reason to wait for good: a box, or a loop of
    // the toolkit's own (the clipboard's hand-over), may wait on something
    // that never comes.
    const auto since = now - Clock::time_point(Clock::duration(w.signalled.load()));
    if (since > unanswered && !end_step_kept_yet()) {
      end_without_window("the window has not kept what the user typed within " + std::to_string(unanswered.count()) +
                         " ms of the exit signal: ending without it");
    }
    if (since > unanswered + kExitLimitAfterKept) {
      end_without_window("the window has not ended within " +
                         std::to_string((unanswered + kExitLimitAfterKept).count()) +
                         " ms of the exit signal: ending without it");
    }
  }
}

}  // namespace

void watch_exit_signals(std::function<void()> on_signal, std::chrono::milliseconds unanswered) {
  Watch& w = watch();
  {
    std::lock_guard lock(w.mutex);
    w.on_signal = std::move(on_signal);
    w.unanswered = unanswered;
  }
  static std::once_flag started;
  std::call_once(started, [&w] {
    // The watcher's own lines never wait on the error output.
    logging::prepare_at_once();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      logging::error("exit signals are not watched: no pipe");
      return;
    }
    // A burst of signals must never block the handler.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    w.wake_read = fds[0];
    wake_write = fds[1];
    std::thread(watcher).detach();
    struct sigaction action {};
    action.sa_handler = on_raised;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
  });
}

bool exit_signal_received() { return watch().ending.load(); }

void set_poll_for_tests(PollFunction wait) { wait_for_wake = wait ? wait : &plain_poll; }
