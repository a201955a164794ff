/*
 * Packs texts with zlib and hands them out over loopback sockets, one detached thread per
 * connection. The constructor already binds and listens, so the port is known and early
 * connections wait in the backlog until run() accepts them; a caller can therefore fork between
 * the two. Each connection thread loops: read a head, skip its body, ask the route for the bytes,
 * send them. These threads call the one shared route without a lock, so it must bear concurrent
 * calls and return a reference that stays valid until the send ends.
 */
#pragma once
// The Reddit benches' server: gzipped answers over HTTP/1.1 with keep-alive
// on 127.0.0.1, as Reddit sends them, in a process of its own.
//
//   GzipServer server([&](const std::string& target) -> const std::string& { return gzipped_answer; });
//   if (fork() == 0) server.run();          // until killed
//   ... "http://127.0.0.1:" + std::to_string(server.port())

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench_server {

inline std::string gzip(const std::string& text) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip wrapper instead of its own,
  // matching the Content-Encoding that serve() sends.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib");
  // Room for the worst case, so that one deflate call with Z_FINISH can end the stream; the slack
  // is cut off below.
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Answers every request with the gzipped bytes its route names for the
// request's target (path and query).
class GzipServer {
 public:
  using Route = std::function<const std::string&(const std::string& target)>;
  explicit GzipServer(Route route) : route_(std::move(route)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 64) != 0)
      throw std::runtime_error("cannot listen");
    socklen_t len = sizeof a;
    // sin_port was left 0, so the kernel picked a free port; this reads back which.
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  int port() const { return port_; }
  [[noreturn]] void run() {
    for (;;) {
      int c = accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      std::thread([this, c] { serve(c); }).detach();
    }
  }

 private:
  void serve(int c) {
    std::string in;
    char buf[65536];
    for (;;) {
      std::size_t head_end;
      // Searched before reading, as bytes left from the last round may already hold a whole head.
      while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) {
          close(c);
          return;
        }
        in.append(buf, static_cast<std::size_t>(n));
      }
      std::string head = in.substr(0, head_end);
      std::size_t body_length = 0;
      std::string lower = head;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (std::size_t cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
        body_length = std::stoul(lower.substr(cl + 17));
      while (in.size() < head_end + 4 + body_length) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) {
          close(c);
          return;
        }
        in.append(buf, static_cast<std::size_t>(n));
      }
      std::size_t sp1 = head.find(' ');
      // For "GET /hello HTTP/1.1" the spaces are at 3 and 10, so 6 characters from 4 give
      // "/hello".
      std::string target = head.substr(sp1 + 1, head.find(' ', sp1 + 1) - sp1 - 1);
      // Drops just this request, keeping what has arrived of the next one.
      in.erase(0, head_end + 4 + body_length);
      const std::string& body = route_(target);
      std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n"
                        "Content-Encoding: gzip\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n";
      if (!send_all(c, out) || !send_all(c, body)) {
        close(c);
        return;
      }
    }
  }
  static bool send_all(int c, const std::string& out) {
    for (std::size_t sent = 0; sent < out.size();) {
      // A client that refuses an answer hangs up half way: no SIGPIPE.
      ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      // send may take only part of the bytes, so the loop goes on from there.
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  Route route_;
  int listen_ = -1;
  int port_ = 0;
};

}  // namespace bench_server
