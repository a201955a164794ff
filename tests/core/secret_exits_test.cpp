// Every secret a server can echo back, through every way text leaves the
// program: the log file, the error output, the error report, the message
// box and its speech, and the toast. One table of echoes, five exits each.
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/chat/client.h"
#include "platform/common/log.h"
#include "platform/common/scrub.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/redditor.h"
#include "platform/speech/speech.h"
#include "platform/toast/toast.h"
#include "program/core/feedback.h"
#include "program/core/settings.h"
#include "tests/core/globals_guard.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"
#include "tests/support/paths.h"

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChatLogin = "/_matrix/client/v3/login";

// A file that cannot be opened gives an empty string, which the test reports as an exit that
// nothing reached.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

chat::Options chat_options(const FakeServer& server) {
  chat::Options o;
  o.server = server.base_url();
  o.timeout = std::chrono::seconds(5);
  return o;
}

// One echo: the secret, and what the program is left holding once the
// server has echoed it: the failure, the server's own text, and whatever
// must stay alive for the secret to be in use (a session).
struct Provoked {
  // Stays null when the call did not throw; the test stops on that, since there would be no echo
  // to follow.
  std::exception_ptr failure;
  std::string server_text;
  std::shared_ptr<void> session;
};

struct Echo {
  const char* name;
  std::string secret;
  // Whether the secret is still in use afterwards, so the server's raw text
  // holding it may reach an exit too (a password is used up by its login).
  bool in_use;
  // Sets up the server's answers, makes the call that is refused and catches the failure. The
  // secret is passed in, so the server's text and the later search use the same string.
  std::function<Provoked(FakeServer&, const std::string& secret)> provoke;
};

Provoked chat_login_refused(FakeServer& server, const std::string& password) {
  Provoked p;
  p.server_text = "no such user, you typed " + password;
  server.set_default("POST", kChatLogin,
                     FakeResponse::json({{"errcode", "M_UNKNOWN"}, {"error", p.server_text}}, 400));
  // A copy, so whatever login does with its argument, the secret in the table stays as it is for
  // the search afterwards.
  std::string typed = password;
  try {
    chat::Client::login(chat_options(server), "alice", typed);
  } catch (...) {
    p.failure = std::current_exception();
  }
  return p;
}

// The login has to succeed and hand out the token; the calls after it meet the fallback, which
// refuses them with the token in its text.
Provoked chat_call_refused(FakeServer& server, const std::string& token) {
  Provoked p;
  p.server_text = "access token " + token + " is not allowed to send";
  server.set_default("POST", kChatLogin,
                     FakeResponse::json({{"access_token", token}, {"user_id", "@alice:x"}, {"device_id", "D"}}));
  server.set_fallback(FakeResponse::json({{"errcode", "M_FORBIDDEN"}, {"error", p.server_text}}, 403));
  std::string password = "alice-password";
  // Outside the try, so a failed login ends the test with its own error instead of passing for the
  // refused call.
  auto client = chat::Client::login(chat_options(server), "alice", password);
  try {
    client->send_message("hello", "!room:x");
  } catch (...) {
    p.failure = std::current_exception();
  }
  // Holding the client keeps its token in use while the texts go through the exits.
  p.session = client;
  return p;
}

// The token endpoint hands out the access token under test, and the refusal comes from the call
// made with it. The refresh token is a fixed other string, so a match can only mean the access
// token.
Provoked reddit_call_refused(FakeServer& server, const std::string& access) {
  Provoked p;
  p.server_text = "the token " + access + " may not do that";
  server.set_default("POST", testing_support::kTokenPath, FakeResponse::json(testing_support::token_body(access)));
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"message", p.server_text}, {"error", 400}}, 400));
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-token-for-me");
  try {
    session->user().me();
  } catch (...) {
    p.failure = std::current_exception();
  }
  p.session = session;
  return p;
}

// Here the token endpoint itself refuses, so me() serves merely to make the session ask for an
// access token. Its own address needs no answer.
Provoked token_endpoint_refused(FakeServer& server, const std::string& refresh) {
  Provoked p;
  p.server_text = "invalid_grant: refresh " + refresh;
  server.set_default("POST", testing_support::kTokenPath, FakeResponse::json({{"error", p.server_text}}, 400));
  auto session = reddit::Reddit::open(testing_support::reddit_config(server), refresh);
  try {
    session->user().me();
  } catch (...) {
    p.failure = std::current_exception();
  }
  p.session = session;
  return p;
}

// Uses create, not open: there is no refresh token yet, and authorize is what presents the code.
Provoked code_refused(FakeServer& server, const std::string& code) {
  Provoked p;
  p.server_text = "the code " + code + " was used before";
  server.set_default("POST", testing_support::kTokenPath, FakeResponse::json({{"error", p.server_text}}, 400));
  auto session = reddit::Reddit::create(testing_support::reddit_config(server));
  try {
    session->authorize(code);
  } catch (...) {
    p.failure = std::current_exception();
  }
  p.session = session;
  return p;
}

Provoked secret_refused(FakeServer& server, const std::string& secret) {
  Provoked p;
  p.server_text = "unknown client secret " + secret;
  server.set_default("POST", testing_support::kTokenPath, FakeResponse::json({{"error", p.server_text}}, 401));
  reddit::Config config = testing_support::reddit_config(server);
  // Replaces the client secret of the shared test configuration, so the string echoed is the one
  // this session really sends.
  config.client_secret = secret;
  auto session = reddit::Reddit::open(config, "refresh-token-for-me");
  try {
    session->user().me();
  } catch (...) {
    p.failure = std::current_exception();
  }
  p.session = session;
  return p;
}

class SecretExits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("secret-exits");
    speech::select("record:" + (dir_ / "speech").string());
    toast::select("record:" + (dir_ / "toasts").string());
    g.log_ok.set(true);
    g.show_windows_notes.set(true);
  }
  // Undoes what lives outside the fixture: the box function, the settings, the log file and the
  // secrets known to the scrubber. Otherwise they would carry over into later tests of the same
  // process. The folder goes last, after logging has been pointed elsewhere.
  void TearDown() override {
    set_message_box_for_tests(nullptr);
    settings::replace(settings::Settings{});
    logging::use_file(dir_, "");
    scrub::forget_all();
    fs::remove_all(dir_);
  }
  GlobalsGuard guard_;
  fs::path dir_;
};

}  // namespace

// Each row runs on its own: provoke the failure, gather the texts the program now holds, push each
// through the exits, then search what came out for the secret. A text counts as checked only if
// something reached the exit.
TEST_F(SecretExits, NoEchoedSecretLeavesByAnyWay) {
  // The four-character password is there because a secret that short must be kept back too. The
  // flag is false for the passwords and the authorisation code, which are spent by the call that
  // sends them.
  const std::vector<Echo> echoes{
      {"the chat password, in a login refusal", "correct-horse-battery-staple", false, chat_login_refused},
      {"a short chat password, in a login refusal", "pw12", false, chat_login_refused},
      {"the chat token, in a refused call", "syt_YWxpY2U_chat-session-token", true, chat_call_refused},
      {"the Reddit access token, in a refused call", "access-echo-0123456789", true, reddit_call_refused},
      {"the refresh token, at the token endpoint", "refresh-echo-9876543210", true, token_endpoint_refused},
      {"the authorisation code, at the token endpoint", "code-echo-55555-abcdef", false, code_refused},
      {"the client secret, at the token endpoint", "client-secret-echo-777", true, secret_refused},
  };
  for (const Echo& e : echoes) {
    SCOPED_TRACE(e.name);
    // Two servers, so the requests read back as reports are not mixed with those of the provoked
    // call. Both are new for each row and start with no requests.
    FakeServer server, reports;
    reports.set_default("POST", "/report", FakeResponse::text("thanks"));
    settings::Settings s;
    s.report_url = reports.base_url() + "/report";
    settings::replace(s);
    // The recordings and the log are files that outlast a row; left in place, text from the row
    // before would make an exit look reached. The log is opened after this, since removing it
    // later would leave nothing to read.
    fs::remove(dir_ / "speech");
    fs::remove(dir_ / "toasts");
    fs::remove(dir_ / "quorva.log");
    ASSERT_TRUE(logging::use_file(dir_, "quorva.log"));

    Provoked p = e.provoke(server, e.secret);
    ASSERT_TRUE(p.failure);
    // Two wordings of one failure: the description made for the user and, below, the exception's
    // own what(). Either may carry the server's text.
    std::vector<std::string> texts{describe_error(p.failure)};
    try {
      std::rethrow_exception(p.failure);
    } catch (const std::exception& x) {
      texts.push_back(x.what());
    }
    // The raw text holds the secret word for word, so here the exits must recognise it by
    // themselves. Rows in use thus send three texts through, the others two.
    if (e.in_use) texts.push_back(p.server_text);

    std::string boxes;
    // Takes the place of the real box, which would wait for a click, and records the caption along
    // with the message. It writes to a local string, so it is removed again before the row ends.
    set_message_box_for_tests([&](const std::string& m, const std::string& c, long) {
      boxes += c + ": " + m + "\n";
      return wxOK;
    });
    // Both streams are captured, because the report also prints to standard output. The capture
    // ends before the checks, so their own messages are not swallowed.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (const std::string& text : texts) {
      logging::warn(text);                                  // the log file and the error output
      send_error(text);                                     // the report (and the standard output)
      g.msp.set(false);
      show_dialog(text, "Oops!", wxOK | wxICON_INFORMATION);  // a box
      g.msp.set(true);
      show_dialog(text, "Oops!", wxOK | wxICON_INFORMATION);  // spoken instead
      speak(text);
      show_note("Quorva For reddit", text);                 // a toast
    }
    g.msp.set(false);
    // Takes the exception itself rather than a text, so the wording is made inside. It runs once
    // with boxes and once with speech, as show_dialog did above.
    send_error2(p.failure, "That did not work.");
    g.msp.set(true);
    send_error2(p.failure, "That did not work.");
    std::string stderr_text = testing::internal::GetCapturedStderr();
    std::string stdout_text = testing::internal::GetCapturedStdout();
    set_message_box_for_tests(nullptr);
    logging::use_file(dir_, "");

    std::string sent;
    // Takes the decoded form field, not the raw body, where characters of a secret could be
    // percent-encoded and escape the search.
    for (const auto& r : reports.requests()) sent += r.form_value("error") + "\n";
    std::string said;
    for (const auto& line : speech::read_recording((dir_ / "speech").string())) said += line.text + "\n";
    std::string toasts;
    for (const auto& t : toast::read_recording((dir_ / "toasts").string())) toasts += t.title + " " + t.body + "\n";
    const std::pair<const char*, std::string> exits[] = {
        {"log file", read_text(dir_ / "quorva.log")}, {"error output", stderr_text + stdout_text},
        {"reports", sent}, {"boxes", boxes}, {"speech", said}, {"toasts", toasts},
    };
    for (const auto& [exit, text] : exits) {
      // Searching an empty text would succeed without proving anything, so an exit that received
      // nothing counts as a failure.
      EXPECT_FALSE(text.empty()) << exit << ": nothing reached it, so nothing was checked";
      EXPECT_EQ(text.find(e.secret), std::string::npos) << exit << ":\n" << text;
    }
  }
}
