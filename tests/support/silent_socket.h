#pragma once
// A server (on a unix socket, or TCP on 127.0.0.1) that accepts
// connections and never answers a byte until it is closed: a server that
// hangs. A test shows with it that a caller does not wait for a server, or
// never connects at all, without timing anything.
//
//   testing_support::SilentSocket bus(dir / "bus");
//   auto done = std::async(std::launch::async, [] { speak_a_lot(); });
//   EXPECT_EQ(done.wait_for(limit), std::future_status::ready);
//   bus.close();  // a caller stuck on it gets an end of file and goes on

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class SilentSocket {
 public:
  explicit SilentSocket(std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  // TCP on 127.0.0.1, on a port the kernel picks.
  SilentSocket() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 64) == 0 &&
          ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size) == 0;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentSocket() { close(); }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;

  bool listening() const { return ok_; }
  int port() const { return port_; }  // of a TCP one
  std::size_t accepted() {
    std::lock_guard lock(mutex_);
    return accepted_.size();
  }
  // Waits until `n` connections have been accepted; false on time-out.
  bool wait_accepted(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return accepted_.size() >= n; });
  }
  // Hangs up on every client and stops listening.
  void close() {
    if (stop_.exchange(true)) return;
    thread_.join();
    std::lock_guard lock(mutex_);
    for (int c : accepted_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || ::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::lock_guard lock(mutex_);
      accepted_.push_back(c);
      changed_.notify_all();
    }
  }

  std::string path_;
  int port_ = 0;
  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> accepted_;
};

}  // namespace testing_support
