#pragma once
// The main window's opener for accounts and the session: the account
// screen, adding an account, login with the scheduler thread, saving the
// account, exit, logout and the waiting screen. The screens themselves are
// objects of their own (account_screen.h); the opener names what the rest
// of the program reaches and asks the navigator for it.

#include <wx/event.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "program/frame/app.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/home/home_opener.h"

class AppWindow;
class ListView;
class wxListEvent;
class wxTextCtrl;
class wxTimerEvent;

namespace session {

class SessionOpener : public SessionRoutes {
 public:
  SessionOpener(AppWindow& window, home::HomeOpener& home);
  ~SessionOpener() override;

  // The account screen, as the only screen: lists the accounts of the data
  // folder and makes the window's close button leave without saving
  // (quit).
  // Start-up shows it, and so does the end of a logout.
  void setup_login();
  // Login's last step: the home screen, and the window's close button
  // from then on exits with the account saved.
  void setup_main() override;
  // Runs the home screen's refresh_inbox on a worker that logout waits for.
  void refresh_inbox_later() override;
  // "Open accounts folder.": the data folder in the file manager.
  void openaccounts(wxCommandEvent& event);
  // "Add Account.": authorises a Reddit account in the browser and lists
  // it; the token exchange runs off the UI thread.
  void addaccount(wxCommandEvent& event);
  // Enter on an account: logs in (the requests off the UI thread) and
  // shows the home screen.
  void login(wxListEvent& event);
  void login(const std::string& account);

  // Writes the logged-in account's settings back to its file; does nothing
  // when no account is logged in. A failure is reported, never thrown.
  void saveaccount();
  // Closing the window once logged in: lets the actions in flight end and
  // be told (after_actions), then saves the account and ends the process.
  // A screen holding typed text asks first (Navigator::may_discard): No
  // keeps the window (endit(event) only; endit() does not ask).
  // Closing it again meanwhile ends it at once, and so does a close that
  // cannot be refused (an exit signal). Either way, every text the journal
  // holds (a send still unanswered, a failed send's, a box still open) is
  // kept and where it went said (unsent.h).
  void endit(wxEvent& event);
  void endit();
  // Closing the window from the account screen, its "Exit." and an exit
  // signal there: ends the process at once, nothing saved, the typed text
  // kept as endit keeps it (after a logout, sends may still be unanswered).
  // A refusable close asks first as endit does.
  void quit(wxEvent& event);
  void quit();
  // "Logout.": asks first when a screen holds typed text (No: nothing
  // changes); saves the account, stops the background work and shows the
  // waiting screen until the scheduler has ended and the actions in flight
  // have been told (after_actions), then the account screen; the text of a
  // send still unanswered when the wait runs out goes to the clipboard, and
  // the journal keeps it for the end of the process (unsent.h).
  void endit2() override;
  void wait_for_thread();
  void handle_threads(wxTimerEvent& event);
  // The scheduler thread's body: passes over the job table once a second
  // until `break_thread` is 1.
  void run_behind();

  // The account screen's list and the waiting screen's text, while shown.
  ListView* accountlist() const;
  wxTextCtrl* t1() const;
  // An account is logged in: exit and logout save it.
  bool logged_in = false;
  // A login or an added account is waiting for Reddit.
  bool busy = false;

  // Tests: what an exit does once it is ready, in place of saving, closing
  // the window and ending the process.
  void set_exit_for_tests(std::function<void()> exit) { exit_for_tests_ = std::move(exit); }
  // Tests: how long exit and logout wait for Reddit; nullopt: the common
  // limit of a request.
  void set_wait_limit_for_tests(std::optional<std::chrono::milliseconds> limit) { wait_limit_for_tests_ = limit; }

 private:
  // The exit itself, once the actions have been told.
  void exit_now();
  std::chrono::milliseconds wait_limit() const;

  AppWindow& w_;
  home::HomeOpener& home_;
  // An exit waits for the actions in flight; which wait is the live one.
  bool exiting_ = false;
  int exit_wait_ = 0;
  // The logout under way has seen its actions told; which wait is live.
  bool logout_told_ = true;
  // The journals of ended runs have been looked for.
  bool recovered_ = false;
  int logout_wait_ = 0;
  std::function<void()> exit_for_tests_;
  std::optional<std::chrono::milliseconds> wait_limit_for_tests_;
  // Where the scheduler posts its passes: the main window, while it lives.
};

}  // namespace session
