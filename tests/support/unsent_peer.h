#pragma once
// Another writer of unsent.txt, as another copy of the program is: a
// thread with an open file description of its own, holding the file's
// lock. Once the writer under test (this process, or another) has opened
// the same file, and so waits for that lock, it removes the file or puts
// another in its place, and lets the lock go.
//
//   test_peer::Peer peer(unsent, test_peer::Does::removes, "");
//   session::append_whole(unsent, texts);   // waits for the peer's lock
//   peer.stop();

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/wait_limit.h"

namespace test_peer {

// How many descriptors of process `pid` are open on the file `st` is of,
// removed or not.
inline std::size_t open_on(pid_t pid, const struct stat& st) {
  std::size_t n = 0;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat there {};
    if (::stat(it->path().c_str(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino) ++n;
  }
  return n;
}

// What it does once the writer waits: removes the file; renames a file of
// its own (holding `theirs`) over it; or does that again and again, each
// new file held as the first was, until stopped.
enum class Does { removes, replaces, replaces_again };

class Peer {
 public:
  // Holds `path`, which is there, against the writer of process `writer`.
  Peer(std::filesystem::path path, Does does, std::string theirs, pid_t writer = ::getpid())
      : path_(std::move(path)), does_(does), theirs_(std::move(theirs)), writer_(writer) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    thread_ = std::thread([this] { run(); });
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { stop(); }
  // Whether it held the file's lock from the start.
  bool held() const { return held_; }
  // The writer is done: whatever it holds goes.
  void stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // How many times it did what it does.
  int rounds() const { return rounds_; }

 private:
  // The writer under test has opened the file `fd_` is of (beside this
  // one's own descriptor, in this process).
  bool writer_waits() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    return open_on(writer_, st) >= (writer_ == ::getpid() ? 2u : 1u);
  }

  void run() {
    while (fd_ >= 0) {
      const auto until = std::chrono::steady_clock::now() + test_support::kWaitLimit;
      while (!stopped_ && !writer_waits() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      if (stopped_ || !writer_waits()) break;
      ++rounds_;
      int next = -1;
      if (does_ == Does::removes) {
        ::unlink(path_.c_str());
      } else {
        const std::filesystem::path made = path_.parent_path() / (".peer-" + std::to_string(rounds_));
        next = ::open(made.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (next >= 0 && ::write(next, theirs_.data(), theirs_.size()) != static_cast<ssize_t>(theirs_.size())) {
          ::close(next);
          next = -1;
        }
        if (next >= 0 && does_ == Does::replaces_again) ::flock(next, LOCK_EX | LOCK_NB);
        ::rename(made.c_str(), path_.c_str());
        if (does_ == Does::replaces && next >= 0) {
          ::close(next);
          next = -1;
        }
      }
      // Lets the writer have the file it waited for.
      ::close(fd_);
      fd_ = next;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::filesystem::path path_;
  Does does_;
  std::string theirs_;
  pid_t writer_;
  int fd_ = -1;
  bool held_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

}  // namespace test_peer
