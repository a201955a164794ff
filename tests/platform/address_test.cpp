// Which addresses may carry secrets: https anywhere, plain http only to
// this machine, never with a user or password before the host.
#include <gtest/gtest.h>

#include "platform/common/address.h"

namespace {

TEST(Address, HttpsOrLoopbackOnly) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://www.reddit.com", true},
      {"https://oauth.reddit.com/api/v1/me?raw_json=1", true},
      {"HTTPS://WWW.REDDIT.COM", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.1.2.3/log", true},
      {"http://localhost:9", true},
      {"http://LocalHost", true},
      {"http://[::1]:8080/x", true},
      {"http://www.reddit.com", false},
      {"http://128.0.0.1", false},
      // Names that only start like a loopback address.
      {"http://127.example.com", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://localhost.evil.example", false},
      // What comes before "@" is a user and password; the host is after it.
      {"http://127.0.0.1:1@evil.example", false},
      {"http://localhost@evil.example/", false},
      {"http://user@127.0.0.1", false},
      {"https://user:secret@www.reddit.com", false},
      {"https://user@www.reddit.com", false},
      {"ftp://127.0.0.1", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"www.reddit.com", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address::https_or_loopback(c.url), c.allowed) << c.url;
  }
}

}  // namespace
