#include "program/keeping/process.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/common/log.h"
#include "platform/speech/speech.h"
#include "program/toolkit/action_answer.h"
#include "program/toolkit/action_requests.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::atomic<EndStep> the_step{nullptr};
// The end step: not run yet, running, run.
enum Stage { kNotRun, kRunning, kRun };
std::atomic<int> step_stage{kNotRun};
// How long an end that comes second waits for the first one's step.
constexpr std::chrono::seconds kStepPatience{3};

// The step's words: those true once it has kept what the user typed, and
// whether last words have been said. The lock is held for copies only.
struct Words {
  std::mutex mutex;
  std::optional<std::string> kept;
  bool said = false;
  // A thread that took the saying is still handing the words to speech:
  // an end on another thread that went now would lose them.
  bool handing = false;
  std::condition_variable handed;
};
// Never destroyed: the watcher may end the process from its own thread.
Words& words() {
  static auto* w = new Words;
  return *w;
}

bool kept_yet() {
  Words& w = words();
  std::lock_guard lock(w.mutex);
  return w.kept.has_value();
}

// Hands `text` to speech as the last words; the saying is this thread's
// (`said` and `handing` were set under the lock).
void hand_over(const std::string& text) {
  Words& w = words();
  struct Done {
    Words& w;
    ~Done() {
      {
        std::lock_guard lock(w.mutex);
        w.handing = false;
      }
      w.handed.notify_all();
    }
  } done{w};
  speech::say_last_words(text);
}

// The words the step kept, as last words, unless some were said already.
void say_kept_words() {
  Words& w = words();
  std::string text;
  {
    std::lock_guard lock(w.mutex);
    if (w.said || !w.kept) return;
    w.said = true;
    w.handing = true;
    text = *w.kept;
  }
  hand_over(text);
}

// Waits, at most `limit`, until last words another thread took to say
// have reached speech, so that the wait for them to be heard sees them.
void wait_for_words_handed(std::chrono::milliseconds limit) {
  Words& w = words();
  std::unique_lock lock(w.mutex);
  w.handed.wait_for(lock, limit, [&] { return !w.handing; });
}

// Work an end must not cut (Unbroken), each with its limit.
struct UnbrokenWork {
  std::mutex mutex;
  std::condition_variable ended;
  std::uint64_t next = 1;
  std::map<std::uint64_t, std::pair<std::string, std::chrono::steady_clock::time_point>> running;
  bool told = false;  // an end said it waits for it
};
// Never destroyed: an end may come from any thread, at any time.
UnbrokenWork& unbroken() {
  static auto* u = new UnbrokenWork;
  return *u;
}

// The work that runs now and is still within its limit, the one whose
// limit is latest; nullopt when there is none.
std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> unbroken_now(UnbrokenWork& u) {
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> latest;
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [id, work] : u.running)
    if (work.second > now && (!latest || work.second > latest->second)) latest = work;
  return latest;
}

// Said once, straight to the error output: an end that takes long says why.
void tell_waiting(UnbrokenWork& u, const std::string& what) {
  if (std::exchange(u.told, true)) return;
  logging::write_at_once(logging::Level::warn, "ending: waiting for " + what + " to finish");
}

// Waits until no Unbroken work is left, each at most until its limit.
void wait_for_unbroken() {
  UnbrokenWork& u = unbroken();
  std::unique_lock lock(u.mutex);
  while (auto work = unbroken_now(u)) {
    tell_waiting(u, work->first);
    u.ended.wait_until(lock, work->second);
  }
}

// Whether Unbroken work runs now, within its limit; says so once.
bool unbroken_running() {
  UnbrokenWork& u = unbroken();
  std::lock_guard lock(u.mutex);
  auto work = unbroken_now(u);
  if (work) tell_waiting(u, work->first);
  return work.has_value();
}

// Whether a write to `stream` may wait for good: a pipe, a socket or a
// terminal that nobody reads. A regular file never does.
bool would_block(FILE* stream) {
  int fd = ::fileno(stream);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) return false;
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0;
}

// Only the standard output and error, and only once no other thread holds
// them, waiting a moment for a line being written: flushing every stream
// takes every stream's lock, and the speech library holds its own
// stream's lock while it waits for a server's reply, which a server that
// hangs never sends. An output nobody reads is not flushed at all: the
// process would never end.
void flush_if_free(FILE* stream) {
  for (int tries = 0; ftrylockfile(stream) != 0; ++tries) {
    if (tries == 100) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!would_block(stream)) fflush_unlocked(stream);
  funlockfile(stream);
}

}  // namespace

Unbroken::Unbroken(std::string what, std::chrono::steady_clock::time_point until) {
  UnbrokenWork& u = unbroken();
  std::lock_guard lock(u.mutex);
  id_ = u.next++;
  u.running.emplace(id_, std::make_pair(std::move(what), until));
}

Unbroken::~Unbroken() {
  UnbrokenWork& u = unbroken();
  {
    std::lock_guard lock(u.mutex);
    u.running.erase(id_);
  }
  u.ended.notify_all();
}

void set_end_step(EndStep step) { the_step = step; }

void end_step(EndBy by) {
  int expected = kNotRun;
  if (step_stage.compare_exchange_strong(expected, kRunning)) {
    if (EndStep step = the_step.load()) step(by);
    step_stage = kRun;
    return;
  }
  // Another end is keeping what the user typed (the window's, when a
  // signal's end comes second, or this same thread's, from a loop the step
  // waits in): it finishes first, within reason, so that nothing is kept
  // half or twice. One past its keeping, which may wait on the desktop for
  // long, is not waited for: its words are said now.
  // A step that waits on work no end may cut (a file being appended to)
  // has its patience for as long as that runs, and again after it.
  auto until = std::chrono::steady_clock::now() + kStepPatience;
  bool waited = false;
  while (step_stage.load() == kRunning && !kept_yet()) {
    const auto now = std::chrono::steady_clock::now();
    if (waited || now >= until) {
      waited = unbroken_running();
      if (waited) {
        until = now + kStepPatience;
      } else if (now >= until) {
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (step_stage.load() == kRunning) say_kept_words();
}

void end_step_again_for_tests() {
  Words& w = words();
  {
    std::lock_guard lock(w.mutex);
    w.kept.reset();
    w.said = false;
  }
  step_stage = kNotRun;
}

bool end_started() { return step_stage.load() != kNotRun; }

bool end_step_kept_yet() { return step_stage.load() == kRun || kept_yet(); }

void end_step_kept(std::string text) {
  Words& w = words();
  std::lock_guard lock(w.mutex);
  if (!w.said) w.kept = std::move(text);
}

bool say_end_words(const std::string& text) {
  Words& w = words();
  {
    std::lock_guard lock(w.mutex);
    if (w.said) return false;
    w.said = true;
    w.handing = true;
  }
  hand_over(text);
  return true;
}

void end_process(int code, EndBy by) {
  // An assistive program that asked for the end hears that it is done,
  // and so does each that asks as it comes; its bridge is the UI thread's.
  if (by != EndBy::watcher) {
    answer_requests_at_the_end();
    answer_requests_on_their_way();
  }
  end_step(by);
  // The last words (where the typed text went) are heard before the
  // connection to the speech server goes with the process: those another
  // thread's end is saying too (the window's, while the watcher ends).
  wait_for_words_handed(kLastWordsLimit);
  speech::wait_last_words(kLastWordsLimit);
  // Whoever ends, never in the middle of a file being appended to.
  wait_for_unbroken();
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

void refuse_writes_past_the_size_limit() { std::signal(SIGXFSZ, SIG_IGN); }
