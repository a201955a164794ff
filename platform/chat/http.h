#pragma once
// Inside the chat layer: JSON over HTTP on libcurl. Not for use outside
// platform/chat.
//
// `Http` serves the short calls of any thread from a pool of handles (so
// connections are reused); `LongPoll` serves the sync loop's one long
// request at a time and can be cut short from another thread at once.
// TLS is always verified, redirects are never followed, and the token goes
// only to the address it was given with.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/curl_pool.h"

typedef void CURL;
typedef void CURLM;

namespace chat::detail {

enum class Verb { get, post, put };

struct Request {
  Verb verb = Verb::get;
  std::string url;
  const std::string* token = nullptr;      // sent as a bearer token when set
  const std::string* json_body = nullptr;  // sent as application/json when set
  std::chrono::milliseconds timeout{30000};
  // An answer longer than this, or of more JSON values, is refused as it
  // arrives, before it is whole (the client's kMaxBody, kMaxValues, ...).
  std::size_t max_body = 0;
  std::size_t max_values = 0;
};

// Counts the values of a JSON text as it arrives, a piece at a time (every
// string, number, literal, array and object; an object's keys too),
// without building anything. Text that is not JSON is counted somehow:
// telling it from JSON is the parser's job.
class ValueCount {
 public:
  // Adds the next piece; the count so far.
  std::size_t add(const char* data, std::size_t n);

 private:
  std::size_t count_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  bool in_scalar_ = false;
};

struct Reply {
  long status = 0;
  std::string body;
};

// Overwrites `secret` before it is released.
void wipe(std::string& secret);

class Http {
 public:
  explicit Http(std::string user_agent);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // Throws TransportError when no complete answer came back, BadResponse
  // when it had more values than the request allows.
  Reply perform(const Request& request);

 private:
  std::string user_agent_;
  curl_pool::Pool pool_;
};

class LongPoll {
 public:
  explicit LongPoll(std::string user_agent);
  ~LongPoll();
  LongPoll(const LongPoll&) = delete;
  LongPoll& operator=(const LongPoll&) = delete;

  // One thread at a time. Throws Stopped once `interrupt` was called,
  // TransportError like Http.
  Reply perform(const Request& request);
  // Any thread: the running perform, and every later one, ends with
  // Stopped at once.
  void interrupt();
  // Sleeps up to `d`, less when interrupted meanwhile; true when it slept
  // the whole time.
  bool sleep_for(std::chrono::milliseconds d);

 private:
  std::string user_agent_;
  CURLM* multi_;
  CURL* easy_;
  std::atomic<bool> stopped_{false};
  std::mutex sleep_mutex_;
  std::condition_variable wake_;
};

}  // namespace chat::detail
