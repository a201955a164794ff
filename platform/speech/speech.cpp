#include "platform/speech/speech.h"

#include <glib.h>
#include <libspeechd.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/recorder.h"
#include "platform/common/utf8.h"

namespace speech {

namespace {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void speak(const std::string& text, bool interrupt, Priority priority) = 0;
  virtual void speak_outcome(const std::string& first, const std::string& details) {
    speak(first, true, Priority::message);
    if (!details.empty()) speak(details, false, Priority::text);
  }
  virtual void silence() = 0;
  virtual void wait_until_sent(std::chrono::milliseconds) {}
  virtual void last_words(const std::string& text) {
    silence();
    speak(text, true, Priority::important);
  }
  virtual bool wait_last_words(std::chrono::milliseconds) { return true; }
};

class Silent : public Backend {
 public:
  void speak(const std::string&, bool, Priority) override {}
  void silence() override {}
};

class Recorder : public Backend {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}
  void speak(const std::string& text, bool interrupt, Priority priority) override {
    recorder::append(path_, {interrupt ? "interrupt" : "queue", text, priority_name(priority)});
  }
  void speak_outcome(const std::string& first, const std::string& details) override {
    recorder::append(path_, {"interrupt", details.empty() ? first : first + " " + details,
                             priority_name(Priority::message), details});
  }
  void silence() override { recorder::append(path_, {"cut", "", priority_name(Priority::important)}); }

 private:
  std::string path_;
};

// The speech library formats its commands in a buffer of its own shared by
// every connection, so a replaced backend's worker and the new one must not
// call it at the same time.
std::mutex library_mutex;

// The last words go over a connection of their own, in the library's
// threaded mode, which reports when the server has spoken them (or had
// them cut off): the process waits for that report before it goes. The
// connection is never closed, the process ends with it.
class LastWords {
 public:
  static LastWords& get() {
    static auto* words = new LastWords;  // never destroyed: the process ends in its wait
    return *words;
  }

  void say(std::string text) {
    {
      std::lock_guard lock(mutex_);
      if (state_ != Stage::none) return;
      state_ = Stage::saying;
    }
    std::thread([this, text = std::move(text)] { run(text); }).detach();
  }

  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (state_ == Stage::none) return true;
    heard_cv_.wait_for(lock, limit, [&] { return state_ == Stage::heard || state_ == Stage::lost; });
    return state_ == Stage::heard;
  }

 private:
  enum class Stage { none, saying, heard, lost };

  void run(const std::string& text) {
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
    int id = -1;
    {
      std::lock_guard library(library_mutex);
      char* error = nullptr;
      SPDConnectionAddress* address = spd_get_default_address(&error);
      std::free(error);
      error = nullptr;
      // Never starts a server: a server that is not running now has no
      // listener to tell.
      if (address) conn_ = spd_open2("quorva-for-reddit", "last words", nullptr, SPD_MODE_THREADED, address, 0, &error);
      std::free(error);
      if (address) SPDConnectionAddress__free(address);
      if (conn_) {
        conn_->callback_end = on_event;
        conn_->callback_cancel = on_event;
        spd_set_notification_on(conn_, SPD_END);
        spd_set_notification_on(conn_, SPD_CANCEL);
        id = spd_say(conn_, SPD_IMPORTANT, text.c_str());
      }
    }
    std::lock_guard lock(mutex_);
    if (id < 0) {
      state_ = Stage::lost;
    } else {
      id_ = static_cast<std::size_t>(id);
      if (std::find(ended_.begin(), ended_.end(), id_) != ended_.end()) state_ = Stage::heard;
    }
    heard_cv_.notify_all();
  }

  // On the library's own thread; the report may come before spd_say has
  // returned the message's number.
  static void on_event(std::size_t msg_id, std::size_t, SPDNotificationType) {
    LastWords& w = get();
    std::lock_guard lock(w.mutex_);
    w.ended_.push_back(msg_id);
    if (w.id_ && *w.id_ == msg_id) w.state_ = Stage::heard;
    w.heard_cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable heard_cv_;
  Stage state_ = Stage::none;
  std::optional<std::size_t> id_;
  std::vector<std::size_t> ended_;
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
class Speechd : public Backend {
 public:
  Speechd() { std::thread([this] { run(); }).detach(); }

  void speak(const std::string& text, bool interrupt, Priority priority) override {
    {
      std::lock_guard lock(mutex_);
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
      queue_.clear();
      queue_.push_back({"", true, Priority::important, true});
    }
    cv_.notify_one();
  }

  void wait_until_sent(std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    sent_.wait_for(lock, limit, [&] { return queue_.empty() && !busy_; });
  }

  void last_words(const std::string& text) override {
    silence();
    LastWords::get().say(text);
  }
  bool wait_last_words(std::chrono::milliseconds limit) override { return LastWords::get().wait(limit); }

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
    // The speech library writes to its socket with plain write(): when the
    // server has gone, SIGPIPE would end the whole program. Blocked on this
    // thread the write fails with EPIPE, which the library reports.
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
    Connection plain{"main"};
    Connection lasting{"outcome"};
    while (true) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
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
  }

  // A server that went away (restarted, say) gets one new connection and
  // the same text again before the text is given up.
  static void say(Connection& c, const std::string& text, SPDPriority priority, bool cancel_first) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!c.conn && (attempt > 0 || std::chrono::steady_clock::now() >= c.next_try)) c.conn = open_connection(c);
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

  // The library loses the text of why it could not connect whenever its
  // own connect fails, and a server may stop listening at any moment, also
  // between any check made here and the library's connect. So the
  // connection to the server is made here, once, and the library connects
  // to a door of this process's own, which listens until the library has
  // come through (see Door). A server that is not running is started here
  // as the library would start it.
  static SPDConnection* open_connection(Connection& c) {
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    std::free(error);
    SPDConnection* conn = nullptr;
    if (address) {
      int server = connect_to(*address);
      if (server < 0 && start_server(*address)) server = connect_to(*address);
      if (server >= 0) conn = open_through(server, *address, c.component);
    }
    if (address) SPDConnectionAddress__free(address);
    if (!conn) c.next_try = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    return conn;
  }

  static SPDConnection* open_at(const SPDConnectionAddress& address, const char* component) {
    char* error = nullptr;
    SPDConnection* conn = spd_open2("quorva-for-reddit", component, nullptr, SPD_MODE_SINGLE, &address, 0, &error);
    std::free(error);
    return conn;
  }

  // A unix socket in a folder of its own that only this user can enter,
  // made for one connection of the library: nothing but this process can
  // close it or take its place, so the library's connect to it cannot fail.
  // A thread takes the library's connection at it, and carries what passes
  // between that and the server's until either hangs up.
  struct Door {
    int listening = -1, stop = -1;  // stop: hung up once the library connected or gave up
    std::string folder, path;
  };

  // The library's connection over a door to `server` (taken over); the
  // library's own connection to `address` when no door can be made.
  static SPDConnection* open_through(int server, const SPDConnectionAddress& address, const char* component) {
    Door door;
    int stop[2] = {-1, -1};
    if (!make_door(door) || pipe2(stop, O_CLOEXEC) != 0) {
      close_door(door);
      ::close(server);
      return open_at(address, component);
    }
    door.stop = stop[0];
    try {
      std::thread([door, server] { carry_through(door, server); }).detach();
    } catch (...) {
      close_door(door);
      ::close(stop[0]);
      ::close(stop[1]);
      ::close(server);
      return open_at(address, component);
    }
    SPDConnectionAddress at{};
    at.method = SPD_METHOD_UNIX_SOCKET;
    at.unix_socket_name = door.path.data();
    SPDConnection* conn = open_at(at, component);
    ::close(stop[1]);
    return conn;
  }

  // Its folder is named for this process, so one left behind by a crash
  // can be told from the doors of processes still running.
  static bool make_door(Door& door) {
    sockaddr_un where{};
    std::string name = "/quorva-speech-" + std::to_string(getpid()) + "-XXXXXX";
    std::string folder = g_get_tmp_dir() + name;
    if (folder.size() + 5 >= sizeof where.sun_path) folder = "/tmp" + name;
    if (!mkdtemp(folder.data())) return false;
    door.folder = folder;
    door.path = door.folder + "/door";
    where.sun_family = AF_UNIX;
    std::strcpy(where.sun_path, door.path.c_str());
    door.listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return door.listening >= 0 && bind(door.listening, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 &&
           listen(door.listening, 1) == 0;
  }

  static void close_door(const Door& door) {
    if (door.listening >= 0) ::close(door.listening);
    if (!door.path.empty()) unlink(door.path.c_str());
    if (!door.folder.empty()) rmdir(door.folder.c_str());
  }

  // The door's thread: takes the library's connection (none when the
  // library gave up before connecting), closes the door, then carries
  // bytes both ways until one side hangs up, and hangs up the other.
  static void carry_through(Door door, int server) {
    int library = -1;
    for (bool given_up = false; library < 0;) {
      pollfd p[2] = {{door.listening, POLLIN, 0}, {door.stop, POLLIN, 0}};
      int n = poll(p, given_up ? 1 : 2, given_up ? 0 : -1);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0 && p[0].revents) {
        library = accept4(door.listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (library < 0 && errno == EINTR) continue;
        break;
      }
      // Its connect, had it made one, would be waiting by now.
      if (n < 0 || given_up) break;
      given_up = true;
    }
    close_door(door);
    ::close(door.stop);
    if (library >= 0) {
      pollfd p[2] = {{library, POLLIN, 0}, {server, POLLIN, 0}};
      char buffer[4096];
      for (bool open = true; open;) {
        if (poll(p, 2, -1) < 0) {
          open = errno == EINTR;
          continue;
        }
        for (int i = 0; i < 2 && open; ++i) {
          if (!p[i].revents) continue;
          ssize_t got = read(p[i].fd, buffer, sizeof buffer);
          if (got < 0 && errno == EINTR) continue;
          open = got > 0 && send_all(p[1 - i].fd, buffer, static_cast<std::size_t>(got));
        }
      }
      ::close(library);
    }
    ::close(server);
  }

  static bool send_all(int fd, const char* at, std::size_t n) {
    while (n > 0) {
      ssize_t sent = send(fd, at, n, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      at += sent;
      n -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  // A connection to the server at `address`; -1 when none takes it.
  static int connect_to(const SPDConnectionAddress& address) {
    if (address.method == SPD_METHOD_UNIX_SOCKET) {
      sockaddr_un where{};
      if (!address.unix_socket_name || std::strlen(address.unix_socket_name) >= sizeof where.sun_path) return -1;
      where.sun_family = AF_UNIX;
      std::strcpy(where.sun_path, address.unix_socket_name);
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0) return fd;
      if (fd >= 0) ::close(fd);
      return -1;
    }
    if (address.method != SPD_METHOD_INET_SOCKET || !address.inet_socket_host) return -1;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.inet_socket_host, std::to_string(address.inet_socket_port).c_str(), &hints, &found) != 0)
      return -1;
    int taken = -1;
    for (addrinfo* a = found; a && taken < 0; a = a->ai_next) {
      int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      if (connect(fd, a->ai_addr, a->ai_addrlen) == 0)
        taken = fd;
      else
        ::close(fd);
    }
    freeaddrinfo(found);
    return taken;
  }

  // Starts the server for `address` as the library does (on this machine
  // only) and waits until it is up or has refused; false when it was not
  // started.
  static bool start_server(const SPDConnectionAddress& address) {
    std::vector<std::string> args = {"speech-dispatcher", "--spawn", "--communication-method"};
    if (address.method == SPD_METHOD_UNIX_SOCKET && address.unix_socket_name) {
      args.insert(args.end(), {"unix_socket", "--socket-path", address.unix_socket_name});
    } else if (address.method == SPD_METHOD_INET_SOCKET && address.inet_socket_host &&
               (std::strcmp(address.inet_socket_host, "localhost") == 0 ||
                std::strcmp(address.inet_socket_host, "127.0.0.1") == 0)) {
      args.insert(args.end(), {"inet_socket", "--port", std::to_string(address.inet_socket_port)});
    } else {
      return false;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = 0;
    GError* failure = nullptr;
    bool ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                     G_SPAWN_STDERR_TO_DEV_NULL),
                            nullptr, nullptr, nullptr, nullptr, &status, &failure);
    if (failure) g_error_free(failure);
    return ran && g_spawn_check_wait_status(status, nullptr);
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable sent_;
  std::deque<Item> queue_;
  bool busy_ = false;
};

Backend* make_backend(const std::string& choice) {
  if (auto path = recorder::record_path(choice)) return new Recorder(*path);
  if (choice == "off") return new Silent;
  return new Speechd;
}

backend::Slot<Backend> slot{"QUORVA_SPEECH", make_backend};

Backend* current() { return slot.current(); }

}  // namespace

std::string valid_utf8(const std::string& text) { return utf8::make_valid(text); }

namespace {

bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Length of a closing mark that may follow a sentence's end: a quote or a
// bracket, straight or typographic; 0 for none.
std::size_t closing_mark(const std::string& text, std::size_t at) {
  static const char* const marks[] = {"\"", "'", ")", "]", "\xE2\x80\x9D", "\xE2\x80\x99", "\xC2\xBB"};
  for (const char* m : marks) {
    std::string_view mark(m);
    if (text.compare(at, mark.size(), mark) == 0) return mark.size();
  }
  return 0;
}

// "e.g." and "i.e." end no sentence.
bool abbreviation(const std::string& text, std::size_t dot) {
  for (std::string_view a : {"e.g", "i.e", "E.g", "I.e"}) {
    if (dot >= a.size() && text.compare(dot - a.size(), a.size(), a) == 0 &&
        (dot == a.size() || blank(text[dot - a.size() - 1]) || text[dot - a.size() - 1] == '('))
      return true;
  }
  return false;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

Sentences first_sentence(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '.' && c != '!' && c != '?') continue;
    if (c == '.' && abbreviation(text, i)) continue;
    std::size_t end = i + 1;
    // "?!", "...": the last mark of a run ends it.
    if (end < text.size() && (text[end] == '.' || text[end] == '!' || text[end] == '?')) continue;
    while (std::size_t n = closing_mark(text, end)) end += n;
    if (end < text.size() && !blank(text[end])) continue;
    std::string first = trimmed(std::string_view(text).substr(0, end));
    if (first.empty()) continue;
    return {first, trimmed(std::string_view(text).substr(end))};
  }
  return {trimmed(text), ""};
}

std::string priority_name(Priority priority) {
  switch (priority) {
    case Priority::message:
      return "message";
    case Priority::important:
      return "important";
    case Priority::text:
      break;
  }
  return "text";
}

void speak(const std::string& text, bool interrupt, Priority priority) {
  current()->speak(valid_utf8(text), interrupt, priority);
}

void speak_outcome(const std::string& first, const std::string& details) {
  current()->speak_outcome(valid_utf8(first), valid_utf8(details));
}

void silence() { current()->silence(); }

void wait_until_sent(std::chrono::milliseconds limit) { current()->wait_until_sent(limit); }

void say_last_words(const std::string& text) { current()->last_words(valid_utf8(text)); }

bool wait_last_words(std::chrono::milliseconds limit) { return current()->wait_last_words(limit); }

void select(const std::string& choice) { slot.select(choice); }

std::vector<Spoken> read_recording_with_cuts(const std::string& path) {
  std::vector<Spoken> out;
  for (auto& fields : recorder::read(path)) {
    if (fields.size() < 2) continue;
    Priority priority = Priority::text;
    if (fields.size() > 2 && fields[2] == "message") priority = Priority::message;
    if (fields.size() > 2 && fields[2] == "important") priority = Priority::important;
    out.push_back({fields[0] == "interrupt", fields[1], priority, fields[0] == "cut", fields.size() > 3 ? fields[3] : ""});
  }
  return out;
}

std::vector<Spoken> read_recording(const std::string& path) {
  auto out = read_recording_with_cuts(path);
  std::erase_if(out, [](const Spoken& s) { return s.cut; });
  return out;
}

}  // namespace speech
