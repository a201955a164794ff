#pragma once
// The small amount of HTTP the error report and the update check need,
// on libcurl. Only https is used, except plain http to this machine (the
// tests' fake servers), never with a user or password in the address;
// redirects are not followed.

#include <chrono>
#include <stdexcept>
#include <string>

namespace webpost {

class PostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Answer {
  long status = 0;
  std::string body;  // at most `max_body` bytes
};

// Percent-encodes `text` for a form or query value.
std::string form_encode(const std::string& text);

// A POST of `form` (already encoded) as application/x-www-form-urlencoded.
// Throws PostError when the address is refused or nothing comes back.
Answer post_form(const std::string& url, const std::string& form, std::chrono::milliseconds timeout);

// A GET; throws PostError like `post_form`, and when the answer is larger
// than `max_body` (the transfer stops there).
Answer get(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_body = 64 * 1024);

}  // namespace webpost
