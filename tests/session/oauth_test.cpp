// The OAuth state and the answer to the code prompt.
#include <gtest/gtest.h>

#include <set>

#include "program/session/oauth.h"

using namespace session;

// Checks the sign-in helpers by their results alone: the generated OAuth state, the reading of the
// user's answer to the code prompt, and the message about missing settings. The answer tests
// compare against a fixed state instead of a generated one, so their cases stay the same on each
// run. An accepted answer gives a code and no refusal, a refused one gives refusal text and an
// empty code. The table rows carry a name or the message itself into the failure output.
TEST(OAuthState, IsLongRandomHexAndNeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string s = session::new_oauth_state();
    ASSERT_EQ(s.size(), 32u);
    ASSERT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    seen.insert(s);
  }
  // The set drops duplicates, so 1000 entries mean 1000 different states. 32 hex digits hold 128
  // bits, which makes a chance repeat among so few draws practically impossible.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(CodeAnswer, TakesABareCodeOrTheCodeOfAMatchingAddress) {
  const std::string state = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::string answer;
    const char* code;
  };
  // In the "#_" row the ending follows the state, so it must be cut off before the comparison or
  // the state would not match. In the encoded row %2D is "-" and %5F is "_", which turns a%2Db%5Fc
  // into a-b_c.
  const Case cases[] = {
      {"bare code", "Xy_1-abcDEF", "Xy_1-abcDEF"},
      {"bare code with spaces and a line break", "  Xy_1-abc \n", "Xy_1-abc"},
      {"empty answer goes to Reddit as it is", "", ""},
      {"redirect address", "https://example.org/cb?state=" + state + "&code=Zq9-Yx", "Zq9-Yx"},
      {"address with Reddit's #_ ending", "https://example.org/cb?code=Zq9&state=" + state + "#_", "Zq9"},
      {"percent-encoded code", "https://example.org/cb?state=" + state + "&code=a%2Db%5Fc", "a-b_c"},
      {"query only", "?state=" + state + "&code=abc", "abc"},
      {"code first, extra parameters", "http://localhost:8080/?code=abc&x=1&state=" + state, "abc"},
  };
  for (const auto& c : cases) {
    auto a = session::code_from_answer(c.answer, state);
    EXPECT_FALSE(a.refusal.has_value()) << c.name << ": " << a.refusal.value_or("");
    EXPECT_EQ(a.code, c.code) << c.name;
  }
}

TEST(CodeAnswer, RefusesAnAddressOfAnotherSignInOrWithoutACode) {
  const std::string state = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::string answer;
    const char* says;
  };
  // The state that is one character off has the full 32 characters and differs only in the last,
  // so comparing lengths or a prefix would not be enough.
  const Case cases[] = {
      {"other state", "https://example.org/cb?state=ffff&code=abc", "state does not match"},
      {"state one character off", "https://example.org/cb?code=abc&state=0123456789abcdef0123456789abcdee",
       "state does not match"},
      {"no state", "https://example.org/cb?code=abc", "state does not match"},
      {"empty state", "https://example.org/cb?state=&code=abc", "state does not match"},
      {"no code", "https://example.org/cb?state=" + state, "holds no code"},
      {"empty code", "https://example.org/cb?state=" + state + "&code=", "holds no code"},
      {"access denied", "https://example.org/cb?state=" + state + "&error=access_denied", "did not allow"},
      {"other error", "https://example.org/cb?state=" + state + "&error=invalid_request", "invalid_request"},
      {"state only in the fragment", "https://example.org/cb?code=abc#state=" + state, "state does not match"},
  };
  for (const auto& c : cases) {
    auto a = session::code_from_answer(c.answer, state);
    // This has to be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(a.refusal.has_value()) << c.name;
    EXPECT_NE(a.refusal->find(c.says), std::string::npos) << c.name << ": " << *a.refusal;
    EXPECT_NE(a.refusal->find("No account was added."), std::string::npos) << c.name;
    EXPECT_TRUE(a.code.empty()) << c.name;
  }
}

TEST(MissingSetup, NamesWhatToSetAndWhere) {
  EXPECT_EQ(session::missing_setup_message("abcdefghijklmn", "https://x.org/cb", "/data"), "");
  struct Case {
    const char* id;
    const char* redirect;
    std::vector<const char*> names;
    std::vector<const char*> not_named;
  };
  // An id of two spaces counts as not set. The search is case-sensitive, so client_id and
  // QUORVA_CLIENT_ID are two separate findings.
  const Case cases[] = {
      {"", "https://x.org/cb", {"client_id", "QUORVA_CLIENT_ID"}, {"redirect_uri"}},
      {"  ", "https://x.org/cb", {"client_id"}, {"redirect_uri"}},
      {"abc", "", {"redirect_uri", "QUORVA_REDIRECT_URI"}, {"client_id"}},
      {"", "", {"client_id", "redirect_uri"}, {}},
  };
  for (const auto& c : cases) {
    std::string m = session::missing_setup_message(c.id, c.redirect, "/home/u/.local/share/Quorva for Reddit");
    EXPECT_NE(m.find("settings.conf"), std::string::npos) << m;
    EXPECT_NE(m.find("/home/u/.local/share/Quorva for Reddit"), std::string::npos) << m;
    for (const char* n : c.names) EXPECT_NE(m.find(n), std::string::npos) << n << " in " << m;
    for (const char* n : c.not_named) EXPECT_EQ(m.find(n), std::string::npos) << n << " in " << m;
  }
}
