/*
 * Checks a version lookup over HTTP against local fake servers. versionwatch::configure stores the
 * address that run asks, while check takes the address as an argument. The answer goes through
 * parse_answer, which yields a version or nothing, and compare_versions decides whether it is
 * newer than ours. Failures come back as a state in the Result and not as exceptions. The
 * configured address outlives a test, so the tests that set it clear it again.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/versionwatch/versionwatch.h"
#include "tests/support/fake_server.h"
#include "tests/support/nesting.h"

using testing_support::FakeResponse;
using testing_support::FakeServer;
using versionwatch::Result;
using Clock = std::chrono::steady_clock;

TEST(VersionWatch, NoAddressReturnsAtOnce) {
  // An address set earlier is forgotten: nothing is asked of it.
  FakeServer server;
  // The server is alive and would count a request, so the zero below shows that the second
  // configure really replaced this address.
  versionwatch::configure(server.base_url() + "/version");
  versionwatch::configure("");
  Result r = versionwatch::run("1.4.0", "Quorva For Reddit");
  EXPECT_EQ(r.state, Result::State::no_address);
  EXPECT_EQ(server.request_count(), 0u) << "no request, no wait";
}

TEST(VersionWatch, ComparesTheAnswerWithOurVersion) {
  FakeServer server;
  versionwatch::configure(server.base_url() + "/version");
  struct Case {
    FakeResponse answer;
    Result::State state;
    std::string latest;
    bool newer;
  };
  // The version may come as a JSON string or as the first line of plain text, and a leading "v" is
  // dropped. "1.10" is newer than "1.4.0" because 10 is greater than 4 as a number. A version
  // given as a JSON number fails, and so does a well-formed "2.0.0" sent with status 404.
  const std::vector<Case> cases = {
      {FakeResponse::json({{"version", "1.5.0"}}), Result::State::checked, "1.5.0", true},
      {FakeResponse::json({{"version", "v1.4.0"}}), Result::State::checked, "1.4.0", false},
      {FakeResponse::text("1.3.9\nnotes"), Result::State::checked, "1.3.9", false},
      {FakeResponse::text("1.10\n"), Result::State::checked, "1.10", true},
      {FakeResponse::json({{"version", 2}}), Result::State::failed, "", false},
      {FakeResponse::html("<html>maintenance</html>"), Result::State::failed, "", false},
      {FakeResponse::text("2.0.0", 404), Result::State::failed, "", false},
      {FakeResponse::dropped(), Result::State::failed, "", false},
  };
  for (const Case& c : cases) {
    // One answer is queued for each run, which keeps answers and expected results in step.
    server.enqueue("GET", "/version", c.answer);
    Result r = versionwatch::run("1.4.0", "Quorva For Reddit");
    EXPECT_EQ(r.state, c.state) << c.answer.body << " " << r.error;
    EXPECT_EQ(r.latest, c.latest) << c.answer.body;
    EXPECT_EQ(r.newer, c.newer) << c.answer.body;
  }
  auto req = server.wait_for("GET", "/version");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->param("product"), "Quorva For Reddit");
  EXPECT_EQ(req->param("version"), "1.4.0");
  versionwatch::configure("");
}

TEST(VersionWatch, NetworkFailuresAreSwallowedQuickly) {
  std::string closed;
  {
    // The server lives only in this block; afterwards its address is still well formed but nothing
    // listens there.
    FakeServer gone;
    closed = gone.base_url() + "/version";
  }
  Result r = versionwatch::check(closed, "1.4.0", "Quorva For Reddit");
  EXPECT_EQ(r.state, Result::State::failed);
  EXPECT_FALSE(r.error.empty());

  // A server that never answers: the check gives up at its timeout, not
  // before, while the request still waits.
  FakeServer slow;
  // If this answer ever got through, the state would be checked and not failed, since 9.9.9 is a
  // valid version.
  slow.set_default("GET", "/version", FakeResponse::text("9.9.9"));
  testing_support::HeldRoute never(slow, "GET", "/version");
  auto t0 = Clock::now();
  r = versionwatch::check(slow.base_url() + "/version", "1.4.0", "Quorva For Reddit");
  auto took = Clock::now() - t0;
  EXPECT_EQ(r.state, Result::State::failed);
  // The lower bound tells a real timeout from an early failure such as a refused connection, which
  // would also give the failed state.
  EXPECT_GT(took, std::chrono::milliseconds(2000));
  EXPECT_TRUE(slow.wait_held(1, std::chrono::seconds(30))) << "the check waited for the answer";
  never.release();

  // Plain http is for this machine only.
  r = versionwatch::check("http://example.org/version", "1.4.0", "Quorva For Reddit");
  EXPECT_EQ(r.state, Result::State::failed);
}

// Parts are compared as numbers and a missing part counts as zero, so "1.4" equals "1.4.0". A
// suffix such as "-beta" does not get in the way of the numbers before it.
TEST(VersionWatch, VersionText) {
  EXPECT_LT(versionwatch::compare_versions("1.4.0", "1.5.0"), 0);
  EXPECT_GT(versionwatch::compare_versions("1.10", "1.9.9"), 0);
  EXPECT_EQ(versionwatch::compare_versions("1.4", "1.4.0"), 0);
  EXPECT_EQ(versionwatch::compare_versions("v2.0", "2.0.0"), 0);
  EXPECT_GT(versionwatch::compare_versions("2.0.1-beta", "2.0.0"), 0);
  // Numbers too long for any integer: still compared, never wrapped around.
  EXPECT_GT(versionwatch::compare_versions("18446744073709551617.0", "2.0"), 0);
  EXPECT_LT(versionwatch::compare_versions("1.4.0", "9223372036854775808"), 0);
  EXPECT_GT(versionwatch::compare_versions("99999999999999999999999.0", "1.4.0"), 0);
  // The two differ in their last digit and still compare equal: past some size, numbers are all
  // treated as the same large value.
  EXPECT_EQ(versionwatch::compare_versions("1.99999999999999999999999", "1.99999999999999999999998"), 0);
  EXPECT_EQ(versionwatch::parse_answer("{\"version\":\"1.2.3\"}"), "1.2.3");
  EXPECT_EQ(versionwatch::parse_answer("\"3.1\""), "3.1");
  EXPECT_EQ(versionwatch::parse_answer(" 4.0.1 \r\nrest"), "4.0.1");
  EXPECT_EQ(versionwatch::parse_answer("v5"), "5");
  EXPECT_FALSE(versionwatch::parse_answer("latest"));
  EXPECT_FALSE(versionwatch::parse_answer(""));
  // Only the key "version" is accepted, even when another key holds a usable number.
  EXPECT_FALSE(versionwatch::parse_answer("{\"v\": \"1.0\"}"));
}

// An answer nested as deep as a hostile server likes names no version.
TEST(VersionWatch, NestingOfEveryDepthNamesNoVersion) {
  for (const auto& c : testing_support::json_nesting_cases()) {
    EXPECT_FALSE(versionwatch::parse_answer(c.text)) << c.name;
    // Here a good version stands beside the nested value. It must be refused too, so the answer is
    // judged as a whole and not read only up to the first match.
    EXPECT_FALSE(versionwatch::parse_answer(R"({"version":"9.9","x":)" + c.text + "}")) << c.name;
  }
}
