#pragma once
// Inside the speech layer: the connection to the speech server. The speech
// library connects through a door of this process's own, and what the
// server says is checked there before the library reads it (door.cpp says
// why). Apart from the backend that speaks (speechd.cpp) because this is
// the part that trusts the server with nothing: sockets, bounds and the
// threads that carry the bytes.

#include <errno.h>
#include <libspeechd.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace speech::detail {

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
  std::atomic<bool> told_stalled{false};
  std::atomic<bool> told_unanswered{false};
  std::atomic<bool> told_no_folder{false};
  std::atomic<bool> told_unsafe_folder{false};
  std::atomic<bool> told_off{false};
  std::atomic<bool> told_not_connected{false};
};

// An event the server reports on a connection that asked for events: its
// code and its lines' texts before the last ("702", {"5", "3"}: message 5
// of client 3 was spoken).
using Events = std::function<void(int code, const std::vector<std::string>& lines)>;
// Told once the door has closed the connection, for whatever reason: no
// event of it comes after.
using Closed = std::function<void()>;

// The library's connection over a door to `server` (taken over), its
// bytes carried on a thread of the backend; null when the library could
// not open it, and when no door could be made: the library never talks to
// a server but through one. `closed` is told when the door closes (also
// when none was opened, before this returns).
SPDConnection* open_through(int server, const char* component, Crew& crew, Events events = {}, Closed closed = {});

// A connection to the server at `address`; -1 when none takes it or
// `stop` is raised first. A unix socket whose queue is full counts as
// refusing: its server is not taking connections.
int connect_to(const SPDConnectionAddress& address, int stop);

// Starts the server for `address` as the library does (on this machine
// only) and waits until it is up or has refused; false when it was not
// started.
bool start_server(const SPDConnectionAddress& address);

}  // namespace speech::detail
