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
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/speech/door.h"

namespace speech::detail {

namespace {

// The speech library's spd_say sets the priority through buffers of its
// own that every connection shares, so two threads saying at once could
// garble each other's command; and a lock around it would let a
// connection whose server stalls hold up every other, the last words'
// too. So texts are said as spd_say says them, through the library's
// calls that share nothing between connections. Each connection is used
// by one thread at a time.

std::string priority_command(SPDPriority priority) {
  switch (priority) {
    case SPD_IMPORTANT:
      return "SET SELF PRIORITY IMPORTANT";
    case SPD_MESSAGE:
      return "SET SELF PRIORITY MESSAGE";
    default:
      return "SET SELF PRIORITY TEXT";
  }
}

// A line of the text that is a lone "." would end it: every line that
// begins with one gets another, as the library escapes them.
std::string escape_dots(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  if (!text.empty() && text[0] == '.') out += '.';
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text.compare(i, 3, "\r\n.") == 0) {
      out += "\n..";
      i += 2;
    }
  }
  return out;
}

// The number the server gave a message in its reply to the text's end
// ("225-12" on the first line); -1 when there is none.
int message_number(const char* reply) {
  if (!reply || std::strncmp(reply, "225-", 4) != 0) return -1;
  int number = -1;
  const char* end = reply + std::strcspn(reply, "\r\n");
  auto [past, error] = std::from_chars(reply + 4, end, number);
  return error == std::errc() && past == end && number >= 0 ? number : -1;
}

// Says `text` at `priority` on `conn`, as spd_say does; the message's
// number, or -1 when the server did not take it.
int say_on(SPDConnection* conn, SPDPriority priority, const std::string& text) {
  if (spd_execute_command(conn, priority_command(priority).c_str()) != 0) return -1;
  if (spd_execute_command(conn, "SPEAK") != 0) return -1;
  const std::string escaped = escape_dots(text);
  std::free(spd_send_data(conn, escaped.c_str(), SPD_NO_REPLY));
  char* reply = spd_send_data(conn, "\r\n.\r\n", SPD_WAIT_REPLY);
  const int number = message_number(reply);
  std::free(reply);
  return number;
}

// Asks the server to report when each text said on `conn` has ended,
// spoken or cut off.
bool ask_for_ends(SPDConnection* conn) {
  return spd_execute_command(conn, "SET SELF NOTIFICATION END ON") == 0 &&
         spd_execute_command(conn, "SET SELF NOTIFICATION CANCEL ON") == 0;
}

// A report on a connection that asked for ends: the message it names and
// whether it was spoken ("702") or cut off ("703"); nothing for another.
std::optional<std::pair<std::size_t, Ended>> end_reported(int code, const std::vector<std::string>& lines) {
  if ((code != 702 && code != 703) || lines.empty()) return std::nullopt;
  std::size_t msg = 0;
  const std::string& number = lines.front();
  auto [past, error] = std::from_chars(number.data(), number.data() + number.size(), msg);
  if (error != std::errc() || past != number.data() + number.size()) return std::nullopt;
  return std::pair{msg, code == 702 ? Ended::spoken : Ended::cut};
}

// The speech library writes to its socket with plain write(): when the
// server has gone, SIGPIPE would end the whole program. Blocked on the
// calling thread, the write fails with EPIPE, which the library reports.
void block_sigpipe() {
  sigset_t sigpipe;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
}

// The texts said by speak_heard that wait for the server's report of their
// end, by connection (numbered as opened) and message. A report may come
// before spd_say has returned its message's number; a connection may close
// before either.
class Heard {
 public:
  using Told = std::function<void(Ended)>;

  // Before the connection's door may close.
  void opened(std::uint64_t connection) {
    std::lock_guard lock(mutex_);
    open_.insert(connection);
  }
  // The door's thread, as it ends: what waits on it is lost.
  void closed(std::uint64_t connection) {
    std::vector<Told> lost;
    {
      std::lock_guard lock(mutex_);
      open_.erase(connection);
      std::erase_if(waiting_, [&](Waiting& w) {
        if (w.connection != connection) return false;
        lost.push_back(std::move(w.told));
        return true;
      });
    }
    for (Told& told : lost) told(Ended::lost);
  }
  // The door's thread.
  void reported(std::uint64_t connection, std::size_t message, Ended how) {
    Told told;
    {
      std::lock_guard lock(mutex_);
      auto w = std::find_if(waiting_.begin(), waiting_.end(),
                            [&](const Waiting& w) { return w.connection == connection && w.message == message; });
      if (w == waiting_.end()) {
        if (early_.size() == kMaxEarly) early_.erase(early_.begin());
        early_.push_back({connection, message, how});
        return;
      }
      told = std::move(w->told);
      waiting_.erase(w);
    }
    told(how);
  }
  // The worker, once the server took the text as `message`.
  void said(std::uint64_t connection, std::size_t message, Told told) {
    std::optional<Ended> known;
    Told given_up;
    {
      std::lock_guard lock(mutex_);
      // A server that never reports keeps none waiting for good.
      if (waiting_.size() == kMaxWaiting) {
        given_up = std::move(waiting_.front().told);
        waiting_.erase(waiting_.begin());
      }
      auto r = std::find_if(early_.begin(), early_.end(),
                            [&](const Report& r) { return r.connection == connection && r.message == message; });
      if (r != early_.end()) {
        known = r->how;
        early_.erase(r);
      } else if (!open_.count(connection)) {
        known = Ended::lost;
      } else {
        waiting_.push_back({connection, message, std::move(told)});
      }
    }
    if (given_up) given_up(Ended::lost);
    if (known) told(*known);
  }
  // Once the backend has stopped.
  void lose_all() {
    std::vector<Waiting> lost;
    {
      std::lock_guard lock(mutex_);
      lost.swap(waiting_);
    }
    for (Waiting& w : lost) w.told(Ended::lost);
  }

 private:
  static constexpr std::size_t kMaxEarly = 64, kMaxWaiting = 64;
  struct Waiting {
    std::uint64_t connection;
    std::size_t message;
    Told told;
  };
  struct Report {
    std::uint64_t connection;
    std::size_t message;
    Ended how;
  };
  std::mutex mutex_;
  std::set<std::uint64_t> open_;
  std::vector<Waiting> waiting_;
  std::vector<Report> early_;  // reports of messages not yet known, the last few
};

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
    if (conn) spd_close(conn);
  }

 private:
  enum class Stage { none, saying, heard, lost };
  static constexpr std::size_t kMaxKept = 64;

  // Waits for no other connection: a server that stalls the program's
  // speech on one keeps these words from none.
  void run(const std::string& text, Crew& crew) {
    block_sigpipe();
    SPDConnection* conn = nullptr;
    int id = -1;
    bool reported = false;
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    std::free(error);
    // Never starts a server: a server that is not running now has no
    // listener to tell.
    int server = address ? connect_to(*address, crew.stop.fd()) : -1;
    if (address) SPDConnectionAddress__free(address);
    if (server >= 0)
      conn = open_through(
          server, "last words", crew,
          [this](int code, const std::vector<std::string>& lines) {
            if (auto end = end_reported(code, lines)) on_end(end->first);
          },
          [this] { on_closed(); });
    if (conn) {
      reported = ask_for_ends(conn);
      // Said even when no report will come: the words matter more than the wait.
      id = say_on(conn, SPD_IMPORTANT, text);
    }
    std::lock_guard lock(mutex_);
    conn_ = conn;
    if (id >= 0 && std::find(ended_.begin(), ended_.end(), static_cast<std::size_t>(id)) != ended_.end())
      state_ = Stage::heard;
    else if (id < 0 || !reported || closed_)
      state_ = Stage::lost;
    else
      id_ = static_cast<std::size_t>(id);
    heard_cv_.notify_all();
  }

  // The door's thread, as it closes the connection: words not yet reported
  // spoken never will be.
  void on_closed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (state_ == Stage::saying && id_) state_ = Stage::lost;
    heard_cv_.notify_all();
  }

  // On the door's thread. A report that a message was spoken or cut off
  // may come before spd_say has returned that message's number.
  void on_end(std::size_t msg) {
    std::lock_guard lock(mutex_);
    if (ended_.size() == kMaxKept) ended_.erase(ended_.begin());
    ended_.push_back(msg);
    if (id_ && *id_ == msg && state_ == Stage::saying) state_ = Stage::heard;
    heard_cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable heard_cv_;
  Stage state_ = Stage::none;
  std::optional<std::size_t> id_;
  std::vector<std::size_t> ended_;  // the last messages reported spoken or cut off
  bool closed_ = false;              // the door has closed the connection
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
// silence (the user's next key) cancels that one. It asks the server to
// report each text's end, which its door takes and speak_heard is told.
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
    queue({text, interrupt, priority});
  }

  void speak_heard(const std::string& text, std::function<void(Ended)> ended) override {
    queue({text, true, Priority::message, false, std::move(ended)});
  }

  void silence() override {
    std::vector<Item> dropped;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      dropped.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
      queue_.push_back({"", true, Priority::important, true});
    }
    cv_.notify_one();
    tell(dropped, Ended::cut);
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
    std::vector<Item> dropped;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      dropped.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
      queue_.clear();
    }
    cv_.notify_all();
    sent_.notify_all();
    tell(dropped, Ended::lost);
    crew_.stop.raise();
    crew_.threads.close_and_wait();
    heard_.lose_all();
    last_words_.close();
  }

 private:
  struct Item {
    std::string text;
    bool interrupt;
    Priority priority;
    bool cut = false;                  // a silence: cancels instead of speaking
    std::function<void(Ended)> ended;  // said by speak_heard: told how it ended
  };
  using Clock = std::chrono::steady_clock;
  struct Connection {
    const char* component;
    bool wants_reports;      // asks the server to report each text's end
    bool reporting = false;  // and the server, on this connection, took that
    SPDConnection* conn = nullptr;
    std::uint64_t number = 0;  // as opened, for the reports
    Clock::time_point next_try{};
    // Until when what was said on it may still be sounding, reckoned
    // generously (a slow voice, a wait behind the screen reader's speech):
    // after that a silence need not ask the server anything. Speech above
    // `text` waits behind the screen reader's for as long as that speaks,
    // so it counts as sounding until it is cancelled.
    Clock::time_point sounding_until{};
  };
  static constexpr std::size_t kMaxQueued = 64;

  void queue(Item item) {
    std::vector<Item> dropped;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) {
        dropped.push_back(std::move(item));
      } else {
        // Interrupting drops plain texts still queued, never the others.
        if (item.interrupt) std::erase_if(queue_, [](const Item& i) { return !i.cut && i.priority == Priority::text; });
        queue_.push_back(std::move(item));
        // Kept short, dropping plain texts first.
        while (queue_.size() > kMaxQueued) {
          auto plain = std::find_if(queue_.begin(), queue_.end(),
                                    [](const Item& i) { return !i.cut && i.priority == Priority::text; });
          if (plain == queue_.end()) plain = queue_.begin();
          dropped.push_back(std::move(*plain));
          queue_.erase(plain);
        }
      }
    }
    cv_.notify_one();
    tell(dropped, Ended::lost);
  }

  // Texts of speak_heard's among `items` ended `how` before they were said.
  static void tell(std::vector<Item>& items, Ended how) {
    for (Item& item : items)
      if (item.ended) item.ended(how);
  }

  static void cancel(Connection& c) {
    if (c.conn && Clock::now() < c.sounding_until) spd_cancel(c.conn);
    c.sounding_until = {};
  }

  void run() {
    block_sigpipe();
    Connection plain{"main", false};
    Connection lasting{"outcome", true};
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
      if (item.cut) {
        cancel(plain);
        cancel(lasting);
      } else if (item.priority == Priority::text) {
        say(plain, item.text, SPD_TEXT, item.interrupt);
      } else {
        // What it interrupts is this program's plain speech, never what was
        // said at this priority before.
        if (item.interrupt) cancel(plain);
        const int message =
            say(lasting, item.text, item.priority == Priority::important ? SPD_IMPORTANT : SPD_MESSAGE, false);
        if (item.ended && message < 0)
          item.ended(Ended::lost);
        else if (item.ended && !lasting.reporting)
          item.ended(Ended::lost);  // no report will come
        else if (item.ended)
          heard_.said(lasting.number, static_cast<std::size_t>(message), std::move(item.ended));
      }
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      sent_.notify_all();
    }
    for (Connection* c : {&plain, &lasting})
      if (c->conn) spd_close(c->conn);
  }

  // A server that went away (restarted, say) gets one new connection and
  // the same text again before the text is given up. The message's number
  // on `c`, or -1.
  int say(Connection& c, const std::string& text, SPDPriority priority, bool cancel_first) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool fresh = !c.conn;
      if (!c.conn && (attempt > 0 || Clock::now() >= c.next_try)) c.conn = open_connection(c);
      if (!c.conn) return -1;
      if (cancel_first) spd_cancel(c.conn);
      if (const int message = say_on(c.conn, priority, text); message >= 0) {
        if (priority != SPD_TEXT) {
          c.sounding_until = Clock::time_point::max();
          return message;
        }
        // A tenth of a second a character covers the slowest voices; two
        // seconds more the wait behind the screen reader's own speech.
        auto from = cancel_first ? Clock::now() : std::max(Clock::now(), c.sounding_until);
        c.sounding_until = from + std::chrono::seconds(2) + std::chrono::milliseconds(100) * text.size();
        return message;
      }
      spd_close(c.conn);
      c.conn = nullptr;
      // A server that fails a connection just made is not asked again at
      // once, as one that refuses it.
      if (fresh) c.next_try = Clock::now() + std::chrono::seconds(5);
    }
    return -1;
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
      if (server >= 0 && c.wants_reports) {
        const std::uint64_t number = c.number = ++connections_;
        heard_.opened(number);
        conn = open_through(
            server, c.component, crew_,
            [this, number](int code, const std::vector<std::string>& lines) {
              if (auto end = end_reported(code, lines)) heard_.reported(number, end->first, end->second);
            },
            [this, number] { heard_.closed(number); });
      } else if (server >= 0) {
        conn = open_through(server, c.component, crew_);
      }
    }
    if (address) SPDConnectionAddress__free(address);
    if (!conn) c.next_try = Clock::now() + std::chrono::seconds(5);
    // A server that cannot report ends still says the texts.
    c.reporting = conn && c.wants_reports && ask_for_ends(conn);
    return conn;
  }

  const pid_t pid_ = getpid();
  Crew crew_;
  LastWords last_words_;
  Heard heard_;
  std::uint64_t connections_ = 0;  // worker thread only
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
