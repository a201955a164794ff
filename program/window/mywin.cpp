#include "program/window/mywin.h"

#include "program/compose/aids.h"
#include "program/core/listview.h"
#include "program/core/prompt.h"
#include "program/core/routes.h"

Mywin::Mywin(const wxString& title)
    : AppWindow(title),
      SessionScreens(static_cast<AppWindow&>(*this)),
      HomeScreens(static_cast<AppWindow&>(*this)),
      ComposeScreens(static_cast<AppWindow&>(*this)) {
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
  // Composers.
  r.new_post = [this] { new_post_from_home(); };
  r.open_draft = [this](const reddit::DraftPtr& draft) { open_draft(draft); };
  r.launch_new_post = [this](const Routes::SubredditRows& reddits, int which, const std::string& title,
                             const std::string& body, const reddit::DraftPtr& draft) {
    return new_post(reddits, which, title, body, draft);
  };
  r.launch_new_message = [this](const reddit::SubredditPtr& from, const std::string& author) {
    new_message(from, author);
  };
  r.launch_make_comment = [this](const std::string& prompt, const std::string& original,
                                 std::function<reddit::ThingPtr(const std::string&)> funct,
                                 const std::string& default_value) {
    return make_comment(prompt, original, std::move(funct), default_value);
  };
  r.launch_correction = [this](const std::string& word) { return correction(word); };
  // A draft deleted from the new-post dialog leaves the drafts list with it.
  draft_row_deleted = [this](std::size_t index) {
    if (drafts && static_cast<long>(index) < drafts->GetItemCount()) drafts->DeleteItem(static_cast<long>(index));
    Refresh();
  };
  // The text prompt's spell check and markdown menu.
  set_compose_aids(compose::prompt_aids());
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
  });
}

Mywin::~Mywin() {
  routes() = Routes{};
  set_compose_aids({});
}

void Mywin::start() { setup_login(); }

AppWindow* make_main_window(const wxString& title) { return new Mywin(title); }
