// The speech server's backend: the worker thread that owns the speech
// library's connections and speaks the queued texts, and the last words'
// connection. Apart from door.cpp, which makes those connections and checks
// what the server says on them.
#include "platform/speech/backends.h"

#include <libspeechd.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/speech/door.h"

namespace speech::detail {

namespace {

// The speech library formats some commands in buffers of its own shared by
// every connection, so no two threads may call it at the same time.
std::mutex library_mutex;

// The speech library writes to its socket with plain write(): when the
// server has gone, SIGPIPE would end the whole program. Blocked on the
// calling thread, the write fails with EPIPE, which the library reports.
void block_sigpipe() {
  sigset_t sigpipe;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
}

// The last words go over a connection of their own, through a door like
// the others, which asks the server to report when they have been spoken
// (or cut off): the process waits for that report before it goes. The
// report is taken at the door; the library, which asked for nothing more,
// never reads it. The connection stays open, the process ends with it;
// only stopping the backend closes it.
class LastWords {
 public:
  void say(std::string text, Crew& crew) {
    {
      std::lock_guard lock(mutex_);
      if (state_ != Stage::none) return;
      state_ = Stage::saying;
    }
    if (!crew.threads.start([this, text = std::move(text), &crew] { run(text, crew); })) {
      std::lock_guard lock(mutex_);
      state_ = Stage::lost;
      heard_cv_.notify_all();
    }
  }

  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (state_ == Stage::none) return true;
    heard_cv_.wait_for(lock, limit, [&] { return state_ == Stage::heard || state_ == Stage::lost; });
    return state_ == Stage::heard;
  }

  // Once the backend's threads have all finished: closes the connection;
  // words not reported spoken by then never will be.
  void close() {
    SPDConnection* conn = nullptr;
    {
      std::lock_guard lock(mutex_);
      std::swap(conn, conn_);
      if (state_ == Stage::saying) state_ = Stage::lost;
      heard_cv_.notify_all();
    }
    std::lock_guard library(library_mutex);
    if (conn) spd_close(conn);
  }

 private:
  enum class Stage { none, saying, heard, lost };
  static constexpr std::size_t kMaxKept = 64;

  void run(const std::string& text, Crew& crew) {
    block_sigpipe();
    Opened opened;
    int id = -1;
    bool reported = false;
    {
      std::lock_guard library(library_mutex);
      char* error = nullptr;
      SPDConnectionAddress* address = spd_get_default_address(&error);
      std::free(error);
      // Never starts a server: a server that is not running now has no
      // listener to tell.
      int server = address ? connect_to(*address, crew.stop.fd()) : -1;
      if (address) SPDConnectionAddress__free(address);
      if (server >= 0)
        opened = open_through(server, "last words", crew,
                              [this](int code, const std::vector<std::string>& lines) { on_event(code, lines); });
      if (opened.conn) {
        // Without a door no report could be read: none is asked for.
        reported = opened.through_door && spd_execute_command(opened.conn, "SET SELF NOTIFICATION END ON") == 0 &&
                   spd_execute_command(opened.conn, "SET SELF NOTIFICATION CANCEL ON") == 0;
        // Said even when no report will come: the words matter more than the wait.
        id = spd_say(opened.conn, SPD_IMPORTANT, text.c_str());
      }
    }
    std::lock_guard lock(mutex_);
    conn_ = opened.conn;
    if (id < 0 || !reported) {
      state_ = Stage::lost;
    } else {
      id_ = static_cast<std::size_t>(id);
      if (std::find(ended_.begin(), ended_.end(), *id_) != ended_.end()) state_ = Stage::heard;
    }
    heard_cv_.notify_all();
  }

  // On the door's thread. A report that a message was spoken ("702") or
  // cut off ("703") names the message on its first line; it may come
  // before spd_say has returned that message's number.
  void on_event(int code, const std::vector<std::string>& lines) {
    std::size_t msg = 0;
    if ((code != 702 && code != 703) || lines.empty()) return;
    const std::string& number = lines.front();
    auto [past, error] = std::from_chars(number.data(), number.data() + number.size(), msg);
    if (error != std::errc() || past != number.data() + number.size()) return;
    std::lock_guard lock(mutex_);
    if (ended_.size() == kMaxKept) ended_.erase(ended_.begin());
    ended_.push_back(msg);
    if (id_ && *id_ == msg) state_ = Stage::heard;
    heard_cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable heard_cv_;
  Stage state_ = Stage::none;
  std::optional<std::size_t> id_;
  std::vector<std::size_t> ended_;  // the last messages reported spoken or cut off
  SPDConnection* conn_ = nullptr;
};

// One worker thread owns the connections, so callers never wait for the
// server: connecting (which may start the server) and speaking happen
// there. When no server answers, texts are dropped and a new connection is
// tried at most every few seconds; a connection that breaks is made again at
// once and its text said on the new one.
//
// Texts above `text` priority go over a connection of their own, which an
// interrupting text never cancels: cancelling is per connection, and the
// next interrupting text must not cut off what was said there. Only a
// silence (the user's next key) cancels that one.
//
// Stopped (when another backend is chosen), every thread of it has
// finished before stop() returns: each of their waits also waits for the
// stop, so none outlasts it by more than what it is doing between two
// waits (resolving a server's name, starting a server).
class Speechd : public Backend {
 public:
  Speechd() {
    if (crew_.stop.fd() < 0 || !crew_.threads.start([this] { run(); })) {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
  }

  void speak(const std::string& text, bool interrupt, Priority priority) override {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      // Interrupting drops plain texts still queued, never the others.
      if (interrupt) std::erase_if(queue_, [](const Item& i) { return !i.cut && i.priority == Priority::text; });
      queue_.push_back({text, interrupt, priority});
      trim();
    }
    cv_.notify_one();
  }

  void silence() override {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      queue_.clear();
      queue_.push_back({"", true, Priority::important, true});
    }
    cv_.notify_one();
  }

  void wait_until_sent(std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    sent_.wait_for(lock, limit, [&] { return stopped_ || (queue_.empty() && !busy_); });
  }

  void last_words(const std::string& text) override {
    silence();
    last_words_.say(text, crew_);
  }
  bool wait_last_words(std::chrono::milliseconds limit) override { return last_words_.wait(limit); }

  void stop() override {
    // A copy made by fork has none of the threads it would wait for.
    if (getpid() != pid_) return;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      queue_.clear();
    }
    cv_.notify_all();
    sent_.notify_all();
    crew_.stop.raise();
    crew_.threads.close_and_wait();
    last_words_.close();
  }

 private:
  struct Item {
    std::string text;
    bool interrupt;
    Priority priority;
    bool cut = false;  // a silence: cancels instead of speaking
  };
  using Clock = std::chrono::steady_clock;
  struct Connection {
    const char* component;
    SPDConnection* conn = nullptr;
    Clock::time_point next_try{};
    // Until when what was said on it may still be sounding, reckoned
    // generously (a slow voice, a wait behind the screen reader's speech):
    // after that a silence need not ask the server anything. Speech above
    // `text` waits behind the screen reader's for as long as that speaks,
    // so it counts as sounding until it is cancelled.
    Clock::time_point sounding_until{};
  };
  static constexpr std::size_t kMaxQueued = 64;

  // Keeps the queue short, dropping plain texts first. Mutex held.
  void trim() {
    while (queue_.size() > kMaxQueued) {
      auto plain = std::find_if(queue_.begin(), queue_.end(),
                                [](const Item& i) { return !i.cut && i.priority == Priority::text; });
      queue_.erase(plain != queue_.end() ? plain : queue_.begin());
    }
  }

  static void cancel(Connection& c) {
    if (c.conn && Clock::now() < c.sounding_until) spd_cancel(c.conn);
    c.sounding_until = {};
  }

  void run() {
    block_sigpipe();
    Connection plain{"main"};
    Connection lasting{"outcome"};
    while (true) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
        if (stopped_) break;
        item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
      }
      std::unique_lock library(library_mutex);
      if (item.cut) {
        cancel(plain);
        cancel(lasting);
      } else if (item.priority == Priority::text) {
        say(plain, item.text, SPD_TEXT, item.interrupt);
      } else {
        // What it interrupts is this program's plain speech, never what was
        // said at this priority before.
        if (item.interrupt) cancel(plain);
        say(lasting, item.text, item.priority == Priority::important ? SPD_IMPORTANT : SPD_MESSAGE, false);
      }
      library.unlock();
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      sent_.notify_all();
    }
    std::lock_guard library(library_mutex);
    for (Connection* c : {&plain, &lasting})
      if (c->conn) spd_close(c->conn);
  }

  // A server that went away (restarted, say) gets one new connection and
  // the same text again before the text is given up.
  void say(Connection& c, const std::string& text, SPDPriority priority, bool cancel_first) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!c.conn && (attempt > 0 || Clock::now() >= c.next_try)) c.conn = open_connection(c);
      if (!c.conn) return;
      if (cancel_first) spd_cancel(c.conn);
      if (spd_say(c.conn, priority, text.c_str()) >= 0) {
        if (priority != SPD_TEXT) {
          c.sounding_until = Clock::time_point::max();
          return;
        }
        // A tenth of a second a character covers the slowest voices; two
        // seconds more the wait behind the screen reader's own speech.
        auto from = cancel_first ? Clock::now() : std::max(Clock::now(), c.sounding_until);
        c.sounding_until = from + std::chrono::seconds(2) + std::chrono::milliseconds(100) * text.size();
        return;
      }
      spd_close(c.conn);
      c.conn = nullptr;
    }
  }

  // A server that is not running is started here as the library would
  // start it.
  SPDConnection* open_connection(Connection& c) {
    if (crew_.stop.raised()) return nullptr;
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    std::free(error);
    SPDConnection* conn = nullptr;
    if (address) {
      int server = connect_to(*address, crew_.stop.fd());
      if (server < 0 && !crew_.stop.raised() && start_server(*address)) server = connect_to(*address, crew_.stop.fd());
      if (server >= 0) conn = open_through(server, c.component, crew_).conn;
    }
    if (address) SPDConnectionAddress__free(address);
    if (!conn) c.next_try = Clock::now() + std::chrono::seconds(5);
    return conn;
  }

  const pid_t pid_ = getpid();
  Crew crew_;
  LastWords last_words_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable sent_;
  std::deque<Item> queue_;
  bool busy_ = false;
  bool stopped_ = false;
};

}  // namespace

Backend* new_speechd() { return new Speechd; }

}  // namespace speech::detail
