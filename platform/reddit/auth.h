#pragma once
// Inside the Reddit layer: the OAuth 2 tokens of one client. The refresh
// token and the current access token live only here, in memory.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reddit/config.h"
#include "platform/reddit/fwd.h"
#include "platform/reddit/transport.h"
#include "platform/reddit/value.h"

namespace reddit::detail {

// Whether a token from Reddit can go into a header line or a form as it
// is: printable ASCII, no blank, of a sane length.
bool usable_token(std::string_view token);

class Authorizer {
 public:
  using Clock = std::chrono::steady_clock;
  Authorizer(const Config& config, Transport& transport, std::optional<std::string> refresh_token);

  std::string auth_url(const std::vector<std::string>& scopes, const std::string& state,
                       const std::string& duration) const;
  // Redeems the code and keeps both tokens; returns the refresh token.
  std::string authorize(const std::string& code);
  bool authorized() const;

  // A usable access token, renewed first when it is about to expire. One
  // renewal at a time: threads that need one together wait for the same,
  // and when it fails they all get its failure rather than trying again.
  std::string access_token();
  // Reddit refused `rejected` (401): renews, unless another thread already
  // replaced it, and returns the token to retry with.
  std::string renew_after_rejection(const std::string& rejected);

 private:
  // Posts the grant to the token endpoint; fills access_ and renew_at_.
  // Called with mutex_ held.
  Value redeem(const Params& grant);
  // Renews, or rethrows the failure of a renewal that ended after
  // `seen_renewals` was read (the caller waited behind it). Called with
  // mutex_ held.
  void renew_locked(std::uint64_t seen_renewals);

  const Config& config_;
  Transport& transport_;
  mutable std::mutex mutex_;
  std::optional<std::string> refresh_;
  std::string access_;
  Clock::time_point renew_at_{};
  // Renewals attempted so far, and how the last one failed (null when it
  // succeeded). Read without the lock before waiting for it.
  std::atomic<std::uint64_t> renewals_{0};
  std::exception_ptr last_failure_;
};

}  // namespace reddit::detail
