#pragma once
// Which addresses may carry secrets (tokens, client secrets, reports).

#include <string>

namespace address {

// True when `url` is https to any host, or plain http to this machine
// (localhost, [::1], 127.x.y.z: the tests' fake servers), and names no user
// or password before the host. Parsed the way libcurl will read it, so
// "http://127.0.0.1:1@evil.example" is seen as a request to evil.example.
bool https_or_loopback(const std::string& url);

}  // namespace address
