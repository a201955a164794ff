/*
 * Runs an httplib server on a thread of its own and answers each request from what the test has
 * scripted. A request enters Impl::handle, which copies it into a ReceivedRequest, logs it, waits
 * while its route is held, asks pick for the response and then plays out that response's delay or
 * failure. Server threads and the test share the routes, the log and the holds under one mutex,
 * and one condition variable wakes both the test's waits and the held requests. HeldRoute builds
 * on hold and release and adds a time limit.
 */
#include "tests/support/fake_server.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "tests/support/fake_http_tools.h"
#include "tests/support/wait_limit.h"

namespace testing_support {

// Two names that differ only in case come out neither less than the other, which is what makes the
// map treat them as one key. The characters are taken as unsigned because std::tolower is
// undefined for negative values.
bool Caseless::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

// ---- responses ----

FakeResponse FakeResponse::json(const nlohmann::json& body, int status) {
  FakeResponse r;
  r.status = status;
  r.body = body.dump();
  return r;
}

FakeResponse FakeResponse::text(std::string body, int status, std::string content_type) {
  FakeResponse r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

FakeResponse FakeResponse::html(std::string body, int status) {
  return text(std::move(body), status, "text/html; charset=utf-8");
}

FakeResponse FakeResponse::redirect(const std::string& location, int status) {
  FakeResponse r = html("<a href=\"" + location + "\">Found</a>", status);
  r.headers.emplace_back("Location", location);
  return r;
}

FakeResponse FakeResponse::dropped() {
  FakeResponse r;
  r.failure = Failure::drop;
  return r;
}

// The body is stored whole and the status stays 200; handle does the cutting when it sends.
FakeResponse FakeResponse::truncated(const nlohmann::json& body) {
  FakeResponse r = json(body);
  r.failure = Failure::truncate;
  return r;
}

FakeResponse& FakeResponse::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

FakeResponse& FakeResponse::with_delay(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}

// ---- requests ----

namespace {

// An absent key and a key with an empty value both give "", so callers that care must ask the
// matching has_ method.
template <class Map>
std::string first_or_empty(const Map& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

using http_tools::decode;
using http_tools::drop_connection;

std::string url_decode(const std::string& s) { return decode(s, true); }
// Paths are compared decoded, so a route reads as the resource it names.
std::string url_decode_path(const std::string& s) { return decode(s, false); }

// Splits before decoding, so an encoded '&' or '=' inside a value stays part of it. Only the first
// '=' separates: "a=1&&k=x=y&b" gives a → "1", k → "x=y" and b → "", the empty piece being
// skipped. Repeated names are all kept.
std::multimap<std::string, std::string> parse_pairs(const std::string& s) {
  std::multimap<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('&', start);
    if (end == std::string::npos) end = s.size();
    std::string pair = s.substr(start, end - start);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      if (eq == std::string::npos)
        out.emplace(url_decode(pair), "");
      else
        out.emplace(url_decode(pair.substr(0, eq)), url_decode(pair.substr(eq + 1)));
    }
    // After the last piece `end` is s.size(), so `start` passes the size and the loop ends.
    start = end + 1;
  }
  return out;
}

// The script of one route, in the order pick tries it. A route whose queue has run dry and that
// has neither default nor handler gets the server's fallback, like an unknown one.
struct Route {
  std::deque<FakeResponse> queue;
  std::optional<FakeResponse> fallback;
  FakeServer::Handler handler;
};

}  // namespace

bool ReceivedRequest::has_header(const std::string& name) const { return headers.count(name) > 0; }
std::string ReceivedRequest::header(const std::string& name) const { return first_or_empty(headers, name); }
bool ReceivedRequest::has_param(const std::string& name) const { return query.count(name) > 0; }
std::string ReceivedRequest::param(const std::string& name) const { return first_or_empty(query, name); }
bool ReceivedRequest::has_form(const std::string& name) const { return form.count(name) > 0; }
std::string ReceivedRequest::form_value(const std::string& name) const { return first_or_empty(form, name); }
// The pointer leads into `parts`, so it is good only while this request lives and its parts are
// unchanged.
const FormPart* ReceivedRequest::part(const std::string& name) const {
  for (const FormPart& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

// ---- server ----

struct FakeServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  // Guards the members below it. The server, port and tls are set by the constructor before the
  // listening thread starts.
  mutable std::mutex mutex;
  // Waiters on it have different conditions (a logged request, a count of held ones, a release, a
  // pass, the end), hence notify_all throughout.
  mutable std::condition_variable arrived;
  // Keyed by method and decoded path, without the query; both must match exactly.
  std::map<std::pair<std::string, std::string>, Route> routes;
  FakeResponse fallback = FakeResponse::json({{"message", "Not Found"}, {"error", 404}}, 404);
  std::vector<ReceivedRequest> log;
  std::set<std::pair<std::string, std::string>> holds;  // held routes
  std::size_t held = 0;                                 // requests waiting on them
  std::map<std::pair<std::string, std::string>, std::size_t> passes;  // held requests let through
  bool stopping = false;

  void handle(const httplib::Request& req, httplib::Response& res);
  FakeResponse pick(const ReceivedRequest& r);
};

// A queued response is moved out and so used once, while a default is copied and serves any number
// of requests.
FakeResponse FakeServer::Impl::pick(const ReceivedRequest& r) {
  Handler handler;
  {
    std::lock_guard lock(mutex);
    auto it = routes.find({r.method, r.path});
    if (it == routes.end()) return fallback;
    Route& route = it->second;
    if (!route.queue.empty()) {
      FakeResponse out = std::move(route.queue.front());
      route.queue.pop_front();
      return out;
    }
    if (route.fallback) return *route.fallback;
    if (!route.handler) return fallback;
    // Copied so that it runs after the lock is gone: a handler may then call enqueue or requests
    // on the same server without deadlock.
    handler = route.handler;
  }
  return handler(r);
}

void FakeServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  ReceivedRequest r;
  r.method = req.method;
  r.target = req.target;
  std::size_t q = req.target.find('?');
  // Without a '?' `q` is npos and substr takes the whole target.
  r.path = url_decode_path(req.target.substr(0, q));
  if (q != std::string::npos) r.query = parse_pairs(req.target.substr(q + 1));
  for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
  r.body = req.body;
  // A prefix test, so a type followed by "; charset=UTF-8" still counts as a form.
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) r.form = parse_pairs(req.body);
  for (const auto& [name, file] : req.files) r.parts.push_back({file.name, file.content, file.filename, file.content_type});
  r.remote_addr = req.remote_addr;
  r.remote_port = req.remote_port;
  r.received_at = std::chrono::steady_clock::now();

  {
    std::unique_lock lock(mutex);
    // Logged before any hold or delay, so wait_for can return a request that has not been answered
    // yet.
    log.push_back(r);
    arrived.notify_all();
    auto is_held = [&] { return holds.count({r.method, r.path}) > 0; };
    if (is_held()) {
      ++held;
      arrived.notify_all();
      // Spends one pass if there is one. With two requests waiting and one pass, the first to run
      // this takes the count from 1 to 0 and the other goes on waiting.
      auto pass = [&] {
        auto it = passes.find({r.method, r.path});
        if (it == passes.end() || it->second == 0) return false;
        --it->second;
        return true;
      };
      // pass() has a side effect and comes last, so no pass is spent when the server is stopping
      // or the hold is gone. The condition is tested before sleeping, so a pass granted in advance
      // works at once.
      arrived.wait(lock, [&] { return stopping || !is_held() || pass(); });
      --held;
    }
  }
  arrived.notify_all();

  // Chosen only after the hold, so a response scripted while the request was waiting is the one it
  // gets.
  FakeResponse out = pick(r);
  // Sleeps without the lock, so other requests and the test's own calls go on meanwhile.
  if (out.delay.count() > 0) std::this_thread::sleep_for(out.delay);

  if (out.failure == FakeResponse::Failure::drop) {
    drop_connection(port, req.remote_port);
    res.status = 500;
    return;
  }
  res.status = out.status;
  for (const auto& [k, v] : out.headers) res.set_header(k, v);
  // The provider announces the full size as the length, writes half and returns false, which makes
  // httplib give up the connection: a 100-byte body promises 100 bytes and sends 50. The shared
  // pointer keeps the text alive because the provider runs after this function has returned.
  if (out.failure == FakeResponse::Failure::truncate) {
    auto body = std::make_shared<std::string>(out.body);
    res.set_content_provider(body->size(), out.content_type,
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(body->data(), body->size() / 2);
                               return false;
                             });
    return;
  }
  res.set_content(out.body, out.content_type);
}

// The port is bound here, not on the thread, so base_url is valid and a failed bind throws to the
// test.
FakeServer::FakeServer(Tls tls) : impl_(std::make_unique<Impl>()) {
  impl_->tls = tls == Tls::self_signed;
  if (impl_->tls) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name and the certificate is signed with its own key, which
    // makes it self-signed. It is valid from an hour before now to an hour after.
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    impl_->server = std::make_unique<httplib::SSLServer>(cert, key);
    // The server's TLS context holds its own references to both, so these can be let go.
    X509_free(cert);
    EVP_PKEY_free(key);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& s = *impl_->server;
  // A held or delayed request keeps its worker thread for the whole wait, so the pool's size
  // bounds how many can wait while others are still answered.
  s.new_task_queue = [] { return new httplib::ThreadPool(16); };
  s.set_keep_alive_max_count(1000);
  s.set_tcp_nodelay(true);  // no 40 ms Nagle pause between headers and body
  s.set_keep_alive_timeout(2);
  // The raw pointer stays good because the destructor joins the thread before impl_ goes. The ".*"
  // patterns leave all routing to pick.
  auto h = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  s.Get(".*", h);
  s.Post(".*", h);
  s.Put(".*", h);
  s.Patch(".*", h);
  s.Delete(".*", h);
  s.Options(".*", h);
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
  impl_->thread = std::thread([&s] { s.listen_after_bind(); });
  // The socket already listens; wait for the accept loop so stop() always
  // finds it running.
  for (auto end = std::chrono::steady_clock::now() + test_support::kWaitLimit;
       !s.is_running() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held requests must be woken before the join: the listening thread ends only when its workers
// have, and a worker stuck on a hold would block it forever.
FakeServer::~FakeServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->arrived.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeServer::base_url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

int FakeServer::port() const { return impl_->port; }

void FakeServer::enqueue(const std::string& method, const std::string& path, FakeResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}].queue.push_back(std::move(response));
}

void FakeServer::set_default(const std::string& method, const std::string& path, FakeResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}].fallback = std::move(response);
}

// Reached only when the route's queue is empty and it has no default; a default hides the handler.
void FakeServer::set_handler(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}].handler = std::move(handler);
}

void FakeServer::hold(const std::string& method, const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  impl_->holds.insert({method, path});
}

// Holds are a set, so one release undoes any number of hold calls on the route.
void FakeServer::release(const std::string& method, const std::string& path) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->holds.erase({method, path});
  }
  impl_->arrived.notify_all();
}

// Passes add up and are kept until requests spend them.
void FakeServer::let_one_through(const std::string& method, const std::string& path) {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->passes[{method, path}];
  }
  impl_->arrived.notify_all();
}

// Counts held requests of all routes together.
bool FakeServer::wait_held(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->held >= n; });
}

std::size_t FakeServer::held() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->held;
}

// Keeps a reference to the server, which must therefore outlive the HeldRoute. `released` has a
// mutex of its own, apart from the server's.
struct HeldRoute::Impl {
  FakeServer& server;
  std::string method, path;
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::thread limit;
};

// The hold is in place before the constructor returns. The worker then sleeps until release or the
// limit, and lets the route go in both cases.
HeldRoute::HeldRoute(FakeServer& server, std::string method, std::string path, std::chrono::milliseconds limit)
    : impl_(new Impl{server, std::move(method), std::move(path), {}, {}, false, {}}) {
  impl_->server.hold(impl_->method, impl_->path);
  impl_->limit = std::thread([impl = impl_.get(), limit] {
    {
      std::unique_lock lock(impl->mutex);
      impl->changed.wait_for(lock, limit, [impl] { return impl->released; });
    }
    impl->server.release(impl->method, impl->path);
  });
}

// The join must come before impl_ is destroyed, since the worker uses it; release has woken the
// worker, so the join does not wait out the limit.
HeldRoute::~HeldRoute() {
  release();
  impl_->limit.join();
}

// May be called again, and the worker repeats the server's release too: erasing a hold that is
// gone does nothing.
void HeldRoute::release() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->changed.notify_all();
  // At once, not when the worker gets round to it.
  impl_->server.release(impl_->method, impl_->path);
}

void FakeServer::set_fallback(FakeResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(response);
}

// Holds, passes and the server-wide fallback stay as well.
void FakeServer::clear_routes() {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.clear();
}

std::vector<ReceivedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<ReceivedRequest> FakeServer::requests(const std::string& method, const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<ReceivedRequest> out;
  for (const auto& r : impl_->log)
    if (r.method == method && r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log.size();
}

std::size_t FakeServer::request_count(const std::string& method, const std::string& path) const {
  return requests(method, path).size();
}

void FakeServer::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

// The match is copied under the lock, as the log may grow or be cleared afterwards. A second call
// finds the same first request again unless clear_log came between.
std::optional<ReceivedRequest> FakeServer::wait_for(const std::string& method, const std::string& path,
                                                    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  std::optional<ReceivedRequest> found;
  impl_->arrived.wait_for(lock, timeout, [&] {
    for (const auto& r : impl_->log)
      if (r.method == method && r.path == path) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

// Counts requests to all routes since the last clear_log.
bool FakeServer::wait_for_count(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->arrived.wait_for(lock, timeout, [&] { return impl_->log.size() >= n; });
}

}  // namespace testing_support
