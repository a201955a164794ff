#include "program/window/mywin.h"

#include "appglobals/appglobals.h"
#include "appglobals/appglobals.h"
#include "program/core/routes.h"
#include "program/session/account.h"

using appglobals::g;
#include "program/session/background_thread.h"

Mywin::Mywin(const wxString& title)
    : AppWindow(title),
      SessionScreens(static_cast<AppWindow&>(*this)),
      HomeScreens(static_cast<AppWindow&>(*this)),
      InboxScreens(static_cast<AppWindow&>(*this)),
      SettingsScreens(static_cast<AppWindow&>(*this)) {
  Routes& r = routes();
  // Accounts and session.
  r.setup_login = [this] { setup_login(); };
  r.endit2 = [this] { endit2(); };
  r.saveaccount = [this] { saveaccount(); };
  // Home.
  r.setup_main = [this] {
    setup_main();
    // Closing the window now exits with the account saved.
    Unbind(wxEVT_CLOSE_WINDOW, &AppWindow::closewindow, static_cast<AppWindow*>(this));
    Unbind(wxEVT_CLOSE_WINDOW, &SessionScreens::endit, static_cast<SessionScreens*>(this));
    Bind(wxEVT_CLOSE_WINDOW, &SessionScreens::endit, static_cast<SessionScreens*>(this));
  };
  r.gohome = [this] { gohome(); };
  r.refresh_inbox = [this] { refresh_inbox(); };
  r.handle_stream = [this] { handle_stream(); };
  r.refresh_inbox_later = [this] {
    appglobals::g.threads.append(BackgroundThread::start([this] { refresh_inbox(); }));
  };
  // Inbox.
  r.manage_inbox = [this] { manage_inbox(); };
  // Settings.
  r.program_settings = [this] { program_settings(); };
  r.manage_preferences = [this] { manage_preferences(); };
  // What logout must not leave for the next account.
  navigator().on_clear([this] {
    homepanel = nullptr;
    homelist = nullptr;
    stream = nullptr;
    chatbtn = nullptr;
    timer = nullptr;
    draftpanel = nullptr;
    drafts = nullptr;
    soundslist = nullptr;
    rlist = nullptr;
    panel = nullptr;
    unreadlist = nullptr;
    messagelist = nullptr;
    messagepanel = nullptr;
    mt1 = nullptr;
    messageoptions = nullptr;
    jumpto = nullptr;
    settingspanel = nullptr;
    preferencespanel = nullptr;
    preflist = nullptr;
    preflist2 = nullptr;
    appglobals::g.messagedata.set({});
    appglobals::g.messages.clear();
  });
}

Mywin::~Mywin() { routes() = Routes{}; }

void Mywin::start() {
  // Interrupted saves leave whole records, tokens and all. Only after the
  // single-instance check (the constructor): before it another copy of the
  // program may be in the middle of a save.
  if (auto folder = g.path.get()) session::remove_stale_temporary_files(*folder);
  setup_login();
}

AppWindow* make_main_window(const wxString& title) { return new Mywin(title); }
