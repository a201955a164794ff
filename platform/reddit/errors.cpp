/*
 * Turns failures into two texts: the full message, kept for the user, and what(), which is put
 * together for the log. An exception made from Reddit's answer passes its codes through
 * mark_reddits_words(), which filters them by form; what() then leaves the message out and prints
 * the surviving codes and the status. The text of what() is built once, so marking has to come
 * first.
 */
#include "platform/reddit/errors.h"

#include <curl/curl.h>

namespace reddit {

// The empty string for an unlisted status is a signal as well: what() prints "HTTP" in its place,
// so 418 gives "(HTTP, 418)".
std::string standard_reason(int code) {
  switch (code) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 520: return "Unknown Error";
    case 521: return "Web Server Is Down";
    case 522: return "Connection Timed Out";
    default: return "";
  }
}

RedditClientException::RedditClientException(std::optional<std::string> message, std::optional<HttpResponse> response)
    : message_(std::move(message)), response_(std::move(response)) {}

RedditClientException::~RedditClientException() = default;

const char* RedditClientException::kind() const { return "RedditClientException"; }

namespace {

// Reddit's error codes are short words of letters, digits and "_"
// ("RATELIMIT", "SUBREDDIT_NOEXIST", "invalid_grant"); anything else where
// one should be is Reddit's words, not a code.
bool code_form(const std::string& code) {
  // The length limit and the plain ASCII ranges keep a sentence from passing as a code:
  // "invalid_grant" passes, "try again" fails at its space.
  if (code.empty() || code.size() > 64) return false;
  for (char c : code)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

// Replaces the codes of an earlier call. Those that fail the form are dropped silently, but the
// message itself stays readable through message().
void RedditClientException::mark_reddits_words(std::vector<std::string> codes) {
  reddits_words_ = true;
  codes_.clear();
  for (std::string& c : codes)
    if (code_form(c)) codes_.push_back(std::move(c));
}

const char* RedditClientException::what() const noexcept {
  // kind() is virtual, so the text waits for the first call, when the object is fully built.
  // Marking the exception after that would not change what is returned here.
  std::call_once(what_->once, [this] {
    std::string w = kind();
    // Marked words never fall through to the message, even when no code survived: codes
    // "RATELIMIT" and "try again" on an APIException without a response give "APIException:
    // RATELIMIT", and "try again" alone gives just "APIException".
    if (reddits_words_) {
      std::string codes;
      for (const std::string& c : codes_) codes += (codes.empty() ? "" : "; ") + c;
      if (!codes.empty()) w += ": " + codes;
    } else if (message_) {
      w += ": " + *message_;
    }
    // The standard phrase, not the one the status line carried: that too is
    // the server's to choose.
    if (response_) {
      std::string reason = standard_reason(response_->status_code);
      w += " (" + (reason.empty() ? std::string("HTTP") : reason) + ", " + std::to_string(response_->status_code) + ")";
    }
    what_->text = std::move(w);
  });
  return what_->text.c_str();
}

// The base is initialised first and takes a copy of the text; only then is the parameter moved
// into the member.
RequestException::RequestException(int curl_code, std::string curl_text)
    : RedditClientException(curl_text), curl_code_(curl_code), curl_text_(std::move(curl_text)) {}

// Decided by libcurl's code alone, so a handshake that ends in libcurl's general timeout code
// counts as a timeout, not as TLS.
bool RequestException::is_tls() const {
  switch (curl_code_) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

Redirect::Redirect(HttpResponse response, std::string location)
    : ResponseException("redirected to " + location, std::move(response)), location_(std::move(location)) {}

// Empty parts are left out with their separators, so an item with only a type gives the bare type.
std::string describe(const APIErrorItem& item) {
  std::string out = item.error_type;
  if (!item.message.empty()) out += ": " + item.message;
  if (!item.field.empty()) out += " on field '" + item.field + "'";
  return out;
}

namespace {
std::string describe(const std::vector<APIErrorItem>& items) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += "; ";
    out += describe(i);
  }
  return out;
}
}  // namespace

// The base comes before items_, so describe() reads the list before it is moved away. The body
// must then use items_, as the parameter has been emptied.
APIException::APIException(std::vector<APIErrorItem> items, std::optional<HttpResponse> response)
    : RedditClientException(describe(items), std::move(response)), items_(std::move(items)) {
  std::vector<std::string> codes;
  for (const APIErrorItem& i : items_) codes.push_back(i.error_type);
  mark_reddits_words(std::move(codes));
}

}  // namespace reddit
