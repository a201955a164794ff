// A speech connection our code opened and lost. Built only with
// AddressSanitizer; each case passes when the sanitizer says what it must
// with the suppressions the suite runs with, so nothing there hides a
// connection of ours behind the speech library's frames.
//
//   speech_connection_leak lost     opened, then lost: reported, naming
//                                   our function that opened it
//   speech_connection_leak closed   opened and closed: nothing reported
//
// A server on a unix socket of its own answers every command, so the
// library connects as it does to speech-dispatcher.

#include <libspeechd.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<bool> stopping{false};

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 20) > 0;
}

// Answers each command line of one client until it hangs up or the probe ends.
void talk(int client) {
  std::string pending;
  char buf[512];
  while (!stopping) {
    if (!readable(client)) continue;
    ssize_t n = read(client, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
      bool name = pending.substr(0, eol).find("CLIENT_NAME") != std::string::npos;
      pending.erase(0, eol + 2);
      const char* answer = name ? "208 OK CLIENT NAME SET\r\n" : "200 OK\r\n";
      if (send(client, answer, std::strlen(answer), MSG_NOSIGNAL) < 0) break;
    }
  }
  close(client);
}

void serve(int listening) {
  while (!stopping) {
    if (!readable(listening)) continue;
    int client = accept(listening, nullptr, nullptr);
    if (client >= 0) talk(client);
  }
}

// Named like our speech layer's own.
__attribute__((noinline)) SPDConnection* open_connection(const SPDConnectionAddress& address) {
  char* error = nullptr;
  SPDConnection* conn = spd_open2("probe", "main", nullptr, SPD_MODE_SINGLE, &address, 0, &error);
  std::free(error);
  return conn;
}

__attribute__((noinline)) void open_and_lose(const SPDConnectionAddress& address) {
  SPDConnection* conn = open_connection(address);
  std::printf("%s\n", conn ? "opened" : "not opened");
}

__attribute__((noinline)) void open_and_close(const SPDConnectionAddress& address) {
  SPDConnection* conn = open_connection(address);
  if (conn) spd_close(conn);
  std::printf("%s\n", conn ? "closed" : "not opened");
}

}  // namespace

int main(int argc, char** argv) {
  std::string which = argc > 1 ? argv[1] : "";
  if (which != "lost" && which != "closed") {
    std::fprintf(stderr, "no such case\n");
    return 2;
  }
  char dir[] = "/tmp/speech-probe-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/speechd.sock";
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::strncpy(where.sun_path, path.c_str(), sizeof where.sun_path - 1);
  if (bind(listening, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(listening, 4) != 0) return 1;
  std::thread server(serve, listening);

  char socket_name[sizeof where.sun_path];
  std::strncpy(socket_name, path.c_str(), sizeof socket_name - 1);
  socket_name[sizeof socket_name - 1] = '\0';
  SPDConnectionAddress address{};
  address.method = SPD_METHOD_UNIX_SOCKET;
  address.unix_socket_name = socket_name;
  if (which == "lost") open_and_lose(address);
  if (which == "closed") open_and_close(address);

  stopping = true;
  server.join();
  close(listening);
  unlink(path.c_str());
  rmdir(dir);
  std::fflush(stdout);
  return 0;
}
