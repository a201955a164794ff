// The account screen, adding an account, login, the background streams and
// logout, end to end in the real window against the fake Reddit server.
// One test: the scheduler and the window live for the whole process.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "platform/reddit/config.h"
#include "program/core/action.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/module_globals.h"
#include "program/window/mywin.h"
#include "program/frame/prompt.h"
#include "program/core/settings.h"
#include "program/session/account.h"
#include "program/session/background_thread.h"
#include "tests/support/fake_reddit.h"
#include "tests/support/gui/gui.h"
#include "tests/support/gui/held_job.h"

using appglobals::g;
using testing_support::FakeResponse;
using testing_support::FakeServer;
using testing_support::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A web browser for the desktop of the test: it writes down the address it
// was given, as a user's browser would show it.
fs::path install_fake_browser() {
  fs::path scratch = gui_test::scratch_folder();
  fs::path log = scratch / "browser.txt";
  fs::path script = scratch / "fake-browser.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(apps);
  std::ofstream(apps / "fake-browser.desktop") << "[Desktop Entry]\nType=Application\nName=Fake browser\nExec="
                                              << script.string()
                                              << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(apps / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n";
  return log;
}

std::string state_of(const std::string& url) {
  auto at = url.find("state=");
  if (at == std::string::npos) return {};
  auto end = url.find('&', at);
  return url.substr(at + 6, end == std::string::npos ? std::string::npos : end - at - 6);
}

const gui_test::Node* list_named(const gui_test::Node& root, const std::string& name) {
  return root.find([&](const gui_test::Node& n) {
    return (n.role == "table" || n.role == "list" || n.role == "list box") && n.name == name;
  });
}

// The text prompt while it runs modally; null when none is open.
mkm* open_prompt() {
  for (wxWindow* w : wxTopLevelWindows) {
    if (auto* d = dynamic_cast<mkm*>(w); d && d->IsShown() && d->IsModal() && !d->IsBeingDeleted()) return d;
  }
  return nullptr;
}

json multi(const std::string& name, std::vector<std::string> subs) {
  json s = json::array();
  for (auto& n : subs) s.push_back({{"name", n}});
  return {{"kind", "LabeledMulti"},
          {"data", {{"name", name}, {"owner", "alice"}, {"path", "/user/alice/m/" + name}, {"subreddits", s}}}};
}

}  // namespace

TEST(SessionEndToEnd, AddLoginStreamsLogout) {
  FakeServer server;
  testing_support::serve_tokens(server);
  auto empty = FakeResponse::json(testing_support::listing({}));
  server.set_default("GET", "/api/v1/me", FakeResponse::json({{"name", "alice"}}));
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({{"lang", "en"}}));
  server.set_default("GET", "/api/multi/mine", FakeResponse::json(json::array({multi("QuorvaForRedditFeed", {"cpp"})})));
  server.set_default("GET", "/user/alice/m/QuorvaForRedditFeed/new", empty);
  server.set_default("GET", "/message/unread", empty);
  server.set_default("GET", "/r/friends/new", empty);

  settings::Settings st = settings::get();
  st.reddit_www = server.base_url();
  st.reddit_oauth = server.base_url();
  settings::replace(st);
  g.client_id.set("test-client-id");
  g.secret.set("test-client-secret");
  g.redirect_uri.set("https://example.invalid/redirect");
  // Spoken information boxes while the account is added.
  g.msp.set(true);
  std::vector<std::pair<std::string, std::string>> boxes_shown;
  set_message_box_for_tests([&](const std::string& m, const std::string& c, long) {
    boxes_shown.emplace_back(m, c);
    return wxOK;
  });
  fs::path browser_log = install_fake_browser();

  window::Mywin& w = gui_test::main_window();
  w.session.setup_login();
  ASSERT_TRUE(w.session.accountlist());
  EXPECT_EQ(w.session.accountlist()->GetItemCount(), 0);
  EXPECT_EQ(w.FindFocus(), w.session.accountlist());
  gui_test::focus(w.session.accountlist());

  // ---- Add Account.: the browser gets the address, the user pastes back
  // the address Reddit sent the browser to.
  // The answer is given from a timer while the prompt's own loop runs; the
  // timer never pumps events itself, so nothing else can start under it.
  std::string pasted;
  std::function<void()> answer_prompt;
  int tries = 0;
  answer_prompt = [&] {
    std::string opened = slurp(browser_log);
    mkm* prompt = open_prompt();
    if (!prompt || opened.empty()) {
      if (++tries * 100ms < gui_test::kLimit) {
        gui_test::run_later(answer_prompt, 100ms);
      } else {
        ADD_FAILURE() << "no prompt, or the browser was never given the address";
        if (prompt) prompt->EndModal(wxID_CANCEL);
      }
      return;
    }
    pasted = "https://example.invalid/redirect?state=" + state_of(opened) + "&code=the-code#_";
    prompt->input->SetValue(wxString::FromUTF8(pasted));
    prompt->EndModal(wxID_OK);
  };
  gui_test::clear_spoken();
  gui_test::run_later(answer_prompt, 200ms);
  gui_test::press(WXK_TAB);  // to "Add Account."
  ASSERT_TRUE(gui_test::pump_until([&] { return dynamic_cast<wxButton*>(w.FindFocus()) != nullptr; }));
  EXPECT_EQ(static_cast<wxButton*>(w.FindFocus())->GetLabel(), "Add Account.");
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::pump_until([&] { return w.session.accountlist() && w.session.accountlist()->GetItemCount() == 1; }));

  EXPECT_EQ(w.session.accountlist()->GetItemText(0), "alice");
  EXPECT_EQ(server.requests("POST", testing_support::kTokenPath).at(0).form_value("code"), "the-code");
  EXPECT_NE(slurp(browser_log).find(server.base_url() + "/api/v1/authorize?"), std::string::npos);
  EXPECT_TRUE(gui_test::wait_spoken(
      "Yay!: Great! You've added the account! After you log in, don't forget to head over to program settings to "
      "make Quorva behave just the way you like."));
  auto spoken = gui_test::spoken();
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken.front().rfind("Hello!: In order for you to use Quorva For Reddit", 0), 0u);
  ASSERT_TRUE(fs::exists(gui_test::data_folder() / "alice.dat"));
  struct stat st_file {};
  stat((gui_test::data_folder() / "alice.dat").c_str(), &st_file);
  EXPECT_EQ(st_file.st_mode & 0777, 0600);

  // The screen reader sees the list by its caption, with the new row.
  {
    gui_test::Node tree = gui_test::atspi_tree();
    const gui_test::Node* list = list_named(tree, "Accounts.");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->row_names(), std::vector<std::string>{"alice"});
    EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
  }

  // The one-time questions were answered on an earlier run (a new account
  // asks them at its first login).
  {
    auto* store = session::secret_store().get();
    auto d = session::load_account(gui_test::data_folder(), "alice", store);
    EXPECT_FALSE(d.record.known_help);
    EXPECT_FALSE(d.record.log_asked);
    d.record.known_help = true;
    d.record.log_asked = true;
    session::save_account(gui_test::data_folder(), "alice", d.record, store);
  }

  // ---- Enter on alice: login, greeting, the home screen.
  gui_test::focus(w.session.accountlist());
  w.session.accountlist()->Focus(0);
  // Reddit answers only when the test lets it: a second Enter meanwhile is
  // answered, which a UI thread waiting for Reddit could not do.
  server.set_default("GET", "/api/v1/me/prefs", FakeResponse::json({{"lang", "en"}}));
  std::optional<testing_support::HeldRoute> prefs;
  prefs.emplace(server, "GET", "/api/v1/me/prefs");
  gui_test::press(WXK_RETURN);
  ASSERT_TRUE(gui_test::wait_held(server));
  gui_test::clear_spoken();
  gui_test::press(WXK_RETURN);
  EXPECT_TRUE(gui_test::wait_spoken("Still waiting for Reddit."));
  EXPECT_EQ(server.held(), 1u) << "the UI thread waited for Reddit";
  auto answered = std::chrono::steady_clock::now();
  prefs.reset();
  ASSERT_TRUE(gui_test::pump_until([&] { return w.home.homepanel() && w.home.homepanel()->IsShown(); }));
  EXPECT_TRUE(w.session.logged_in);
  ASSERT_FALSE(boxes_shown.empty());
  EXPECT_EQ(boxes_shown.back().first.rfind("Welcome back alice. I hope you ", 0), 0u);
  // Hidden at once, destroyed once a screen reader has moved on.
  EXPECT_TRUE(!w.session.accountlist() || !w.session.accountlist()->IsShownOnScreen()) << "the account screen is hidden";
  ASSERT_EQ(g.threads.size(), 1u);
  EXPECT_TRUE(g.threads.at(0).value()->is_alive());

  // The three streams are first read 0, 5 and 10 seconds after login, which
  // ends once Reddit has answered; in that order.
  struct Expect {
    const char* path;
    double at;
  };
  std::chrono::steady_clock::time_point before = answered;
  for (const Expect& e : {Expect{"/user/alice/m/QuorvaForRedditFeed/new", 0}, Expect{"/message/unread", 5},
                          Expect{"/r/friends/new", 10}}) {
    ASSERT_TRUE(gui_test::pump_until([&] { return server.request_count("GET", e.path) > 0; })) << e.path;
    auto first = server.requests("GET", e.path).front().received_at;
    double seconds = std::chrono::duration<double>(first - answered).count();
    EXPECT_GE(seconds, e.at - 0.1) << e.path;
    EXPECT_GE(first, before) << e.path << " came before the stream read ahead of it";
    before = first;
  }
  EXPECT_FALSE(w.session.accountlist()) << "the account screen is gone";

  // ---- Settings changed while logged in reach the file at logout.
  g.pack.set("retro");
  g.volume.set(0.3);
  g.sort_preference.set(appglobals::SortChoice{"top", std::string("week")});
  ASSERT_TRUE(w.home.homelist());
  long logout_row = -1;
  for (long i = 0; i < w.home.homelist()->GetItemCount(); ++i) {
    if (w.home.homelist()->GetItemText(i) == "Logout.") logout_row = i;
  }
  ASSERT_GE(logout_row, 0);
  gui_test::focus(w.home.homelist());
  w.home.homelist()->Focus(logout_row);
  fs::path file = gui_test::data_folder() / "alice.dat";
  // A job the scheduler is still running at logout keeps its thread alive,
  // so the waiting screen stays until the test lets the job end, however
  // slow the machine.
  gui_test::HeldJob job;
  ASSERT_TRUE(job.started());
  gui_test::press(WXK_RETURN);

  // The waiting screen, while the scheduler finishes its pass.
  ASSERT_TRUE(gui_test::pump_until([&] { return w.session.t1() && w.session.t1()->IsShown(); }));
  EXPECT_EQ(w.session.t1()->GetValue(), "Waiting for stream threads to die.");
  EXPECT_FALSE(w.session.logged_in);
  EXPECT_EQ(g.pack.get(), "default");
  std::string saved = slurp(file);
  // What closing the window now would do must not write the logged-out
  // values over the account.
  w.session.saveaccount();
  EXPECT_EQ(slurp(file), saved);
  EXPECT_TRUE(w.session.t1() && w.session.t1()->IsShown()) << "the waiting screen left before the job ended";
  job.open();

  ASSERT_TRUE(gui_test::pump_until([&] { return w.session.accountlist() && w.session.accountlist()->IsShown(); }));
  EXPECT_TRUE(g.threads.empty());
  EXPECT_EQ(break_thread.load(), 0);
  EXPECT_TRUE(!w.home.homepanel() || !w.home.homepanel()->IsShown()) << "the home screen is hidden";
  EXPECT_TRUE(gui_test::pump_until([&] { return !w.home.homepanel(); })) << "the home screen is gone";
  EXPECT_EQ(w.session.accountlist()->GetItemCount(), 1);
  EXPECT_EQ(w.session.accountlist()->GetItemText(0), "alice");
  EXPECT_EQ(w.FindFocus(), w.session.accountlist());
  EXPECT_TRUE(g.streamthreads.empty());
  EXPECT_TRUE(boxes.second.empty());

  auto d = session::load_account(gui_test::data_folder(), "alice", nullptr);
  ASSERT_EQ(d.slots, session::kSlots);
  EXPECT_EQ(d.record.pack, "retro");
  EXPECT_EQ(d.record.volume, 0.3);
  EXPECT_EQ(d.record.sort_preference,
            appglobals::SortPreference(appglobals::SortChoice{"top", std::string("week")}));
  EXPECT_EQ(d.record.homelist.back(), "Logout.");
  EXPECT_TRUE(d.record.notifications.empty());
  EXPECT_EQ(d.record.token, session::TokenSlot(session::compress_token("refresh-1")));

  {
    gui_test::Node tree = gui_test::atspi_tree();
    const gui_test::Node* list = list_named(tree, "Accounts.");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->row_names(), std::vector<std::string>{"alice"});
    EXPECT_EQ(gui_test::accessibility_problems(tree), std::vector<std::string>{});
  }
  set_message_box_for_tests({});
}
