// What the user asked for while a session ends: closing the window or
// logging out with actions in flight (queued votes included) waits for
// them, each outcome is told, typed text of a failed send is kept, and an
// outcome told after its account logged out says whose it is and changes
// nothing of the next account's.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "appglobals/appglobals.h"
#include "platform/chat/client.h"
#include "platform/reddit/reddit.h"
#include "program/chat/chat_screen.h"
#include "program/chat/conversation_screen.h"
#include "program/chat/login_screen.h"
#include "program/chat/new_chat_screen.h"
#include "program/core/action.h"
#include "program/toolkit/desktop.h"
#include "program/keeping/exit_signals.h"
#include "program/core/feedback.h"
#include "program/keeping/journal.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/core/module_globals.h"
#include "program/frame/prompt.h"
#include "program/core/routes.h"
#include "program/core/settings.h"
#include "program/toolkit/treeview.h"
#include "program/inbox/inbox_screen.h"
#include "program/items/menus.h"
#include "program/inbox/message_view.h"
#include "program/listing/post_list_screen.h"
#include "program/session/account_screen.h"
#include "program/session/background_thread.h"
#include "program/session/unsent.h"
#include "program/window/mywin.h"
#include "tests/support/fake_homeserver.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/held_job.h"
#include "tests/support/gui/logged_in.h"
#include "tests/support/gui/message_screen.h"

namespace {

using appglobals::g;
using testing_support::FakeHomeserver;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
using testing_support::listing;
using testing_support::t3;
using testing_support::t4;
using namespace std::chrono_literals;

constexpr const char* kWaiting = "Waiting for Reddit to answer.";
constexpr const char* kKept = "I've copied what you wrote to your clipboard ready for the next attempt.";
constexpr const char* kReply = "/api/comment";
constexpr const char* kVote = "/api/vote";
constexpr const char* kReport = "/api/report";
// What the user wrote in the cases the exit-signal watcher ends.
constexpr const char* kWatcherText = "Before I go,\nmy last words";

std::string clipboard_text() {
  wxClipboardLocker lock;
  if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return "";
  wxTextDataObject data;
  wxTheClipboard->GetData(data);
  return u8(data.GetText());
}

std::size_t times_said(const std::string& part) {
  std::size_t n = 0;
  for (const auto& s : gui_test::spoken())
    if (s.find(part) != std::string::npos) ++n;
  return n;
}

json failure_body() { return {{"message", "Internal Server Error"}, {"error", 500}}; }

class SessionEnd : public testing::Test {
 public:
  void SetUp() override {
    w();  // the window registers the routes
    saved_routes_ = routes();
    testing_support::serve_tokens(server_);
    server_.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
    server_.set_default("GET", "/r/test/about",
                        FakeResponse::json(testing_support::t5(
                            "test", {{"title", "Test"}, {"user_is_moderator", false}, {"name", "t5_te5t"}, {"id", "te5t"}})));
    server_.set_default("GET", "/r/test/new",
                        FakeResponse::json(listing({t3("p1", {{"title", "post one"},
                                                              {"author", "alice"},
                                                              {"subreddit", "test"},
                                                              {"likes", nullptr}})})));
    server_.set_default("GET", "/message/unread", FakeResponse::json(listing({message("m1", "amy")})));
    session_ = reddit::Reddit::open(testing_support::reddit_config(server_), "refresh-1");
    gui_test::logged_in(session_, "alice", {"Inbox.", "Logout."});
    saved_settings_ = settings::get();
    hs_.add_user("alice", "alice-pw", "alice");
    hs_.add_user("carol", "carol-pw", "carol");
    settings::Settings st = saved_settings_;
    st.chat_server = hs_.base_url();
    settings::replace(st);
    account_logged_in("alice");
    journal::reset_for_tests();
    // As login leaves it: the home screen, and closing the window exits.
    w().session.setup_main();
  }
  void TearDown() override {
    w().session.set_exit_for_tests({});
    w().session.set_wait_limit_for_tests(std::nullopt);
    session::set_clipboard_outlives_program_for_tests(std::nullopt);
    server_.release("POST", kReply);
    server_.release("POST", kVote);
    server_.release("POST", kReport);
    gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; });
    w().navigator().clear();
    EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
    gui_test::pump_until([] { return loads_running() == 0 && actions_running() == 0; });
    g.chatbot.set(nullptr);
    g.chatchannels.clear();
    set_message_box_for_tests({});
    settings::replace(saved_settings_);
    routes() = saved_routes_;
    g.reddit.set(nullptr);
    g.msp.set(false);
    g.postformat.set("%flair %title by %author");
    thread_pool.main.replace({});
    account_logged_out();
    journal::reset_for_tests();
    std::filesystem::remove(gui_test::data_folder() / session::kUnsentFile);
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  static json message(const std::string& id, const std::string& to) {
    return t4(id, {{"subject", "Hi " + to}, {"author", "sam"}, {"type", "unknown"}, {"dest", to}, {"new", true}});
  }

  inbox::MessageView* open_message() { return gui_test::open_message(session_, "alice"); }
  // The reply prompt, when it comes, answered with `text`.
  static void type_reply(const std::string& text) {
    gui_test::when_dialog<mkm>("Please enter your reply.", [text](mkm* m) {
      m->input->SetValue(wxString::FromUTF8(text));
      m->EndModal(wxID_OK);
    });
  }
  // A reply typed into the prompt and sent; Reddit holds it.
  void send_reply(const std::string& text) {
    inbox::MessageView* view = open_message();
    ASSERT_NE(view, nullptr);
    type_reply(text);
    view->reply();
    ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit)) << "the reply went out";
  }
  // The focused post reported with `reason`; Reddit holds it.
  void report_post(const std::string& reason) {
    listing::PostListScreen* list = open_post_list();
    ASSERT_NE(list, nullptr);
    gui_test::when_dialog<mkm>("What is your reason for reporting?", [reason](mkm* m) {
      m->input->SetValue(wxString::FromUTF8(reason));
      m->EndModal(wxID_OK);
    });
    list->report_submission();
    ASSERT_TRUE(server_.wait_for("POST", kReport)) << "the report went out";
  }
  listing::PostListScreen* open_post_list() {
    routes().listing->browse_sub(appglobals::PostSource{session_->subreddit("test"), std::nullopt, std::nullopt}, 6,
                                 std::nullopt);
    // [post one] [Load More.] [Back.]
    gui_test::pump_until([&] {
      listing::PostListScreen* s = w().listing.post_list();
      return s && s->IsShown() && s->creddit()->GetItemCount() == 3;
    });
    listing::PostListScreen* s = w().listing.post_list();
    if (s) s->creddit()->Focus(0);
    return s;
  }
  inbox::InboxScreen* open_inbox() {
    w().home.run_reddit("Inbox.");
    auto* s = w().navigator().find<inbox::InboxScreen>();
    if (!s) return nullptr;
    gui_test::pump_until([&] { return s->messagelist()->GetChildrenCount(s->messagelist()->root()) > 0; });
    return s;
  }

  // Signed in to chat as alice, on the chat screen, once the channels are
  // known.
  chat_ui::ChatScreen* open_chat() {
    chat::ClientPtr client;
    // Signing in is a request: not on the UI thread.
    std::thread([&] {
      chat::Options options;
      options.server = hs_.base_url();
      std::string password = "alice-pw";
      client = chat::Client::login(options, "alice", password);
    }).join();
    w().chat.loginchat(client);
    gui_test::pump_until([] { return w().navigator().find<chat_ui::ChatScreen>() && g.chatchannels.size() > 0; });
    return w().navigator().find<chat_ui::ChatScreen>();
  }

  // alice logs out and bob logs in while Reddit or the chat server holds
  // what alice asked for.
  void alice_leaves_and_bob_comes() {
    account_logged_out();
    w().navigator().clear();
    account_logged_in("bob");
    g.accountname.set("bob");
    w().session.setup_main();
  }

  FakeServer server_;
  FakeHomeserver hs_;
  reddit::RedditPtr session_;
  Routes saved_routes_;
  settings::Settings saved_settings_;
};

// Closing the window while a reply is on its way: the user hears that the
// program waits, then the outcome, and only then does the process end; a
// refused reply is on the clipboard by then.
TEST_F(SessionEnd, ClosingTheWindowWaitsForASendAndTellsIt) {
  struct Case {
    const char* name;
    bool ok;
    std::string said;
  };
  const Case cases[] = {
      {"sent", true, "Great!: Reply sent!"},
      {"refused", false, "I could not reply."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_default("POST", kReply,
                        c.ok ? FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"things", {t4("r1")}}}}}}})
                             : FakeResponse::json(failure_body(), 500));
    server_.hold("POST", kReply);
    copy_to_clipboard("");
    int ended = 0;
    std::vector<std::string> heard_by_the_end;
    std::string clipboard_at_the_end;
    w().session.set_exit_for_tests([&] {
      ++ended;
      heard_by_the_end = gui_test::spoken();
      clipboard_at_the_end = clipboard_text();
    });
    ASSERT_NO_FATAL_FAILURE(send_reply("Thanks for that"));
    gui_test::clear_spoken();

    gui_test::focus(w().inbox.messagepanel());
    gui_test::press(WXK_F4, wxMOD_ALT);
    ASSERT_TRUE(gui_test::wait_spoken(kWaiting));
    EXPECT_EQ(ended, 0) << "the process ended before Reddit answered";
    server_.release("POST", kReply);

    ASSERT_TRUE(gui_test::pump_until([&] { return ended == 1; }));
    auto heard = [&](const std::string& part) {
      std::size_t n = 0;
      for (const auto& s : heard_by_the_end)
        if (s.find(part) != std::string::npos) ++n;
      return n;
    };
    EXPECT_EQ(heard(kWaiting), 1u);
    EXPECT_EQ(heard(c.said), 1u) << testing::PrintToString(heard_by_the_end);
    if (!c.ok) {
      EXPECT_EQ(clipboard_at_the_end, "Thanks for that");
      EXPECT_EQ(heard(kKept), 1u) << testing::PrintToString(heard_by_the_end);
    }
    // Nobody else's: the account that asked is the one logged in.
    EXPECT_EQ(heard("alice: "), 0u);
    w().navigator().home();
  }
}

// Closing the window again while it waits ends the process at once; the
// wait that was under way does not end it a second time.
TEST_F(SessionEnd, ASecondCloseDuringTheWaitEndsAtOnce) {
  server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));
  server_.hold("POST", kReply);
  int ended = 0;
  w().session.set_exit_for_tests([&] { ++ended; });
  ASSERT_NO_FATAL_FAILURE(send_reply("Second thoughts"));
  gui_test::clear_spoken();
  w().session.endit();
  ASSERT_TRUE(gui_test::wait_spoken(kWaiting));
  EXPECT_EQ(ended, 0);
  w().session.endit();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(server_.held(), 1u) << "it did not wait for Reddit";
  server_.release("POST", kReply);
  ASSERT_TRUE(gui_test::pump_until([] { return times_said("I could not reply.") == 1; }));
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(times_said(kWaiting), 1u);
}

// With nothing in flight the window closes at once, with no word of waiting.
TEST_F(SessionEnd, WithNothingInFlightTheCloseIsAtOnce) {
  int ended = 0;
  w().session.set_exit_for_tests([&] { ++ended; });
  gui_test::clear_spoken();
  w().session.endit();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(times_said(kWaiting), 0u);
}

// The wait lasts up to its limit: past it the exit goes on, and the late
// outcome is still told when it comes.
TEST_F(SessionEnd, TheWaitEndsAtItsLimitAndTheLateOutcomeIsStillTold) {
  server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));
  server_.hold("POST", kReply);
  ASSERT_NO_FATAL_FAILURE(send_reply("Late words"));
  bool went_on = false;
  after_actions([&] { went_on = true; }, 200ms);
  ASSERT_TRUE(gui_test::pump_until([&] { return went_on; }));
  EXPECT_EQ(server_.held(), 1u) << "Reddit had not answered yet";
  server_.release("POST", kReply);
  EXPECT_TRUE(gui_test::pump_until([] { return times_said("I could not reply.") == 1; }));
}

// Logging out with a vote queued behind a slow pass of the scheduler, or a
// reply on its way: the vote is sent, the waiting screen stays until Reddit
// has answered, and what is told names the account that logged out.
TEST_F(SessionEnd, LogoutSendsWhatIsQueuedAndNamesTheAccountInItsOutcome) {
  struct Case {
    const char* name;
    const char* path;
    bool ok;
    std::string said;  // "" when nothing is said
    std::string kept;  // what a refused send leaves on the clipboard
  };
  const Case cases[] = {
      {"vote taken", kVote, true, "", ""},
      {"vote refused", kVote, false, "alice: I couldn't upvote the post!", ""},
      {"reply sent", kReply, true, "alice: Great!: Reply sent!", ""},
      {"reply refused", kReply, false, "alice: I could not reply.", "Goodbye then"},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_default("POST", c.path,
                        c.ok ? FakeResponse::json({{"json", {{"errors", json::array()}, {"data", {{"things", {t4("r1")}}}}}}})
                             : FakeResponse::json(failure_body(), 500));
    server_.clear_log();
    copy_to_clipboard("");
    if (!std::exchange(first, false)) {
      // Logged in again, as login leaves it.
      g.reddit.set(session_);
      account_logged_in("alice");
      w().session.setup_main();
    }
    // The scheduler, in a pass that takes as long as the test wants.
    thread_pool.main.replace({});
    g.threads.set({});
    g.threads.append(session::BackgroundThread::start([] { w().session.run_behind(); }));
    gui_test::HeldJob job;
    ASSERT_TRUE(job.started());

    server_.hold("POST", c.path);
    if (c.path == std::string(kVote)) {
      listing::PostListScreen* list = open_post_list();
      ASSERT_NE(list, nullptr);
      list->upvote_submission();
    } else {
      ASSERT_NO_FATAL_FAILURE(send_reply(c.kept.empty() ? "See you" : c.kept));
    }
    gui_test::clear_spoken();
    w().session.endit2();

    // Sent while the scheduler is still in its slow pass.
    ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit)) << "the request did not go out";
    EXPECT_TRUE(gui_test::wait_spoken(kWaiting));
    job.open();
    // The waiting screen has seen the scheduler end, and stays: Reddit has
    // not answered yet.
    ASSERT_TRUE(gui_test::pump_until([] { return g.threads.empty(); }));
    EXPECT_TRUE(w().session.t1() && w().session.t1()->IsShown());
    EXPECT_EQ(w().session.accountlist(), nullptr);

    server_.release("POST", c.path);
    ASSERT_TRUE(gui_test::pump_until([] { return w().session.accountlist() && w().session.accountlist()->IsShown(); }));
    EXPECT_EQ(actions_running(), 0) << "the account screen came back before the outcome";
    EXPECT_EQ(server_.request_count("POST", c.path), 1u);
    EXPECT_EQ(times_said(kWaiting), 1u);
    if (!c.said.empty()) {
      EXPECT_TRUE(gui_test::pump_until([&] { return times_said(c.said) == 1; }))
          << testing::PrintToString(gui_test::spoken());
    } else {
      for (const auto& s : gui_test::spoken()) EXPECT_EQ(s, kWaiting);
    }
    if (!c.kept.empty()) {
      EXPECT_EQ(clipboard_text(), c.kept);
      EXPECT_TRUE(gui_test::pump_until([] { return times_said(kKept) == 1; }));
    }
  }
}

// Text the user was told is kept for them is found whole however the
// process ends. It came to be kept one of three ways: a send still
// unanswered when a close or a logout could wait no longer (a reply and a
// report Reddit holds), a send Reddit refused before the end began (its
// text put on the clipboard), or a send whose own time limit ran out during
// the wait. The process ends by a close while logged in (once, or again
// while it waits), an exit signal, a close or "Exit." on the account screen
// after a logout, or a close after another account logged in. Every text is
// then in unsent.txt under a line naming its account, and on the clipboard
// as well where the desktop keeps clipboards; where it went is said once.
// A logout alone leaves the unanswered ones on the clipboard while the
// program runs, which is said. A send answered during the wait is told as
// ever and not kept.
TEST_F(SessionEnd, TypedTextIsKeptHoweverTheProcessEnds) {
  enum class Source { unanswered, failed, timed_out };
  enum class End { close, close_twice, signal, logout, accounts_close, accounts_exit, accounts_signal, switch_close };
  struct Case {
    const char* name;
    Source source;
    End end;
    bool clipboard_outlives;     // the desktop keeps a clipboard once its program has ended
    bool report_answered = false;  // Reddit answers the report during the wait
  };
  using enum Source;
  using enum End;
  const Case cases[] = {
      {"close", unanswered, close, false},
      {"close, the desktop keeps clipboards", unanswered, close, true},
      {"close, the report answered meanwhile", unanswered, close, false, true},
      {"close, then close again", unanswered, close_twice, false},
      {"a close that cannot be refused (an exit signal)", unanswered, signal, false},
      {"logout", unanswered, logout, false},
      {"logout, the report answered meanwhile", unanswered, logout, false, true},
      {"the logout wait ran out, then close on the account screen", unanswered, accounts_close, false},
      {"the logout wait ran out, then Exit.", unanswered, accounts_exit, false},
      {"the logout wait ran out, then Exit., the desktop keeps clipboards", unanswered, accounts_exit, true},
      {"the logout wait ran out, then an exit signal on the account screen", unanswered, accounts_signal, false},
      {"a failed send, then close", failed, close, false},
      {"a failed send, then close, the desktop keeps clipboards", failed, close, true},
      {"a failed send, then an exit signal", failed, signal, false},
      {"a failed send, logout, then close on the account screen", failed, accounts_close, false},
      {"a failed send, logout, then Exit.", failed, accounts_exit, false},
      {"a failed send, logout, then an exit signal, the desktop keeps clipboards", failed, accounts_signal, true},
      {"a failed send, another account logs in, then close", failed, switch_close, false},
      {"timed out during the close wait", timed_out, close, false},
      {"timed out during the close wait, the desktop keeps clipboards", timed_out, close, true},
      {"timed out during the logout wait, then close on the account screen", timed_out, accounts_close, false},
  };
  const std::string reply = "Thanks for that,\nsee you";
  const std::string reason = "Spam, plainly";
  const std::filesystem::path unsent = gui_test::data_folder() / "unsent.txt";
  auto read_unsent = [&] {
    std::ifstream in(unsent, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  };
  // A reply whose own time limit is short, to run out during a wait.
  reddit::Config quick = testing_support::reddit_config(server_);
  quick.timeout = 300ms;
  const reddit::RedditPtr quick_session = reddit::Reddit::open(quick, "refresh-1");
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!std::exchange(first, false)) {
      // Logged in again, as login leaves it.
      g.reddit.set(session_);
      g.accountname.set("alice");
      account_logged_in("alice");
      w().session.setup_main();
    }
    const bool logs_out = c.end == logout || c.end == accounts_close || c.end == accounts_exit ||
                          c.end == accounts_signal || c.end == switch_close;
    std::filesystem::remove(unsent);
    journal::reset_for_tests();
    copy_to_clipboard("");
    g.threads.set({});
    gui_test::clear_spoken();
    session::set_clipboard_outlives_program_for_tests(c.clipboard_outlives);
    // Short where the wait is to run out by itself; else an answer or the
    // test ends it.
    const bool runs_out = c.source == unanswered && !c.report_answered && c.end != close_twice;
    w().session.set_wait_limit_for_tests(runs_out ? std::chrono::milliseconds(200) : std::chrono::milliseconds(10min));
    server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));
    server_.set_default("POST", kReport, FakeResponse::json({{"json", {{"errors", json::array()}}}}));
    int ended = 0;
    std::vector<std::string> heard_by_the_end;
    std::string clipboard_at_the_end, file_at_the_end;
    w().session.set_exit_for_tests([&] {
      ++ended;
      heard_by_the_end = gui_test::spoken();
      clipboard_at_the_end = clipboard_text();
      file_at_the_end = read_unsent();
    });

    switch (c.source) {
      case unanswered:
        server_.hold("POST", kReply);
        server_.hold("POST", kReport);
        ASSERT_NO_FATAL_FAILURE(send_reply(reply));
        ASSERT_NO_FATAL_FAILURE(report_post(reason));
        ASSERT_TRUE(server_.wait_held(2, gui_test::kLimit));
        break;
      case failed: {
        inbox::MessageView* view = open_message();
        ASSERT_NE(view, nullptr);
        ASSERT_NO_FATAL_FAILURE(type_reply(reply));
        view->reply();
        ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && times_said(kKept) == 1; }));
        ASSERT_EQ(clipboard_text(), reply);
        break;
      }
      case timed_out: {
        server_.hold("POST", kReply);
        inbox::MessageView* view = gui_test::open_message(quick_session, "alice");
        ASSERT_NE(view, nullptr);
        ASSERT_NO_FATAL_FAILURE(type_reply(reply));
        view->reply();
        // The wait begins with the request, well before its limit.
        if (c.end == close) {
          w().session.endit();
        } else {
          w().session.endit2();
        }
        break;
      }
    }

    switch (c.end) {
      case close:
        if (c.source == timed_out) break;
        gui_test::focus(c.source == unanswered ? static_cast<wxWindow*>(w().listing.post_list()->creddit())
                                               : w().inbox.messagepanel());
        gui_test::press(WXK_F4, wxMOD_ALT);
        break;
      case close_twice:
        w().session.endit();
        break;
      case signal:
        w().Close(true);
        EXPECT_EQ(ended, 1) << "it waited";
        break;
      default:
        if (c.source != timed_out) w().home.run_reddit("Logout.");
        break;
    }
    const std::size_t waited = c.source == failed || c.end == signal ? 0 : 1;
    if (waited) {
      ASSERT_TRUE(gui_test::wait_spoken(kWaiting));
    }
    if (c.report_answered) {
      server_.release("POST", kReport);
      ASSERT_TRUE(gui_test::pump_until([] { return times_said("Okay!: Report sent!") == 1; }));
      run_out_waits_for_tests();
    }
    if (c.end == close_twice) w().session.endit();
    if (logs_out) {
      ASSERT_TRUE(
          gui_test::pump_until([] { return w().session.accountlist() && w().session.accountlist()->IsShown(); }));
      EXPECT_EQ(ended, 0);
    }
    switch (c.end) {
      case logout:
        heard_by_the_end = gui_test::spoken();
        clipboard_at_the_end = clipboard_text();
        file_at_the_end = read_unsent();
        break;
      case accounts_close:
        gui_test::focus(w().session.accountlist());
        gui_test::press(WXK_F4, wxMOD_ALT);
        break;
      case accounts_exit: {
        auto* accounts = w().navigator().find<session::AccountScreen>();
        ASSERT_NE(accounts, nullptr);
        wxButton* exit = nullptr;
        for (wxWindow* child : accounts->GetChildren())
          if (auto* b = dynamic_cast<wxButton*>(child); b && b->GetLabel() == "Exit.") exit = b;
        ASSERT_NE(exit, nullptr);
        gui_test::focus(exit);
        gui_test::press(WXK_SPACE);
        break;
      }
      case accounts_signal:
        w().Close(true);
        EXPECT_EQ(ended, 1) << "it waited";
        break;
      case switch_close:
        // bob logs in, and closes the window.
        g.reddit.set(session_);
        g.accountname.set("bob");
        account_logged_in("bob");
        w().session.setup_main();
        gui_test::focus(w().home.homelist());
        gui_test::press(WXK_F4, wxMOD_ALT);
        break;
      default:
        break;
    }
    if (c.end != logout) {
      ASSERT_TRUE(gui_test::pump_until([&] { return ended == 1; }));
    }
    if (c.source == unanswered) {
      EXPECT_EQ(server_.held(), c.report_answered ? 1u : 2u) << "Reddit had not answered yet";
    }

    std::vector<std::string> kept = {reply};
    if (c.source == unanswered && !c.report_answered) kept.push_back(reason);
    std::string joined = kept[0];
    for (std::size_t i = 1; i < kept.size(); ++i) joined += session::kBetweenTexts + kept[i];
    std::string said = session::kKeptOnClipboard;
    if (c.end != logout) {
      said = c.source == unanswered ? session::kKeptInFile : session::kNotSentInFile;
      if (c.clipboard_outlives) said += session::kAlsoOnClipboard;
    }
    auto heard = [&](const std::string& part) {
      std::size_t n = 0;
      for (const auto& s : heard_by_the_end) n += count(s, part);
      return n;
    };
    EXPECT_EQ(heard(kWaiting), waited);
    // Where the text went, once; the clipboard at the logout only where
    // the logout kept unanswered sends there.
    EXPECT_EQ(heard(said), 1u) << testing::PrintToString(heard_by_the_end);
    EXPECT_EQ(heard("unsent.txt"), c.end == logout ? 0u : 1u) << testing::PrintToString(heard_by_the_end);
    EXPECT_EQ(heard(session::kKeptOnClipboard), logs_out && c.source == unanswered ? 1u : 0u)
        << testing::PrintToString(heard_by_the_end);
    if (c.end == logout) {
      EXPECT_EQ(clipboard_at_the_end, joined);
      EXPECT_EQ(file_at_the_end, "");
    } else {
      // Each text whole under its own line naming the account, oldest first.
      EXPECT_EQ(count(file_at_the_end, "----- alice, "), kept.size()) << file_at_the_end;
      std::size_t at = 0;
      for (const std::string& text : kept) {
        at = file_at_the_end.find(" -----\n" + text + "\n\n", at);
        EXPECT_NE(at, std::string::npos) << text << " is not in unsent.txt:\n" << file_at_the_end;
      }
      if (c.clipboard_outlives) {
        EXPECT_EQ(clipboard_at_the_end, joined);
      }
    }

    // The late answers are still told, and the texts' keeping is not said again.
    server_.release("POST", kReply);
    server_.release("POST", kReport);
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_TRUE(gui_test::pump_until([] { return times_said("I could not reply.") == 1; }))
        << testing::PrintToString(gui_test::spoken());
    if (c.source == unanswered) {
      EXPECT_EQ(times_said("Okay!: Report sent!"), 1u) << testing::PrintToString(gui_test::spoken());
    }
    EXPECT_EQ(times_said(said), 1u);
    EXPECT_EQ(times_said(kWaiting), waited);
    EXPECT_EQ(ended, c.end == logout ? 0 : 1);
    if (!logs_out) w().navigator().home();
  }
  std::filesystem::remove(unsent);
  journal::reset_for_tests();
}

// The process ended by the exit-signal watcher instead of the window: at
// once on a second signal, or when the UI thread has not come back for the
// watcher's limit after a signal. Each case is a child process (this
// executable, running the child test below) whose text of a send is
// unanswered during the close wait, or kept from a failed send. Whether
// the window never comes to the signal (busy, or stuck in a handler) or
// keeps the texts at its own end and then stalls there, unsent.txt holds
// the text whole under its account's line, exactly once, and the log says
// where it went without the text itself.
TEST(WatcherEnd, TypedTextIsInUnsentTxtOnceWhenTheWatcherEndsTheProcess) {
  enum class By { second_signal, window_stuck };
  struct Case {
    const char* name;
    const char* source;  // "unanswered" (the close waits for Reddit) or "failed"
    By by;
    bool window_keeps_first;  // the window handles the first signal, keeps the texts, then stalls
  };
  using enum By;
  const Case cases[] = {
      {"Ctrl+C twice during the close wait, the window busy", "unanswered", second_signal, false},
      {"a failed send, two signals, the window busy", "failed", second_signal, false},
      {"a signal during the close wait, the window stuck", "unanswered", window_stuck, false},
      {"a failed send, a signal, the window stuck", "failed", window_stuck, false},
      {"during the close wait the window keeps them, then a second signal", "unanswered", second_signal, true},
      {"a failed send, the window keeps it, then a second signal", "failed", second_signal, true},
      {"during the close wait the window keeps them, then stalls", "unanswered", window_stuck, true},
  };
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  auto read_file = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = gui_test::scratch_folder() / ("watcher-" + std::to_string(++run));
    const std::filesystem::path data = folder / "data";
    const std::filesystem::path ready = folder / "ready";
    const std::filesystem::path unsent = data / session::kUnsentFile;
    std::filesystem::create_directories(data);
    std::filesystem::permissions(data, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(folder / "tmp");
    // A lock folder of its own: this process's window holds the one instance.
    std::filesystem::create_directories(folder / "run");
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
    // Ended only by the second signal, or only by the watcher's limit.
    const std::string limit = c.by == second_signal ? "3600000" : "1000";
    gui_test::Process p = gui_test::launch(
        {.env = {{"TMPDIR", (folder / "tmp").string()},
                 {"XDG_RUNTIME_DIR", (folder / "run").string()},
                 {"QUORVA_TEST_WATCHER_SOURCE", c.source},
                 {"QUORVA_TEST_WATCHER_WINDOW", c.window_keeps_first ? "keeps" : "busy"},
                 {"QUORVA_TEST_WATCHER_LIMIT_MS", limit},
                 {"QUORVA_TEST_WATCHER_DATA", data.string()},
                 {"QUORVA_TEST_WATCHER_READY", ready.string()}},
         .program = self,
         .args = {"--gtest_also_run_disabled_tests", "--gtest_filter=SessionEnd.DISABLED_ChildEndedByTheWatcher"}});
    gui_test::pump_until([&] { return std::filesystem::exists(ready) || !p.running(); });
    if (!std::filesystem::exists(ready)) {
      std::optional<int> ended = p.running() ? std::nullopt : p.wait();
      p.kill_now();
      FAIL() << "the child did not get ready (" << (ended ? "ended with " + std::to_string(*ended) : "still running")
             << "):\n" << p.out() << p.err();
    }
    // Two signals of different kinds: a pending signal is never merged into
    // one of another kind.
    // Each to the child's main thread, as the kernel mostly picks it: under
    // ThreadSanitizer a handler of a signal that lands on a thread waiting
    // inside a library's own read (the speech reply's) waits with it.
    auto raise_in_child = [&](int sig) { ::syscall(SYS_tgkill, p.pid, p.pid, sig); };
    raise_in_child(SIGINT);
    if (c.window_keeps_first) {
      ASSERT_TRUE(gui_test::pump_until([&] { return count(read_file(unsent), kWatcherText) > 0 || !p.running(); }))
          << "the window did not keep the text";
    }
    if (c.by == second_signal) raise_in_child(SIGTERM);
    std::optional<int> rc = p.wait(gui_test::kLimit);
    if (!rc) p.kill_now();
    ASSERT_TRUE(rc.has_value()) << "the watcher did not end the child:\n" << p.out() << p.err();
    EXPECT_EQ(*rc, 1) << p.out() << p.err();
    EXPECT_EQ(count(p.out(), "[  FAILED  ]"), 0u) << p.out();

    const std::string file = read_file(unsent);
    EXPECT_EQ(count(file, "----- alice, "), 1u) << file;
    EXPECT_EQ(count(file, " -----\n" + std::string(kWatcherText) + "\n\n"), 1u) << file;
    const std::string err = p.err();
    EXPECT_EQ(err.find("my last words"), std::string::npos) << "the typed text reached the log:\n" << err;
    if (!c.window_keeps_first) {
      EXPECT_NE(err.find("ending without the window: unsent.txt holds 1 text"), std::string::npos) << err;
    }
  }
}

// The UI thread stops for good, its loop never turning again. It sleeps
// rather than pauses: under ThreadSanitizer a signal's handler runs only
// once the thread passes through a call the sanitizer wraps.
[[noreturn]] void stall() {
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Run by the test above in a child process, with what to do in its
// environment; skipped when run on its own.
TEST_F(SessionEnd, DISABLED_ChildEndedByTheWatcher) {
  const char* source = std::getenv("QUORVA_TEST_WATCHER_SOURCE");
  const char* window = std::getenv("QUORVA_TEST_WATCHER_WINDOW");
  const char* limit = std::getenv("QUORVA_TEST_WATCHER_LIMIT_MS");
  const char* data = std::getenv("QUORVA_TEST_WATCHER_DATA");
  const char* ready = std::getenv("QUORVA_TEST_WATCHER_READY");
  if (!source || !window || !limit || !data || !ready) GTEST_SKIP() << "the child of WatcherEnd's test";
  g.path.set(std::string(data));
  session::set_clipboard_outlives_program_for_tests(false);
  w().session.set_wait_limit_for_tests(10min);
  // The window's end stalls once it has kept the texts, as on an account
  // save that never returns.
  w().session.set_exit_for_tests([] { stall(); });
  server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));
  if (std::string(source) == "unanswered") {
    server_.hold("POST", kReply);
    ASSERT_NO_FATAL_FAILURE(send_reply(kWatcherText));
    w().session.endit();
    ASSERT_TRUE(gui_test::wait_spoken(kWaiting));
  } else {
    inbox::MessageView* view = open_message();
    ASSERT_NE(view, nullptr);
    ASSERT_NO_FATAL_FAILURE(type_reply(kWatcherText));
    view->reply();
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && times_said(kKept) == 1; }));
  }
  // As start-up watches them: a signal closes the window.
  watch_exit_signals([] { w().Close(true); }, std::chrono::milliseconds(std::stol(limit)));
  std::ofstream(ready).close();
  if (std::string(window) == "keeps") {
    gui_test::pump_until([] { return false; }, 1h);
  } else {
    // Busy: the loop never turns again.
    stall();
  }
}

// On a desktop that keeps no clipboard after a program ends, with
// unsent.txt refused (a link stands in its place): a box says so and why,
// and the clipboard holds the text while the box is up, for the user to
// paste it elsewhere before the program ends; the journal keeps it for
// the next start, which the box says too. What the link points at is
// untouched. The box says "Reddit has not answered" only where that is so.
TEST_F(SessionEnd, WithUnsentTxtRefusedTheTextWaitsOnTheClipboardUntilABoxCloses) {
  struct Case {
    const char* name;
    bool refused_before;  // Reddit refused the send before the close; else it holds it
    const char* box;      // how the box begins
  };
  const Case cases[] = {
      {"a send still unanswered", false, session::kKeptNotSaved},
      {"a send that failed", true, session::kNotSentNotSaved},
  };
  const std::filesystem::path unsent = gui_test::data_folder() / "unsent.txt";
  const std::filesystem::path elsewhere = gui_test::scratch_folder() / "not-unsent.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(unsent);
    journal::reset_for_tests();
    std::ofstream(elsewhere, std::ios::trunc).close();
    std::filesystem::create_symlink(elsewhere, unsent);
    session::set_clipboard_outlives_program_for_tests(false);
    w().session.set_wait_limit_for_tests(std::chrono::milliseconds(200));
    server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));
    if (!c.refused_before) server_.hold("POST", kReply);
    copy_to_clipboard("");
    gui_test::clear_spoken();
    if (c.refused_before) {
      inbox::MessageView* view = open_message();
      ASSERT_NE(view, nullptr);
      type_reply("Words that must not go");
      view->reply();
      ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && times_said(kKept) == 1; }));
      copy_to_clipboard("something else");
    } else {
      ASSERT_NO_FATAL_FAILURE(send_reply("Words that must not go"));
    }
    int ended = 0;
    std::vector<std::string> boxes;
    std::string clipboard_while_up;
    set_message_box_for_tests([&](const std::string& text, const std::string& caption, long) {
      boxes.push_back(caption + ": " + text);
      clipboard_while_up = clipboard_text();
      return wxOK;
    });
    w().session.set_exit_for_tests([&] { ++ended; });
    w().session.endit();
    ASSERT_TRUE(gui_test::pump_until([&] { return ended == 1; }));
    ASSERT_EQ(boxes.size(), 1u);
    const std::string box = boxes[0];
    EXPECT_EQ(box.rfind(std::string(session::kKeptUntilClosedCaption) + ": " + c.box + ": ", 0), 0u) << box;
    EXPECT_NE(box.find(session::kOnClipboardUntilClosed), std::string::npos) << box;
    EXPECT_NE(box.find(session::kKeptForNextStart), std::string::npos) << box;
    EXPECT_EQ(clipboard_while_up, "Words that must not go");
    // Still kept, for the next start.
    std::vector<std::string> open;
    for (const journal::Text& t : journal::open_texts()) open.push_back(t.typed);
    EXPECT_EQ(open, std::vector<std::string>{"Words that must not go"});
    EXPECT_TRUE(std::filesystem::is_symlink(unsent));
    EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
    server_.release("POST", kReply);
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    set_message_box_for_tests({});
    w().navigator().home();
    std::filesystem::remove(unsent);
    std::filesystem::remove(elsewhere);
  }
}

// A failed send's text stays kept until a send of the same text for the
// same account gets through: a different text, or the same text sent for
// another account, does not let it go. What is still kept goes to
// unsent.txt at the end; nothing once it has been delivered.
TEST_F(SessionEnd, AKeptTextGoesOnlyOnceTheSameTextIsDelivered) {
  const std::filesystem::path unsent = gui_test::data_folder() / "unsent.txt";
  auto read_unsent = [&] {
    std::ifstream in(unsent, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const json sent = {{"json", {{"errors", json::array()}, {"data", {{"things", {t4("r1")}}}}}}};
  struct Later {
    const char* account;
    std::string text;
  };
  struct Case {
    const char* name;
    std::vector<Later> delivered;  // sends that get through after the failure
    bool still_kept;
  };
  const Case cases[] = {
      {"nothing sent since", {}, true},
      {"another text delivered", {{"alice", "Something else"}}, true},
      {"the same text delivered for another account", {{"bob", "Try again"}}, true},
      {"the same text delivered", {{"alice", "Try again"}}, false},
      {"another text, then the same one delivered", {{"alice", "Other"}, {"alice", "Try again"}}, false},
  };
  session::set_clipboard_outlives_program_for_tests(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(unsent);
    journal::reset_for_tests();
    g.accountname.set("alice");
    account_logged_in("alice");
    gui_test::clear_spoken();
    server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));
    {
      inbox::MessageView* view = open_message();
      ASSERT_NE(view, nullptr);
      type_reply("Try again");
      view->reply();
      ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && times_said(kKept) == 1; }));
    }
    auto kept_now = [] {
      std::vector<std::pair<std::string, std::string>> out;
      for (const journal::Text& t : journal::kept()) out.emplace_back(t.account, t.typed);
      return out;
    };
    EXPECT_EQ(kept_now(), (std::vector<std::pair<std::string, std::string>>{{"alice", "Try again"}}));
    server_.set_default("POST", kReply, FakeResponse::json(sent));
    for (const Later& later : c.delivered) {
      account_logged_in(later.account);
      inbox::MessageView* view = open_message();
      ASSERT_NE(view, nullptr);
      type_reply(later.text);
      view->reply();
      ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    }
    account_logged_in("alice");
    EXPECT_EQ(kept_now().size(), c.still_kept ? 1u : 0u);

    int ended = 0;
    w().session.set_exit_for_tests([&] { ++ended; });
    gui_test::clear_spoken();
    w().session.endit();
    ASSERT_EQ(ended, 1);
    if (c.still_kept) {
      EXPECT_NE(read_unsent().find("----- alice, "), std::string::npos);
      EXPECT_NE(read_unsent().find(" -----\nTry again\n\n"), std::string::npos) << read_unsent();
      EXPECT_EQ(times_said(session::kNotSentInFile), 1u) << testing::PrintToString(gui_test::spoken());
    } else {
      EXPECT_FALSE(std::filesystem::exists(unsent));
      EXPECT_EQ(times_said("unsent.txt"), 0u) << testing::PrintToString(gui_test::spoken());
    }
    w().navigator().home();
  }
}

// What the end of the process keeps: each failed send's text, then each
// unanswered one, a text of an account once (a retry still on its way of
// a text that failed before is kept once).
TEST(UnsentTexts, TheTextsToKeepAreEachTextOfAnAccountOnce) {
  using V = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    V kept, unanswered, expected;
  };
  const Case cases[] = {
      {"none", {}, {}, {}},
      {"kept only", {{"alice", "a"}}, {}, {{"alice", "a"}}},
      {"unanswered only", {}, {{"alice", "a"}, {"alice", "b"}}, {{"alice", "a"}, {"alice", "b"}}},
      {"kept first", {{"alice", "a"}}, {{"alice", "b"}}, {{"alice", "a"}, {"alice", "b"}}},
      {"a retry on its way", {{"alice", "a"}}, {{"alice", "a"}, {"alice", "b"}}, {{"alice", "a"}, {"alice", "b"}}},
      {"the same text of two accounts", {{"alice", "a"}}, {{"bob", "a"}}, {{"alice", "a"}, {"bob", "a"}}},
      {"the same text sent twice", {}, {{"alice", "a"}, {"alice", "a"}}, {{"alice", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal::reset_for_tests();
    for (const auto& [account, typed] : c.kept) journal::keep(account, typed);
    for (const auto& [account, typed] : c.unanswered) journal::send_started(account, typed);
    V open;
    for (const journal::Text& t : journal::open_texts()) open.emplace_back(t.account, t.typed);
    EXPECT_EQ(open, c.expected);
  }
  journal::reset_for_tests();
}

// "Mark all as read." answered after its account logged out and another
// logged in: the outcome says whose it was, and the messages stored now,
// the other account's, stay unread.
TEST_F(SessionEnd, MarkAllAsReadAfterLogoutLeavesTheNextAccountsMessages) {
  inbox::InboxScreen* alices = open_inbox();
  ASSERT_NE(alices, nullptr);
  server_.set_default("POST", "/api/read_all_messages", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  server_.hold("POST", "/api/read_all_messages");
  alices->markall();
  ASSERT_TRUE(server_.wait_held(1, gui_test::kLimit));

  server_.set_default("GET", "/message/unread", FakeResponse::json(listing({message("m2", "bob")})));
  alice_leaves_and_bob_comes();
  inbox::InboxScreen* bobs = open_inbox();
  ASSERT_NE(bobs, nullptr);
  gui_test::clear_spoken();
  server_.release("POST", "/api/read_all_messages");

  EXPECT_TRUE(gui_test::wait_spoken("alice: Done.: All messages are now marked as read."));
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
  auto unread = g.messagedata.read([](const appglobals::MessageStore& store) {
    std::vector<std::string> out;
    for (const auto& [key, item] : store.entries)
      if (item && item->json().value("new", false)) out.push_back(item->fullname());
    return out;
  });
  EXPECT_EQ(unread, std::vector<std::string>{"t4_m2"});
}

// A post alice deleted, answered once bob is logged in: bob's post list is
// not read again for it.
TEST_F(SessionEnd, ADeleteAnsweredAfterLogoutLeavesTheNextAccountsList) {
  listing::PostListScreen* alices = open_post_list();
  ASSERT_NE(alices, nullptr);
  server_.set_default("POST", "/api/del", FakeResponse::json({{"json", {{"errors", json::array()}}}}));
  server_.hold("POST", "/api/del");
  // "Delete." from the post menu of alice's own post.
  w().items.choose_for_tests = [](const std::vector<items::Item>&) { return std::optional(items::Action::delete_post); };
  gui_test::focus(alices->creddit());
  gui_test::press(WXK_MENU);
  ASSERT_TRUE(gui_test::wait_held(server_));
  w().items.choose_for_tests = nullptr;

  alice_leaves_and_bob_comes();
  ASSERT_NE(open_post_list(), nullptr);
  ASSERT_TRUE(gui_test::pump_until([] { return loads_running() == 0; }));
  const std::size_t read = server_.request_count("GET", "/r/test/new");
  gui_test::clear_spoken();
  server_.release("POST", "/api/del");

  EXPECT_TRUE(gui_test::wait_spoken("alice: Okay!: The selected item has been deleted."));
  ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; }));
  EXPECT_EQ(server_.request_count("GET", "/r/test/new"), read);
}

// What alice asked the chat server to do, answered once bob is logged in,
// leaves bob's chat as it is: his channel list, and no chat session of
// alice's in it.
TEST_F(SessionEnd, ChatAnswersAfterLogoutLeaveTheNextAccountsChat) {
  struct Case {
    const char* name;
    std::string method, path;  // what the chat server holds
    bool in_chat;              // alice is signed in to chat, so logging out signs her out
    // Starts the request; returns the room it is about.
    std::function<std::string(SessionEnd&)> start;
  };
  const Case cases[] = {
      {"accept an invitation", "POST", "/join/", true,
       [](SessionEnd& t) {
         std::string room = t.hs_.create_room("carol", {});
         t.hs_.invite(room, "carol", "alice");
         if (!t.open_chat()) return std::string();
         set_message_box_for_tests([](const std::string&, const std::string&, long) { return wxYES; });
         t.w().chat.open_chat(0);
         return room;
       }},
      {"decline an invitation", "POST", "/rooms/", true,
       [](SessionEnd& t) {
         std::string room = t.hs_.create_room("carol", {});
         t.hs_.invite(room, "carol", "alice");
         if (!t.open_chat()) return std::string();
         set_message_box_for_tests([](const std::string&, const std::string&, long) { return wxNO; });
         t.w().chat.open_chat(0);
         return room;
       }},
      {"start a chat", "POST", "/createRoom", true,
       [](SessionEnd& t) {
         if (!t.open_chat()) return std::string();
         t.w().chat.newchat();
         auto* screen = t.w().navigator().find<chat_ui::NewChatScreen>();
         if (!screen) return std::string();
         screen->names_field()->ChangeValue("carol");
         screen->createchatt();
         return std::string("!new");
       }},
      {"sign in to chat", "POST", "/login", false,
       [](SessionEnd& t) {
         t.w().chat.gochat();
         auto* login = t.w().navigator().find<chat_ui::ChatLoginScreen>();
         if (!login) return std::string();
         login->name_field()->ChangeValue("alice");
         login->password_field()->ChangeValue("alice-pw");
         login->loginchat();
         return std::string("!none");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hs_.hold(c.method, c.path);
    std::string room = c.start(*this);
    ASSERT_FALSE(room.empty());
    ASSERT_TRUE(hs_.wait_held(1, gui_test::kLimit)) << "the request did not go out";

    // The server takes alice's request before her chat sign-out, which
    // would otherwise refuse it.
    if (c.in_chat) hs_.hold("POST", "/logout");
    alice_leaves_and_bob_comes();
    auto bobs = std::make_shared<chat::Channel>();
    bobs->channel_url = room;
    bobs->member_state = chat::MemberState::invited;
    g.chatchannels.set({bobs});
    hs_.release(c.method, c.path);

    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0 && loads_running() == 0; }));
    hs_.release("POST", "/logout");
    EXPECT_EQ(g.chatchannels.get(), std::vector<std::shared_ptr<chat::Channel>>{bobs}) << "bob's channels were changed";
    EXPECT_EQ(g.chatbot.get(), nullptr) << "alice's chat session came into bob's";
    EXPECT_EQ(w().navigator().find<chat_ui::ConversationScreen>(), nullptr);
    EXPECT_EQ(w().navigator().find<chat_ui::ChatScreen>(), nullptr);

    // Back to alice for the next case.
    w().navigator().clear();
    EXPECT_TRUE(w().chat.outbox().wait_idle(gui_test::kLimit));
    g.chatbot.set(nullptr);
    g.chatchannels.clear();
    account_logged_out();
    account_logged_in("alice");
    g.accountname.set("alice");
    w().session.setup_main();
  }
}

}  // namespace
