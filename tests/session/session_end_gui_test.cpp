// What the user asked for while a session ends: closing the window or
// logging out with actions in flight (queued votes included) waits for
// them, each outcome is told, typed text of a failed send is kept, and an
// outcome told after its account logged out says whose it is and changes
// nothing of the next account's.

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/textctrl.h>

#include <atomic>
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
#include "program/core/desktop.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/loader.h"
#include "program/core/module_globals.h"
#include "program/core/prompt.h"
#include "program/core/routes.h"
#include "program/core/settings.h"
#include "program/core/treeview.h"
#include "program/inbox/inbox_screen.h"
#include "program/items/menus.h"
#include "program/inbox/message_view.h"
#include "program/listing/post_list_screen.h"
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
  }

  static window::Mywin& w() { return gui_test::main_window(); }
  static json message(const std::string& id, const std::string& to) {
    return t4(id, {{"subject", "Hi " + to}, {"author", "sam"}, {"type", "unknown"}, {"dest", to}, {"new", true}});
  }

  inbox::MessageView* open_message() { return gui_test::open_message(session_, "alice"); }
  // A reply typed into the prompt and sent; Reddit holds it.
  void send_reply(const std::string& text) {
    inbox::MessageView* view = open_message();
    ASSERT_NE(view, nullptr);
    gui_test::when_dialog<mkm>("Please enter your reply.", [text](mkm* m) {
      m->input->SetValue(wxString::FromUTF8(text));
      m->EndModal(wxID_OK);
    });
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

// A close or a logout that can wait no longer while Reddit holds a reply
// and a report: every text the user typed for them is kept where they find
// it again (the clipboard while it outlives the program, else unsent.txt
// in the accounts folder), that is said once, and a send answered during
// the wait is told as ever and not kept. A close that cannot be refused
// (an exit signal) does not wait at all.
TEST_F(SessionEnd, TheTextOfSendsStillUnansweredWhenTheWaitEndsIsKept) {
  enum class End { close, close_twice, forced_close, logout };
  enum class Place { clipboard, file };
  struct Case {
    const char* name;
    End end;
    bool clipboard_outlives;  // the desktop keeps a clipboard once its program has ended
    bool report_answered;     // Reddit answers the report during the wait
    Place kept_in;
  };
  const Case cases[] = {
      {"close", End::close, false, false, Place::file},
      {"close, the desktop keeps clipboards", End::close, true, false, Place::clipboard},
      {"close, the report answered meanwhile", End::close, false, true, Place::file},
      {"close, then close again", End::close_twice, false, false, Place::file},
      {"a close that cannot be refused", End::forced_close, false, false, Place::file},
      {"logout", End::logout, false, false, Place::clipboard},
      {"logout, the report answered meanwhile", End::logout, false, true, Place::clipboard},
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
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!std::exchange(first, false)) {
      // Logged in again, as login leaves it.
      g.reddit.set(session_);
      account_logged_in("alice");
      w().session.setup_main();
    }
    std::filesystem::remove(unsent);
    copy_to_clipboard("");
    g.threads.set({});
    session::set_clipboard_outlives_program_for_tests(c.clipboard_outlives);
    // Short when it is to run out by itself; else the test ends it.
    w().session.set_wait_limit_for_tests(c.report_answered || c.end == End::close_twice ? std::chrono::milliseconds(10min)
                                                                                        : std::chrono::milliseconds(200));
    server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));
    server_.set_default("POST", kReport, FakeResponse::json({{"json", {{"errors", json::array()}}}}));
    server_.hold("POST", kReply);
    server_.hold("POST", kReport);
    int ended = 0;
    std::vector<std::string> heard_by_the_end;
    std::string clipboard_at_the_end, file_at_the_end;
    w().session.set_exit_for_tests([&] {
      ++ended;
      heard_by_the_end = gui_test::spoken();
      clipboard_at_the_end = clipboard_text();
      file_at_the_end = read_unsent();
    });
    send_reply(reply);
    report_post(reason);
    ASSERT_TRUE(server_.wait_held(2, gui_test::kLimit));
    gui_test::clear_spoken();

    switch (c.end) {
      case End::close:
        gui_test::focus(w().listing.post_list()->creddit());
        gui_test::press(WXK_F4, wxMOD_ALT);
        break;
      case End::close_twice:
        w().session.endit();
        break;
      case End::forced_close:
        w().Close(true);
        EXPECT_EQ(ended, 1) << "it waited";
        break;
      case End::logout:
        w().home.run_reddit("Logout.");
        break;
    }
    const std::size_t waited = c.end == End::forced_close ? 0 : 1;
    if (waited) {
      ASSERT_TRUE(gui_test::wait_spoken(kWaiting));
    }
    if (c.report_answered) {
      server_.release("POST", kReport);
      ASSERT_TRUE(gui_test::pump_until([] { return times_said("Okay!: Report sent!") == 1; }));
      run_out_waits_for_tests();
    }
    if (c.end == End::close_twice) w().session.endit();
    if (c.end == End::logout) {
      ASSERT_TRUE(
          gui_test::pump_until([] { return w().session.accountlist() && w().session.accountlist()->IsShown(); }));
      heard_by_the_end = gui_test::spoken();
      clipboard_at_the_end = clipboard_text();
      file_at_the_end = read_unsent();
    } else {
      ASSERT_TRUE(gui_test::pump_until([&] { return ended == 1; }));
    }
    EXPECT_EQ(server_.held(), c.report_answered ? 1u : 2u) << "Reddit had not answered yet";

    std::vector<std::string> kept = {reply};
    if (!c.report_answered) kept.push_back(reason);
    const char* said = c.kept_in == Place::file ? session::kKeptInFile : session::kKeptOnClipboard;
    auto heard = [&](const std::string& part) {
      std::size_t n = 0;
      for (const auto& s : heard_by_the_end) n += count(s, part);
      return n;
    };
    EXPECT_EQ(heard(kWaiting), waited);
    EXPECT_EQ(heard(said), 1u) << testing::PrintToString(heard_by_the_end);
    if (c.kept_in == Place::clipboard) {
      EXPECT_EQ(clipboard_at_the_end, c.report_answered ? reply : reply + "\n\n-----\n\n" + reason);
      EXPECT_EQ(file_at_the_end, "");
    } else {
      // Each text whole under its own line naming the account, oldest first.
      EXPECT_EQ(count(file_at_the_end, "----- alice, "), kept.size()) << file_at_the_end;
      std::size_t at = 0;
      for (const std::string& text : kept) {
        at = file_at_the_end.find(" -----\n" + text + "\n\n", at);
        EXPECT_NE(at, std::string::npos) << text << " is not in unsent.txt:\n" << file_at_the_end;
      }
    }

    // The late answers are still told, and the texts' keeping is not said again.
    server_.release("POST", kReply);
    server_.release("POST", kReport);
    ASSERT_TRUE(gui_test::pump_until([] { return actions_running() == 0; }));
    EXPECT_TRUE(gui_test::pump_until([] { return times_said("I could not reply.") == 1; }))
        << testing::PrintToString(gui_test::spoken());
    EXPECT_EQ(times_said("Okay!: Report sent!"), 1u) << testing::PrintToString(gui_test::spoken());
    EXPECT_EQ(times_said(said), 1u);
    EXPECT_EQ(times_said(kWaiting), waited);
    EXPECT_EQ(ended, c.end == End::logout ? 0 : 1);
    if (c.end != End::logout) w().navigator().home();
  }
  std::filesystem::remove(unsent);
}

// On a desktop that keeps no clipboard after a program ends, with
// unsent.txt refused (a link stands in its place): a box says so, and the
// clipboard holds the text while the box is up, for the user to paste it
// elsewhere before the program ends. What the link points at is untouched.
TEST_F(SessionEnd, WithUnsentTxtRefusedTheTextWaitsOnTheClipboardUntilABoxCloses) {
  const std::filesystem::path unsent = gui_test::data_folder() / "unsent.txt";
  const std::filesystem::path elsewhere = gui_test::scratch_folder() / "not-unsent.txt";
  std::filesystem::remove(unsent);
  std::ofstream(elsewhere, std::ios::trunc).close();
  std::filesystem::create_symlink(elsewhere, unsent);
  session::set_clipboard_outlives_program_for_tests(false);
  w().session.set_wait_limit_for_tests(std::chrono::milliseconds(200));
  server_.set_default("POST", kReply, FakeResponse::json(failure_body(), 500));
  server_.hold("POST", kReply);
  copy_to_clipboard("");
  int ended = 0;
  std::vector<std::string> boxes;
  std::string clipboard_while_up;
  set_message_box_for_tests([&](const std::string& text, const std::string& caption, long) {
    boxes.push_back(caption + ": " + text);
    clipboard_while_up = clipboard_text();
    return wxOK;
  });
  w().session.set_exit_for_tests([&] { ++ended; });
  send_reply("Words that must not go");
  w().session.endit();
  ASSERT_TRUE(gui_test::pump_until([&] { return ended == 1; }));
  EXPECT_EQ(boxes, std::vector<std::string>{std::string(session::kKeptUntilClosedCaption) + ": " +
                                            session::kKeptUntilClosed});
  EXPECT_EQ(clipboard_while_up, "Words that must not go");
  EXPECT_TRUE(std::filesystem::is_symlink(unsent));
  EXPECT_EQ(std::filesystem::file_size(elsewhere), 0u);
  std::filesystem::remove(unsent);
  std::filesystem::remove(elsewhere);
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
