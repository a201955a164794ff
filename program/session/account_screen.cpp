/*
 * Builds the two screens that stand outside a logged-in session: the list of stored accounts with
 * its buttons, and the notice shown while the last session's work ends. Neither screen acts by
 * itself. Each handler passes its event on to the SessionOpener, which the handlers hold by
 * reference, so it has to outlive both screens. The waiting screen differs in that a timer drives
 * it, not the user.
 */
#include "program/session/account_screen.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "appglobals/appglobals.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/session/account.h"
#include "program/session/session_opener.h"

namespace session {

using appglobals::g;

namespace {

constexpr const char* kAccountHelp =
    "This is the account screen. Accounts that Quorva is able to log in to appear in the only list on screen. Use "
    "your arrow keys to navigate this list and hit enter on one of the accounts to log in. Press tab to add another "
    "account.";
constexpr const char* kWaitingHelp =
    "Just waiting for some background tasks to finish, you don't have to do anything, this screen will close soon.";
constexpr const char* kWaitingText = "Waiting for stream threads to die.";

}  // namespace

AccountScreen::AccountScreen(wxWindow* parent, SessionOpener& session) : Screen(parent, kAccountHelp) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  const int kFlags = wxEXPAND | wxALIGN_LEFT | wxALL;
  sizer->Add(new wxStaticText(this, wxID_ANY, "Accounts."), 1, kFlags, 5);

  list_ = new ListView(this, "Screen Selection.");
  sizer->Add(list_, 1, kFlags, 5);
  // With no path set, the current directory is listed. A row is the file name less its ".dat", the
  // same form load_account takes as the account.
  for (const auto& row : session::account_rows(g.path.get().value_or("."))) list_->AppendItem(row);
  // An empty folder leaves no row to focus, so index 0 is used only when it exists.
  if (list_->GetItemCount() > 0) list_->Focus(0);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [&session](wxListEvent& e) { session.login(e); });
  set_accessible_name(list_, "Accounts.");

  auto* add = new wxButton(this, wxID_ANY, "Add Account.");
  add->Bind(wxEVT_BUTTON, [&session](wxCommandEvent& e) { session.addaccount(e); });
  sizer->Add(add, 1, kFlags, 5);
  auto* open = new wxButton(this, wxID_ANY, "Open accounts folder.");
  open->Bind(wxEVT_BUTTON, [&session](wxCommandEvent& e) { session.openaccounts(e); });
  sizer->Add(open, 1, kFlags, 5);
  auto* exit = new wxButton(this, wxID_ANY, "Exit.");
  exit->Bind(wxEVT_BUTTON, [&session](wxCommandEvent&) { session.quit(); });
  sizer->Add(exit, 1, kFlags, 5);
  SetSizer(sizer);
  set_first_focus(list_);
}

WaitingScreen::WaitingScreen(wxWindow* parent, SessionOpener& session) : Screen(parent, kWaitingHelp) {
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  text_ = new FocusText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(700, 700),
                        wxTE_READONLY | wxTE_MULTILINE);
  sizer->Add(text_, 1, wxEXPAND | wxALIGN_LEFT | wxALL, 5);
  text_->SetValue(kWaitingText);
  // Named once its text is in: a screen reader hears it when it takes the
  // focus, not as a change of text.
  set_accessible_name(text_, kWaitingText);
  SetSizer(sizer);
  set_first_focus(text_);
  // The timer is its own event handler, so ticks arrive here on the UI thread, ten a second, until
  // handle_threads or a close ends the wait.
  timer_.Bind(wxEVT_TIMER, [&session](wxTimerEvent& e) { session.handle_threads(e); });
  timer_.Start(100, wxTIMER_CONTINUOUS);
}

// on_close stops the timer as well. Stopping one that no longer runs does nothing, so both may
// happen in either order.
WaitingScreen::~WaitingScreen() { timer_.Stop(); }

}  // namespace session
