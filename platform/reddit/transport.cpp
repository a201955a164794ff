#include "platform/reddit/transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>

#include "platform/common/curl.h"
#include "platform/common/files.h"
#include "platform/common/text.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/url.h"
#include "platform/common/netguard.h"

namespace reddit {

std::string encode_params(const Params& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    if (!out.empty()) out += '&';
    out += encode(k);
    out += '=';
    out += encode(v);
  }
  return out;
}

namespace detail {

namespace {

// A body larger than this is refused rather than held in memory.
constexpr std::size_t kMaxBody = 128u << 20;
// Nor are more header bytes than this kept (Reddit sends about 2 KB).
// libcurl's own limit on one header line is 100 KB.
constexpr std::size_t kMaxHeaders = 256u << 10;
constexpr const char* kHeaderTooLarge = "Reddit's answer came with a header too large to read";
// The largest file a form carries.
constexpr std::uintmax_t kMaxUpload = std::uintmax_t{1} << 30;

// A file part read from a descriptor opened once and checked to be a
// regular file: a FIFO put in its place after the check cannot hold the
// upload.
struct UploadSource {
  int fd = -1;
  ~UploadSource() {
    if (fd >= 0) ::close(fd);
  }
  static size_t read(char* buffer, size_t size, size_t count, void* arg) {
    auto* self = static_cast<UploadSource*>(arg);
    for (;;) {
      ssize_t n = ::read(self->fd, buffer, size * count);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return CURL_READFUNC_ABORT;
    }
  }
  static int seek(void* arg, curl_off_t offset, int origin) {
    auto* self = static_cast<UploadSource*>(arg);
    return ::lseek(self->fd, static_cast<off_t>(offset), origin) < 0 ? CURL_SEEKFUNC_FAIL : CURL_SEEKFUNC_OK;
  }
};

using text::trim;

// What a gzipped answer from Reddit grows to, at most, for each byte sent;
// a larger answer grows its buffer again.
constexpr std::size_t kGzipRatio = 12;

struct Sink {
  HttpReply* reply;
  CURL* handle;
  const AnswerBudget& budget;
  ValueCount values;
  bool sized = false;  // the body has begun
  bool too_large = false;
  std::optional<std::string> refused;  // as it arrived, and why

  // Whether what was counted so far passes the budget, or nests deeper
  // than any answer may.
  bool passed(std::size_t count) {
    if (count > budget.values) refused = budget.too_many_values();
    else if (values.deepest() > Value::kMaxDepth) refused = nested_too_deep();
    return refused.has_value();
  }
  bool out_of_memory = false;
  std::size_t header_bytes = 0;
  bool headers_too_large = false;
};

// Sizes the body's buffer once from the length the server announced: the
// bytes arrive into place, and a buffer that must still grow is moved by
// realloc (large blocks are remapped, not copied).
void size_body(Sink& sink) {
  sink.sized = true;
  curl_off_t length = -1;
  if (curl_easy_getinfo(sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0) return;
  std::size_t want = static_cast<std::size_t>(length);
  std::string encoding = sink.reply->header("content-encoding");
  if (!encoding.empty() && encoding != "identity") want = want > kMaxBody / kGzipRatio ? kMaxBody : want * kGzipRatio;
  sink.reply->body.reserve_answer(std::min(want, kMaxBody));
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (!sink->sized) size_body(*sink);
  if (sink->reply->body.size() + n > kMaxBody) {
    sink->too_large = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  // Counted as it comes, so an answer of too many values is cut off here,
  // never held whole nor parsed: its parts would cost many times its size.
  if (sink->passed(sink->values.add(data, n))) return 0;
  if (!sink->reply->body.append(data, n)) {
    sink->out_of_memory = true;
    return 0;
  }
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  auto* reply = sink->reply;
  size_t n = size * count;
  sink->header_bytes += n;
  if (sink->header_bytes > kMaxHeaders) {
    sink->headers_too_large = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a 100 Continue, say) starts a new answer.
    reply->headers.clear();
    std::string rest = trim(line);
    std::size_t sp1 = rest.find(' ');
    if (sp1 != std::string::npos) {
      std::size_t sp2 = rest.find(' ', sp1 + 1);
      reply->status = std::atoi(rest.substr(sp1 + 1, sp2 - sp1 - 1).c_str());
      reply->reason = sp2 == std::string::npos ? "" : trim(rest.substr(sp2 + 1));
    }
    return n;
  }
  std::size_t colon = line.find(':');
  if (colon != std::string::npos)
    reply->headers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  return n;
}

// The buffer kept on each thread for the next answer, up to this size.
constexpr std::size_t kKeptBody = 4u << 20;
thread_local Body kept_body;

}  // namespace

Body take_body() {
  Body body = std::move(kept_body);
  body.clear();
  return body;
}

void give_back(Body&& body) {
  if (body.capacity() <= kKeptBody && body.capacity() > kept_body.capacity()) kept_body = std::move(body);
}

std::string HttpReply::header(const std::string& lower_name) const {
  for (const auto& [k, v] : headers)
    if (k == lower_name) return v;
  return "";
}

HttpResponse HttpReply::response() const {
  return HttpResponse{status, reason.empty() ? standard_reason(status) : reason};
}

Transport::Transport(const Config& config)
    : user_agent_(config.user_agent),
      connect_timeout_ms_(static_cast<long>(config.connect_timeout.count())),
      timeout_ms_(static_cast<long>(config.timeout.count())) {
  curl_pool::global_init();
}

Transport::~Transport() = default;

namespace {

// One exchange's handle and what its options point at; all given back
// together, with nothing of the exchange (credentials, header list) left
// on the handle.
struct Exchange {
  curl_pool::Pool& pool;
  CURL* h;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  std::vector<std::unique_ptr<UploadSource>> sources;  // outlive the transfer
  ~Exchange() {
    curl_easy_reset(h);
    curl_slist_free_all(headers);
    if (mime) curl_mime_free(mime);
    pool.release(h);
  }
};

// What this request asks of its server: the address, the method and any
// credentials of its own.
void set_request(CURL* h, const HttpRequest& request) {
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  switch (request.method) {
    case Method::get: curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); break;
    case Method::post: curl_easy_setopt(h, CURLOPT_POST, 1L); break;
    case Method::put: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT"); break;
    case Method::patch: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PATCH"); break;
    case Method::delete_: curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
  }
  if (request.basic_auth) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, request.basic_auth->first.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.basic_auth->second.c_str());
  }
}

// A form of named parts; a file part is streamed from disk, so a large
// video is never held in memory.
void attach_multipart(Exchange& x, const std::vector<FormPart>& parts) {
  x.mime = curl_mime_init(x.h);
  for (const FormPart& part : parts) {
    curl_mimepart* p = curl_mime_addpart(x.mime);
    curl_mime_name(p, part.name.c_str());
    if (part.file_path.empty()) {
      curl_mime_data(p, part.value.data(), part.value.size());
      continue;
    }
    auto source = std::make_unique<UploadSource>();
    std::string why;
    source->fd = files::open_regular(part.file_path, O_RDONLY, kMaxUpload, &why);
    struct stat st {};
    if (source->fd < 0 || ::fstat(source->fd, &st) != 0 ||
        curl_mime_data_cb(p, static_cast<curl_off_t>(st.st_size), &UploadSource::read, &UploadSource::seek, nullptr,
                          source.get()) != CURLE_OK)
      throw RequestException(CURLE_READ_ERROR, "the file " + part.file_name + " cannot be read" +
                                                   (why.empty() ? std::string() : ": " + why));
    x.sources.push_back(std::move(source));
    curl_mime_filename(p, part.file_name.c_str());
    if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
  }
  curl_easy_setopt(x.h, CURLOPT_MIMEPOST, x.mime);
}

// The request's body, if any: JSON, a multipart form, a urlencoded form,
// or an empty one for a bare POST.
void attach_body(Exchange& x, const HttpRequest& request) {
  CURL* h = x.h;
  if (request.json) {
    x.headers = curl_slist_append(x.headers, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.json->c_str());
  } else if (!request.multipart.empty()) {
    attach_multipart(x, request.multipart);
  } else if (request.form) {
    x.headers = curl_slist_append(x.headers, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.form->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.form->c_str());
  } else if (request.method == Method::post) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }
}

// Why an exchange that libcurl ended with `code` failed, in words.
std::string failure_text(CURLcode code, const Sink& sink, const char* error) {
  // libcurl refuses a header line over its limit as out of memory, before
  // any of the body.
  bool header_line_too_large = code == CURLE_OUT_OF_MEMORY && !sink.sized && !error[0];
  if (sink.too_large) return "the answer was too large";
  if (sink.out_of_memory) return "the answer did not fit in memory";
  if (sink.headers_too_large || header_line_too_large) return kHeaderTooLarge;
  if (error[0]) return error;
  return curl_easy_strerror(code);
}

}  // namespace

HttpReply Transport::perform(const HttpRequest& request) {
  // Never from the UI thread: the window and the screen reader would wait.
  if (netguard::refused("Reddit request")) throw ClientException("a request was refused on the UI thread");
  CURL* h = pool_.acquire();
  if (!h) throw RequestException(CURLE_FAILED_INIT, "cannot start an HTTP client");
  // Reset clears every option of the last exchange but keeps the handle's
  // open connections, so the next request to the same host reuses one.
  curl_easy_reset(h);

  HttpReply reply;
  reply.body = take_body();
  Sink sink{&reply, h, request.budget};
  char error[CURL_ERROR_SIZE] = {0};
  CURLcode code;
  {
    Exchange x{pool_, h};
    for (const auto& hdr : request.headers) x.headers = curl_slist_append(x.headers, hdr.c_str());
    // No "Expect: 100-continue" pause before larger form bodies.
    x.headers = curl_slist_append(x.headers, "Expect:");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect is an answer, never followed
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms_);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms_);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    set_request(h, request);
    attach_body(x, request);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, x.headers);
    netguard::before_request("reddit");
    code = curl_easy_perform(h);
  }
  if (code == CURLE_OK) sink.passed(sink.values.finish());
  if (sink.refused) {
    give_back(std::move(reply.body));
    reply.body = Body();
    reply.cut_off = std::move(sink.refused);
    return reply;
  }
  if (code != CURLE_OK) throw RequestException(static_cast<int>(code), failure_text(code, sink, error));
  return reply;
}

void RateLimiter::before_request() {
  Clock::duration wait{};
  {
    std::lock_guard lock(mutex_);
    if (!remaining_) return;
    if (*remaining_ >= 1) {
      // Counted now, not when Reddit's answer tells: callers at once must
      // not all take the last request left.
      *remaining_ -= 1;
      return;
    }
    auto now = Clock::now();
    if (now >= reset_at_) {
      remaining_.reset();
      return;
    }
    wait = reset_at_ - now;
    if (wait > max_wait_) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count() + 1;
      throw TooManyRequests("Reddit's request allowance is used up; it renews in " + std::to_string(seconds) +
                            " seconds");
    }
  }
  // Sleep, not spin; no lock is held meanwhile.
  std::this_thread::sleep_for(wait);
}

std::optional<std::chrono::seconds> retry_after(const HttpReply& reply) {
  if (reply.status != 429) return std::nullopt;
  std::string value = trim(reply.header("retry-after"));
  if (value.empty()) return std::nullopt;
  constexpr long long kDay = 86400;
  if (value.find_first_not_of("0123456789") == std::string::npos) {
    // Digits only: seconds. Compared as text first, so any length is safe.
    std::string digits = value.substr(std::min(value.find_first_not_of('0'), value.size()));
    if (digits.size() > 6) return std::chrono::seconds(kDay);
    return std::chrono::seconds(std::min(kDay, std::stoll("0" + digits)));
  }
  time_t when = curl_getdate(value.c_str(), nullptr);
  if (when < 0) return std::nullopt;
  long long delta = static_cast<long long>(when) - static_cast<long long>(std::time(nullptr));
  return std::chrono::seconds(std::clamp(delta, 0LL, kDay));
}

void RateLimiter::after_reply(const HttpReply& reply) {
  if (auto wait = retry_after(reply)) {
    std::lock_guard lock(mutex_);
    remaining_ = 0;
    reset_at_ = std::max(reset_at_, Clock::now() + *wait);
    return;
  }
  std::string remaining = reply.header("x-ratelimit-remaining");
  std::string reset = reply.header("x-ratelimit-reset");
  if (remaining.empty() || reset.empty()) return;
  char* end = nullptr;
  double r = std::strtod(remaining.c_str(), &end);
  if (end == remaining.c_str() || !std::isfinite(r)) return;
  double s = std::strtod(reset.c_str(), &end);
  if (end == reset.c_str() || !std::isfinite(s) || s < 0) return;
  std::lock_guard lock(mutex_);
  remaining_ = r;
  reset_at_ = Clock::now() + std::chrono::milliseconds(static_cast<long long>(std::min(s, 86400.0) * 1000));
}

}  // namespace detail
}  // namespace reddit
