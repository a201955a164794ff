#include "program/window/mywin.h"

#include "appglobals/appglobals.h"
#include "platform/reddit/submission.h"
#include "program/core/listview.h"
#include "program/core/routes.h"
#include "program/core/settings.h"
#include "program/home/stream_jobs.h"
#include "program/home/tweet_link.h"

Mywin::Mywin(const wxString& title)
    : AppWindow(title), SessionScreens(static_cast<AppWindow&>(*this)),
      HomeScreens(static_cast<AppWindow&>(*this)),
      ThreadScreens(static_cast<AppWindow&>(*this)) {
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
  r.open_live_stream = [](const std::string& id) {
    if (auto session = appglobals::g.reddit.get()) home::open_live_stream(session, id);
  };
  r.has_tweet_link = [](const std::string& text) { return home::find_tweet_link(text).has_value(); };
  r.expand_tweet_text = [](const std::string& text) {
    return home::expand_tweet_row(text, settings::get().tweet_url);
  };
  r.paste_post_link = [this] { paste_post_link(); };
  // The post screen.
  r.view_thread = [this](const reddit::SubmissionPtr& post, int actual) { view_thread(post, actual); };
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
    clear_thread();
  });
}

Mywin::~Mywin() { routes() = Routes{}; }

void Mywin::start() { setup_login(); }

AppWindow* make_main_window(const wxString& title) { return new Mywin(title); }
