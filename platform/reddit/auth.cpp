#include "platform/reddit/auth.h"

#include <algorithm>

#include "platform/common/scrub.h"
#include "platform/reddit/paths.h"
#include "platform/reddit/reddit.h"

namespace reddit::detail {

bool usable_token(std::string_view token) {
  return !token.empty() && token.size() <= 4096 &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

Authorizer::Authorizer(const Config& config, Transport& transport, std::optional<std::string> refresh_token)
    : config_(config), transport_(transport), refresh_(std::move(refresh_token)) {}

std::string Authorizer::auth_url(const std::vector<std::string>& scopes, const std::string& state,
                                 const std::string& duration) const {
  std::string scope;
  for (const auto& s : scopes) {
    if (!scope.empty()) scope += ' ';
    scope += s;
  }
  return config_.www_base + paths::authorize + "?" +
         encode_params({{"client_id", config_.client_id},
                        {"response_type", "code"},
                        {"state", state},
                        {"redirect_uri", config_.redirect_uri},
                        {"duration", duration},
                        {"scope", scope}});
}

bool Authorizer::authorized() const {
  std::lock_guard lock(mutex_);
  return refresh_.has_value();
}

Value Authorizer::redeem(const Params& grant) {
  // Whatever text leaves the program (a refusal that echoes the request, a
  // report) is scrubbed of every secret this exchange handles.
  scrub::remember(config_.client_secret);
  for (const auto& [name, value] : grant) {
    if (name == "code" || name == "refresh_token") scrub::remember(value);
  }
  HttpRequest req{Method::post, config_.www_base + paths::access_token, {}, encode_params(grant),
                  std::make_pair(config_.client_id, config_.client_secret)};
  HttpReply reply = transport_.perform(req);
  HttpResponse response = reply.response();

  Value body;
  try {
    if (!reply.body.empty()) body = Document::parse(reply.body);
  } catch (const BadJSON&) {
  }
  // Reddit's refusals name the grant problem in "error" ("invalid_grant"),
  // sometimes with a 200 status; never repeat what was sent.
  auto refusal = [&](const std::string& fallback) {
    if (!body["error"].is_string()) return OAuthException(fallback, response);
    std::string why = body["error"].str();
    OAuthException error(why, response);
    error.mark_reddits_words({why});
    return error;
  };
  if (reply.status == 429) throw TooManyRequests(std::nullopt, response);
  if (reply.status >= 500) throw ServerError(std::nullopt, response);
  if (reply.status == 400 || reply.status == 401 || reply.status == 403)
    throw refusal(reply.status == 401 ? "the client id or secret was refused" : "the grant was refused");
  if (reply.status < 200 || reply.status >= 300) throw ResponseException(std::nullopt, response);
  if (!body.is_object()) throw BadJSON("the token answer was not JSON", response);
  if (body.contains("error")) throw refusal("the grant was refused");
  if (!body["access_token"].is_string()) throw BadJSON("the token answer held no access token", response);
  // Tokens go into header lines and form fields as they are: a line break
  // or any other control character in one is a bad answer, never sent on.
  if (!usable_token(body["access_token"].str()))
    throw BadJSON("the token answer held an access token that cannot be sent", response);
  if (body["refresh_token"].is_string() && !usable_token(body["refresh_token"].str()))
    throw BadJSON("the token answer held a refresh token that cannot be sent", response);

  access_ = body["access_token"].str();
  scrub::remember(access_);
  // At most a day: a larger figure must not overflow the arithmetic below.
  long long expires_in = std::clamp(body["expires_in"].integer(3600), 1LL, 86400LL);
  // Renew a minute early (half the lifetime for short-lived tokens), so a
  // token never expires between the check and Reddit reading it.
  long long margin_ms = std::min(60'000LL, expires_in * 500);
  renew_at_ = Clock::now() + std::chrono::milliseconds(expires_in * 1000 - margin_ms);
  return body;
}

std::string Authorizer::authorize(const std::string& code) {
  std::lock_guard lock(mutex_);
  Value body = redeem({{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", config_.redirect_uri}});
  if (!body["refresh_token"].is_string()) {
    access_.clear();
    throw OAuthException("Reddit gave no refresh token; the access was not granted as permanent");
  }
  refresh_ = body["refresh_token"].str();
  scrub::remember(*refresh_);
  scrub::forget(code);  // redeemed: it opens nothing any more
  return *refresh_;
}

void Authorizer::renew_locked(std::uint64_t seen_renewals) {
  // A renewal that failed while this thread waited would fail again the
  // same way; trying anew would keep every waiting thread a whole timeout
  // each before the user hears anything.
  if (renewals_.load() != seen_renewals && last_failure_) std::rethrow_exception(last_failure_);
  if (!refresh_) throw ClientException("the client is not authorised for a user yet");
  try {
    Value body = redeem({{"grant_type", "refresh_token"}, {"refresh_token", *refresh_}});
    // Reddit may hand out a new refresh token with the access token.
    if (body["refresh_token"].is_string()) {
      refresh_ = body["refresh_token"].str();
      scrub::remember(*refresh_);
    }
    last_failure_ = nullptr;
  } catch (...) {
    // The old token is expired or was refused: no thread should send it.
    access_.clear();
    last_failure_ = std::current_exception();
    ++renewals_;
    throw;
  }
  ++renewals_;
}

std::string Authorizer::access_token() {
  std::uint64_t seen = renewals_.load();
  std::lock_guard lock(mutex_);
  if (access_.empty() || Clock::now() >= renew_at_) renew_locked(seen);
  return access_;
}

std::string Authorizer::renew_after_rejection(const std::string& rejected) {
  std::uint64_t seen = renewals_.load();
  std::lock_guard lock(mutex_);
  if (access_ == rejected || access_.empty()) renew_locked(seen);
  return access_;
}

}  // namespace reddit::detail
