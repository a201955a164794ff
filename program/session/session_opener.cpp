#include "program/session/session_opener.h"
#include "platform/common/log.h"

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
#include "platform/speech/speech.h"
#include "program/toolkit/a11y.h"
#include "program/core/action.h"
#include "program/frame/app.h"
#include "program/toolkit/desktop.h"
#include "program/frame/dialogs.h"
#include "program/keeping/exit_signals.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/core/module_globals.h"
#include "program/frame/app_window.h"
#include "program/frame/loader.h"
#include "program/core/routes.h"
#include "program/home/home_opener.h"
#include "program/home/stream_jobs.h"
#include "program/session/account_screen.h"
#include "program/session/address_dialog.h"
#include "program/keeping/process.h"
#include "program/frame/prompt.h"
#include "program/core/ui_call.h"
#include "program/core/settings.h"
#include "program/toolkit/tray.h"
#include "program/session/account.h"
#include "program/session/background_thread.h"
#include "program/session/flow.h"
#include "program/session/scheduler.h"
#include "program/session/unsent.h"

namespace session {

using appglobals::g;
namespace fs = std::filesystem;

namespace {

constexpr long kInformation = wxOK | wxICON_INFORMATION;

constexpr const char* kConsentText =
    "Quorva For Reddit is programmed with the ability to catch the reason why a post or comment did not go "
    "through. this information is then sent to the Tallowick server where it is logged so that the program can be "
    "improved. However this data may contain some information about you. It will not include your password or any "
    "information that could be used to access your account, but could include the content of what you wrote for "
    "that post or comment. As such, Quorva is asking for your permission to collect this information. You can "
    "change this later in settings if you change your mind.";

fs::path data_folder() { return fs::path(g.path.get().value_or(".")); }

session::Setup current_setup() {
  session::Setup s;
  s.config.client_id = g.client_id.get();
  s.config.client_secret = g.secret.get();
  s.config.user_agent = g.user_agent.get();
  s.config.redirect_uri = g.redirect_uri.get();
  auto st = settings::get();
  if (!st.reddit_www.empty()) s.config.www_base = st.reddit_www;
  if (!st.reddit_oauth.empty()) s.config.oauth_base = st.reddit_oauth;
  s.folder = data_folder();
  s.store = session::secret_store().get();
  return s;
}

void inform(const std::string& message, const std::string& caption) { show_dialog(message, caption, kInformation); }

int local_hour() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_hour;
}

void error_output(const std::string& line) {
  logging::error(line);
}

}  // namespace

SessionOpener::SessionOpener(AppWindow& window, home::HomeOpener& home) : w_(window), home_(home) {
  // Every end of the process keeps what the user typed, the one that
  // cannot wait for the window too.
  set_end_step(&keep_at_the_end);
}
SessionOpener::~SessionOpener() = default;

ListView* SessionOpener::accountlist() const {
  auto* s = w_.navigator().find<AccountScreen>();
  return s ? s->list() : nullptr;
}

wxTextCtrl* SessionOpener::t1() const {
  auto* s = w_.navigator().find<WaitingScreen>();
  return s ? s->text() : nullptr;
}

void SessionOpener::setup_login() {
  busy = false;
  auto* screen = new AccountScreen(&w_, *this);
  w_.navigator().reset(screen);
  // What an earlier run could not keep itself is found once, at the first
  // account screen.
  if (!recovered_) {
    recovered_ = true;
    recover_at_start();
  }

  // One close handler at a time: the exit without saving from here on.
  w_.Unbind(wxEVT_CLOSE_WINDOW, &SessionOpener::quit, this);
  w_.Unbind(wxEVT_CLOSE_WINDOW, &SessionOpener::endit, this);
  w_.Bind(wxEVT_CLOSE_WINDOW, &SessionOpener::quit, this);
}

void SessionOpener::setup_main() {
  home_.setup_main();
  // Closing the window now exits with the account saved.
  w_.Unbind(wxEVT_CLOSE_WINDOW, &SessionOpener::quit, this);
  w_.Unbind(wxEVT_CLOSE_WINDOW, &SessionOpener::endit, this);
  w_.Bind(wxEVT_CLOSE_WINDOW, &SessionOpener::endit, this);
}

void SessionOpener::refresh_inbox_later() {
  g.threads.append(BackgroundThread::run([this] { home_.refresh_inbox(); }));
}

void SessionOpener::openaccounts(wxCommandEvent&) {
  std::string folder = data_folder().string();
  if (!open_folder(folder)) speak_refusal("I couldn't open the accounts folder, " + folder + ".");
}

namespace {

AccountScreen* account_screen(AppWindow& w) { return dynamic_cast<AccountScreen*>(w.navigator().current()); }

// Said when Enter or the button is pressed again while Reddit answers.
constexpr const char* kStillWaiting = "Still waiting for Reddit.";

}  // namespace

void SessionOpener::addaccount(wxCommandEvent&) {
  AccountScreen* screen = account_screen(w_);
  if (!screen) return;
  if (busy) {
    speak(kStillWaiting);
    return;
  }
  auto ui = std::make_shared<session::AddAccountUi>();
  ui->inform = inform;
  ui->open_browser = [](const std::string& url) { return open_in_browser(url); };
  ui->show_address = [](const std::string& url) {
    copy_to_clipboard(url);
    AddressDialog box(&app_window(), url);
    box.ShowModal();
  };
  ui->ask = [](const std::string& question) { return ask_or_cancel(question); };
  ui->fail = send_error2;
  session::Setup setup = current_setup();
  std::optional<session::PendingAccount> pending = session::add_account_open(setup, *ui);
  if (!pending) return;
  busy = true;
  // Signing in is what the user asked for: its end is told even when they
  // have left the account screen meanwhile, and `busy` is always let go.
  act(
      *screen, [pending = *pending] { return session::add_account_redeem(pending); },
      [this, setup, ui](AccountScreen* s, session::RedeemedAccount redeemed) {
        busy = false;
        std::optional<std::string> row = session::add_account_finish(setup, redeemed, *ui);
        if (!row || !s) return Outcome::none();
        // An account added again keeps its one row; either way Enter on the focused row now logs in to it.
        long at = 0;
        while (at < s->list()->GetItemCount() && s->list()->GetItemText(at) != *row) ++at;
        if (at == s->list()->GetItemCount()) at = s->list()->AppendItem(*row);
        s->list()->Focus(at);
        s->list()->SetFocus();
        s->Refresh();
        return Outcome::none();
      },
      [this, ui](AccountScreen*, std::exception_ptr error) {
        busy = false;
        // The flow tells the failure its own way (a box for a certificate).
        session::add_account_failed(error, *ui);
        return Outcome::none();
      },
      ActOptions{"Waiting for Reddit."});
}

void SessionOpener::login(wxListEvent& event) { login(u8(event.GetText())); }

void SessionOpener::login(const std::string& account) {
  AccountScreen* screen = account_screen(w_);
  if (!screen) return;
  if (busy) {
    speak(kStillWaiting);
    return;
  }
  auto ui = std::make_shared<session::LoginUi>();
  ui->one_time_hint = [] {
    name_next_message_box("One time message.");
    wxMessageBox(
        "You can now press F1 on any screen to hear a list of keystrokes available for that screen. This message "
        "will not show again.",
        "One time message.", kInformation);
  };
  ui->ask_consent = [] {
    auto* consent = new datapro(nullptr, "Quick piece of admin.", kConsentText);
    consent->ShowModal();
    bool answered = consent->answered;
    consent->Destroy();
    return answered;
  };
  ui->inform = inform;
  ui->fail = send_error2;
  ui->error_output = error_output;
  ui->leave_account_screen = [this] {
    if (AccountScreen* s = account_screen(w_)) s->Hide();
  };
  ui->return_to_accounts = [this] { setup_login(); };
  ui->show_home = [this] {
    logged_in = true;
    account_logged_in(g.accountname.get().value_or(""));
    setup_main();
  };
  ui->local_hour = local_hour;
  ui->now = session::wall_clock;
  ui->run_stream = [](const StreamJobState& s) { return home::run_stream(s); };
  ui->run_inbox = [](const StreamJobState& s) {
    return home::run_inbox(s, [] {
      if (HomeRoutes* home = routes().home) home->refresh_inbox();
    });
  };
  ui->run_friends_stream = [](const StreamJobState& s) { return home::run_friends_stream(s); };
  ui->start_scheduler = [this] { return BackgroundThread::start([this] { run_behind(); }); };
  session::Setup setup = current_setup();
  if (session::login_open(account, setup, *ui)) return;
  busy = true;
  act(
      *screen, [setup, ui] { return session::login_connect(setup, *ui); },
      [this, ui](AccountScreen*, session::Connected connected) {
        busy = false;
        session::login_finish(std::move(connected), *ui);
        return Outcome::none();
      },
      [this, ui](AccountScreen*, std::exception_ptr error) {
        busy = false;
        // The flow tells the failure its own way (a box for a certificate).
        session::login_failed(error, *ui);
        return Outcome::none();
      },
      ActOptions{"Logging in."});
}

void SessionOpener::saveaccount() {
  if (!logged_in) return;
  try {
    auto name = g.accountname.get();
    if (!name) throw std::runtime_error("no account is logged in");
    session::save_account(data_folder(), *name, session::record_from_globals(), session::secret_store().get());
  } catch (...) {
    send_error2(std::current_exception(), session::kSaveFailed);
  }
}

void SessionOpener::endit(wxEvent& event) {
  // A close that cannot be refused (an exit signal: the desktop session is
  // ending) has no time to wait for Reddit: the account is saved and what
  // is unanswered kept now.
  if (auto* close = dynamic_cast<wxCloseEvent*>(&event); close && !close->CanVeto()) {
    exit_now();
    return;
  }
  // A screen's typed text asks first; closing again while waiting does not.
  if (!exiting_ && !w_.navigator().may_discard()) {
    if (auto* close = dynamic_cast<wxCloseEvent*>(&event)) close->Veto();
    return;
  }
  endit();
}

void SessionOpener::endit() {
  if (exiting_) {
    // Closed again while waiting: the user wants out now.
    exit_now();
    return;
  }
  exiting_ = true;
  // What the user asked for is answered before the process ends.
  after_actions(
      [this, wait = ++exit_wait_] {
        if (exiting_ && wait == exit_wait_) exit_now();
      },
      wait_limit());
}

void SessionOpener::quit(wxEvent& event) {
  auto* close = dynamic_cast<wxCloseEvent*>(&event);
  if (close && close->CanVeto() && !w_.navigator().may_discard()) {
    close->Veto();
    return;
  }
  quit();
}

void SessionOpener::quit() {
  // Nothing is logged in to wait for: sends of an account that has logged
  // out are kept as they are, and the exit is at once.
  exit_now();
}

std::chrono::milliseconds SessionOpener::wait_limit() const {
  return wait_limit_for_tests_.value_or(actions_wait_limit());
}

void SessionOpener::exit_now() {
  exiting_ = false;
  ++exit_wait_;
  // The account first: a failure to save it is told before the end's last
  // words, which nothing follows.
  if (!exit_for_tests_) saveaccount();
  // Whatever Reddit has not answered by now never will be in this process,
  // and the clipboard may go with it: every text the journal holds goes
  // where it outlives the process, a box still open with typed text too.
  end_step(EndBy::window);
  if (exit_for_tests_) {
    // The process goes on: a later end keeps what is typed from now on.
    end_step_again_for_tests();
    exit_for_tests_();
    return;
  }
  if (taskbar* icon = g.taskbaricon.exchange(nullptr)) {
    icon->RemoveIcon();
    icon->Destroy();
  }
  break_thread = 1;
  // Where the desktop keeps clipboards, it takes this one now, unless the
  // end step has handed it over already.
  hand_clipboard_over();
  w_.Destroy();
  // What was said before reaches the speech server; the last words are
  // waited for by the end itself.
  speech::wait_until_sent(std::chrono::seconds(2));
  // The scheduler may still be in a job: the process ends without waiting
  // and without running static destructors under it.
  end_process(1);
}

void SessionOpener::endit2() {
  // No to losing a screen's typed text keeps the session as it was.
  if (!w_.navigator().may_discard()) return;
  saveaccount();
  // From here on the shared fields hold logged-out values: nothing may save
  // them over the account, not even closing the window while waiting.
  logged_in = false;
  // Outcomes from here on name the account they were for, and their
  // handlers leave the stored state alone.
  account_logged_out();
  break_thread = 1;
  // Every screen of the account goes, with what each subsystem keeps of it
  // (the hidden home screen must not take a last pass's rows).
  w_.navigator().clear();
  session::reset_after_logout();
  wait_for_thread();
  logout_told_ = false;
  after_actions(
      [this, wait = ++logout_wait_] {
        if (wait != logout_wait_) return;
        // Sends still unanswered go on after the logout, and are told when
        // they end; their text waits on the clipboard meanwhile, and the
        // journal keeps it for the end of the process should that come
        // first.
        keep_at_logout();
        logout_told_ = true;
      },
      wait_limit());
}

void SessionOpener::wait_for_thread() {
  auto* screen = new WaitingScreen(&w_, *this);
  w_.navigator().reset(screen);
}

void SessionOpener::handle_threads(wxTimerEvent&) {
  g.threads.remove_if([](const std::shared_ptr<BackgroundThread>& t) { return !t || !t->is_alive(); });
  if (!g.threads.empty() || !logout_told_) return;
  if (auto* waiting = dynamic_cast<WaitingScreen*>(w_.navigator().current())) waiting->on_close();
  break_thread = 0;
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

void SessionOpener::run_behind() {
  session::SchedulerHooks hooks;
  hooks.now = session::wall_clock;
  hooks.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
  hooks.describe = describe_error;
  hooks.error_output = error_output;
  hooks.after_pass = [] {
    run_on_ui([] {
      if (HomeRoutes* home = routes().home; app_window_ptr() && home) home->handle_stream();
    });
  };
  session::run_loop(thread_pool.main, break_thread, hooks);
}

}  // namespace session
