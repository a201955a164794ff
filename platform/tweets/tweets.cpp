/*
 * Looks up one status id with a single HTTP GET and turns the JSON answer into Tweet values.
 * Fetcher::get_items checks the service address and the id before any network work, collects the
 * answer through on_data into a Body on its own stack, and passes a 2xx body to parse_items, where
 * item_of reads each entry. Problems found along the way become a LookupError whose kind tells
 * them apart, while a 404 is an ordinary empty list. Each call makes its own curl handle, so calls
 * share only the one-time libcurl setup.
 */
#include "platform/tweets/tweets.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/common/json_depth.h"
#include "platform/common/address.h"
#include "platform/common/curl.h"
#include "platform/common/netguard.h"

namespace tweets {

namespace {

// Deeper than any answer of the service nests.
constexpr std::size_t kMaxDepth = 64;

constexpr std::size_t kMaxAnswer = 1 << 20;  // a tweet is small; refuse floods

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string text;
  bool too_large = false;
};

// curl calls this once per piece of the body, and the piece has no terminating NUL, so only the
// byte count marks its end. The size is tested before appending, so text never passes kMaxAnswer:
// exactly 1,048,576 bytes are accepted, one more stops the transfer.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t n = size * count;
  if (body->text.size() + n > kMaxAnswer) {
    body->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  body->text.append(data, n);
  return n;
}

// Types are tested before get(), which would otherwise throw the JSON library's own exception
// instead of a LookupError. Other fields are ignored.
Tweet item_of(const nlohmann::json& item) {
  if (!item.is_object()) throw LookupError(LookupError::Kind::BadAnswer, "tweet item is not an object");
  auto name = item.find("username");
  auto text = item.find("renderedContent");
  if (name == item.end() || !name->is_string() || text == item.end() || !text->is_string())
    throw LookupError(LookupError::Kind::BadAnswer, "tweet item lacks username or renderedContent");
  return Tweet{name->get<std::string>(), text->get<std::string>()};
}

}  // namespace

// Only length and characters count, not the numeric value: twenty nines pass, while "+1", " 1" and
// "" do not.
bool is_status_id(std::string_view id) {
  if (id.empty() || id.size() > 20) return false;
  for (char c : id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<Tweet> parse_items(std::string_view body) {
  // A lookup answer is two levels deep; far deeper is no answer of the
  // service, and is not parsed.
  if (!json_depth::within(body, kMaxDepth))
    throw LookupError(LookupError::Kind::BadAnswer, "tweet answer is nested too deeply");
  // The false turns parse exceptions off, so malformed text comes back as a discarded value.
  nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded()) throw LookupError(LookupError::Kind::BadAnswer, "tweet answer is not JSON");
  std::vector<Tweet> items;
  if (answer.is_array()) {
    // One bad item throws and loses the whole list; an empty array gives no items, just like a
    // 404.
    for (const auto& item : answer) items.push_back(item_of(item));
  } else {
    items.push_back(item_of(answer));
  }
  return items;
}

// Trailing slashes go because get_items adds its own. A service made only of slashes ends up empty
// and so counts as not configured.
Fetcher::Fetcher(std::string service, std::string user_agent, long timeout_seconds)
    : service_(std::move(service)), user_agent_(std::move(user_agent)), timeout_seconds_(timeout_seconds) {
  while (!service_.empty() && service_.back() == '/') service_.pop_back();
}

std::vector<Tweet> Fetcher::get_items(const std::string& status_id) const {
  if (service_.empty()) throw LookupError(LookupError::Kind::NotConfigured, "no tweet service address is set");
  if (!is_status_id(status_id)) throw LookupError(LookupError::Kind::BadId, "not a tweet status id");
  std::string url = service_ + "/" + status_id;
  if (!address::https_or_loopback(url))
    throw LookupError(LookupError::Kind::NotConfigured,
                      "the tweet service address is not https (plain http is for this machine only)");
  global_init();

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw LookupError(LookupError::Kind::Transport, "cannot start a request");
  Body body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // The address check covered this URL only, so a redirect is not followed; a 302 ends as a Status
  // error below.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // Connecting gets at most 5 seconds of the total: a timeout of 10 gives 5, a timeout of 3 gives
  // 3.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, std::min(timeout_seconds_, 5L));
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, timeout_seconds_);
  curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  // curl keeps a pointer to the header list instead of copying it, so the guard must hold it until
  // the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, &curl_slist_free_all);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  if (!user_agent_.empty()) curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, user_agent_.c_str());

  netguard::before_request("tweets");
  CURLcode rc = curl_easy_perform(curl.get());
  // Tested before rc, because stopping in on_data also makes curl report a write error, which
  // would pass for a Transport failure.
  if (body.too_large) throw LookupError(LookupError::Kind::BadAnswer, "tweet answer is too large");
  if (rc != CURLE_OK) throw LookupError(LookupError::Kind::Transport, curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // curl reports success for HTTP error statuses too, so they are sorted out here.
  if (status == 404) return {};
  if (status < 200 || status >= 300)
    throw LookupError(LookupError::Kind::Status, "tweet service answered " + std::to_string(status));
  return parse_items(body.text);
}

}  // namespace tweets
