#pragma once
// What a Reddit client needs to know: the registered application, who it
// says it is, where Reddit lives and how long to wait. The program fills it
// from its settings; tests point both bases at a fake server.

#include <chrono>
#include <string>

namespace reddit {

struct Config {
  std::string client_id;
  std::string client_secret;  // sent only to `www_base`'s token endpoint
  std::string user_agent;
  std::string redirect_uri;
  // Authorisation page and token endpoint.
  std::string www_base = "https://www.reddit.com";
  // Every API call; the only host that ever sees the access token.
  std::string oauth_base = "https://oauth.reddit.com";
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds timeout{30'000};  // a whole exchange, body included
  // When Reddit's allowance is used up, a call waits for the next window at
  // most this long; a longer wait fails at once with TooManyRequests.
  std::chrono::milliseconds max_rate_limit_wait{30'000};
};

}  // namespace reddit
