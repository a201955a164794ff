#pragma once
// Inside the Reddit layer: one HTTP exchange over libcurl, and the state of
// Reddit's rate limit. Not for use outside platform/reddit.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/curl_pool.h"
#include "platform/reddit/config.h"
#include "platform/reddit/document.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/fwd.h"

typedef void CURL;

namespace reddit {
enum class Method;

// "a=1&b=x%20y": keys and values percent-encoded, in order.
std::string encode_params(const Params& params);

namespace detail {

// One part of a multipart/form-data body: a field, or (with `file_path`)
// a file streamed from disk.
struct FormPart {
  std::string name;
  std::string value;
  std::string file_path;     // non-empty: the part is this file's content
  std::string file_name;     // the name the part gives the file
  std::string content_type;  // of the file
};

struct HttpRequest {
  Method method;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> form;   // sent as application/x-www-form-urlencoded
  // HTTP basic credentials (the token endpoint only).
  std::optional<std::pair<std::string, std::string>> basic_auth;
  std::vector<FormPart> multipart;   // sent as multipart/form-data when not empty
  // Sent as application/json instead of a form (never both).
  std::optional<std::string> json;
  // What the answer may hold; one past it is cut off as it arrives.
  AnswerBudget budget = {};
};

struct HttpReply {
  int status = 0;
  std::string reason;  // as sent; "" under HTTP/2
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  // Decoded (gunzipped), with the padding the parser reads past the end.
  Body body;
  // Why the answer was cut off as it arrived (more values than its
  // budget, nested too deep); the body is then empty.
  std::optional<std::string> cut_off;

  std::string header(const std::string& lower_name) const;  // "" when absent
  HttpResponse response() const;  // status and reason, the standard phrase filled in
};

// Performs exchanges with a pool of libcurl handles, so connections are
// reused and any number of threads may call at once.
class Transport {
 public:
  explicit Transport(const Config& config);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Throws RequestException when no complete answer came back.
  HttpReply perform(const HttpRequest& request);

 private:
  std::string user_agent_;
  long connect_timeout_ms_;
  long timeout_ms_;
  curl_pool::Pool pool_;
};

// An answer's buffer for this thread: the last one given back, whose
// memory is in use already, or a new one. Giving back a buffer the answer's
// document did not keep lets the next answer reuse its pages.
Body take_body();
void give_back(Body&& body);

// How long a 429 answer asks the client to wait (its Retry-After, in
// seconds or as a date); empty when it does not say. At most a day.
std::optional<std::chrono::seconds> retry_after(const HttpReply& reply);

// Reddit's allowance: x-ratelimit-remaining requests until
// x-ratelimit-reset seconds from the answer, or none until a 429's
// Retry-After has passed.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimiter(std::chrono::milliseconds max_wait) : max_wait_(max_wait) {}
  // Returns at once while requests remain, counting this one; once they
  // are used up, sleeps
  // until the window resets, or throws TooManyRequests when that is further
  // away than the longest wait allowed.
  void before_request();
  void after_reply(const HttpReply& reply);

 private:
  std::chrono::milliseconds max_wait_;
  std::mutex mutex_;
  std::optional<double> remaining_;
  Clock::time_point reset_at_{};
};

}  // namespace detail
}  // namespace reddit
