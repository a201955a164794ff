#pragma once
// The error report: an HTTPS form post with the single field "error".

#include <chrono>
#include <string>

#include "platform/webpost/http.h"

namespace webpost {

// Posts `text`, with secrets scrubbed out (scrub::secrets), as the field
// "error" to `url` and waits for the answer; any HTTP answer counts as
// delivered. Throws PostError when nothing is sent: no address, an address
// that is not https, a connection or transfer failure, or `timeout` passing.
void post_report(const std::string& url, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace webpost
