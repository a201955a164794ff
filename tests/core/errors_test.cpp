/*
 * Checks what the user, the log and the developer's report each get to know of a failure. An
 * exception pointer goes through facts_of for its kind and details, and compose joins these to the
 * caller's sentence and an ending that tells what became of the report. Tests of compose pass it
 * hooks that record or fail, while the SendError2 tests run the whole path against a local HTTP
 * server and a speech recording. The globals, settings, speech output, message box and log output
 * are shared by the process, so a test sets the ones it depends on before it raises the error.
 */
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <functional>
#include <set>
#include <string_view>

#include "platform/common/log.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/reddit.h"
#include "platform/speech/speech.h"
#include "program/core/errors.h"
#include "program/core/feedback.h"
#include "program/core/settings.h"
#include "tests/core/globals_guard.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/fake_server.h"
#include "tests/support/paths.h"

using appglobals::g;
using reddit::HttpResponse;

namespace {

// The caller's sentence, with which each composed message starts. The endings below begin with a
// space because they are joined straight to the explanation.
const std::string kMsg = "I couldn't upvote the post!";
const std::string kSent = " I have sent the error to the developer. He says thanks from behind his cup of tea.";
const std::string kFailed = " An additional error prevented me from letting the developer know about this.";
const std::string kWithheld =
    " This is usually an error the developer would like to know about, but as per your settings I have not told him. "
    "He probably appreciates not having to work.";
// The ending for kinds that ask for no report, whether or not reports are allowed.
const std::string kUnneeded =
    " The developer probably doesn't need to know about this, though feel free to let him know if it's troubling "
    "you!";

// Stands in for the outside world of compose: it keeps the reports and error output in lists and
// fixes the caption. The hooks hold a pointer to the Recorder, so it must outlive them.
struct Recorder {
  std::vector<std::string> reports, output;
  bool fail = false;
  errors::Hooks hooks(std::size_t caption = 3) {
    errors::Hooks h;
    h.choose_caption = [caption] { return caption; };
    h.send_report = [this](const std::string& text) {
      // Thrown before the text is kept, so a failed report leaves the list as it was.
      if (fail) throw std::runtime_error("no network");
      reports.push_back(text);
    };
    h.write_error_output = [this](const std::string& text) { output.push_back(text); };
    return h;
  }
};

// Makes an error of kind E with a response but no message of its own, so the details in the
// expected text come from the reason and code alone.
template <class E>
std::exception_ptr with_response(int code, const char* reason) {
  return std::make_exception_ptr(E(std::nullopt, HttpResponse{code, reason}));
}

}  // namespace

// Each kind of the table, with and without reports allowed.
TEST(ErrorMessages, EveryKnownKind) {
  // One kind of error, the explanation expected between "Extra information: " and the ending, and
  // whether that kind asks for a report.
  struct Row {
    std::exception_ptr error;
    std::string explanation;
    bool report;
  };
  using namespace reddit;
  // Details follow the explanation in a fixed order: a space, the reason and the code in brackets,
  // then the message in brackets. The Redirect row shows all of it: "Unknown", " Found(302)",
  // "(redirected to /login)". Forbidden and InsufficientScope share status 403 but differ in text
  // and report, so the kind decides, not the status.
  const std::vector<Row> rows = {
      {with_response<BadJSON>(200, "OK"), "Bad JSON response OK(200)", true},
      {with_response<BadRequest>(400, "Bad Request"), "Bad request. Bad Request(400)", true},
      {with_response<Forbidden>(403, "Forbidden"), "forbidden. Forbidden(403)", false},
      {with_response<InsufficientScope>(403, "Forbidden"), "Insufficient Scopes. Forbidden(403)", true},
      {with_response<InvalidToken>(401, "Unauthorized"),
       "Invalid token. Try logging out then in again. Unauthorized(401)", false},
      {with_response<NotFound>(404, "Not Found"), "Not found. Has this been deleted? Not Found(404)", false},
      {std::make_exception_ptr(OAuthException("invalid_grant")), "OAuth Exception. try reauthorising.(invalid_grant)",
       false},
      {std::make_exception_ptr(RedditClientException()), "something went wrong in the underlying medium.", true},
      {std::make_exception_ptr(RequestException(7, "Couldn't connect to server")),
       "Something went wrong with the request. Are you actually, you know, connected to the internet?(Couldn't "
       "connect to server)",
       false},
      {with_response<ResponseException>(418, "I'm a teapot"),
       "I did not expect that response. Did you copy and paste everything correctly? I'm a teapot(418)", false},
      {with_response<ServerError>(503, "Service Unavailable"),
       "Server error. Probably not my fault. I hope. Service Unavailable(503)", false},
      {with_response<TooLarge>(413, "Payload Too Large"), "Something is too large! Payload Too Large(413)", false},
      {with_response<TooManyRequests>(429, "Too Many Requests"),
       "There are too many things going on. Try again later. Too Many Requests(429)", false},
      {with_response<URITooLong>(414, "URI Too Long"), "The URL is too long. Somehow. URI Too Long(414)", true},
      {with_response<UnavailableForLegalReasons>(451, "Unavailable For Legal Reasons"),
       "Unavailable for legal reasons. Unavailable For Legal Reasons(451)", false},
      // Kinds outside the table, derived ones included, are unknown.
      {with_response<Conflict>(409, "Conflict"), "Unknown Conflict(409)", true},
      {std::make_exception_ptr(Redirect(HttpResponse{302, "Found"}, "/login")), "Unknown Found(302)(redirected to /login)", true},
      {std::make_exception_ptr(APIException({{"RATELIMIT", "you are doing that too much", "ratelimit"}})),
       "Unknown(RATELIMIT: you are doing that too much on field 'ratelimit')", true},
      {std::make_exception_ptr(InvalidURL("not a post link")), "Unknown(not a post link)", true},
      {std::make_exception_ptr(std::runtime_error("boom")), "Unknown", true},
      {std::make_exception_ptr(42), "Unknown", true},
  };
  // Each row runs twice with a new Recorder, so the counts below belong to one message.
  for (bool log_ok : {true, false}) {
    for (const Row& r : rows) {
      Recorder rec;
      errors::Composed c = errors::compose(r.error, kMsg, log_ok, rec.hooks());
      // The kind is asked first and the setting second. NotFound ends with kUnneeded in both
      // rounds; BadRequest ends with kSent when log_ok is true and with kWithheld when it is
      // false.
      std::string ending = !r.report ? kUnneeded : log_ok ? kSent : kWithheld;
      EXPECT_EQ(c.message, kMsg + " Extra information: " + r.explanation + ending)
          << errors::facts_of(r.error).kind << " log_ok " << log_ok;
      // The Recorder's default caption index, 3, picks this one.
      EXPECT_EQ(c.caption, "Uh oh.");
      bool sent = r.report && log_ok;
      EXPECT_EQ(rec.reports.size(), sent ? 1u : 0u) << r.explanation;
      EXPECT_EQ(rec.output.size(), sent ? 1u : 0u) << r.explanation;
      // The report and the error output carry the same text; without a report neither is written.
      if (sent) {
        EXPECT_EQ(rec.reports[0], rec.output[0]);
      }
    }
  }
}

// An empty reason drops the code as well: 404 without "Not Found" adds nothing to the explanation,
// not even "(404)". With a reason and a message, both are added, the response first.
TEST(ErrorMessages, HttpDetailsWholeOrNotAtAll) {
  Recorder rec;
  auto no_reason = std::make_exception_ptr(reddit::NotFound(std::nullopt, HttpResponse{404, ""}));
  EXPECT_EQ(errors::compose(no_reason, kMsg, true, rec.hooks()).message,
            kMsg + " Extra information: Not found. Has this been deleted?" + kUnneeded);
  auto both = std::make_exception_ptr(reddit::NotFound(std::string("gone"), HttpResponse{404, "Not Found"}));
  EXPECT_EQ(errors::compose(both, kMsg, true, rec.hooks()).message,
            kMsg + " Extra information: Not found. Has this been deleted? Not Found(404)(gone)" + kUnneeded);
}

// The explanation and caption stay as they would be for a report that went out, and
// report_attempted is true although the hook threw. The exception from the hook must not leave
// compose.
TEST(ErrorMessages, AFailedReportChangesOnlyTheEnding) {
  Recorder rec;
  rec.fail = true;
  errors::Composed c = errors::compose(std::make_exception_ptr(std::logic_error("x")), kMsg, true, rec.hooks(9));
  EXPECT_EQ(c.message, kMsg + " Extra information: Unknown" + kFailed);
  EXPECT_EQ(c.caption, "You broke it.");
  EXPECT_TRUE(c.report_attempted);
}

// The description keeps the kind, the status and the harmless words of the message, while the
// values after "refresh_token=" and "Bearer" are cut out. A standard exception is described as its
// type name, a colon and its what().
TEST(ErrorMessages, TheReportNamesTheKindAndMessageButNoSecret) {
  auto e = std::make_exception_ptr(reddit::BadRequest(std::string("refused refresh_token=abc123 Bearer xyz"),
                                                      HttpResponse{400, "Bad Request"}));
  std::string d = errors::describe(errors::facts_of(e));
  EXPECT_NE(d.find("BadRequest"), std::string::npos) << d;
  EXPECT_NE(d.find("refused"), std::string::npos) << d;
  EXPECT_NE(d.find("400"), std::string::npos) << d;
  EXPECT_EQ(d.find("abc123"), std::string::npos) << d;
  EXPECT_EQ(d.find("xyz"), std::string::npos) << d;
  EXPECT_EQ(describe_error(std::make_exception_ptr(std::runtime_error("boom"))), "std::runtime_error: boom");
}

// Draws from the real chooser, not the Recorder's fixed one. With 11 captions and 2000 draws, an
// even choice leaves one out with a chance too small to matter, so a missing index points to the
// range of the draw.
TEST(ErrorMessages, EveryCaptionComesUp) {
  auto hooks = errors::default_hooks();
  std::set<std::size_t> seen;
  for (int i = 0; i < 2000; ++i) {
    // Each index is checked against the table's size, since compose's caller would otherwise read
    // past its end.
    std::size_t k = hooks.choose_caption();
    ASSERT_LT(k, errors::kCaptions.size());
    seen.insert(k);
  }
  EXPECT_EQ(seen.size(), 11u);
  EXPECT_STREQ(errors::kCaptions[0], "Aw, Snap!");
  EXPECT_STREQ(errors::kCaptions[10], "Someone tell the developer to put down his tea.");
}

// The whole failure path: the report goes to the configured address as a
// form with the single field "error", and the spoken message ends with how
// that went.
class SendError2 : public ::testing::Test {
 protected:
  // Speech goes to a recording file in a new folder. msp set to true makes send_error2 speak its
  // message instead of showing a box, and log_ok allows reports until a test says otherwise.
  void SetUp() override {
    dir_ = testing_support::make_temp_dir("senderror");
    speech::select("record:" + (dir_ / "speech").string());
    g.msp.set(true);
    g.log_ok.set(true);
  }
  // Puts default settings back, so that no later test reports to this test's address.
  void TearDown() override {
    settings::replace(settings::Settings{});
    std::filesystem::remove_all(dir_);
  }
  // Replaces the whole settings object: everything but the report address goes back to its
  // default.
  void report_to(const std::string& url) {
    settings::Settings s;
    s.report_url = url;
    settings::replace(s);
  }
  // The text of the last recorded utterance, or an empty string when nothing was spoken, which
  // then fails the caller's comparison instead of reading from an empty list.
  std::string last_spoken() {
    auto s = speech::read_recording((dir_ / "speech").string());
    return s.empty() ? "" : s.back().text;
  }
  // The length is compared first: with a shorter s the unsigned subtraction would wrap and compare
  // would throw.
  static bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  GlobalsGuard guard_;
  std::filesystem::path dir_;
};

TEST_F(SendError2, ReportDelivered) {
  testing_support::FakeServer server;
  // The server answers 500 on purpose: the message still ends with kSent, so a report counts as
  // delivered once an answer comes, whatever its status.
  server.set_default("POST", "/log_q4r.php", testing_support::FakeResponse::text("thanks", 500));
  report_to(server.base_url() + "/log_q4r.php");
  // The error output of the default hooks goes to standard output, which is captured around the
  // call alone.
  testing::internal::CaptureStdout();
  send_error2(std::make_exception_ptr(std::runtime_error("the vote failed")), kMsg);
  std::string out = testing::internal::GetCapturedStdout();
  auto req = server.wait_for("POST", "/log_q4r.php");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->header("Content-Type"), "application/x-www-form-urlencoded");
  ASSERT_EQ(req->form.size(), 1u);
  EXPECT_EQ(req->form_value("error"), "std::runtime_error: the vote failed");
  EXPECT_EQ(out, "std::runtime_error: the vote failed\n");
  std::string spoken = last_spoken();
  // The search starts at ": " because the caption, chosen at random, is spoken before the message.
  EXPECT_NE(spoken.find(": " + kMsg + " Extra information: Unknown" + kSent), std::string::npos) << spoken;
  EXPECT_TRUE(ends_with(spoken, kSent));
}

TEST_F(SendError2, ReportNotDelivered) {
  std::string closed;
  {
    // The server lives for this block only; its address is kept to stand for a place where nobody
    // answers any more.
    testing_support::FakeServer gone;
    closed = gone.base_url() + "/log_q4r.php";
  }
  // Three addresses that must all end in kFailed: the server that is gone, an empty one, and plain
  // http to another host.
  for (const std::string& url : {closed, std::string(), std::string("http://example.org/log_q4r.php")}) {
    report_to(url);
    // URITooLong is one of the kinds that ask for a report, so an attempt is made and the ending
    // tells of its failure.
    send_error2(std::make_exception_ptr(reddit::URITooLong(std::nullopt, HttpResponse{414, "URI Too Long"})), kMsg);
    EXPECT_TRUE(ends_with(last_spoken(), kFailed)) << url << ": " << last_spoken();
  }
}

// Two separate reasons for silence: first a kind that asks for no report while reports are
// allowed, then an unknown error, which would be reported, while they are not. The request count
// at the end covers both calls.
TEST_F(SendError2, NothingIsSentForKindsThatNeedNoReportOrWhenNotAllowed) {
  testing_support::FakeServer server;
  report_to(server.base_url() + "/log_q4r.php");
  send_error2(with_response<reddit::NotFound>(404, "Not Found"), kMsg);
  EXPECT_TRUE(ends_with(last_spoken(), " Not Found(404)" + kUnneeded)) << last_spoken();
  g.log_ok.set(false);
  send_error2(std::make_exception_ptr(std::runtime_error("x")), kMsg);
  EXPECT_TRUE(ends_with(last_spoken(), kWithheld)) << last_spoken();
  EXPECT_EQ(server.request_count(), 0u);
}

// The token endpoint may echo the request in its error text: the refresh
// token then reaches neither the box nor the speech, whether it is echoed
// as a form field or bare.
TEST_F(SendError2, ATokenTheServerEchoesIsNeitherShownNorSpoken) {
  const std::string token = "rt-echoed-4711-abcdef";
  // The token comes once as a form field, once bare at the end of the text, and once bare with
  // "%0A" right behind it, so it must be found without a field name before it or a space after it.
  const std::string echoes[] = {"invalid_grant for grant_type=refresh_token&refresh_token=" + token,
                                "invalid_grant: no such token " + token, "bad request: " + token + "%0A"};
  g.log_ok.set(false);
  for (const auto& echo : echoes) {
    testing_support::FakeServer server;
    server.set_handler("POST", testing_support::kTokenPath, [echo](const testing_support::ReceivedRequest&) {
      return testing_support::FakeResponse::json({{"error", echo}}, 400);
    });
    auto session = reddit::Reddit::open(testing_support::reddit_config(server), token);
    std::exception_ptr failure;
    try {
      // Opening the session leaves the failure to this call, which needs an access token first and
      // gets the 400 from the token endpoint.
      session->user().me();
    } catch (...) {
      failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << echo;
    // One request means the refused grant was not tried again.
    ASSERT_EQ(server.request_count("POST", testing_support::kTokenPath), 1u);

    // Spoken...
    g.msp.set(true);
    send_error2(failure, kMsg);
    std::string spoken = last_spoken();
    EXPECT_NE(spoken.find("OAuth Exception"), std::string::npos) << spoken;
    // The marker shows that the token was replaced in the text, not that the whole message was
    // dropped.
    EXPECT_NE(spoken.find("[removed]"), std::string::npos) << spoken;
    EXPECT_EQ(spoken.find(token), std::string::npos) << spoken;
    // ...and shown.
    g.msp.set(false);
    std::string shown;
    set_message_box_for_tests([&](const std::string& m, const std::string& c, long) {
      shown = c + ": " + m;
      return wxOK;
    });
    send_error2(failure, kMsg);
    set_message_box_for_tests(nullptr);
    EXPECT_NE(shown.find("OAuth Exception"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(token), std::string::npos) << shown;
  }
}

// A fallback that goes on without its error still leaves a line in the log
// at the default level: where it was, the error's kind and its message,
// with no secret in it.
TEST(LogSwallowed, WarnsWithTheKindAndTheScrubbedMessage) {
  std::vector<std::string> lines;
  // The hook refers to the local list, so it has to be removed before the test returns, as the
  // last line does.
  logging::set_error_output_for_tests([&lines](std::string_view line) { lines.emplace_back(line); });
  logging::set_threshold(logging::Level::info);
  const std::string secret = "r3fr3sh-t0ken-value";
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::vector<std::string> said;  // parts the line holds
  };
  // The last case throws an int: its line names the type and has no message to add.
  const Case cases[] = {
      {"a standard error carrying a secret",
       [&] { throw std::runtime_error("posting refresh_token=" + secret + " failed"); },
       {"warn: ", "a test step: went on after std::runtime_error: posting refresh_token=[removed] failed"}},
      {"a Reddit error with its status",
       [] { throw reddit::NotFound(std::nullopt, reddit::HttpResponse{404, "Not Found"}); },
       {"warn: ", "a test step: went on after NotFound", "(HTTP 404 Not Found)"}},
      {"something that is no exception class", [] { throw 7; }, {"warn: ", "a test step: went on after int"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that the count of one below also shows that a swallowed error
    // gives a single line.
    lines.clear();
    try {
      c.fail();
    } catch (...) {
      // The error is not passed in, so the call has to stand inside the catch block, where the
      // exception is still the current one.
      errors::log_swallowed("a test step");
    }
    ASSERT_EQ(lines.size(), 1u);
    for (const std::string& part : c.said) EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(secret), std::string::npos) << lines[0];
  }
  // Below the threshold it goes like any warning.
  logging::set_threshold(logging::Level::error);
  // With the threshold at error the same call must add nothing, which proves that the line is a
  // warning and follows the threshold. The level is set back to info afterwards.
  lines.clear();
  try {
    throw std::runtime_error("quiet");
  } catch (...) {
    errors::log_swallowed("a test step");
  }
  EXPECT_TRUE(lines.empty());
  logging::set_threshold(logging::Level::info);
  logging::set_error_output_for_tests(nullptr);
}

// Reddit's own words in a refusal (its explanation, its error list, its
// grant error) reach the user's message box, while what() and the
// description, which the log and reports get, say the kind, the error codes
// and the status only.
TEST(ErrorMessages, RedditsOwnWordsReachTheUserButNotTheLog) {
  using testing_support::FakeResponse;
  // A phrase that no code or status contains. The log checks look for "zebra" alone, so that part
  // of the phrase getting through is caught as well.
  const std::string words = "remember the words zebra-quartz";
  struct Case {
    const char* name;
    std::function<void(testing_support::FakeServer&)> answer;
    std::string logged;  // what the description says
    // False for a grant error that is a plain code: it may stand in the description, and there are
    // no words to look for in the message.
    bool has_words = true;
  };
  const Case cases[] = {
      {"an explanation",
       [&](testing_support::FakeServer& s) {
         s.set_default("GET", "/api/v1/me", FakeResponse::json({{"reason", "private"}, {"explanation", words}}, 403));
       },
       "Forbidden (HTTP 403 Forbidden)"},
      {"an error list",
       [&](testing_support::FakeServer& s) {
         // This refusal comes with status 200: the error list in the body, not the status, makes
         // it an APIException. The description keeps the code RATELIMIT and leaves out the text
         // and the field.
         s.set_default("GET", "/api/v1/me",
                       FakeResponse::json({{"json", {{"errors", {{"RATELIMIT", words, "ratelimit"}}}}}}));
       },
       "APIException: RATELIMIT (HTTP 200 OK)"},
      {"a grant error of the code's form",
       [&](testing_support::FakeServer& s) {
         s.set_default("POST", testing_support::kTokenPath, FakeResponse::json({{"error", "invalid_grant"}}, 400));
       },
       "OAuthException: invalid_grant (HTTP 400 Bad Request)", false},
      {"a grant error in words",
       [&](testing_support::FakeServer& s) {
         s.set_default("POST", testing_support::kTokenPath, FakeResponse::json({{"error", words}}, 400));
       },
       "OAuthException (HTTP 400 Bad Request)"},
  };
  for (const Case& c : cases) {
    testing_support::FakeServer server;
    testing_support::serve_tokens(server);
    // Comes after serve_tokens because the grant cases replace the token endpoint's answer. The
    // other two need a working token to reach /api/v1/me.
    c.answer(server);
    auto session = reddit::Reddit::open(testing_support::reddit_config(server), "refresh-1");
    std::exception_ptr failure;
    try {
      session->get("/api/v1/me");
    } catch (...) {
      failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << c.name;
    // Rethrown to get at what(), which an exception pointer does not offer by itself.
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()).find("zebra"), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_EQ(errors::describe(errors::facts_of(failure)), c.logged) << c.name;
    Recorder rec;
    // Reports are allowed here, but among these kinds only APIException asks for one; for
    // Forbidden and OAuthException the two lists below stay empty.
    errors::Composed composed = errors::compose(failure, kMsg, true, rec.hooks());
    for (const std::string& out : rec.output) EXPECT_EQ(out.find("zebra"), std::string::npos) << c.name << ": " << out;
    for (const std::string& out : rec.reports) EXPECT_EQ(out.find("zebra"), std::string::npos) << c.name << ": " << out;
    if (c.has_words) {
      EXPECT_NE(composed.message.find(words), std::string::npos) << c.name << ": " << composed.message;
    }
  }
}
