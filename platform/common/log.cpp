#include "platform/common/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/common/files.h"
#include "platform/common/scrub.h"

namespace logging {

namespace {

Level level_from_environment() {
  const char* v = std::getenv("QUORVA_LOG_LEVEL");
  if (v && *v) {
    if (auto l = parse_level(v)) return *l;
  }
  return Level::info;
}

std::atomic<Level>& current_threshold() {
  static std::atomic<Level> level{level_from_environment()};
  return level;
}

// Guards the file and the test sink; never held across a write to the
// error output.
std::mutex out_mutex;
int file_fd = -1;
std::function<void(std::string_view)> test_sink;
std::atomic<bool> sink_set{false};

// How write_at_once reaches the error output: a description of its own
// that never blocks (a pipe or a terminal opened again), a socket sent to
// without waiting, or a regular file written as it is.
enum class AtOnce { unprepared, own, socket, plain };
std::atomic<AtOnce> at_once_kind{AtOnce::unprepared};
std::atomic<int> at_once_fd{-1};

// One line, whatever the text holds: no line breaks that would let text
// pass for other lines, no escape sequences for the terminal.
std::string one_line(std::string_view text) {
  std::string out = scrub::secrets(text);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7f) c = ' ';
  }
  return out;
}

std::string local_time() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::optional<Level> parse_level(std::string_view name) {
  if (name == "debug") return Level::debug;
  if (name == "info") return Level::info;
  if (name == "warn" || name == "warning") return Level::warn;
  if (name == "error") return Level::error;
  return std::nullopt;
}

std::string_view level_name(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warn: return "warn";
    case Level::error: return "error";
  }
  return "?";
}

void set_threshold(Level level) { current_threshold() = level; }
Level threshold() { return current_threshold(); }

namespace {

std::string error_output_line(Level level, const std::string& line) {
  return "quorva-for-reddit: " + std::string(level_name(level)) + ": " + line + "\n";
}

std::string file_line(Level level, const std::string& line) {
  return local_time() + " " + std::string(level_name(level)) + ": " + line + "\n";
}

// One write that never waits; false when the output could not take it.
bool write_without_waiting(const std::string& s) {
  AtOnce kind = at_once_kind.load();
  if (kind == AtOnce::own) return ::write(at_once_fd.load(), s.data(), s.size()) == static_cast<ssize_t>(s.size());
  if (kind == AtOnce::socket) {
    return ::send(STDERR_FILENO, s.data(), s.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  if (kind == AtOnce::plain) return ::write(STDERR_FILENO, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  // Unprepared: only when the output says it can take a line now.
  pollfd p{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return false;
  return ::write(STDERR_FILENO, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

}  // namespace

void prepare_at_once() {
  if (at_once_kind.load() != AtOnce::unprepared) return;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    at_once_kind = AtOnce::plain;
  } else if (S_ISSOCK(st.st_mode)) {
    at_once_kind = AtOnce::socket;
  } else {
    // A description of its own: O_NONBLOCK there leaves the program's own
    // error output as it was.
    int fd = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    at_once_fd = fd;
    at_once_kind = AtOnce::own;
  }
}

void write(Level level, std::string_view text) {
  if (level < threshold()) return;
  std::string line = one_line(text);
  std::string err_line = error_output_line(level, line);
  bool to_error_output = true;
  {
    std::lock_guard lock(out_mutex);
    if (test_sink) {
      test_sink(err_line);
      to_error_output = false;
    }
    if (file_fd >= 0) write_all(file_fd, file_line(level, line));
  }
  if (to_error_output) write_all(STDERR_FILENO, err_line);
}

void write_at_once(Level level, std::string_view text) {
  if (level < threshold()) return;
  std::string line = one_line(text);
  std::string err_line = error_output_line(level, line);
  std::unique_lock lock(out_mutex, std::try_to_lock);
  if (lock.owns_lock()) {
    if (file_fd >= 0) write_all(file_fd, file_line(level, line));
    if (test_sink) {
      test_sink(err_line);
      return;
    }
    lock.unlock();
  } else if (sink_set.load()) {
    return;
  }
  write_without_waiting(err_line);
}


void debug(std::string_view text) { write(Level::debug, text); }
void info(std::string_view text) { write(Level::info, text); }
void warn(std::string_view text) { write(Level::warn, text); }
void error(std::string_view text) { write(Level::error, text); }

bool use_file(const std::filesystem::path& folder, const std::string& name) {
  int fd = -1;
  std::string refusal;
  if (name.empty()) {
    // Closing only.
  } else if (name.find('/') != std::string::npos || name == "." || name == "..") {
    refusal = "the log file must be a file name in the data folder, not \"" + name + "\"";
  } else {
    std::filesystem::path path = folder / name;
    // Never a FIFO or a device (opening one could hold start-up for good),
    // never through a link, never a file with another name as well (an
    // account file linked under the log's name) or someone else's file.
    std::string why;
    fd = files::open_append(path, &why);
    if (fd < 0) refusal = "cannot use the log file " + path.string() + ": " + why;
  }
  {
    std::lock_guard lock(out_mutex);
    if (file_fd >= 0) ::close(file_fd);
    file_fd = fd;
  }
  if (!refusal.empty()) warn(refusal);
  return fd >= 0;
}

void set_error_output_for_tests(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(out_mutex);
  sink_set = static_cast<bool>(sink);
  test_sink = std::move(sink);
}

}  // namespace logging
