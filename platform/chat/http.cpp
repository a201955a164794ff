#include "platform/chat/http.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <cstring>

#include "platform/chat/errors.h"
#include "platform/common/curl.h"
#include "platform/common/netguard.h"

namespace chat::detail {

namespace {

struct Sink {
  std::string* body;
  std::size_t max_body;
  std::size_t max_values;
  ValueCount values;
  bool too_large = false;
  bool too_many = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->body->size() + n > sink->max_body) {
    sink->too_large = true;
    return 0;
  }
  // Counted as it comes, so an answer of too many values is cut off here
  // and never parsed: its tree would take gigabytes and seconds to build
  // and free, and nothing could stop that half way.
  if (sink->values.add(data, n) > sink->max_values) {
    sink->too_many = true;
    return 0;
  }
  sink->body->append(data, n);
  return n;
}

// A token is sent as it is in a header line: a line break in it would end
// the header and start one of the server's choosing.
void check_token(const Request& request) {
  if (!request.token) return;
  for (char c : *request.token) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) throw BadResponse("chat: the server's token cannot be sent");
  }
}

// The options of one exchange, and the header list that must outlive it.
struct Exchange {
  Sink sink;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {0};

  ~Exchange() {
    // The Authorization line holds the token: overwritten before it is freed.
    for (curl_slist* h = headers; h; h = h->next)
      if (h->data) std::memset(h->data, 0, std::strlen(h->data));
    curl_slist_free_all(headers);
  }
};

void prepare(CURL* h, const Request& request, const std::string& user_agent, Exchange& x) {
  std::string auth;
  if (request.token) {
    auth = "Authorization: Bearer " + *request.token;
    x.headers = curl_slist_append(x.headers, auth.c_str());
    wipe(auth);
  }
  x.headers = curl_slist_append(x.headers, "Accept: application/json");
  x.headers = curl_slist_append(x.headers, "Expect:");

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, x.error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x.sink);
  switch (request.verb) {
    case Verb::get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
    case Verb::post: curl_easy_setopt(h, CURLOPT_POST, 1L); break;
    case Verb::put: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT"); break;
  }
  if (request.json_body) {
    x.headers = curl_slist_append(x.headers, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.json_body->c_str());
  } else if (request.verb != Verb::get) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, x.headers);
}

Reply finish(long status, CURLcode code, Exchange& x, std::string& body) {
  if (x.sink.too_many) {
    // A refusal stays a refusal, though its words cannot be read.
    if (status >= 300) return Reply{status, {}};
    throw BadResponse("chat: the answer holds too many values");
  }
  if (code != CURLE_OK) {
    std::string text = x.sink.too_large ? std::string("the answer was too large")
                                        : (x.error[0] ? std::string(x.error) : std::string(curl_easy_strerror(code)));
    throw TransportError(static_cast<int>(code), "chat: " + text);
  }
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

// The long poll's connection carries nothing for half a minute at a time:
// a network that vanished without a word is noticed by keep-alive probes
// within a few seconds, not when the poll times out.
// libcurl sets the idle time and the interval; the count is ours.
int few_probes(void*, curl_socket_t fd, curlsocktype purpose) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  int count = 2;
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  return CURL_SOCKOPT_OK;
}

}  // namespace

std::size_t ValueCount::add(const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char c = data[i];
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      continue;
    }
    bool scalar = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                  c == '+' || c == '.';
    if (scalar) {
      if (!in_scalar_) ++count_;
      in_scalar_ = true;
      continue;
    }
    in_scalar_ = false;
    if (c == '"') {
      in_string_ = true;
      ++count_;
    } else if (c == '{' || c == '[') {
      ++count_;
    }
  }
  return count_;
}

void wipe(std::string& secret) {
  if (!secret.empty()) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  }
  secret.clear();
}

// ---- Http ----

Http::Http(std::string user_agent) : user_agent_(std::move(user_agent)) {}

Http::~Http() = default;

Reply Http::perform(const Request& request) {
  check_token(request);
  CURL* h = pool_.acquire();
  if (!h) throw TransportError(CURLE_FAILED_INIT, "chat: cannot start an HTTP client");
  curl_easy_reset(h);
  std::string body;
  Exchange x{Sink{&body, request.max_body, request.max_values}};
  prepare(h, request, user_agent_, x);
  netguard::before_request("chat");
  CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Nothing of this exchange (the token's header) stays on the handle.
  curl_easy_reset(h);
  pool_.release(h);
  return finish(status, code, x, body);
}

// ---- LongPoll ----

LongPoll::LongPoll(std::string user_agent) : user_agent_(std::move(user_agent)) {
  curl_pool::global_init();
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (!multi_ || !easy_) throw TransportError(CURLE_FAILED_INIT, "chat: cannot start an HTTP client");
}

LongPoll::~LongPoll() {
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
}

Reply LongPoll::perform(const Request& request) {
  if (stopped_) throw Stopped();
  check_token(request);
  curl_easy_reset(easy_);
  std::string body;
  Exchange x{Sink{&body, request.max_body, request.max_values}};
  prepare(easy_, request, user_agent_, x);
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPIDLE, 2L);
  curl_easy_setopt(easy_, CURLOPT_TCP_KEEPINTVL, 1L);
  curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, few_probes);
  netguard::before_request("chat");
  curl_multi_add_handle(multi_, easy_);
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi_, &running);
    if (mc != CURLM_OK) {
      curl_multi_remove_handle(multi_, easy_);
      throw TransportError(CURLE_FAILED_INIT, std::string("chat: ") + curl_multi_strerror(mc));
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
      if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
        result = m->data.result;
        done = true;
      }
    }
    if (done) break;
    if (stopped_) {
      curl_multi_remove_handle(multi_, easy_);
      throw Stopped();
    }
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi_, easy_);
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_reset(easy_);
  if (stopped_) throw Stopped();
  return finish(status, result, x, body);
}

void LongPoll::interrupt() {
  stopped_ = true;
  curl_multi_wakeup(multi_);
  std::lock_guard lock(sleep_mutex_);
  wake_.notify_all();
}

bool LongPoll::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock lock(sleep_mutex_);
  return !wake_.wait_for(lock, d, [this] { return stopped_.load(); });
}

}  // namespace chat::detail
