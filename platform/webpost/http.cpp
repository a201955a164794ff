/*
 * Performs single HTTP requests on libcurl and returns the status with a size-limited body.
 * post_form and get each take a fresh handle from make_easy, set the method, and leave the address
 * check, the limits and the transfer to perform, which gathers the body in a Sink through on_body.
 * An HTTP error status is returned as a normal Answer; PostError means that the request was
 * refused or the transfer failed.
 */
#include "platform/webpost/http.h"

#include <memory>
#include <mutex>

#include "platform/common/address.h"
#include "platform/common/curl.h"
#include "platform/common/netguard.h"

namespace webpost {

namespace {

// Reached from form_encode as well as make_easy, since encoding a value may be the first use of
// libcurl.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  std::size_t max;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  // body never exceeds max, so the subtraction cannot wrap. With max 4096 and 4000 bytes held, a
  // piece of 200 adds its first 96 and then ends the transfer.
  if (n > sink->max - sink->body.size()) {
    // Stops the transfer: an endless answer must not hold us until the timeout.
    sink->body.append(data, sink->max - sink->body.size());
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// With `whole_body` an answer larger than `max_body` is a failure; without,
// the answer's status is what counts and its body is cut at `max_body`.
Answer perform(Easy& curl, const std::string& url, std::chrono::milliseconds timeout, std::size_t max_body,
               bool whole_body) {
  if (!address::https_or_loopback(url)) throw PostError("the address is not an https address");
  Sink sink{{}, max_body};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  // Starts empty so that a failure for which curl writes no text can be told apart and falls back
  // to the generic message.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  netguard::before_request("web post");
  CURLcode rc = curl_easy_perform(c);
  if (sink.too_large) {
    if (whole_body) throw PostError("the answer is larger than " + std::to_string(max_body) + " bytes");
    // The write error came from on_body's own stop. The status line arrives before the body, so
    // the status read below is still valid.
    rc = CURLE_OK;
  }
  if (rc != CURLE_OK) {
    // curl's own text names the host and the failure, never the body.
    throw PostError(std::string(*error ? error : curl_easy_strerror(rc)));
  }
  Answer a;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
  a.body = std::move(sink.body);
  return a;
}

Easy make_easy() {
  global_init();
  Easy curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw PostError("cannot start an HTTP request");
  return curl;
}

}  // namespace

std::string form_encode(const std::string& text) {
  global_init();
  // Works on bytes: "a b&c" becomes "a%20b%26c", a blank turning into %20 and not "+". The result
  // belongs to curl, hence the copy before curl_free.
  char* e = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
  if (!e) throw PostError("cannot encode the form");
  std::string out(e);
  curl_free(e);
  return out;
}

Answer post_form(const std::string& url, const std::string& form, std::chrono::milliseconds timeout) {
  Easy curl = make_easy();
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
  // curl does not copy this buffer; form outlives the transfer because perform finishes before
  // this function returns.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, form.c_str());
  // Only the first 4096 bytes of the answer are kept, and a longer one is no failure.
  return perform(curl, url, timeout, 4096, false);
}

Answer get(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_body) {
  Easy curl = make_easy();
  curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  // A cut answer could be misread as a complete one, so here exceeding max_body throws.
  return perform(curl, url, timeout, max_body, true);
}

}  // namespace webpost
