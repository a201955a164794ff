/*
 * Builds the account and waiting screens on the main window and carries a session from login to
 * exit or logout. Choosing an account hands a set of callbacks to session::login_account, which
 * may start the scheduler on its own thread in run_behind. That thread reports back by posting to
 * the window, and break_thread is the flag that tells it to stop. Logout saves, clears the shared
 * fields, then polls on a timer until g.threads is empty before the account screen returns. Exit
 * saves and ends the process without that wait.
 */
#include "program/session/session_screens.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "appglobals/appglobals.h"
#include "program/core/a11y.h"
#include "program/core/app.h"
#include "program/core/desktop.h"
#include "program/core/dialogs.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/module_globals.h"
#include "program/core/mywin.h"
#include "program/core/process.h"
#include "program/core/prompt.h"
#include "program/core/settings.h"
#include "program/core/tray.h"
#include "program/session/account.h"
#include "program/session/background_thread.h"
#include "program/session/flow.h"
#include "program/session/scheduler.h"

using appglobals::g;
namespace fs = std::filesystem;

namespace {

constexpr long kInformation = wxOK | wxICON_INFORMATION;

constexpr const char* kAccountHelp =
    "This is the account screen. Accounts that Quorva is able to log in to appear in the only list on screen. Use "
    "your arrow keys to navigate this list and hit enter on one of the accounts to log in. Press tab to add another "
    "account.";
constexpr const char* kWaitingHelp =
    "Just waiting for some background tasks to finish, you don't have to do anything, this screen will close soon.";
constexpr const char* kWaitingText = "Waiting for stream threads to die.";
constexpr const char* kConsentText =
    "Quorva For Reddit is programmed with the ability to catch the reason why a post or comment did not go "
    "through. this information is then sent to the Tallowick server where it is logged so that the program can be "
    "improved. However this data may contain some information about you. It will not include your password or any "
    "information that could be used to access your account, but could include the content of what you wrote for "
    "that post or comment. As such, Quorva is asking for your permission to collect this information. You can "
    "change this later in settings if you change your mind.";
constexpr const char* kSaveFailed =
    "Something went wrong while saving your account and settings! this usually occurs if you've put the portable "
    "version in a location that it can not write too, or if your hard drive is full.";

// Falls back to the working directory while no path is set, so callers get a usable path either
// way.
fs::path data_folder() { return fs::path(g.path.get().value_or(".")); }

// Gathers what session calls need from the shared fields and the settings, afresh on each call, so
// a changed setting counts from the next login or added account.
session::Setup current_setup() {
  session::Setup s;
  s.config.client_id = g.client_id.get();
  s.config.client_secret = g.secret.get();
  s.config.user_agent = g.user_agent.get();
  s.config.redirect_uri = g.redirect_uri.get();
  auto st = settings::get();
  // The config's own base addresses stay in force unless the settings name others.
  if (!st.reddit_www.empty()) s.config.www_base = st.reddit_www;
  if (!st.reddit_oauth.empty()) s.config.oauth_base = st.reddit_oauth;
  s.folder = data_folder();
  s.store = session::secret_store().get();
  return s;
}

void inform(const std::string& message, const std::string& caption) { show_dialog(message, caption, kInformation); }

// Hour of the local day, 0 to 23: at 14:30 it gives 14. localtime_r fills a local struct, so no
// static buffer is shared with other threads.
int local_hour() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_hour;
}

// Used by login and by the scheduler's thread, so it must not touch a window.
void error_output(const std::string& line) {
  std::fprintf(stderr, "quorva-for-reddit: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

SessionScreens::SessionScreens() = default;
SessionScreens::~SessionScreens() = default;

// Runs at the end of a logout as well as for a first showing, so it builds the screen anew and
// rereads the accounts from disk each time.
void SessionScreens::setup_login() {
  Mywin& w = mywin_of(this);
  auto* screen = new Screen(&w);
  w.panel = screen;
  screen->help = kAccountHelp;
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  const int kFlags = wxEXPAND | wxALIGN_LEFT | wxALL;
  sizer->Add(new wxStaticText(screen, wxID_ANY, "Accounts."), 1, kFlags, 5);

  auto* list = new ListView(screen, "Screen Selection.");
  accountlist = list;
  sizer->Add(list, 1, kFlags, 5);
  for (const auto& row : session::account_rows(data_folder())) list->AppendItem(row);
  // An empty folder gives an empty list, which has no row 0 to focus.
  if (list->GetItemCount() > 0) list->Focus(0);
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) { login(e); });
  set_accessible_name(list, "Accounts.");

  auto* add = new wxButton(screen, wxID_ANY, "Add Account.");
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { addaccount(e); });
  sizer->Add(add, 1, kFlags, 5);
  auto* open = new wxButton(screen, wxID_ANY, "Open accounts folder.");
  open->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { openaccounts(e); });
  sizer->Add(open, 1, kFlags, 5);
  auto* exit = new wxButton(screen, wxID_ANY, "Exit.");
  exit->Bind(wxEVT_BUTTON, [&w](wxCommandEvent& e) { w.closewindow(e); });
  sizer->Add(exit, 1, kFlags, 5);

  screen->SetSizer(sizer);
  w.showpanel(screen);
  list->SetFocus();

  // One close handler at a time: the exit without saving from here on.
  w.Unbind(wxEVT_CLOSE_WINDOW, &SessionScreens::endit, static_cast<SessionScreens*>(&w));
  // Unbinding before binding keeps a second visit to this screen from stacking another copy of the
  // handler; Unbind just returns false when there is nothing to remove.
  w.Unbind(wxEVT_CLOSE_WINDOW, &CoreScreens::closewindow, static_cast<CoreScreens*>(&w));
  w.Bind(wxEVT_CLOSE_WINDOW, &CoreScreens::closewindow, static_cast<CoreScreens*>(&w));
}

void SessionScreens::openaccounts(wxCommandEvent&) {
  std::string folder = data_folder().string();
  if (!open_folder(folder)) speak("I couldn't open the accounts folder, " + folder + ".");
}

void SessionScreens::addaccount(wxCommandEvent&) {
  session::AddAccountUi ui;
  ui.inform = inform;
  ui.open_browser = [](const std::string& url) {
    // Turns a false return into an exception, so that add_account cannot carry on as if the
    // browser had opened.
    if (!open_in_browser(url)) throw std::runtime_error("the web browser could not be started");
  };
  ui.ask = [](const std::string& question) { return ask(question); };
  ui.fail = send_error2;
  std::optional<std::string> row = session::add_account(current_setup(), ui);
  // No row means no account was added, and the list stays as it is.
  if (!row) return;
  if (accountlist) accountlist->AppendItem(*row);
  mywin_of(this).Refresh();
}

void SessionScreens::login(wxListEvent& event) { login(u8(event.GetText())); }

// The assignments below only fill in callbacks; nothing runs until login_account at the end, which
// decides which of them to call and when.
void SessionScreens::login(const std::string& account) {
  Mywin& w = mywin_of(this);
  session::LoginUi ui;
  ui.one_time_hint = [] {
    wxMessageBox(
        "You can now press F1 on any screen to hear a list of keystrokes available for that screen. This message "
        "will not show again.",
        "One time message.", kInformation);
  };
  ui.ask_consent = [] {
    auto* consent = new datapro(nullptr, "Quick piece of admin.", kConsentText);
    consent->ShowModal();
    // Closing a modal dialog only hides it, so it has to be destroyed here.
    consent->Destroy();
  };
  ui.inform = inform;
  ui.fail = send_error2;
  ui.error_output = error_output;
  ui.leave_account_screen = [&w] {
    // Login runs inside the account list's own handler.
    if (w.panel) destroy_later(w.panel.get());
  };
  ui.return_to_accounts = [this] { setup_login(); };
  ui.show_home = [this, &w] {
    // Set before the home screen is built: saveaccount does nothing while this is false.
    logged_in = true;
    w.setup_main();
  };
  ui.local_hour = local_hour;
  ui.now = session::wall_clock;
  ui.run_stream = [&w](const StreamJobState& s) { return w.run_stream(s); };
  ui.run_inbox = [&w](const StreamJobState& s) { return w.run_inbox(s); };
  ui.run_friends_stream = [&w](const StreamJobState& s) { return w.run_friends_stream(s); };
  ui.start_scheduler = [this, &w] {
    // Must be set before the thread starts, because run_behind copies it as its first step on the
    // new thread.
    stream_target_ = UiTarget(&w);
    return BackgroundThread::start([this] { run_behind(); });
  };
  session::login_account(account, current_setup(), ui);
}

// Whatever is thrown here is reported and goes no further, so exit and logout continue past a
// failed save.
void SessionScreens::saveaccount() {
  if (!logged_in) return;
  try {
    auto name = g.accountname.get();
    if (!name) throw std::runtime_error("no account is logged in");
    session::save_account(data_folder(), *name, session::record_from_globals(), session::secret_store().get());
  } catch (...) {
    send_error2(std::current_exception(), kSaveFailed);
  }
}

void SessionScreens::endit(wxEvent&) { endit(); }

void SessionScreens::endit() {
  Mywin& w = mywin_of(this);
  // Taking the pointer out and leaving null in one step means a repeated call finds no icon to
  // destroy twice.
  if (taskbar* icon = g.taskbaricon.exchange(nullptr)) {
    icon->RemoveIcon();
    icon->Destroy();
  }
  break_thread = 1;
  // Has to come before the window is destroyed and the process ends.
  saveaccount();
  w.Destroy();
  // The scheduler may still be in a job: the process ends without waiting
  // and without running static destructors under it.
  end_process(1);
}

void SessionScreens::endit2() {
  Mywin& w = mywin_of(this);
  if (w.timer) w.timer->Stop();
  // Must precede reset_after_logout, since the record is read from the shared fields, and the
  // clearing of logged_in, without which nothing is saved.
  saveaccount();
  // From here on the shared fields hold logged-out values: nothing may save
  // them over the account, not even closing the window while waiting.
  logged_in = false;
  // Logout is chosen in the home list's own handler.
  if (w.homepanel) destroy_later(w.homepanel.get());
  // The hidden home screen lives on a moment: nothing may reach it as the
  // current one (a last pass's rows, the inbox count).
  w.homepanel = nullptr;
  w.homelist = nullptr;
  w.stream = nullptr;
  w.chatbtn = nullptr;
  // Asks the scheduler to stop; it may still be in the middle of a pass, which is why a waiting
  // screen follows.
  break_thread = 1;
  session::reset_after_logout();
  wait_for_thread();
}

void SessionScreens::wait_for_thread() {
  Mywin& w = mywin_of(this);
  auto* screen = new Screen(&w);
  w.panel = screen;
  screen->help = kWaitingHelp;
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* text = new FocusText(screen, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(700, 700),
                             wxTE_READONLY | wxTE_MULTILINE);
  t1 = text;
  set_accessible_name(text, kWaitingText);
  sizer->Add(text, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  text->SetValue(kWaitingText);
  screen->SetSizer(sizer);
  w.showpanel(screen);
  // Replaces the timer stopped at the start of logout. Each tick, 100 ms apart, calls
  // handle_threads on the UI thread, so the window keeps answering during the wait.
  w.timer = std::make_unique<wxTimer>();
  w.timer->Bind(wxEVT_TIMER, [this](wxTimerEvent& e) { handle_threads(e); });
  w.timer->Start(100, wxTIMER_CONTINUOUS);
  text->SetFocus();
}

void SessionScreens::handle_threads(wxTimerEvent&) {
  Mywin& w = mywin_of(this);
  // Drops empty entries and finished threads. With two threads of which one has ended, one entry
  // remains, the next line returns, and the following tick looks again.
  g.threads.remove_if([](const std::shared_ptr<BackgroundThread>& t) { return !t || !t->is_alive(); });
  if (!g.threads.empty()) return;
  if (w.panel) destroy_later(w.panel.get());
  // Lowered only once no thread is left: sooner, a running scheduler could miss the request to
  // stop; left at 1, the next login's scheduler would be told to stop at once.
  break_thread = 0;
  // Stopped but not deleted, as this code is running inside the timer's own event.
  if (w.timer) w.timer->Stop();
  // Rows, streams, jobs and the session the last pass left belong to the
  // account that left.
  boxes.second.clear();
  g.savedsubs.clear();
  g.streamthreads.clear();
  thread_pool.main.replace({});
  g.stream.set(nullptr);
  g.reddit.set(nullptr);
  setup_login();
}

// Body of the scheduler's thread. It blocks in run_loop, and the thread ends when that returns.
void SessionScreens::run_behind() {
  UiTarget target = stream_target_;
  session::SchedulerHooks hooks;
  hooks.now = session::wall_clock;
  hooks.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
  hooks.describe = describe_error;
  hooks.error_output = error_output;
  // wxWidgets windows belong to the UI thread, so each pass posts handle_stream there instead of
  // calling it. The cast holds because login made the target from the main window.
  hooks.after_pass = [target] {
    target.post([](wxWindow& w) { static_cast<Mywin&>(w).handle_stream(); });
  };
  session::run_loop(thread_pool.main, break_thread, hooks);
}
