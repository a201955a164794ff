/*
 * Decides whether a URL may carry secrets, by letting libcurl split it and then judging the parts:
 * no credentials, then https, or http to a loopback host. A URL that cannot be parsed is refused.
 */
#include "platform/common/address.h"

#include <arpa/inet.h>

#include <memory>
#include <mutex>

#include "platform/common/curl.h"

namespace address {

namespace {

// Owns one string that curl_url_get allocates; curl_free accepts the null left when a part is
// absent.
struct CurlText {
  char* p = nullptr;
  ~CurlText() { curl_free(p); }
};

// Only `a` is folded, so `b` must be lower case.
bool ascii_iequal(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  // Both must end together: "http" against "https" stops at 4 with an "s" left over.
  return i == a.size() && !b[i];
}

bool is_loopback(const std::string& host) {
  if (ascii_iequal(host, "localhost") || host == "[::1]" || host == "::1") return true;
  // A name that merely starts with "127." (127.example.com) is not one.
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  // The address is in network byte order, so its first byte in memory is the leading number on any
  // machine.
  return reinterpret_cast<const unsigned char*>(&a.s_addr)[0] == 127;
}

}  // namespace

bool https_or_loopback(const std::string& url) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  // Anything before an "@" is credentials curl would send, and hides the
  // real host from a reader.
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    CurlText t;
    // Success means that the part is present, so it refuses the URL.
    if (curl_url_get(u.get(), part, &t.p, 0) == CURLUE_OK) return false;
  }
  CurlText scheme, host;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_HOST, &host.p, 0) != CURLUE_OK || !host.p[0])
    return false;
  std::string s = scheme.p;
  if (ascii_iequal(s, "https")) return true;
  return ascii_iequal(s, "http") && is_loopback(host.p);
}

}  // namespace address
