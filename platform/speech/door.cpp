// The door the speech library connects through, the check of every line
// the server sends on its way to the library, and connecting to (and
// starting) the server: the socket side of the speech-dispatcher backend,
// kept apart from the worker that speaks (speechd.cpp).
#include "platform/speech/door.h"

#include <glib.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/common/log.h"
#include "platform/common/private_folder.h"
#include "platform/speech/speech.h"

namespace speech::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now until `until`, for poll: rounded up, so that a wait
// never ends just before it; -1 for no limit.
int poll_ms(std::optional<Clock::time_point> until) {
  if (!until) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1 << 30));
}

// Waits until `fd` is ready for `events`; false when `stop` was raised
// first, `until` came or the wait failed.
bool wait_for(int fd, short events, int stop, std::optional<Clock::time_point> until = std::nullopt) {
  while (true) {
    pollfd p[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    int n = poll(p, 2, poll_ms(until));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || p[1].revents) return false;
    if (p[0].revents) return true;
  }
}

// Tests: how long the library waits before it connects to a door.
std::atomic<std::int64_t> pause_before_connecting_ms{0};

// A reply, from its first byte to the end of its last line, takes a server
// on a busy machine well under a second: one that stops half-way for
// longer has stalled, and the library, which waits for the rest with no
// limit of its own, would wait with it for good. A command the server has
// not begun to answer in far longer is treated the same: its server is not
// answering that connection.
constexpr std::chrono::milliseconds kReplyLimit{3000};
constexpr std::chrono::milliseconds kAnswerLimit{10000};
std::atomic<std::int64_t> reply_limit_ms{0};  // tests: in kReplyLimit's place

std::chrono::milliseconds reply_limit() {
  const auto ms = reply_limit_ms.load();
  return ms > 0 ? std::chrono::milliseconds(ms) : kReplyLimit;
}

// Tests: the folder tried after TMPDIR and XDG_RUNTIME_DIR.
std::mutex last_folder_mutex;
std::string last_folder_for_tests;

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
// or the backend stops, checking what the server says on its way. Where no
// such folder can be made, the library is handed one end of a pair of
// sockets instead (open_on); it never connects to the server itself.
struct Door {
  int listening = -1, given_up = -1;  // given_up: hung up once the library connected or gave up
  std::string folder, path;
};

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

  // Whether a line or a block has begun and not yet ended.
  bool midway() const { return !partial_.empty() || block_lines_ > 0; }
  // How many blocks have ended so far, and of them how many were replies.
  std::uint64_t blocks() const { return blocks_; }
  std::uint64_t replies() const { return replies_; }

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
      ++blocks_;
      if (!event) ++replies_;
    }
    return true;
  }

  Events events_;
  std::string partial_;  // a line not yet ended
  int block_code_ = 0, block_lines_ = 0;
  std::vector<std::string> event_lines_;
  std::uint64_t blocks_ = 0, replies_ = 0;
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
// passed over). One that another user may change, on its way as given or
// where its links lead, is passed over too, said in the log once; the
// folder taken is reached through no link. mkdtemp makes the folder 0700
// with a random name.
bool make_door(Door& door, Crew& crew) {
  std::string last;
  {
    std::lock_guard lock(last_folder_mutex);
    last = last_folder_for_tests.empty() ? "/tmp" : last_folder_for_tests;
  }
  auto made = [&](const std::string& real) {
    Door tried;
    if (make_door_in(real, tried)) {
      door = tried;
      return true;
    }
    close_door(tried);
    return false;
  };
  auto passed_over = [&](const private_folder::Place& place, const std::string& why) {
    if (!crew.told_unsafe_folder.exchange(true))
      logging::warn("the speech connections are not made in " + private_folder::describe(place) + ": " + why +
                    ", so another user could take their place");
  };
  return private_folder::first(private_folder::places(last), made, passed_over).has_value();
}

// Sends all of `n` bytes unless `fd` hangs up, `stop` is raised or `until`
// comes first; never waits on a full socket past a stop.
bool send_all(int fd, const char* at, std::size_t n, int stop, Clock::time_point until) {
  while (n > 0) {
    ssize_t sent = send(fd, at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, stop, until)) return false;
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

// Why the door closed a connection the server had not hung up.
enum class Fault { none, not_understood, stalled, unanswered };

void tell_once(Fault fault, Crew& crew) {
  const char* const closed = ": its connection is closed, as if the server had hung up";
  switch (fault) {
    case Fault::none:
      return;
    case Fault::not_understood:
      if (!crew.told_not_understood.exchange(true))
        logging::warn(std::string("the speech server said something this program does not understand") + closed);
      return;
    case Fault::stalled:
      if (!crew.told_stalled.exchange(true))
        logging::warn(std::string("the speech server stopped in the middle of a reply") + closed);
      return;
    case Fault::unanswered:
      if (!crew.told_unanswered.exchange(true))
        logging::warn(std::string("the speech server did not answer a command") + closed);
      return;
  }
}

// Carries bytes both ways between the library's end of a connection and
// the server's until one side hangs up, the server says what is not
// understood, takes too long over a reply, or the backend stops; then hangs
// up both: the library, waiting for the server, finds its socket closed,
// as when a server hangs up, and never waits on the server for good.
void carry(int library, int server, Crew& crew, const Events& events) {
  const int stop = crew.stop.fd();
  Replies replies(events);
  std::string checked;
  Fault fault = Fault::none;
  // Since when the library waits for an answer, and since when a reply
  // (or an event) has begun and not ended; `never` for neither.
  constexpr Clock::time_point never = Clock::time_point::max();
  Clock::time_point asked = never, replying = never;
  auto deadline = [&]() -> std::optional<Clock::time_point> {
    if (replying != never) return replying + reply_limit();
    if (asked != never) return asked + kAnswerLimit;
    return std::nullopt;
  };
  char buffer[4096];
  for (bool open = true; open;) {
    const auto until = deadline();
    if (until && Clock::now() >= *until) {
      fault = replying != never ? Fault::stalled : Fault::unanswered;
      break;
    }
    pollfd p[3] = {{library, POLLIN, 0}, {server, POLLIN, 0}, {stop, POLLIN, 0}};
    const int n = poll(p, 3, poll_ms(until));
    if (n < 0) {
      open = errno == EINTR;
      continue;
    }
    if (n == 0) continue;
    if (p[2].revents) break;
    for (int i = 0; i < 2 && open; ++i) {
      if (!p[i].revents) continue;
      ssize_t got = read(p[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        open = false;
      } else if (i == 0) {
        if (asked == never) asked = Clock::now();
        // A server that takes nothing more in answers nothing either.
        open = send_all(server, buffer, static_cast<std::size_t>(got), stop, asked + kAnswerLimit);
        if (!open && Clock::now() >= asked + kAnswerLimit) fault = Fault::unanswered;
      } else {
        checked.clear();
        const std::uint64_t blocks = replies.blocks(), answered = replies.replies();
        if (!replies.take(std::string_view(buffer, static_cast<std::size_t>(got)), checked)) {
          fault = Fault::not_understood;
          open = false;
          continue;
        }
        if (replies.replies() != answered) asked = never;
        // A block begun in this read is timed from now.
        if (!replies.midway())
          replying = never;
        else if (replying == never || replies.blocks() != blocks)
          replying = Clock::now();
        open = send_all(library, checked.data(), checked.size(), stop, Clock::now() + kAnswerLimit);
      }
    }
  }
  tell_once(fault, crew);
  ::close(library);
  ::close(server);
}

// The library's own connection to the door at `path`; null when it could
// not open it.
SPDConnection* open_at(const std::string& path, const char* component, Crew& crew) {
  SPDConnectionAddress at{};
  at.method = SPD_METHOD_UNIX_SOCKET;
  std::string name = path;
  at.unix_socket_name = name.data();
  char* error = nullptr;
  SPDConnection* conn = spd_open2("quorva-for-reddit", component, nullptr, SPD_MODE_SINGLE, &at, 0, &error);
  if (!conn && !crew.told_not_connected.exchange(true))
    logging::warn(std::string("the speech library could not connect: ") + (error ? error : "no reason given"));
  std::free(error);
  return conn;
}

// Where no folder for a door can be made, the library is handed its end
// of a connected pair of sockets, which lives in no folder. Its address
// has no way to name one (a unix socket's path, or a host and port), so
// the connection is made here as spd_open2 makes it once its connect has
// gone through: the fields it sets are in the library's header, and those
// of the versions known here are all it needs (the rest zero, as it
// leaves them in the mode used here); then it gives the server the client's
// name, as spd_open2 does. Null, with `fd` closed, when that could not be
// done.
SPDConnection* open_on(int fd, const char* component) {
#if LIBSPEECHD_MAJOR_VERSION == 0 && LIBSPEECHD_MINOR_VERSION >= 8 && LIBSPEECHD_MINOR_VERSION <= 12
  auto* conn = static_cast<SPDConnection*>(std::calloc(1, sizeof(SPDConnection)));
  FILE* stream = conn ? fdopen(fd, "r") : nullptr;
  if (!stream) {
    std::free(conn);
    ::close(fd);
    return nullptr;
  }
  // Unbuffered, as the library's own: its replies are read line by line.
  setvbuf(stream, nullptr, _IONBF, 0);
  conn->socket = fd;
  conn->stream = stream;
  conn->mode = SPD_MODE_SINGLE;
  pthread_mutex_init(&conn->ssip_mutex, nullptr);
  const char* user = g_get_user_name();
  const std::string name =
      std::string("SET SELF CLIENT_NAME \"") + (user ? user : "") + ":quorva-for-reddit:" + component + "\"";
  // Its answer aside, as spd_open2's: a server that refused or hung up
  // fails the first text said on the connection.
  spd_execute_command(conn, name.c_str());
  return conn;
#else
  ::close(fd);
  (void)component;
  return nullptr;
#endif
}

}  // namespace

SPDConnection* open_through(int server, const char* component, Crew& crew, Events events, Closed closed) {
  auto shut = [&] {
    ::close(server);
    if (closed) closed();
    return nullptr;
  };
  Door door;
  if (!make_door(door, crew)) {
    close_door(door);
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      if (!crew.told_off.exchange(true))
        logging::warn(std::string("speech is off: no folder for its connections could be made in TMPDIR, "
                                  "XDG_RUNTIME_DIR or /tmp, and no pair of sockets either (") +
                      std::strerror(errno) + ")");
      return shut();
    }
    if (!crew.told_no_folder.exchange(true))
      logging::info("no folder for the speech connections could be made in TMPDIR, XDG_RUNTIME_DIR or /tmp: "
                    "the speech library is handed one end of a pair of sockets instead");
    const int door_end = pair[1];
    if (!crew.threads.start([door_end, server, &crew, events = std::move(events), closed] {
          carry(door_end, server, crew, events);
          if (closed) closed();
        })) {
      ::close(pair[0]);
      ::close(pair[1]);
      return shut();
    }
    SPDConnection* conn = open_on(pair[0], component);
    if (!conn && !crew.told_off.exchange(true))
      logging::warn("speech is off: no folder for its connections could be made in TMPDIR, XDG_RUNTIME_DIR or "
                    "/tmp, and the speech library could not be handed a pair of sockets");
    return conn;
  }
  int given_up[2] = {-1, -1};
  if (pipe2(given_up, O_CLOEXEC) != 0) {
    close_door(door);
    return shut();
  }
  door.given_up = given_up[0];
  if (!crew.threads.start([door, server, &crew, events = std::move(events), closed] {
        const int library = take_library(door);
        close_door(door);
        ::close(door.given_up);
        if (library >= 0)
          carry(library, server, crew, events);
        else
          ::close(server);
        if (closed) closed();
      })) {
    close_door(door);
    ::close(given_up[0]);
    ::close(given_up[1]);
    return shut();
  }
  if (const auto pause = pause_before_connecting_ms.load(); pause > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  SPDConnection* conn = open_at(door.path, component, crew);
  ::close(given_up[1]);
  return conn;
}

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

}  // namespace speech::detail

namespace speech {

void pause_before_connecting_for_tests(std::chrono::milliseconds pause) {
  detail::pause_before_connecting_ms = pause.count();
}

void reply_limit_for_tests(std::chrono::milliseconds limit) { detail::reply_limit_ms = limit.count(); }

void last_door_folder_for_tests(const std::string& folder) {
  std::lock_guard lock(detail::last_folder_mutex);
  detail::last_folder_for_tests = folder;
}

}  // namespace speech
