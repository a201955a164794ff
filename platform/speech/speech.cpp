#include "platform/speech/speech.h"

#include <libspeechd.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/recorder.h"
#include "platform/common/utf8.h"

namespace speech {

namespace {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void speak(const std::string& text, bool interrupt) = 0;
  virtual void wait_until_sent(std::chrono::milliseconds) {}
};

class Silent : public Backend {
 public:
  void speak(const std::string&, bool) override {}
};

class Recorder : public Backend {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}
  void speak(const std::string& text, bool interrupt) override {
    recorder::append(path_, {interrupt ? "interrupt" : "queue", text});
  }

 private:
  std::string path_;
};

// One worker thread owns the connection, so callers never wait for the
// server: connecting (which may start the server) and speaking happen
// there. When no server answers, texts are dropped and a new connection is
// tried at most every few seconds; a connection that breaks is made again at
// once and its text said on the new one.
class Speechd : public Backend {
 public:
  Speechd() { std::thread([this] { run(); }).detach(); }

  void speak(const std::string& text, bool interrupt) override {
    {
      std::lock_guard lock(mutex_);
      if (interrupt) queue_.clear();
      queue_.push_back({text, interrupt});
      while (queue_.size() > kMaxQueued) queue_.pop_front();
    }
    cv_.notify_one();
  }

  void wait_until_sent(std::chrono::milliseconds limit) override {
    std::unique_lock lock(mutex_);
    sent_.wait_for(lock, limit, [&] { return queue_.empty() && !busy_; });
  }

 private:
  struct Item {
    std::string text;
    bool interrupt;
  };
  static constexpr std::size_t kMaxQueued = 64;

  void run() {
    // The speech library writes to its socket with plain write(): when the
    // server has gone, SIGPIPE would end the whole program. Blocked on this
    // thread the write fails with EPIPE, which the library reports.
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
    SPDConnection* conn = nullptr;
    auto next_try = std::chrono::steady_clock::now();
    while (true) {
      Item item;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !queue_.empty(); });
        item = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
      }
      // A server that went away (restarted, say) gets one new connection
      // and the same text again before the text is given up.
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (!conn && (attempt > 0 || std::chrono::steady_clock::now() >= next_try)) conn = open_connection(next_try);
        if (!conn) break;
        if (item.interrupt) spd_cancel(conn);
        if (spd_say(conn, SPD_TEXT, item.text.c_str()) >= 0) break;
        spd_close(conn);
        conn = nullptr;
      }
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      sent_.notify_all();
    }
  }

  static SPDConnection* open_connection(std::chrono::steady_clock::time_point& next_try) {
    char* error = nullptr;
    SPDConnection* conn = spd_open2("quorva-for-reddit", "main", nullptr, SPD_MODE_SINGLE, nullptr, 1, &error);
    std::free(error);
    if (!conn) next_try = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    return conn;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable sent_;
  std::deque<Item> queue_;
  bool busy_ = false;
};

std::mutex backend_mutex;
// Backends are never destroyed: the speech thread may outlive every static
// destructor, and a replaced backend may still be in use on another thread.
// Replaced ones are kept here, reachable, so a leak check sees no leak.
Backend* backend = nullptr;
std::vector<Backend*>* replaced = new std::vector<Backend*>;

Backend* make_backend(const std::string& choice) {
  if (auto path = recorder::record_path(choice)) return new Recorder(*path);
  if (choice == "off") return new Silent;
  return new Speechd;
}

Backend* current() {
  std::lock_guard lock(backend_mutex);
  if (!backend) {
    const char* env = std::getenv("QUORVA_SPEECH");
    backend = make_backend(env ? env : "");
  }
  return backend;
}

}  // namespace

std::string valid_utf8(const std::string& text) { return utf8::make_valid(text); }

void speak(const std::string& text, bool interrupt) { current()->speak(valid_utf8(text), interrupt); }

void wait_until_sent(std::chrono::milliseconds limit) { current()->wait_until_sent(limit); }

void select(const std::string& choice) {
  std::lock_guard lock(backend_mutex);
  if (backend) replaced->push_back(backend);
  if (choice.empty()) {
    const char* env = std::getenv("QUORVA_SPEECH");
    backend = make_backend(env ? env : "");
  } else {
    backend = make_backend(choice);
  }
}

std::vector<Spoken> read_recording(const std::string& path) {
  std::vector<Spoken> out;
  for (auto& fields : recorder::read(path)) {
    if (fields.size() < 2) continue;
    out.push_back({fields[0] == "interrupt", fields[1]});
  }
  return out;
}

}  // namespace speech
