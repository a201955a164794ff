// Ending on an exit signal, whatever the UI thread is doing. Each case runs
// in a child process whose main thread stands for the UI thread and tells
// the test what happened, one byte per event, on a pipe. And ending at all
// while a worker waits inside a library.
#include <gtest/gtest.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/log.h"
#include "platform/speech/speech.h"
#include "program/keeping/exit_signals.h"
#include "program/keeping/process.h"
#include "tests/support/exit_signal.h"
#include "tests/support/paths.h"
#include "tests/support/sanitizer_exit.h"
#include "tests/support/silent_socket.h"
#include "tests/support/wait_limit.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void say(int fd, char what) {
  ssize_t ignored = ::write(fd, &what, 1);
  (void)ignored;
}

pthread_t ui_thread;

class Child {
 public:
  // `ui` runs on the child's main thread once the signals are watched;
  // `on_signal` is the handler. Both write events to the fd they are given.
  // `before` runs in the child first, before the signals are watched.
  Child(std::function<void(int)> ui, std::function<void(int)> on_signal, std::chrono::milliseconds unanswered,
        std::function<void()> before = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      if (before) before();
      int out = fds[1];
      ui_thread = pthread_self();
      watch_exit_signals([on_signal, out] { on_signal(out); }, unanswered);
      ui(out);
      _exit(99);
    }
    ::close(fds[1]);
    events_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (events_ >= 0) ::close(events_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int sig) const { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  // The child's next event; 0 when none came within the limit.
  char next_event() const {
    pollfd p{events_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(test_support::kWaitLimit.count())) != 1) return 0;
    char what = 0;
    return ::read(events_, &what, 1) == 1 ? what : 0;
  }

  // The exit code, or nullopt when it has not ended within the limit. An
  // end by a sanitizer fails the test whatever code it expects.
  std::optional<int> wait_end() {
    auto end = Clock::now() + test_support::kWaitLimit;
    while (Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::string by = testing_support::sanitizer_exit(code); !by.empty())
          ADD_FAILURE() << "the child was ended by " << by << ": its report is in the error output above";
        return code;
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int events_ = -1;
};

// The UI thread's own loop, turning as it does when the program is idle.
// Ready is said from the loop once it turns: a signal sent before, while
// the thread is still on its way into the loop, would start the watcher's
// clock on a loop not yet there.
void idle_ui(int out) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_idle_add(
      [](gpointer fd) -> gboolean {
        say(GPOINTER_TO_INT(fd), 'r');
        return G_SOURCE_REMOVE;
      },
      GINT_TO_POINTER(out));
  g_main_loop_run(loop);
}

}  // namespace

TEST(ExitSignals, EachSignalIsHandledOnTheUiThreadFromItsLoop) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Child child(
        idle_ui,
        [](int out) {
          say(out, pthread_equal(pthread_self(), ui_thread) ? 'u' : 'x');
          _exit(7);
        },
        // Where the handler runs is asked here, not how long a loop may
        // keep still (the tests below): a loaded machine, under a
        // sanitizer, can hold the child's loop back for seconds.
        test_support::kWaitLimit);
    ASSERT_EQ(child.next_event(), 'r');
    child.signal(sig);
    EXPECT_EQ(child.next_event(), 'u') << "the handler ran on another thread, or never";
    EXPECT_EQ(child.wait_end(), std::optional<int>(7));
  }
}

// A UI thread stuck for good (here: it never runs its loop again, as when it
// waits on a lock that never comes free) cannot keep the program alive.
TEST(ExitSignals, ASignalEndsTheProgramWhileTheUiThreadIsStuck) {
  Child child(
      [](int out) {
        say(out, 'r');
        for (;;) ::pause();
      },
      [](int out) {
        say(out, 'h');
        _exit(7);
      },
      1s);
  ASSERT_EQ(child.next_event(), 'r');
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait_end(), std::optional<int>(1)) << "the process did not end by itself";
}

namespace {

int hook_out = -1;
void keep_before_end(EndBy by) { say(hook_out, by == EndBy::watcher ? 'k' : 'x'); }

}  // namespace

namespace {

// A loop that turns for `ms`, or for good with a negative `ms`.
void turn_for(int ms) {
  GMainLoop* wait = g_main_loop_new(nullptr, FALSE);
  if (ms >= 0) {
    g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        wait);
  }
  g_main_loop_run(wait);
}

int step_out = -1;
// The end step as the window runs it: it keeps, gives its words, then
// waits in a loop of the toolkit's that turns for good (a clipboard
// manager that never answers).
void keep_then_wait(EndBy by) {
  if (by != EndBy::window) {
    say(step_out, 'x');
    return;
  }
  say(step_out, 'w');
  end_step_kept("Kept where you will find it.");
  turn_for(-1);
}

}  // namespace

// The window's end may wait in a loop that keeps turning (a box, the
// clipboard's hand-over), but not for good: whatever the UI thread waits
// on, the watcher ends the process once the window has not kept what the
// user typed within the limit, running the end step itself, or, past the
// keeping, once it has not ended within the limit after it, saying the
// words the step kept. A window that ends well within its limits is not
// cut short.
TEST(ExitSignals, TheLimitHoldsWhateverTheUiThreadWaitsOn) {
  struct Case {
    const char* name;
    int waits_ms;         // before the handler ends the process itself (7); -1: never
    bool keeps;           // the handler runs the end step, which keeps and then waits for good
    int code;             // how the process ends
    std::string events;   // what the child told, in order
    std::string last_words;
  };
  const Case cases[] = {
      {"a wait that ends in time", 1000, false, 7, "ha", ""},
      {"a box that is never closed", -1, false, 1, "hk", ""},
      {"a step that waits for good past its keeping", -1, true, 1, "hw", "Kept where you will find it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = testing_support::make_temp_dir("exit-limit");
    const std::string spoken = (dir / "spoken").string();
    Child child(
        [&c](int out) {
          hook_out = out;
          step_out = out;
          set_end_step(c.keeps ? keep_then_wait : keep_before_end);
          idle_ui(out);
        },
        [&c](int out) {
          say(out, 'h');
          if (c.keeps) end_step(EndBy::window);
          turn_for(c.waits_ms);
          say(out, 'a');
          _exit(7);
        },
        // The end in time waits a second in a loop that turns: its limit
        // leaves a loaded machine room.
        std::chrono::milliseconds(c.waits_ms >= 0 ? 4000 : 1000),
        [&spoken] { speech::select("record:" + spoken); });
    ASSERT_EQ(child.next_event(), 'r');
    child.signal(SIGTERM);
    std::string events;
    for (char e; events.size() < c.events.size() && (e = child.next_event()) != 0;) events += e;
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(child.wait_end(), std::optional<int>(c.code));
    // Nothing more: the step ran once, and the handler never went on.
    EXPECT_EQ(child.next_event(), 0);
    std::vector<speech::Spoken> heard = speech::read_recording(spoken);
    if (c.last_words.empty()) {
      EXPECT_TRUE(heard.empty()) << testing::PrintToString(heard);
    } else {
      ASSERT_EQ(heard.size(), 1u) << testing::PrintToString(heard);
      EXPECT_EQ(heard[0].text, c.last_words);
      EXPECT_EQ(heard[0].priority, speech::Priority::important);
    }
    std::filesystem::remove_all(dir);
  }
}

TEST(ExitSignals, ASecondSignalEndsAtOnce) {
  Child child(
      idle_ui,
      [](int out) {
        say(out, 'h');
        // Waits (turning) for longer than any test.
        g_main_loop_run(g_main_loop_new(nullptr, FALSE));
      },
      std::chrono::hours(1));
  ASSERT_EQ(child.next_event(), 'r');
  child.signal(SIGTERM);
  ASSERT_EQ(child.next_event(), 'h');
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait_end(), std::optional<int>(1));
}

// However the watcher ends the process without the UI thread, what must
// outlive the process is kept first (the end step a subsystem set), from
// the watcher itself.
TEST(ExitSignals, TheWatchersOwnEndRunsTheEndStepFirst) {
  struct Case {
    const char* name;
    bool stuck;  // else a second signal ends it
  };
  const Case cases[] = {{"a second signal", false}, {"a UI thread stuck", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Child child(
        [stuck = c.stuck](int out) {
          hook_out = out;
          set_end_step(keep_before_end);
          if (!stuck) {
            idle_ui(out);
            return;
          }
          say(out, 'r');
          for (;;) ::pause();
        },
        [](int out) {
          say(out, 'h');
          // Waits (turning) for longer than any test.
          g_main_loop_run(g_main_loop_new(nullptr, FALSE));
        },
        c.stuck ? std::chrono::milliseconds(1s) : std::chrono::hours(1));
    ASSERT_EQ(child.next_event(), 'r');
    child.signal(SIGTERM);
    if (!c.stuck) {
      ASSERT_EQ(child.next_event(), 'h');
      child.signal(SIGTERM);
    }
    EXPECT_EQ(child.next_event(), 'k') << "the process ended without keeping, or kept as the window";
    EXPECT_EQ(child.wait_end(), std::optional<int>(1));
  }
}

namespace {

// A wait for signals that fails the first few times, as poll(2) does short
// of memory.
std::atomic<int> failures_left{0};
int failing_poll(pollfd* fds, unsigned long count, int timeout) {
  if (failures_left.fetch_sub(1) > 0) {
    errno = ENOMEM;
    return -1;
  }
  return ::poll(fds, count, timeout);
}

}  // namespace

// A wait for signals that fails is waited again: the signal that comes
// after it is still handled, on the UI thread, from its loop.
TEST(ExitSignals, AFailedWaitForSignalsDoesNotEndTheWatch) {
  Child child(
      [](int out) {
        failures_left = 5;
        set_poll_for_tests(failing_poll);
        idle_ui(out);
      },
      [](int out) {
        say(out, 'h');
        _exit(7);
      },
      test_support::kWaitLimit);
  ASSERT_EQ(child.next_event(), 'r');
  child.signal(SIGTERM);
  EXPECT_EQ(child.next_event(), 'h') << "the signal was not handled after a failed wait";
  EXPECT_EQ(child.wait_end(), std::optional<int>(7));
}

namespace {

// Whether the thread `tid` of process `pid` waits inside write(2) to the
// error output.
bool writing_to_error_output(pid_t pid, pid_t tid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
  std::string number, first;
  return syscall >> number >> first && number == "1" && first == "0x2";
}

}  // namespace

// The error output is a pipe nobody reads, and the UI thread waits inside
// its own log line for good: a signal still ends the program, by the
// watcher, whose end step runs and whose own lines never wait on the log.
TEST(ExitSignals, AnErrorOutputNobodyReadsNeverHoldsTheEnd) {
  int err[2];
  ASSERT_EQ(::pipe(err), 0);
  Child child(
      [](int out) {
        hook_out = out;
        set_end_step(keep_before_end);
        say(out, 'r');
        // Lines until the pipe is full, and then one that never ends.
        const std::string line(200, 'x');
        for (;;) logging::info(line);
      },
      [](int out) { say(out, 'h'); }, 1s,
      [&err] {
        ::dup2(err[1], STDERR_FILENO);
        ::close(err[0]);
        ::close(err[1]);
      });
  ::close(err[1]);
  ASSERT_EQ(child.next_event(), 'r');
  const pid_t pid = child.pid();
  for (auto end = Clock::now() + test_support::kWaitLimit; !writing_to_error_output(pid, pid);) {
    ASSERT_LT(Clock::now(), end) << "the UI thread never waited on the error output";
    std::this_thread::sleep_for(10ms);
  }
  testing_support::send_exit_signal(pid, SIGTERM);
  EXPECT_EQ(child.next_event(), 'k') << "the end step did not run";
  EXPECT_EQ(child.wait_end(), std::optional<int>(1)) << "the process did not end";
  ::close(err[0]);
}

// A child's exit code is checked against the sanitizers' own before the one
// a test expects: each is told by the options the run sets, and the
// program's own codes are never taken for one.
TEST(SanitizerExit, ASanitizersCodeIsToldFromTheProgramsOwn) {
  const char* const variables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};
  std::vector<std::optional<std::string>> saved;
  for (const char* v : variables) {
    const char* value = std::getenv(v);
    saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
  }
  struct Case {
    const char* asan;
    const char* ubsan;
    const char* lsan;
    const char* tsan;
    int code;
    std::string told;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, 1, ""},
      {nullptr, nullptr, nullptr, nullptr, 23, ""},
      // As the runs set them: one code for all.
      {"exitcode=23", "halt_on_error=1:print_stacktrace=1:exitcode=23", "suppressions=/a/lsan.supp:exitcode=23",
       nullptr, 23, "AddressSanitizer or UndefinedBehaviorSanitizer or LeakSanitizer (exit code 23)"},
      {"exitcode=23", "halt_on_error=1:print_stacktrace=1:exitcode=23", "suppressions=/a/lsan.supp:exitcode=23",
       nullptr, 1, ""},
      {"exitcode=24", "halt_on_error=1:exitcode=24", "suppressions=x:exitcode=23", nullptr, 24,
       "AddressSanitizer or UndefinedBehaviorSanitizer (exit code 24)"},
      {"exitcode=24", "halt_on_error=1:exitcode=24", "suppressions=x:exitcode=23", nullptr, 23,
       "LeakSanitizer (exit code 23)"},
      {"exitcode=24", "halt_on_error=1:exitcode=24", "suppressions=x:exitcode=23", nullptr, 1, ""},
      {"exitcode=24", "halt_on_error=1:exitcode=24", "suppressions=x:exitcode=23", nullptr, 0, ""},
      {nullptr, nullptr, nullptr, "suppressions=/a/tsan.supp exitcode=66", 66, "ThreadSanitizer (exit code 66)"},
      {nullptr, nullptr, nullptr, "exitcode=66,exitcode=67", 67, "ThreadSanitizer (exit code 67)"},
      {nullptr, nullptr, nullptr, "exitcode=6x", 6, ""},
      {nullptr, nullptr, nullptr, "exitcode=", 0, ""},
      {nullptr, nullptr, nullptr, "no_exitcode=66", 66, ""},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.asan, c.ubsan, c.lsan, c.tsan};
    for (std::size_t i = 0; i < 4; ++i) {
      if (values[i]) {
        ::setenv(variables[i], values[i], 1);
      } else {
        ::unsetenv(variables[i]);
      }
    }
    EXPECT_EQ(testing_support::sanitizer_exit(c.code), c.told)
        << c.code << " with " << (c.asan ? c.asan : "-") << " | " << (c.ubsan ? c.ubsan : "-") << " | "
        << (c.lsan ? c.lsan : "-") << " | " << (c.tsan ? c.tsan : "-");
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (saved[i]) {
      ::setenv(variables[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(variables[i]);
    }
  }
}

namespace {

// The program ends while its speech worker waits for a speech server that
// hangs, inside the speech library, which reads the server's replies
// through a stdio stream and holds that stream's lock while it waits: the
// end must not wait for that lock.
TEST(ProcessEnd, EndsWhileSpeechWaitsForAServerThatHangs) {
  auto dir = testing_support::make_temp_dir("end-speechd");
  std::string socket = (dir / "speechd.sock").string();
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // Forked before the server's thread starts: a child of a process with
  // threads may start none of its own under ThreadSanitizer. It waits for
  // the server to listen, then for the go.
  pid_t child = ::fork();
  if (child == 0) {
    ::close(go[1]);
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) _exit(98);
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket).c_str(), 1);
    speech::select("speechd");
    speech::speak("Goodbye.");
    if (::read(go[0], &byte, 1) == 1) end_process(3);
    _exit(99);
  }
  ::close(go[0]);
  testing_support::SilentSocket server(socket);
  ASSERT_TRUE(server.listening());
  say(go[1], 'l');
  ASSERT_TRUE(server.wait_accepted(1, test_support::kWaitLimit)) << "the speech worker never connected";
  // The worker waits in read(2) for the server's reply, the stream's lock
  // held (the child's main thread waits in read(2) too, for the go).
  auto worker_reads = [child] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/task")) {
      if (task.path().filename() == std::to_string(child)) continue;
      std::ifstream syscall(task.path() / "syscall");
      std::string number;
      if (syscall >> number && number == "0") return true;
    }
    return false;
  };
  for (auto end = Clock::now() + test_support::kWaitLimit; !worker_reads();) {
    ASSERT_LT(Clock::now(), end) << "the speech worker never waited for the server";
    std::this_thread::sleep_for(10ms);
  }
  say(go[1], 'g');
  ::close(go[1]);
  std::optional<int> code;
  for (auto end = Clock::now() + test_support::kWaitLimit; !code && Clock::now() < end;) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  if (!code) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  EXPECT_EQ(code, std::optional<int>(3)) << "the program did not end";
  server.close();
  std::filesystem::remove_all(dir);
}

}  // namespace
