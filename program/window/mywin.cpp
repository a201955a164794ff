#include "program/window/mywin.h"

#include "program/core/routes.h"

Mywin::Mywin(const wxString& title)
    : AppWindow(title),
      SessionScreens(static_cast<AppWindow&>(*this)),
      HomeScreens(static_cast<AppWindow&>(*this)),
      ListingScreens(static_cast<AppWindow&>(*this)) {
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
  // Post lists.
  r.browse_sub = [this](int code, std::optional<std::string> caption) { browse_sub(code, std::move(caption)); };
  r.front_page = [this] { front_page(); };
  r.r_all = [this] { r_all(); };
  r.global_search = [this] { global_search(); };
  r.saved_posts = [this] { saved_posts(); };
  r.upvoted_posts = [this] { upvoted_posts(); };
  r.submissions = [this] { submissions(); };
  r.do_sub = [this](const reddit::SubredditPtr& sub) { do_sub(sub); };
  r.un_sub = [this](const reddit::SubredditPtr& sub) { un_sub(sub); };
  r.change_flair = [this] { change_flair(); };
  r.fill_creddit = [this] { fill_creddit(); };
  r.remove_collection_row = [this](const reddit::ThingPtr& post) { remove_collection_row(post); };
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
    forget_lists();
  });
}

Mywin::~Mywin() { routes() = Routes{}; }

void Mywin::start() { setup_login(); }

AppWindow* make_main_window(const wxString& title) { return new Mywin(title); }
