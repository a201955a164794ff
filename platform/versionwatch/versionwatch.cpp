#include "platform/versionwatch/versionwatch.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/webpost/http.h"
#include "platform/common/json_depth.h"

namespace versionwatch {

namespace {

// Deeper than any answer of the service nests.
constexpr std::size_t kMaxDepth = 64;

std::mutex mutex;
std::string address;

// "1.5.0" from the start of `s` (a leading "v" allowed); digits and dots
// only, so nothing else of the answer is kept.
std::optional<std::string> leading_version(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && (s[i] == 'v' || s[i] == 'V')) ++i;
  std::size_t b = i;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
  std::string v(s.substr(b, i - b));
  while (!v.empty() && v.back() == '.') v.pop_back();
  if (v.empty() || !std::isdigit(static_cast<unsigned char>(v[0]))) return std::nullopt;
  return v;
}

}  // namespace

void configure(std::string a) {
  std::lock_guard lock(mutex);
  address = std::move(a);
}

std::string configured_address() {
  std::lock_guard lock(mutex);
  return address;
}

std::optional<std::string> parse_answer(std::string_view body) {
  // JSON when it is an object or a string; "1.10" alone is text, not a number.
  // An answer nested deeper than an answer of ours can be is not parsed.
  auto j = json_depth::within(body, kMaxDepth) ? nlohmann::json::parse(body.begin(), body.end(), nullptr, false)
                                               : nlohmann::json(nlohmann::json::value_t::discarded);
  if (!j.is_discarded() && j.is_object()) {
    if (j.contains("version") && j["version"].is_string()) return leading_version(j["version"].get<std::string>());
    return std::nullopt;
  }
  if (!j.is_discarded() && j.is_string()) return leading_version(j.get<std::string>());
  auto nl = body.find('\n');
  return leading_version(body.substr(0, nl));
}

int compare_versions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& s) -> long {
    // The server's text may hold any number of digits: past a billion every
    // number counts the same, so none overflows.
    constexpr long kMax = 1'000'000'000;
    long n = 0;
    std::size_t i = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) n = std::min(n * 10 + (s[i++] - '0'), kMax);
    while (i < s.size() && s[i] != '.') ++i;
    s.remove_prefix(i < s.size() ? i + 1 : i);
    return n;
  };
  std::string_view x = a, y = b;
  if (!x.empty() && (x[0] == 'v' || x[0] == 'V')) x.remove_prefix(1);
  if (!y.empty() && (y[0] == 'v' || y[0] == 'V')) y.remove_prefix(1);
  while (!x.empty() || !y.empty()) {
    long p = next(x), q = next(y);
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

Result check(const std::string& addr, const std::string& version, const std::string& product,
             std::chrono::milliseconds timeout) {
  Result r;
  if (addr.empty()) return r;
  try {
    std::string url = addr + (addr.find('?') == std::string::npos ? "?" : "&") +
                      "product=" + webpost::form_encode(product) + "&version=" + webpost::form_encode(version);
    webpost::Answer a = webpost::get(url, timeout);
    if (a.status != 200) {
      r.state = Result::State::failed;
      r.error = "the update check answered with status " + std::to_string(a.status);
      return r;
    }
    auto latest = parse_answer(a.body);
    if (!latest) {
      r.state = Result::State::failed;
      r.error = "the update check's answer names no version";
      return r;
    }
    r.state = Result::State::checked;
    r.latest = *latest;
    r.newer = compare_versions(*latest, version) > 0;
  } catch (const std::exception& e) {
    r.state = Result::State::failed;
    r.error = e.what();
  } catch (...) {
    r.state = Result::State::failed;
    r.error = "the update check failed";
  }
  return r;
}

Result run(const std::string& version, const std::string& product) {
  return check(configured_address(), version, product);
}

}  // namespace versionwatch
