#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/speech/speech.h"
#include "tests/support/paths.h"

TEST(Speech, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                          // cut short
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(speech::valid_utf8(c.in), c.out) << c.in;
}

TEST(Speech, RecorderKeepsEachTextAndItsInterruptFlag) {
  auto dir = testing_support::make_temp_dir("speech");
  std::string file = (dir / "spoken").string();
  speech::select("record:" + file);
  speech::speak("First.\nSecond line");
  speech::speak("queued", false);
  auto s = speech::read_recording(file);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].text, "First.\nSecond line");
  EXPECT_TRUE(s[0].interrupt);
  EXPECT_FALSE(s[1].interrupt);
  speech::select("off");
  speech::speak("nothing");
  EXPECT_EQ(speech::read_recording(file).size(), 2u);
  std::filesystem::remove_all(dir);
}

// No speech server answers here: speaking must neither wait nor fail.
TEST(Speech, WithoutAServerSpeakingReturnsAtOnce) {
  auto dir = testing_support::make_temp_dir("speechd");
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + (dir / "none.sock").string()).c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  speech::select("speechd");
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) speech::speak("Hello " + std::to_string(i), i % 2 == 0);
  auto took = std::chrono::steady_clock::now() - t0;
  // Only no freeze: a caller waiting on a connection would wait seconds.
  EXPECT_LT(took, std::chrono::seconds(2));
  // The worker tries to connect meanwhile; the process carries on.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  speech::speak("still fine");
  speech::select("off");
  SUCCEED();
}

namespace {

// A speech server on a unix socket that answers every command, keeps the
// texts it is given, and hangs up on its first client after that client's
// first text, as a restarted server would. It stops by itself.
class HangingUpSpeechServer {
 public:
  explicit HangingUpSpeechServer(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 4) != 0)
      throw std::runtime_error("cannot listen on " + path);
    thread_ = std::thread([this] { serve(); });
  }
  ~HangingUpSpeechServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

  // Waits until `n` texts have arrived; returns all received so far.
  std::vector<std::string> wait_for_texts(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return texts_.size() >= n; });
    return texts_;
  }
  int connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 50) > 0;
  }

  void serve() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      if (!readable(fd_)) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      int number;
      {
        std::lock_guard lock(mutex_);
        number = ++connections_;
      }
      talk(c, number == 1, until);
      close(c);
    }
  }

  void talk(int c, bool hang_up_after_first, std::chrono::steady_clock::time_point until) {
    std::string pending, text;
    bool speaking = false;
    auto say = [c](const char* line) { return send(c, line, std::strlen(line), MSG_NOSIGNAL) > 0; };
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      if (!readable(c)) continue;
      char buf[512];
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return;
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos;) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        if (speaking && line != ".") {
          text += (text.empty() ? "" : "\n") + line;
        } else if (speaking) {
          speaking = false;
          say("225-1\r\n225 OK MESSAGE QUEUED\r\n");
          {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
          }
          cv_.notify_all();
          text.clear();
          if (hang_up_after_first) return;
        } else if (strcasecmp(line.c_str(), "SPEAK") == 0) {
          speaking = true;
          say("230 OK RECEIVING DATA\r\n");
        } else if (line.find("CLIENT_NAME") != std::string::npos) {
          say("208 OK CLIENT NAME SET\r\n");
        } else {
          say("200 OK\r\n");
        }
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> texts_;
  int connections_ = 0;
};

}  // namespace

// A server that restarts between two texts: the second text is said on a
// new connection, not dropped, and the program lives on.
TEST(Speech, AServerThatHungUpIsReconnectedAndTheTextSaid) {
  auto dir = testing_support::make_temp_dir("speechd-restart");
  std::string sock = (dir / "speechd.sock").string();
  HangingUpSpeechServer server(sock);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock).c_str(), 1);
  speech::select("speechd");
  speech::speak("one", false);
  ASSERT_EQ(server.wait_for_texts(1, std::chrono::seconds(5)).size(), 1u);
  speech::speak("two", false);
  auto texts = server.wait_for_texts(2, std::chrono::seconds(5));
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(server.connections(), 2);
  speech::select("off");
  std::filesystem::remove_all(dir);
}
