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
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/log.h"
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
  // Ends every thread of the backend before it returns; what comes after
  // is dropped.
  virtual void stop() {}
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

// What a backend's threads stop on: once raised, a descriptor that every
// wait of theirs polls stays readable, so a thread waiting on a server that
// hangs (to connect, or inside the library behind a door) comes back.
class Stop {
 public:
  Stop() : fd_(eventfd(0, EFD_CLOEXEC)) {}
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;

  // -1 when none could be made; a backend without one starts no thread.
  int fd() const { return fd_; }
  void raise() {
    const std::uint64_t one = 1;
    while (fd_ >= 0 && write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  bool raised() const {
    pollfd p{fd_, POLLIN, 0};
    return fd_ < 0 || poll(&p, 1, 0) > 0;
  }

 private:
  int fd_;  // never closed: the backend is never destroyed
};

// Waits until `fd` is ready for `events`; false when `stop` was raised first
// or the wait failed.
bool wait_for(int fd, short events, int stop) {
  while (true) {
    pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    int n = poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || p[1].revents) return false;
    if (p[0].revents) return true;
  }
}

// The threads of a backend. Detached, so that one still running when the
// process ends is no fault; stopping the backend waits until all are done.
class Threads {
 public:
  // Runs `body` on a thread of its own; false, with nothing run, once
  // closed or when no thread can start.
  bool start(std::function<void()> body) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      ++running_;
    }
    try {
      std::thread([this, body = std::move(body)] {
        try {
          body();
        } catch (...) {
        }
        finished();
      }).detach();
      return true;
    } catch (...) {
      finished();
      return false;
    }
  }

  // Starts no more, and waits until every thread started has finished.
  void close_and_wait() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    done_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  void finished() {
    std::lock_guard lock(mutex_);
    --running_;
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  int running_ = 0;
  bool closed_ = false;
};

// What a backend's connections share: its threads, its stop, and what the
// log has been told already, so that a server failing on every connection
// fills no log.
struct Crew {
  Stop stop;
  Threads threads;
  std::atomic<bool> told_not_understood{false};
  std::atomic<bool> told_no_door{false};
  std::atomic<bool> told_not_connected{false};
};

// Tests: how long the library waits before it connects to a door.
std::atomic<std::int64_t> pause_before_connecting_ms{0};

// The library loses the text of why it could not connect whenever its
// own connect fails, and a server may stop listening at any moment, also
// between any check made here and the library's connect. So the
// connection to the server is made here, once, and the library connects
// to a door of this process's own, which listens until the library has
// come through: a unix socket in a folder of its own that only this user
// can enter, made for one connection of the library, so that nothing but
// this process can close it or take its place and the library's connect
// to it cannot fail. A thread takes the library's connection at it, and
// carries what passes between that and the server's until either hangs up
// or the backend stops, checking what the server says on its way.
struct Door {
  int listening = -1, given_up = -1;  // given_up: hung up once the library connected or gave up
  std::string folder, path;
};

// An event the server reports on a connection that asked for events: its
// code and its lines' texts before the last ("702", {"5", "3"}: message 5
// of client 3 was spoken).
using Events = std::function<void(int code, const std::vector<std::string>& lines)>;

// What the server says, checked before the library reads it: the library
// ends the process on a reply without a code, and reads past the end of one
// that is too short. It is handed only whole lines the protocol allows: a
// three-digit code of the groups a reply has (1xx to 5xx), '-' on a line
// its block goes on after or ' ' on the last, a text with no line break or
// NUL, CR LF. On a connection that asked for events their blocks (700 to
// 705) may come between replies; they are taken here and never reach the
// library, which asked for none and would take one for the reply to its
// next command. Anything else, or a line or a block past its bound, is not
// understood.
class Replies {
 public:
  explicit Replies(Events events) : events_(std::move(events)) {}

  // Takes what the server sent next and adds to `checked` the lines of it
  // the library may read; false on anything not understood.
  bool take(std::string_view bytes, std::string& checked) {
    while (!bytes.empty()) {
      const std::size_t eol = bytes.find('\n');
      const std::size_t n = eol == std::string_view::npos ? bytes.size() : eol + 1;
      if (partial_.size() + n > kMaxLine) return false;
      partial_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (eol == std::string_view::npos) break;
      if (!line(partial_, checked)) return false;
      partial_.clear();
    }
    return true;
  }

 private:
  // A reply the library asked for is a line or two; an event, four.
  static constexpr std::size_t kMaxLine = 4096;
  static constexpr int kMaxBlockLines = 64;

  bool line(std::string_view line, std::string& checked) {
    if (line.size() < 6 || line.substr(line.size() - 2) != "\r\n") return false;
    const std::string_view text = line.substr(4, line.size() - 6);
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    if (!std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (line[3] != '-' && line[3] != ' ') return false;
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    const bool event = code >= 700 && code <= 705;
    if (event ? !events_ : code < 100 || code >= 600) return false;
    // A block is replies only, or one event.
    if (block_lines_ > 0 && (event || block_code_ >= 700) && code != block_code_) return false;
    if (block_lines_++ == 0) block_code_ = code;
    if (block_lines_ > kMaxBlockLines) return false;
    const bool last = line[3] == ' ';
    if (!event)
      checked.append(line);
    else if (!last)
      event_lines_.emplace_back(text);
    else
      events_(code, event_lines_);
    if (last) {
      block_lines_ = 0;
      event_lines_.clear();
    }
    return true;
  }

  Events events_;
  std::string partial_;  // a line not yet ended
  int block_code_ = 0, block_lines_ = 0;
  std::vector<std::string> event_lines_;
};

// Its folder is named for this process, so one left behind by a crash can
// be told from the doors of processes still running.
bool make_door_in(const std::string& place, Door& door) {
  sockaddr_un where{};
  std::string folder = place + "/quorva-speech-" + std::to_string(getpid()) + "-XXXXXX";
  if (folder.size() + 5 >= sizeof where.sun_path || !mkdtemp(folder.data())) return false;
  door.folder = folder;
  door.path = door.folder + "/door";
  where.sun_family = AF_UNIX;
  std::strcpy(where.sun_path, door.path.c_str());
  door.listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return door.listening >= 0 && bind(door.listening, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 &&
         listen(door.listening, 1) == 0;
}

void close_door(const Door& door) {
  if (door.listening >= 0) ::close(door.listening);
  if (!door.path.empty()) unlink(door.path.c_str());
  if (!door.folder.empty()) rmdir(door.folder.c_str());
}

// The door is made where the user's private files go: the first of
// TMPDIR, XDG_RUNTIME_DIR and /tmp that takes it (one may name no folder,
// or one this user may not write to; a path too long for a socket is
// passed over). mkdtemp makes the folder 0700 with a random name.
bool make_door(Door& door) {
  std::vector<std::string> places;
  for (const char* name : {"TMPDIR", "XDG_RUNTIME_DIR"})
    if (const char* place = std::getenv(name); place && place[0] == '/') places.emplace_back(place);
  places.emplace_back("/tmp");
  for (const std::string& place : places) {
    Door tried;
    if (make_door_in(place, tried)) {
      door = tried;
      return true;
    }
    close_door(tried);
  }
  return false;
}

// Sends all of `n` bytes unless `fd` hangs up or `stop` is raised first;
// never waits on a full socket past a stop.
bool send_all(int fd, const char* at, std::size_t n, int stop) {
  while (n > 0) {
    ssize_t sent = send(fd, at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, stop)) return false;
      continue;
    }
    if (sent <= 0) return false;
    at += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The library's connection at the door; -1 when the library gave up before
// connecting. Never sooner, also when the backend stops meanwhile: a door
// closed before the library's connect would fail that connect. The library
// does nothing that waits before it connects, and once connected it waits
// for the server's answer, which the stop then ends.
int take_library(const Door& door) {
  for (bool given_up = false;;) {
    pollfd p[2] = {{door.listening, POLLIN, 0}, {door.given_up, POLLIN, 0}};
    int n = poll(p, given_up ? 1 : 2, given_up ? 0 : -1);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && p[0].revents) {
      int library = accept4(door.listening, nullptr, nullptr, SOCK_CLOEXEC);
      if (library < 0 && errno == EINTR) continue;
      return library;
    }
    // Its connect, had it made one, would be waiting by now.
    if (n < 0 || given_up) return -1;
    given_up = true;
  }
}

// The door's thread: takes the library's connection, closes the door, then
// carries bytes both ways until one side hangs up, the server says what is
// not understood or the backend stops, and hangs up both: the library,
// waiting for the server, then finds its socket closed.
void carry_through(Door door, int server, Crew& crew, const Events& events) {
  const int library = take_library(door);
  close_door(door);
  ::close(door.given_up);
  if (library >= 0) {
    const int stop = crew.stop.fd();
    Replies replies(events);
    std::string checked;
    bool understood = true;
    char buffer[4096];
    for (bool open = true; open;) {
      pollfd p[3] = {{library, POLLIN, 0}, {server, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(p, 3, -1) < 0) {
        open = errno == EINTR;
        continue;
      }
      if (p[2].revents) break;
      for (int i = 0; i < 2 && open; ++i) {
        if (!p[i].revents) continue;
        ssize_t got = read(p[i].fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          open = false;
        } else if (i == 0) {
          open = send_all(server, buffer, static_cast<std::size_t>(got), stop);
        } else {
          checked.clear();
          understood = replies.take(std::string_view(buffer, static_cast<std::size_t>(got)), checked);
          open = understood && send_all(library, checked.data(), checked.size(), stop);
        }
      }
    }
    if (!understood && !crew.told_not_understood.exchange(true))
      logging::warn("the speech server said something this program does not understand: its connection is closed, "
                    "as if the server had hung up");
    ::close(library);
  }
  ::close(server);
}

// The library's own connection to the server at `address`, the default
// one when null; null when it could not open it.
SPDConnection* open_at(const SPDConnectionAddress* address, const char* component, Crew& crew) {
  char* error = nullptr;
  SPDConnection* conn = spd_open2("quorva-for-reddit", component, nullptr, SPD_MODE_SINGLE, address, 0, &error);
  if (!conn && !crew.told_not_connected.exchange(true))
    logging::warn(std::string("the speech library could not connect: ") + (error ? error : "no reason given"));
  std::free(error);
  return conn;
}

struct Opened {
  SPDConnection* conn = nullptr;
  bool through_door = false;  // else what the server says reaches the library unchecked
};

// The library's connection over a door to `server` (taken over), its
// bytes carried on a thread of the backend; null when the library could
// not open it. Where no door can be made, the library connects to the
// server itself, which is better than silence.
Opened open_through(int server, const char* component, Crew& crew, Events events = {}) {
  Door door;
  if (!make_door(door)) {
    ::close(server);
    if (!crew.told_no_door.exchange(true))
      logging::warn("no folder for the speech connections could be made in TMPDIR, XDG_RUNTIME_DIR or /tmp: "
                    "the speech library connects to the speech server itself");
    return {open_at(nullptr, component, crew), false};
  }
  int given_up[2] = {-1, -1};
  if (pipe2(given_up, O_CLOEXEC) != 0) {
    close_door(door);
    ::close(server);
    return {};
  }
  door.given_up = given_up[0];
  if (!crew.threads.start([door, server, &crew, events = std::move(events)] { carry_through(door, server, crew, events); })) {
    close_door(door);
    ::close(given_up[0]);
    ::close(given_up[1]);
    ::close(server);
    return {};
  }
  if (const auto pause = pause_before_connecting_ms.load(); pause > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  SPDConnectionAddress at{};
  at.method = SPD_METHOD_UNIX_SOCKET;
  at.unix_socket_name = door.path.data();
  SPDConnection* conn = open_at(&at, component, crew);
  ::close(given_up[1]);
  return {conn, true};
}

// A connection to the server at `address`; -1 when none takes it or
// `stop` is raised first. A unix socket whose queue is full counts as
// refusing: its server is not taking connections.
int connect_to(const SPDConnectionAddress& address, int stop) {
  int taken = -1;
  if (address.method == SPD_METHOD_UNIX_SOCKET) {
    sockaddr_un where{};
    if (!address.unix_socket_name || std::strlen(address.unix_socket_name) >= sizeof where.sun_path) return -1;
    where.sun_family = AF_UNIX;
    std::strcpy(where.sun_path, address.unix_socket_name);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0)
      taken = fd;
    else if (fd >= 0)
      ::close(fd);
  } else if (address.method == SPD_METHOD_INET_SOCKET && address.inet_socket_host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.inet_socket_host, std::to_string(address.inet_socket_port).c_str(), &hints, &found) != 0)
      return -1;
    for (addrinfo* a = found; a && taken < 0; a = a->ai_next) {
      int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      bool made = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
                  (errno == EINPROGRESS && wait_for(fd, POLLOUT, stop) &&
                   getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0);
      if (made)
        taken = fd;
      else
        ::close(fd);
    }
    freeaddrinfo(found);
  }
  if (taken >= 0) fcntl(taken, F_SETFL, fcntl(taken, F_GETFL) & ~O_NONBLOCK);
  return taken;
}

// Starts the server for `address` as the library does (on this machine
// only) and waits until it is up or has refused; false when it was not
// started.
bool start_server(const SPDConnectionAddress& address) {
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

// Every backend made and not yet stopped, oldest first: the last is the
// one in use.
std::mutex made_mutex;
std::vector<Backend*>& made() {
  static auto* backends = new std::vector<Backend*>;  // never destroyed: a thread may use it at the end
  return *backends;
}

Backend* make_backend(const std::string& choice) {
  Backend* backend;
  if (auto path = recorder::record_path(choice))
    backend = new Recorder(*path);
  else if (choice == "off")
    backend = new Silent;
  else
    backend = new Speechd;
  std::lock_guard lock(made_mutex);
  made().push_back(backend);
  return backend;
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

void select(const std::string& choice) {
  static std::mutex selecting;
  std::lock_guard lock(selecting);
  slot.select(choice);
  // Only a select makes a backend once there is one, so the newest made is
  // the one just chosen.
  std::vector<Backend*> replaced;
  {
    std::lock_guard made_lock(made_mutex);
    replaced.assign(made().begin(), made().end() - 1);
    made().erase(made().begin(), made().end() - 1);
  }
  for (Backend* backend : replaced) backend->stop();
}

void pause_before_connecting_for_tests(std::chrono::milliseconds pause) { pause_before_connecting_ms = pause.count(); }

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
