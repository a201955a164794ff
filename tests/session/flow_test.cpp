// Adding an account and logging in, through the real Reddit client against
// the fake Reddit server; the screen's side is recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/common/scrub.h"
#include "platform/reddit/errors.h"
#include "platform/reddit/reddit.h"
#include "platform/reddit/stream.h"
#include "platform/reddit/things.h"
#include "platform/secrets/secrets.h"
#include "platform/spell/spell.h"
#include "program/session/account.h"
#include "program/session/background_thread.h"
#include "program/session/flow.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/paths.h"
#include "tests/support/file_text.h"

using namespace session;

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
namespace fs = std::filesystem;

namespace {

using test_text::read_bytes;

// The query parameters of an address.
std::map<std::string, std::string> params_of(const std::string& url) {
  // Takes the text after the first '?' and cuts it at each '&', then each piece at its first '='.
  // "x?state=ab&code=c" gives state "ab" and code "c". Values stay percent-encoded, so callers
  // compare with the encoded form. A piece without '=' is dropped, and a repeated name keeps its
  // last value.
  std::map<std::string, std::string> out;
  auto q = url.find('?');
  if (q == std::string::npos) return out;
  std::string rest = url.substr(q + 1);
  std::size_t pos = 0;
  // Equality is allowed because pos can land just past the end after a trailing '&'. substr at
  // exactly size() gives an empty string rather than throwing, and the failed search for '&' then
  // ends the loop.
  while (pos <= rest.size()) {
    auto amp = rest.find('&', pos);
    std::string pair = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    auto eq = pair.find('=');
    if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

// One message box. The order of the members matters: the inform callbacks below fill it by
// position, message first and caption second.
struct Said {
  std::string message, caption;
};

// Everything the account screen would show or do, recorded.
struct Recorder {
  // Boxes go here with their full text, while events keeps the order of what happened. The login
  // callbacks write a box to both, the adding callbacks to this list alone, so the expected events
  // of an adding test hold no "inform" entries.
  std::vector<Said> said;
  std::vector<std::string> events;
  // Grows in step with failure_kinds: one failure adds the message here and the kind of its
  // exception there.
  std::vector<std::string> failures;
  std::vector<std::string> failure_kinds;
  std::vector<std::string> error_lines;
  std::vector<std::string> opened;
  // Called with the address the user would be looking at. Left unset, it stands for an empty code
  // confirmed with OK, which the flow treats differently from a cancel.
  std::function<std::string(const std::string&)> answer;
  bool cancels = false;  // the code box is cancelled
  // When false, open_browser reports failure and the flow has to fall back to show_address.
  bool browser_works = true;
  std::vector<std::string> addresses_shown;
  // The result of the consent box: false means it was closed without a choice, not that the user
  // refused.
  bool consent_answered = true;
  // Fixed at a morning hour, so the greeting a login shows does not depend on when the tests run.
  int hour = 9;
  // A fixed time, so the due times of the queued jobs can be compared exactly.
  double clock = 1'700'000'000.0;

  // An exception_ptr cannot be looked into, so it is thrown again to learn its type. A Reddit
  // client exception is recorded by its kind and another standard exception by its text, which
  // makes an unexpected one visible in the comparison of kinds. The pointer must not be null.
  void record_failure(std::exception_ptr e, const std::string& msg) {
    failures.push_back(msg);
    try {
      std::rethrow_exception(e);
    } catch (const reddit::RedditClientException& x) {
      failure_kinds.push_back(x.kind());
    } catch (const std::exception& x) {
      failure_kinds.push_back(x.what());
    }
  }

  // The callbacks hold a pointer to this Recorder, so it has to stay in place and outlive the
  // returned object and whatever the flow copies from it.
  session::AddAccountUi add_ui() {
    session::AddAccountUi ui;
    ui.inform = [this](const std::string& m, const std::string& c) { said.push_back({m, c}); };
    ui.open_browser = [this](const std::string& url) {
      // Returns before recording, so opened lists just the addresses a browser took. That lets ask
      // tell which of the two lists holds the current address.
      if (!browser_works) return false;
      opened.push_back(url);
      return true;
    };
    ui.show_address = [this](const std::string& url) {
      events.push_back("address shown");
      addresses_shown.push_back(url);
    };
    ui.ask = [this](const std::string& q) -> std::optional<std::string> {
      events.push_back("ask: " + q);
      // No value means the box was cancelled, while an empty string is an answer. The question is
      // recorded first, so a cancelled box still shows in events.
      if (cancels) return std::nullopt;
      // The opened address wins. Without one it is the address last shown, and with neither the
      // answer callback gets an empty string.
      std::string shown = !opened.empty() ? opened.back() : !addresses_shown.empty() ? addresses_shown.back() : "";
      return answer ? answer(shown) : std::string();
    };
    ui.fail = [this](std::exception_ptr e, const std::string& m) { record_failure(e, m); };
    return ui;
  }

  // Like add_ui, the callbacks point back at this Recorder. The stream jobs a login queues keep
  // some of them, so running such a job later still writes to events here.
  session::LoginUi login_ui() {
    session::LoginUi ui;
    ui.one_time_hint = [this] { events.push_back("hint"); };
    ui.ask_consent = [this] {
      events.push_back("consent");
      return consent_answered;
    };
    // Recorded twice so that a test can check the wording in said and, in events, where the box
    // came among the other steps, such as the greeting before the account screen is left.
    ui.inform = [this](const std::string& m, const std::string& c) {
      said.push_back({m, c});
      events.push_back("inform: " + c);
    };
    ui.fail = [this](std::exception_ptr e, const std::string& m) { record_failure(e, m); };
    ui.error_output = [this](const std::string& line) { error_lines.push_back(line); };
    ui.leave_account_screen = [this] { events.push_back("leave account screen"); };
    ui.return_to_accounts = [this] { events.push_back("account screen again"); };
    ui.show_home = [this] { events.push_back("home"); };
    ui.local_hour = [this] { return hour; };
    ui.now = [this] { return clock; };
    // The three run callbacks hand the state back unchanged and read no stream, so the event name
    // is the whole proof of which work a job carries.
    ui.run_stream = [this](const StreamJobState& s) {
      events.push_back("run_stream");
      return s;
    };
    ui.run_inbox = [this](const StreamJobState& s) {
      events.push_back("run_inbox");
      return s;
    };
    ui.run_friends_stream = [this](const StreamJobState& s) {
      events.push_back("run_friends_stream");
      return s;
    };
    // The thread gets an empty task, so nothing takes jobs from the queue and the tests can
    // inspect them and run them by hand.
    ui.start_scheduler = [this] {
      events.push_back("scheduler");
      return BackgroundThread::start([] {});
    };
    return ui;
  }
};

// Builds one entry of the multireddit list as the server would send it, owned by alice. The name
// also serves as display name and as the last part of the path.
json multi(const std::string& name, std::vector<std::string> subs) {
  // Starts as an array on purpose: with no subreddits a default json value would stay null, and
  // the "found but empty" case needs an empty list.
  json s = json::array();
  for (auto& n : subs) s.push_back({{"name", n}});
  return {{"kind", "LabeledMulti"},
          {"data", {{"name", name}, {"display_name", name}, {"owner", "alice"},
                    {"path", "/user/alice/m/" + name}, {"subreddits", s}}}};
}

// Puts every per-account field back to its start-up value.
void fresh_globals() {
  // The shared state outlives a test, so it is put back before and after each Flow test and
  // between the cases of some tables. Fields of the account record go back in one copy, with
  // kSlots marking the record as complete. The fields set one by one afterwards are put back
  // directly.
  session::AccountRecord defaults;
  // A login changes this list, replacing "Exit." with "Logout.", so it has to be restored from the
  // start-up table.
  defaults.homelist = appglobals::default_homelist();
  defaults.token = std::monostate{};
  session::copy_into_globals({defaults, session::kSlots});
  g.sort_preference.set(std::string("new"));
  g.accountname.set(std::nullopt);
  g.reddit.set(nullptr);
  g.stream.set(nullptr);
  g.spellchecker.set(nullptr);
  g.user_prefs.set(std::nullopt);
  g.threads.clear();
  g.streamthreads.clear();
  g.refresh.set(std::nullopt);
  // Queued jobs call back into the Recorder of the login that made them. Emptying the queue keeps
  // a job from being run for a Recorder that is already gone, and makes the job counts of the next
  // test start at zero.
  thread_pool.main.replace({});
  boxes.second.clear();
}

// Gives each test its own server, account folder, set-up and recorder. Just the token endpoint is
// scripted from the start; a test adds the other answers it needs, so an empty request log can
// prove that nothing was sent.
class Flow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, because tests without this fixture may also have changed the shared state.
    fresh_globals();
    dir_ = testing_support::make_temp_dir("flow");
    testing_support::serve_tokens(server_);
    setup_.config = testing_support::reddit_config(server_);
    setup_.folder = dir_;
    // Without a secret store the token is kept in the account file, which lets the tests read it
    // back with load_account. The test of the secret service sets its own store.
    setup_.store = nullptr;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    fresh_globals();
  }

  // An account file for alice whose token is "refresh-alice".
  session::AccountRecord write_alice(std::function<void(session::AccountRecord&)> change = {}) {
    // The record starts from a new account's values, the caller's change is applied last, and then
    // it is saved. A change can therefore undo the two flags set below.
    session::AccountRecord r = session::new_account_record(session::compress_token("refresh-alice"));
    // With this flag and log_asked set, a login skips the one-time hint and the consent box, so
    // the expected events stay short. Tests of those boxes clear them again.
    r.known_help = true;
    r.log_asked = true;
    // The default argument is an empty function, and calling one throws.
    if (change) change(r);
    session::save_account(dir_, "alice", r, nullptr);
    return r;
  }

  // The default list holds a multireddit that already has subreddits, so a login finds its feed
  // and has nothing to prepare. The PUT is scripted all the same, so that a test can count it and
  // expect zero.
  void serve_login(json multis = json::array({multi("QuorvaForRedditFeed", {"python", "cpp"})})) {
    server_.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({{"over_18", true}, {"lang", "en"}}));
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}, {"id", "abc"}}));
    server_.set_default("GET", "/api/multi/mine", FakeResponse::json(multis));
    server_.set_default("PUT", "/api/multi/user/alice/m/QuorvaForRedditFeed/r/quorva4reddit",
                        FakeResponse::json({{"name", "quorva4reddit"}}));
  }

  // The fixture's server with nothing scripted but the token endpoint and
  // an empty log, for the next case of a table.
  FakeServer& fresh_server() {
    // Clearing the routes removes the token endpoint too, so it is scripted again below. Without
    // the clearing, a handler of one case, such as a refused token, would still answer in the
    // next, and the request counts would add up across cases.
    server_.clear_routes();
    server_.clear_log();
    testing_support::serve_tokens(server_);
    return server_;
  }

  FakeServer server_;
  fs::path dir_;
  session::Setup setup_;
  Recorder screen_;
};

}  // namespace

// ---------------------------------------------------------------- adding

TEST_F(Flow, AddingAnAccountAuthorisesRedeemsTheCodeAndWritesTheFile) {
  // The name holds characters that are dropped for the file name: "a<b|c" becomes "abc", which is
  // both the returned row and the name the file is loaded under below.
  server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "a<b|c"}}));
  // The user pastes the whole address Reddit sent the browser to.
  screen_.answer = [](const std::string& url) {
    // The state must be the one from the opened address, or the answer is refused. The trailing
    // "#_" has to be cut off, as the token request is expected to carry plain "the-code".
    return "https://example.invalid/redirect?state=" + params_of(url)["state"] + "&code=the-code#_";
  };
  // Both values differ from a new account's, so if the shared state leaked into the new file, the
  // checks for volume 1.0 and unasked consent would fail.
  g.volume.set(0.4);
  g.log_asked.set(true);
  // Secrets registered by earlier tests would otherwise blur which values this one exchange made
  // known.
  scrub::forget_all();

  auto row = session::add_account(setup_, screen_.add_ui());
  ASSERT_EQ(row, "abc");
  // The secrets of the exchange are known by value wherever text leaves;
  // the code, once redeemed, opens nothing and is let go.
  EXPECT_EQ(scrub::secrets("refresh-1 access-1 test-client-secret the-code"),
            "[removed] [removed] [removed] the-code");

  ASSERT_EQ(screen_.opened.size(), 1u);
  auto p = params_of(screen_.opened[0]);
  // A search limited to position 0 is a prefix test: the address must begin with the server's own
  // base, not just contain the path.
  EXPECT_EQ(screen_.opened[0].rfind(server_.base_url() + "/api/v1/authorize?", 0), 0u) << screen_.opened[0];
  EXPECT_EQ(p["client_id"], "test-client-id");
  EXPECT_EQ(p["response_type"], "code");
  EXPECT_EQ(p["duration"], "permanent");
  // This is an encoded '*', since params_of does not decode.
  EXPECT_EQ(p["scope"], "%2A");
  // The value differs from run to run, so its length is checked. That it is the right one is shown
  // by the pasted answer having been accepted.
  EXPECT_EQ(p["state"].size(), 32u);

  auto token = server_.requests("POST", testing_support::kTokenPath);
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].form_value("grant_type"), "authorization_code");
  EXPECT_EQ(token[0].form_value("code"), "the-code");
  EXPECT_EQ(token[0].form_value("redirect_uri"), "https://example.invalid/redirect");
  auto me = server_.requests("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 1u);
  // The access token is the one that came back with the redeemed code, so the name belongs to the
  // account that has just signed in.
  EXPECT_EQ(me[0].header("Authorization"), "bearer access-1");

  // The file is the new account's record; what the shared state holds (an
  // earlier account's volume and consent) does not pass to it.
  auto d = session::load_account(dir_, "abc", nullptr);
  ASSERT_EQ(d.slots, session::kSlots);
  session::AccountRecord expected = session::new_account_record(session::compress_token("refresh-1"));
  EXPECT_EQ(d.record, expected);
  EXPECT_EQ(d.record.volume, 1.0);
  EXPECT_FALSE(d.record.log_asked);
  // The shared state holds the token in the same compressed form as the file, and the client for
  // it is left in place as well.
  EXPECT_EQ(g.refresh.get(), session::compress_token("refresh-1"));
  EXPECT_NE(g.reddit.get(), nullptr);

  ASSERT_EQ(screen_.said.size(), 2u);
  EXPECT_EQ(screen_.said[0].caption, "Hello!");
  EXPECT_EQ(screen_.said[0].message,
            "In order for you to use Quorva For Reddit you must authorise the program by logging in. Please follow "
            "the prompts before entering the code you end up with in the box.");
  EXPECT_EQ(screen_.said[1].caption, "Yay!");
  EXPECT_EQ(screen_.said[1].message,
            "Great! You've added the account! After you log in, don't forget to head over to program settings to "
            "make Quorva behave just the way you like.");
  EXPECT_EQ(screen_.events, (std::vector<std::string>{"ask: Please enter the code you were given when you logged in."}));
  EXPECT_TRUE(screen_.failures.empty());
}

// A code typed without an address carries no state, so there is none to compare and it is
// accepted. White space around it is cut: " bare-code\n" is sent as "bare-code". For a name that
// already has a file, the token is replaced and the rest of the record kept.
TEST_F(Flow, ABareCodeIsRedeemedAsTypedAndAnExistingAccountKeepsItsSettings) {
  server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  write_alice([](session::AccountRecord& r) {
    // Differs from the default "en", so a record rebuilt from scratch would show.
    r.dict = "fr";
    r.token = session::compress_token("old-token");
  });
  screen_.answer = [](const std::string&) { return " bare-code\n"; };
  EXPECT_EQ(session::add_account(setup_, screen_.add_ui()), "alice");
  // at(0) throws when no request came, which fails the test instead of reading past the end.
  EXPECT_EQ(server_.requests("POST", testing_support::kTokenPath).at(0).form_value("code"), "bare-code");
  auto d = session::load_account(dir_, "alice", nullptr);
  EXPECT_EQ(d.record.dict, "fr") << "the account's own settings stay";
  EXPECT_EQ(d.record.token, session::TokenSlot(session::compress_token("refresh-1")));
}

TEST_F(Flow, WithoutABrowserTheAddressIsShownAndAddingGoesOn) {
  server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  screen_.browser_works = false;
  screen_.answer = [](const std::string& url) {
    return "https://example.invalid/redirect?state=" + params_of(url)["state"] + "&code=c";
  };
  EXPECT_TRUE(session::add_account(setup_, screen_.add_ui()).has_value());
  ASSERT_EQ(screen_.addresses_shown.size(), 1u);
  EXPECT_NE(screen_.addresses_shown[0].find("/api/v1/authorize?"), std::string::npos);
  // The order counts: the address has to be on view before the code is asked for, or the user
  // would have nothing to open.
  EXPECT_EQ(screen_.events, (std::vector<std::string>{"address shown",
                                                      "ask: Please enter the code you were given when you logged in."}));
  EXPECT_TRUE(screen_.failures.empty());
}

TEST_F(Flow, CancellingTheCodeBoxEndsQuietly) {
  screen_.cancels = true;
  EXPECT_FALSE(session::add_account(setup_, screen_.add_ui()).has_value());
  // A cancel ends the flow before the token request, so there is no sign-in to undo and no file to
  // remove.
  EXPECT_EQ(server_.request_count("POST", testing_support::kTokenPath), 0u);
  EXPECT_TRUE(screen_.failures.empty());
  ASSERT_EQ(screen_.said.size(), 1u) << "only the first box, nothing after the cancel";
  EXPECT_EQ(screen_.said[0].caption, "Hello!");
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Flow, AnAddressOfAnotherSignInIsRefusedBeforeAnythingIsSent) {
  // The state differs from the one the flow put in its own address. Finding no token request
  // afterwards shows that the comparison comes before the code is redeemed.
  screen_.answer = [](const std::string&) { return "https://example.invalid/redirect?state=12345&code=stolen"; };
  EXPECT_FALSE(session::add_account(setup_, screen_.add_ui()).has_value());
  EXPECT_EQ(server_.request_count("POST", testing_support::kTokenPath), 0u);
  ASSERT_EQ(screen_.said.size(), 2u);
  EXPECT_NE(screen_.said[1].message.find("state does not match"), std::string::npos);
  // The mismatch is told with a plain box, not through the failure callback, which is for
  // exceptions.
  EXPECT_TRUE(screen_.failures.empty());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(Flow, WithoutAClientIdAddingSaysWhatToSetAndDoesNothingElse) {
  // The unary plus turns each lambda into a function pointer. Two lambdas have two different
  // types, and the list in a range-for needs one common type.
  for (auto change : {+[](reddit::Config& c) { c.client_id.clear(); }, +[](reddit::Config& c) { c.redirect_uri.clear(); }}) {
    Recorder screen;
    // A copy, so that the second round clears its own field while the first field is filled again.
    // Either one missing must be enough to stop.
    session::Setup setup = setup_;
    change(setup.config);
    EXPECT_FALSE(session::add_account(setup, screen.add_ui()).has_value());
    ASSERT_EQ(screen.said.size(), 1u);
    EXPECT_NE(screen.said[0].message.find("settings.conf"), std::string::npos);
    EXPECT_TRUE(screen.opened.empty());
    EXPECT_TRUE(screen.events.empty()) << "no prompt";
  }
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(g.reddit.get(), nullptr);
}

TEST_F(Flow, FailuresWhileAddingAreReportedAndAddNothing) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&, Recorder&)> arrange;
    const char* kind;
    // Counts requests, not successes: the refused code was sent once, and in the second case the
    // code was redeemed before the name was asked for.
    std::size_t token_requests;
  };
  const Case cases[] = {
      {"an empty code, which Reddit refuses",
       [](FakeServer& s, Recorder&) {
         // No answer is set in this case, so the recorder returns an empty code. The flow sends it
         // on, and the error comes from the server's 400.
         s.set_handler("POST", testing_support::kTokenPath, [](const testing_support::ReceivedRequest&) {
           return FakeResponse::json({{"error", "invalid_grant"}}, 400);
         });
       },
       "OAuthException", 1},
      {"user name cannot be fetched",
       [](FakeServer& s, Recorder& sc) {
         sc.answer = [](const std::string&) { return "code"; };
         // The token is already granted at this point. The account still must not be written,
         // since without the name there is no file to write it to.
         s.set_default("GET", "/api/v1/me", FakeResponse::json({{"message", "oops"}}, 500));
       },
       "ServerError", 1},
  };
  for (const auto& c : cases) {
    FakeServer& server = fresh_server();
    session::Setup setup = setup_;
    Recorder screen;
    c.arrange(server, screen);
    EXPECT_FALSE(session::add_account(setup, screen.add_ui()).has_value()) << c.name;
    EXPECT_EQ(screen.failures, std::vector<std::string>{session::kLoginFailed}) << c.name;
    ASSERT_EQ(screen.failure_kinds.size(), 1u) << c.name;
    EXPECT_EQ(screen.failure_kinds[0], c.kind) << c.name;
    EXPECT_EQ(server.request_count("POST", testing_support::kTokenPath), c.token_requests) << c.name;
    EXPECT_TRUE(fs::is_empty(dir_)) << c.name;
    // The success box must not appear. The loop does not fix the number of boxes, as the opening
    // one is shown in both cases.
    for (const auto& s : screen.said) EXPECT_NE(s.caption, "Yay!") << c.name;
  }
}

TEST_F(Flow, AnAddedAccountsTokenGoesToTheSecretServiceWhenOneRuns) {
  // Stands in for the desktop's secret service with a map from account name to token. It reports
  // itself as available, which is what makes the flow choose it over the account file.
  struct MemoryStore : secrets::Store {
    std::map<std::string, std::string> items;
    bool available() override { return true; }
    bool save(const std::string& a, const std::string& t) override { return items[a] = t, true; }
    std::optional<std::string> load(const std::string& a) override {
      return items.count(a) ? std::optional(items[a]) : std::nullopt;
    }
    bool remove(const std::string& a) override { return items.erase(a) > 0; }
  } store;
  setup_.store = &store;
  server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "bob"}}));
  screen_.answer = [](const std::string&) { return "code"; };
  ASSERT_EQ(session::add_account(setup_, screen_.add_ui()), "bob");
  // The store gets the token as Reddit gave it, uncompressed. The next check makes sure the
  // compressed form, which goes into the file when there is no store, is absent from it.
  EXPECT_EQ(store.items.at("bob"), "refresh-1");
  EXPECT_EQ(read_bytes(dir_ / "bob.dat").find(session::compress_token("refresh-1")), std::string::npos);
}

// ---------------------------------------------------------------- login

TEST_F(Flow, LoginOpensTheSessionAndQueuesTheThreeStreamJobs) {
  write_alice([](session::AccountRecord& r) {
    r.livethreads = {"live1", "live2"};
    // A bare string in the record, as opposed to a choice with a time span. After login it is
    // expected as the choice "hot" with no span.
    r.sort_preference = std::string("hot");
  });
  serve_login();
  auto ui = screen_.login_ui();
  ASSERT_EQ(session::login_account("alice", setup_, ui), session::LoginOutcome::logged_in);

  EXPECT_EQ(g.accountname.get(), "alice");
  EXPECT_EQ(g.refresh.get(), session::compress_token("refresh-alice"));
  EXPECT_EQ(g.sort_preference.get(), appglobals::SortPreference(appglobals::SortChoice{"hot", std::nullopt}));
  EXPECT_EQ(g.homelist.get().back(), "Logout.");
  EXPECT_FALSE(g.homelist.contains("Exit."));
  ASSERT_TRUE(g.user_prefs.get().has_value());
  EXPECT_EQ((*g.user_prefs.get())["lang"], "en");
  ASSERT_NE(g.spellchecker.get(), nullptr);
  EXPECT_TRUE(g.spellchecker.get()->known("house"));

  // The session renews its access token from the account's refresh token.
  auto token = server_.requests("POST", testing_support::kTokenPath);
  // One renewal covers the requests of the whole login; a second would mean the access token was
  // not reused.
  ASSERT_EQ(token.size(), 1u);
  EXPECT_EQ(token[0].form_value("grant_type"), "refresh_token");
  EXPECT_EQ(token[0].form_value("refresh_token"), "refresh-alice");
  EXPECT_EQ(server_.request_count("GET", "/api/v1/me/prefs"), 1u);
  EXPECT_EQ(server_.request_count("GET", "/api/multi/mine"), 1u);
  // The served multireddit has subreddits, so it is used as it is.
  EXPECT_EQ(server_.request_count("PUT", "/api/multi/user/alice/m/QuorvaForRedditFeed/r/quorva4reddit"), 0u);

  EXPECT_EQ(screen_.events, (std::vector<std::string>{"inform: Good morning!", "leave account screen", "scheduler",
                                                      "home"}));
  EXPECT_EQ(screen_.said.at(0).message, "Welcome back alice. I hope you are enjoying your day!");

  ASSERT_NE(g.stream.get(), nullptr);
  EXPECT_EQ(g.stream.get()->name(), "QuorvaForRedditFeed");
  auto jobs = thread_pool.main.snapshot();
  ASSERT_EQ(jobs.size(), 3u);
  // The starts are spread five seconds apart from the fixed clock: 1,700,000,000, then 5 and 10
  // seconds later. A double holds these whole numbers exactly, so plain equality works.
  const double due[] = {screen_.clock, screen_.clock + 5, screen_.clock + 10};
  const char* work[] = {"run_stream", "run_inbox", "run_friends_stream"};
  std::vector<reddit::StreamPtr> streams;
  for (int i = 0; i < 3; ++i) {
    auto j = std::dynamic_pointer_cast<StreamJob>(jobs[i]);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->due, due[i]);
    EXPECT_EQ(j->interval, 30);
    EXPECT_TRUE(j->repeats());
    StreamJobState state = j->state();
    ASSERT_NE(state.stream, nullptr);
    EXPECT_TRUE(state.ids.empty());
    streams.push_back(state.stream);
    // The login left its own events here. Clearing them makes the comparison below see just what
    // this job ran.
    screen_.events.clear();
    j->run();
    EXPECT_EQ(screen_.events, std::vector<std::string>{work[i]});
    // A failed run gets a fresh stream of the same source, the ids kept.
    j->set_state({state.stream, {"seen"}});
    // Before the call the job gets one id, so the checks can tell a new stream with the progress
    // kept from a job started over. The variable state still holds the earlier stream for
    // comparison.
    j->failed("stream broke");
    ASSERT_NE(j->state().stream, nullptr);
    EXPECT_NE(j->state().stream, state.stream);
    EXPECT_EQ(j->state().ids, std::vector<std::string>{"seen"});
  }
  // Each stream reads its own source when drained.
  server_.set_default("GET", "/user/alice/m/QuorvaForRedditFeed/new", FakeResponse::json(testing_support::listing({})));
  // These two routes are scripted only now because login does not read the streams. The list
  // streams was filled before the jobs failed, so it holds the ones login created. Each count
  // being one shows that the first next() made the request.
  server_.set_default("GET", "/r/friends/new", FakeResponse::json(testing_support::listing({})));
  EXPECT_EQ(streams[0]->next(), nullptr);
  EXPECT_EQ(server_.request_count("GET", "/user/alice/m/QuorvaForRedditFeed/new"), 1u);
  EXPECT_EQ(streams[2]->next(), nullptr);
  EXPECT_EQ(server_.request_count("GET", "/r/friends/new"), 1u);

  ASSERT_EQ(g.threads.size(), 1u);
  ASSERT_EQ(g.streamthreads.size(), 2u);
  // One entry per followed thread, in the order of the account's list.
  EXPECT_EQ(g.streamthreads.at(0).value()->thread()->id(), "live1");
  EXPECT_EQ(g.streamthreads.at(1).value()->thread()->id(), "live2");
}

TEST_F(Flow, TheStreamMultiredditIsFoundOrPrepared) {
  struct Case {
    const char* name;
    // The body served as the user's multireddit list, with the status below. It may be an error
    // object or contain an entry that cannot be read, and login must succeed in each case.
    json answer;
    int status;
    // The name the stream must end up with. A candidate needs the exact name or the all-lowercase
    // one, and at least one subreddit. In the first case the exact name comes first but is empty,
    // so the lowercase one with "a" and "b" is taken.
    const char* chosen;
    // True when nothing qualified, in which case one PUT adds a subreddit to the multireddit with
    // the exact name. An existing but empty one is filled the same way.
    bool prepared;
  };
  const Case cases[] = {
      {"the first with subreddits qualifies",
       json::array({multi("QuorvaForRedditFeed", {}), multi("quorvaforredditfeed", {"a", "b"})}), 200,
       "quorvaforredditfeed", false},
      {"exact name with subreddits", json::array({multi("other", {"x"}), multi("QuorvaForRedditFeed", {"x"})}), 200,
       "QuorvaForRedditFeed", false},
      {"found but empty", json::array({multi("QuorvaForRedditFeed", {})}), 200, "QuorvaForRedditFeed", true},
      {"other capitals do not count", json::array({multi("quorvaForRedditFeed", {"x"})}), 200,
       "QuorvaForRedditFeed", true},
      {"none at all", json::array(), 200, "QuorvaForRedditFeed", true},
      {"the list cannot be fetched", json{{"message", "down"}}, 503, "QuorvaForRedditFeed", true},
      {"a multireddit that cannot be read is skipped",
       json::array({{{"kind", "LabeledMulti"}, {"data", {{"name", 5}}}}, multi("quorvaforredditfeed", {"y"})}), 200,
       "quorvaforredditfeed", false},
  };
  for (const auto& c : cases) {
    // Drops the stream of the case before, which would otherwise satisfy the null check further
    // down.
    fresh_globals();
    FakeServer& server = fresh_server();
    session::Setup setup = setup_;
    // The greeting fetches the user as well. With it off, a request for the user can be put down
    // to preparing the multireddit.
    write_alice([](session::AccountRecord& r) { r.greeting = false; });
    server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json(json::object()));
    server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
    server.set_default("GET", "/api/multi/mine", FakeResponse::json(c.answer, c.status));
    server.set_default("PUT", "/api/multi/user/alice/m/QuorvaForRedditFeed/r/quorva4reddit",
                       FakeResponse::json({{"name", "quorva4reddit"}}));
    Recorder screen;
    EXPECT_EQ(session::login_account("alice", setup, screen.login_ui()), session::LoginOutcome::logged_in) << c.name;
    ASSERT_NE(g.stream.get(), nullptr) << c.name;
    EXPECT_EQ(g.stream.get()->name(), c.chosen) << c.name;
    auto put = server.requests("PUT", "/api/multi/user/alice/m/QuorvaForRedditFeed/r/quorva4reddit");
    EXPECT_EQ(put.size(), c.prepared ? 1u : 0u) << c.name;
    // The count above is checked without stopping the test, so an empty list can reach this line
    // and must not be indexed.
    if (c.prepared && !put.empty()) {
      EXPECT_NE(put[0].body.find("quorva4reddit"), std::string::npos);
    }
    // Without the greeting the user is fetched only to prepare the multireddit.
    EXPECT_EQ(server.request_count("GET", "/api/v1/me"), c.prepared ? 1u : 0u) << c.name;
    // Holds for the 503 answer and the unreadable entry too: trouble with the list is worked
    // around, not reported.
    EXPECT_TRUE(screen.failures.empty()) << c.name;
  }
}

TEST_F(Flow, AnSslFailureHasItsOwnMessage) {
  // The client does not accept the self-signed certificate, so the login fails in the handshake
  // and no route has to be scripted.
  FakeServer tls(FakeServer::Tls::self_signed);
  setup_.config = testing_support::reddit_config(tls);
  // Curl counts the handshake as connecting: on a loaded machine the
  // usual limit runs out before the certificate is turned down.
  setup_.config.connect_timeout = test_support::kWaitLimit;
  write_alice();
  ASSERT_EQ(session::login_account("alice", setup_, screen_.login_ui()), session::LoginOutcome::failed);
  ASSERT_EQ(screen_.said.size(), 1u);
  EXPECT_EQ(screen_.said[0].message,
            "An SSL error cropped up during log in, please ensure that your certificate setup is correct then try "
            "again.");
  EXPECT_EQ(screen_.said[0].caption, "Uh oh!");
  // The box above replaces the general failure report, so the user is not told twice.
  EXPECT_TRUE(screen_.failures.empty());
  // The account screen stays for another try.
  EXPECT_EQ(std::count(screen_.events.begin(), screen_.events.end(), "leave account screen"), 0);
}

TEST_F(Flow, OtherFailuresGoToTheCommonFailurePath) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&)> arrange;
    // The recorded kind of the exception. The message to the user is the same in these cases, so
    // the kind is what proves that the intended step failed.
    const char* kind;
    bool left_account_screen;
  };
  const Case cases[] = {
      {"revoked refresh token",
       [](FakeServer& s) {
         s.set_handler("POST", testing_support::kTokenPath, [](const testing_support::ReceivedRequest&) {
           return FakeResponse::json({{"error", "invalid_grant"}}, 400);
         });
       },
       "OAuthException", false},
      {"preferences fail", [](FakeServer& s) { s.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({}, 500)); },
       "ServerError", false},
      // Every request is made before the account screen is left, so the
      // user stays where the focus is.
      {"the multireddit cannot be prepared",
       [](FakeServer& s) {
         s.set_default("GET", "/api/multi/mine", FakeResponse::json(json::array()));
         s.set_default("PUT", "/api/multi/user/alice/m/QuorvaForRedditFeed/r/quorva4reddit",
                       FakeResponse::json({{"message", "Forbidden"}}, 403));
       },
       "Forbidden", false},
      {"the server is gone", [](FakeServer& s) { s.set_default("GET", "/api/v1/me/prefs", FakeResponse::dropped()); },
       "RequestException", false},
  };
  for (const auto& c : cases) {
    fresh_globals();
    FakeServer& server = fresh_server();
    session::Setup setup = setup_;
    write_alice();
    server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json(json::object()));
    server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
    server.set_default("GET", "/api/multi/mine", FakeResponse::json(json::array({multi("QuorvaForRedditFeed", {"x"})})));
    // Runs after the defaults so that a case can overrule a single answer and leave the others
    // working.
    c.arrange(server);
    Recorder screen;
    EXPECT_EQ(session::login_account("alice", setup, screen.login_ui()), session::LoginOutcome::failed) << c.name;
    // Comparing the whole list also proves there was one report, not several for the same failure.
    EXPECT_EQ(screen.failures, std::vector<std::string>{session::kLoginFailed}) << c.name;
    EXPECT_EQ(screen.failure_kinds, std::vector<std::string>{c.kind}) << c.name;
    bool left = std::count(screen.events.begin(), screen.events.end(), "leave account screen") > 0;
    EXPECT_EQ(left, c.left_account_screen) << c.name;
    EXPECT_EQ(std::count(screen.events.begin(), screen.events.end(), "home"), 0) << c.name;
    // Never left without a screen.
    EXPECT_EQ(std::count(screen.events.begin(), screen.events.end(), "account screen again"), left ? 1 : 0) << c.name;
    // A login that gave up after leaving has to end back on the account screen and leave no stream
    // jobs queued.
    if (left) {
      EXPECT_EQ(screen.events.back(), "account screen again") << c.name;
      EXPECT_EQ(thread_pool.main.snapshot().size(), 0u) << c.name;
    }
    EXPECT_EQ(std::count(screen.events.begin(), screen.events.end(), "scheduler"), 0) << c.name;
  }
}

TEST_F(Flow, ARecordWithoutATokenNeverOpensTheSessionHeldBefore) {
  // The builder always puts a string in the token slot, so the slot is emptied by hand to get a
  // record without one.
  session::AccountRecord no_token = session::new_account_record("");
  no_token.token = std::monostate{};
  json unreadable_token = session::record_to_slots(no_token);
  // A number where a token belongs: the slot exists but cannot be read as one, which must count as
  // having no token.
  unreadable_token[0] = 0;
  struct Case {
    const char* name;
    json slots;
  };
  const Case cases[] = {
      {"no token in slot 0", session::record_to_slots(no_token)},
      {"no value at all", json::array()},
      {"slot 0 unreadable", unreadable_token},
  };
  for (const auto& c : cases) {
    // Another account's token is still in the shared state.
    g.refresh.set(session::compress_token("refresh-of-someone-else"));
    // The slots are packed directly, so the file can hold an empty or wrongly typed record that
    // does not come from a normal account.
    session::write_file_atomically(dir_ / "alice.dat", session::pack_slots(c.slots));
    Recorder screen;
    EXPECT_EQ(session::login_account("alice", setup_, screen.login_ui()), session::LoginOutcome::no_token) << c.name;
    ASSERT_EQ(screen.said.size(), 1u) << c.name;
    EXPECT_EQ(screen.said[0].message,
              "Doesn't look like I was able to load this account. You may want to try again later, or delete the "
              "file and reauthorise.");
    EXPECT_EQ(screen.said[0].caption, "Hello!");
    EXPECT_FALSE(g.refresh.get().has_value()) << c.name;
  }
  // Counted once after the loop, so it covers the three cases together.
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(Flow, AccountFilesThroughStartUpLoginAndSave) {
  // The account logged in before: every setting differs from a new
  // account's, and it follows a live thread.
  session::AccountRecord bob = session::new_account_record(session::compress_token("refresh-bob"));
  // The settings from here on are chosen to differ from a new account's. If alice's record comes
  // out with one of them, it can only have passed through the shared state.
  bob.comment_format = "%comment (bob)";
  bob.log_ok = false;
  bob.log_asked = true;
  bob.known_help = true;
  bob.livethreads = {"bobs-thread"};
  bob.comment_sort = "top";
  bob.streamorder = 0;
  bob.hasmore2 = true;
  bob.limit = 25;

  const fs::path fixtures = testing_support::source_dir() / "tests" / "session" / "accounts";
  const std::string twenty = read_bytes(fixtures / "twenty-slots.dat");
  const std::string full = read_bytes(fixtures / "full.dat");
  // Packs a new account's record for alice with one slot replaced. with_slot(13, "fifty") puts
  // text where the limit is expected and leaves the other slots readable.
  auto with_slot = [](std::size_t slot, json value) {
    auto slots = session::record_to_slots(session::new_account_record(session::compress_token("refresh-alice")));
    slots[slot] = std::move(value);
    return session::pack_slots(slots);
  };
  const std::string kNotLoaded =
      "Doesn't look like I was able to load this account. You may want to try again later, or delete the file and "
      "reauthorise.";
  // The yardstick for settings the file does not supply: they must come out as in an untouched
  // record, not as bob left them.
  session::AccountRecord fresh;

  struct Case {
    const char* name;
    std::string file;                          // alice.dat
    std::vector<std::string> leftovers;        // temporary files of interrupted saves
    session::LoginOutcome outcome;
    // Null for the cases that load, which never reach the comparison with the error output.
    const char* error_line;                    // part of the error output's line, when not loaded
    std::function<void(const session::AccountRecord&)> check;  // the saved record
  };
  // The header is five bytes, the letters QFRA and a format number, hence substr(5) for a file
  // with another format. The expected line also separates two refusals: files of about 100,000
  // bytes are decoded and found "damaged", those of 200,007 bytes and more are turned away as "not
  // an account file". The largest is exactly 16 << 20 bytes: 6 in front, the filling, and 1 at the
  // end.
  const Case cases[] = {
      {"deeply nested arrays", "QFRA\x01" + std::string(50000, '\x81') + "\xf6", {},
       session::LoginOutcome::not_loaded, "damaged", {}},
      {"format 0", std::string("QFRA", 4) + std::string(1, '\0') + full.substr(5), {},
       session::LoginOutcome::not_loaded, "not an account file", {}},
      // Strings whose chunks are strings in turn, as deep as they go.
      {"open-ended text strings nested in the record",
       "QFRA\x01\x81" + std::string(50'000, '\x7f') + std::string(50'000, '\xff'), {},
       session::LoginOutcome::not_loaded, "damaged", {}},
      {"open-ended byte strings nested at the top",
       "QFRA\x01" + std::string(50'000, '\x5f') + std::string(50'000, '\xff'), {},
       session::LoginOutcome::not_loaded, "damaged", {}},
      {"open-ended text strings nested 300,000 deep",
       "QFRA\x01\x81" + std::string(300'000, '\x7f') + std::string(300'000, '\xff'), {},
       session::LoginOutcome::not_loaded, "not an account file", {}},
      // Items that take a byte each but a tree node when decoded.
      {"a hundred thousand empty strings", "QFRA\x01\x9f" + std::string(100'000, '\x60') + "\xff", {},
       session::LoginOutcome::not_loaded, "damaged", {}},
      {"a hundred thousand zeros", "QFRA\x01\x9f" + std::string(100'000, '\x00') + "\xff", {},
       session::LoginOutcome::not_loaded, "damaged", {}},
      {"a file larger than any record", "QFRA\x01\x9f" + std::string(200'000, '\x60') + "\xff", {},
       session::LoginOutcome::not_loaded, "not an account file", {}},
      {"sixteen megabytes of empty strings", "QFRA\x01\x9f" + std::string((16u << 20) - 7, '\x60') + "\xff", {},
       session::LoginOutcome::not_loaded, "not an account file", {}},
      {"a short record after another account", twenty, {}, session::LoginOutcome::logged_in, nullptr,
       [&](const session::AccountRecord& r) {
         // bob's format is already in the shared state when this file is loaded, so finding the
         // file's own value shows that it overwrites his. The settings after log_ok must fall back
         // to the fresh record's.
         EXPECT_EQ(r.comment_format, "%comment by %author") << "slot 14 is the file's";
         EXPECT_FALSE(r.log_ok) << "slot 17 is the file's";
         EXPECT_EQ(r.livethreads, fresh.livethreads);
         EXPECT_EQ(r.comment_sort, fresh.comment_sort);
         EXPECT_EQ(r.streamorder, fresh.streamorder);
         EXPECT_EQ(r.hasmore2, fresh.hasmore2);
       }},
      {"a slot of the wrong type after another account", with_slot(13, "fifty"), {},
       session::LoginOutcome::logged_in, nullptr,
       [&](const session::AccountRecord& r) {
         // One unreadable slot does not cost the user the account: the limit takes its default,
         // neither "fifty" nor bob's 25, and the remaining slots are used.
         EXPECT_EQ(r.limit, fresh.limit);
         EXPECT_EQ(r.comment_format, fresh.comment_format);
         EXPECT_TRUE(r.log_ok);
         // A new record has the question still open. The recorder answers it during the login, and
         // the flag reaches the saved file.
         EXPECT_TRUE(r.log_asked) << "asked at this login";
         EXPECT_TRUE(r.livethreads.empty());
         EXPECT_EQ(r.comment_sort, fresh.comment_sort);
       }},
      {"stale temporary files of interrupted saves", full,
       {".alice.dat.tmp-Qx81zT", ".bob.dat.tmp-000001"}, session::LoginOutcome::logged_in, nullptr,
       [&](const session::AccountRecord& r) {
         EXPECT_EQ(r.comment_format, "%comment by %author");
         EXPECT_EQ(r.livethreads, (std::vector<std::string>{"abc123", "xyz789"}));
       }},
  };
  for (const auto& c : cases) {
    fresh_globals();
    FakeServer& server = fresh_server();
    session::Setup setup = setup_;
    // Scripts the fixture's server, which is the same object the reference above names.
    serve_login();
    // The folder must hold this case's files alone, as its contents are compared with a complete
    // list below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    session::write_file_atomically(dir_ / "alice.dat", c.file);
    // The leftovers hold bob's record, so reading one by mistake would show up as his settings in
    // alice's account.
    for (const auto& name : c.leftovers) session::write_file_atomically(dir_ / name, session::encode_record(bob));
    // Start-up, then bob's settings as his login left them.
    session::remove_stale_temporary_files(dir_);
    // Must come after fresh_globals and before the login, to put bob's values exactly where
    // alice's login could pick them up.
    session::copy_into_globals({bob, session::kSlots});

    Recorder screen;
    EXPECT_EQ(session::login_account("alice", setup, screen.login_ui()), c.outcome) << c.name;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename());
    // Proves two things at once: the leftovers were swept at start-up, including one for an
    // account with no file, and the login left no temporary file of its own.
    EXPECT_EQ(left, std::vector<std::string>{"alice.dat"}) << c.name;
    if (c.outcome != session::LoginOutcome::logged_in) {
      ASSERT_EQ(screen.said.size(), 1u) << c.name;
      EXPECT_EQ(screen.said[0].message, kNotLoaded) << c.name;
      ASSERT_EQ(screen.error_lines.size(), 1u) << c.name;
      EXPECT_NE(screen.error_lines[0].find(c.error_line), std::string::npos) << screen.error_lines[0];
      EXPECT_EQ(server.request_count(), 0u) << c.name;
      // A file that could not be read is left as it was, byte for byte, so nothing in it is lost
      // by trying to log in.
      EXPECT_EQ(read_bytes(dir_ / "alice.dat"), c.file) << c.name;
      // Skips the save, which would overwrite the file, and the check, which is empty for these
      // cases and would throw if called.
      continue;
    }
    // The save at exit: nothing of bob's reaches alice's file.
    session::save_account(dir_, "alice", session::record_from_globals(), nullptr);
    auto saved = session::load_account(dir_, "alice", nullptr);
    ASSERT_EQ(saved.slots, session::kSlots) << c.name;
    EXPECT_NE(saved.record.comment_format, bob.comment_format) << c.name;
    EXPECT_NE(saved.record.livethreads, bob.livethreads) << c.name;
    EXPECT_NE(saved.record.limit, bob.limit) << c.name;
    EXPECT_NE(saved.record.token, bob.token) << c.name;
    // The check functions do not know the case they belong to. The trace adds its name to whatever
    // fails inside them.
    SCOPED_TRACE(c.name);
    c.check(saved.record);
  }
}

// An account file that is not the user's alone could sign the user in to
// someone else's account: it is not used, the box says why and what to do,
// nothing reaches Reddit and the file stays as it was. Giving a file to
// another user needs root.
TEST_F(Flow, AnAccountFileNotTheUsersAloneIsRefusedSayingWhyAndWhatToDo) {
  struct Case {
    const char* name;
    // The case with 0620 shows that write permission for the group alone is enough to refuse the
    // file. The one with another owner uses 0600, so there the owner is the sole ground.
    mode_t mode;
    bool other_owner;
    std::vector<std::string> told;  // parts of the box
  };
  const Case cases[] = {
      {"writable by everyone", 0666, false,
       {"alice.dat was not read: writable by other users.", "chmod 600 \"" + (dir_ / "alice.dat").string() + "\""}},
      {"writable by its group", 0620, false, {"alice.dat was not read: writable by other users."}},
      {"owned by another user", 0600, true,
       {"alice.dat was not read: owned by another user.", "Delete it and add your account again."}},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    // Without root this case is noted and passed over, and the rest of the table still runs.
    if (c.other_owner && ::geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    fresh_globals();
    FakeServer& server = fresh_server();
    serve_login();
    write_alice();
    const fs::path file = dir_ / "alice.dat";
    // Set explicitly after saving, because chmod, unlike the creation of a file, is not narrowed
    // by the umask.
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0) << c.name;
    if (c.other_owner) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0) << c.name;
    }
    // Taken after the mode and owner are changed, right before the login, so the later comparison
    // covers the login alone.
    const std::string bytes = read_bytes(file);

    Recorder screen;
    EXPECT_EQ(session::login_account("alice", setup_, screen.login_ui()), session::LoginOutcome::not_loaded)
        << c.name;
    ASSERT_EQ(screen.said.size(), 1u) << c.name;
    EXPECT_EQ(screen.said[0].caption, "Uh oh!") << c.name;
    for (const std::string& part : c.told) {
      EXPECT_NE(screen.said[0].message.find(part), std::string::npos) << c.name << ": " << screen.said[0].message;
    }
    EXPECT_EQ(screen.error_lines.size(), 1u) << c.name;
    EXPECT_FALSE(g.refresh.get().has_value()) << c.name;
    EXPECT_EQ(server.request_count(), 0u) << c.name;
    EXPECT_EQ(read_bytes(file), bytes) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // st_mode also carries the file type; the mask leaves the permission bits, so 0100620 compares
    // as 0620. The login must refuse the file without repairing its mode.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    // The next case then saves a new file instead of writing over one with a changed mode or
    // owner.
    fs::remove(file);
  }
  // Comes last because a skip ends the test: placed inside the loop it would hide the cases that
  // need no root.
  if (!skipped.empty()) GTEST_SKIP() << "not run without root (chown): " << skipped.front();
}

TEST_F(Flow, ARecordWithNoValueStopsAtTheTokenAfterTheOneTimeQuestions) {
  // The file is well formed but has no slots, so it loads with a new account's values. That is why
  // the hint and the consent question appear before the missing token ends the login.
  session::write_file_atomically(dir_ / "empty.dat", session::pack_slots(json::array()));
  EXPECT_EQ(session::login_account("empty", setup_, screen_.login_ui()), session::LoginOutcome::no_token);
  // The one-time dialogs and the home-list change still came first.
  EXPECT_EQ(screen_.events, (std::vector<std::string>{"hint", "consent", "inform: Hello!"}));
  EXPECT_EQ(g.homelist.get().back(), "Logout.");
}

TEST_F(Flow, AnUnreadableAccountEndsTheLoginWithALineOnTheErrorOutputAndAMessage) {
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // the login reads it.
  std::ofstream(dir_ / "broken.dat") << "not an account";
  EXPECT_EQ(session::login_account("broken", setup_, screen_.login_ui()), session::LoginOutcome::not_loaded);
  // A file that does not exist takes the same path as one that cannot be read: one line on the
  // error output and one box.
  EXPECT_EQ(session::login_account("missing", setup_, screen_.login_ui()), session::LoginOutcome::not_loaded);
  ASSERT_EQ(screen_.error_lines.size(), 2u);
  EXPECT_NE(screen_.error_lines[0].find("broken"), std::string::npos);
  // Neither hint nor consent is listed, because loading fails before the one-time questions are
  // reached.
  EXPECT_EQ(screen_.events, (std::vector<std::string>{"inform: Hello!", "inform: Hello!"}));
  EXPECT_EQ(read_bytes(dir_ / "broken.dat"), "not an account");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(Flow, OneTimeQuestionsComeOncePerAccountAndTheSpellCheckerTakesTheAddedWords) {
  write_alice([](session::AccountRecord& r) {
    r.known_help = false;
    r.log_asked = false;
    r.added = {"Quorvaish"};
  });
  serve_login();
  ASSERT_EQ(session::login_account("alice", setup_, screen_.login_ui()), session::LoginOutcome::logged_in);
  EXPECT_EQ(screen_.events.at(0), "hint");
  EXPECT_EQ(screen_.events.at(1), "consent");
  EXPECT_TRUE(g.known_help.get());
  EXPECT_TRUE(g.log_asked.get());
  // The word comes from the account's own list, so a dictionary alone would not know it.
  EXPECT_TRUE(g.spellchecker.get()->known("Quorvaish"));

  // A dictionary the program does not offer stops the login before Reddit.
  write_alice([](session::AccountRecord& r) { r.dict = "xx"; });
  Recorder screen;
  // The first login did reach the server. Its requests must go from the log for the count of zero
  // below to speak for the second login.
  server_.clear_log();
  EXPECT_EQ(session::login_account("alice", setup_, screen.login_ui()), session::LoginOutcome::not_loaded);
  ASSERT_EQ(screen.error_lines.size(), 1u);
  EXPECT_NE(screen.error_lines[0].find("\"xx\""), std::string::npos);
  EXPECT_EQ(screen.events, (std::vector<std::string>{"inform: Hello!"}));
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(Flow, AConsentBoxClosedWithoutAChoiceSendsNothingAndAsksAgain) {
  write_alice([](session::AccountRecord& r) {
    r.log_asked = false;
    // Starts as allowed, so the test proves that closing the box withdraws the permission and does
    // not merely leave it as it was.
    r.log_ok = true;
  });
  serve_login();
  screen_.consent_answered = false;
  ASSERT_EQ(session::login_account("alice", setup_, screen_.login_ui()), session::LoginOutcome::logged_in);
  EXPECT_FALSE(g.log_ok.get()) << "no report without the user's leave";
  EXPECT_FALSE(g.log_asked.get()) << "asked again at the next login";

  // The shared state is cleared so the second login depends on what the file says, and the new
  // recorder answers the question this time.
  fresh_globals();
  Recorder screen;
  ASSERT_EQ(session::login_account("alice", setup_, screen.login_ui()), session::LoginOutcome::logged_in);
  EXPECT_EQ(std::count(screen.events.begin(), screen.events.end(), "consent"), 1);
  EXPECT_TRUE(g.log_asked.get());
}

TEST(LoginPieces, GreetingByHour) {
  struct Case {
    int hour;
    const char* caption;
    const char* phrase;
  };
  // Each pair is the first and last hour of a part of the day: 0 to 11 is morning, 12 to 17
  // afternoon, 18 to 23 evening. The evening also switches the phrase to the past tense.
  const Case cases[] = {{0, "Good morning!", "are enjoying"},    {11, "Good morning!", "are enjoying"},
                        {12, "Good afternoon!", "are enjoying"}, {17, "Good afternoon!", "are enjoying"},
                        {18, "Good evening!", "enjoyed"},        {23, "Good evening!", "enjoyed"}};
  for (const auto& c : cases) {
    auto [caption, phrase] = session::greeting_words(c.hour);
    EXPECT_EQ(caption, c.caption) << c.hour;
    EXPECT_EQ(phrase, c.phrase) << c.hour;
  }
}

TEST(LoginPieces, HomeListGetsLogoutInPlaceOfExit) {
  using S = appglobals::Strings;
  struct Case {
    S before, after;
  };
  // The first "Exit." is taken out, and "Logout." is added at the end unless the list already has
  // it. So "Exit.", "Inbox.", "Exit." becomes "Inbox.", "Exit.", "Logout.", while a list the user
  // has already arranged around "Logout." keeps its order.
  const Case cases[] = {
      {{"Inbox.", "Exit."}, {"Inbox.", "Logout."}},
      {{"Exit.", "Inbox.", "Exit."}, {"Inbox.", "Exit.", "Logout."}},
      {{"Inbox.", "Logout.", "Drafts."}, {"Inbox.", "Logout.", "Drafts."}},
      {{"Exit.", "Logout."}, {"Logout."}},
      {{}, {"Logout."}},
  };
  for (const auto& c : cases) EXPECT_EQ(session::homelist_for_login(c.before), c.after);
}

TEST(LogoutReset, PutsTheAccountFieldsBackAndDropsWhatBelongedToTheAccount) {
  // The values set here differ from the start-up ones, so a field the reset forgot would show its
  // old value below.
  g.homelist.set({"Inbox."});
  g.always_show_sticky.set(false);
  g.sort_preference.set(appglobals::SortChoice{"top", std::string("week")});
  g.postformat.set("%title");
  g.spc.set(false);
  g.mode.set(false);
  g.pack.set("retro");
  g.savedsubs.put(3, "abc");
  g.dict.set("de");
  g.added.set({"Wort"});
  g.refresh.set(std::string("token"));
  g.volume.set(0.2);
  g.comment_sort.set("top");
  // The row and the live thread entry belong to the account that logs out, and must not be there
  // for the next one.
  boxes.second.append(StreamRow{"queued row", nullptr});
  g.streamthreads.append(nullptr);

  session::reset_after_logout();

  EXPECT_EQ(g.homelist.get(), g.homelistb);
  // Changing the live list and then finding the table still at 19 entries proves the reset copied
  // it. Sharing it would carry one account's changes into the next reset.
  g.homelist.append("Later.");
  EXPECT_EQ(g.homelistb.size(), 19u) << "a copy, not the table itself";
  EXPECT_TRUE(g.always_show_sticky.get());
  EXPECT_EQ(g.sort_preference.get(), appglobals::SortPreference(appglobals::SortChoice{"new", std::nullopt}));
  EXPECT_EQ(g.postformat.get(), "%flair %title by %author");
  EXPECT_TRUE(g.spc.get());
  EXPECT_TRUE(g.mode.get());
  EXPECT_EQ(g.pack.get(), "default");
  EXPECT_EQ(g.savedsubs.size(), 0u);
  EXPECT_EQ(g.dict.get(), "en");
  EXPECT_TRUE(g.added.empty());
  EXPECT_FALSE(g.refresh.get().has_value());
  EXPECT_TRUE(boxes.second.empty());
  EXPECT_TRUE(g.streamthreads.empty());
  // Fields outside the table keep the account's values.
  EXPECT_EQ(g.volume.get(), 0.2);
  EXPECT_EQ(g.comment_sort.get(), "top");
  // This test has no fixture to clean up after it, and the reset leaves some fields, such as the
  // volume, at the values set above.
  fresh_globals();
}
