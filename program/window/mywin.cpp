#include "program/window/mywin.h"

#include "appglobals/appglobals.h"
#include "program/compose/aids.h"
#include "program/core/routes.h"
#include "program/session/account.h"

namespace window {

using appglobals::g;

Mywin::Mywin(const wxString& title) : AppWindow(title) {
  Routes& r = routes();
  r.session = &session;
  r.home = &home;
  r.listing = &listing;
  r.thread = &thread;
  r.items = &items;
  r.directory = &directory;
  r.inbox = &inbox;
  r.chat = &chat;
  r.settings = &settings;
  r.moderation = &moderation;
  r.wiki = &wiki;
  r.compose = &compose;
  r.choosers = &choosers;
  // The text prompt's spell check and markdown menu.
  set_compose_aids(compose::prompt_aids());
  // What logout must not leave for the next account, one block per
  // subsystem: state beyond the screens, which the navigator closes.
  navigator().on_clear([this] { thread.clear_thread(); });
  navigator().on_clear([this] { listing.forget_lists(); });
  navigator().on_clear([this] { items.clear_items(); });
  navigator().on_clear([] {
    g.messagedata.set({});
    g.messages.clear();
  });
  navigator().on_clear([this] {
    directory.forget_pending();
    // The lists' subreddits hold the session of the account that is leaving.
    g.subs.set(nullptr);
    g.subr.set(std::nullopt);
  });
  // The chat login belongs to the account: signed out, its thread ended.
  navigator().on_clear([this] { chat.signout(); });
  navigator().on_clear([this] {
    moderation.ind = -1;
    g.messages.clear();
  });
  navigator().on_clear([this] { wiki.clear_wiki(); });
  navigator().on_clear([this] { home.forget_pending(); });
}

Mywin::~Mywin() {
  routes() = Routes{};
  set_compose_aids({});
}

void Mywin::start() {
  // Interrupted saves leave whole records, tokens and all. Only after the
  // single-instance check (the constructor): before it another copy of the
  // program may be in the middle of a save.
  if (auto folder = g.path.get()) session::remove_stale_temporary_files(*folder);
  session.setup_login();
}

}  // namespace window

AppWindow* make_main_window(const wxString& title) { return new window::Mywin(title); }
