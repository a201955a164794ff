/*
 * Opens the directory screens and answers which of them is open. A method that needs data from
 * Reddit creates its screen, registers it with pending_ and starts a load, whose callback fills
 * the screen and asks pending_ to show it; the two lookup menus have fixed rows and are pushed
 * straight away. No pointer to an open screen is stored: the accessors search the navigator on
 * each call, so they cannot return a screen that has since been closed.
 */
#include "program/directory/directory_opener.h"

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/frame/app_window.h"
#include "program/core/feedback.h"
#include "program/toolkit/listview.h"
#include "program/frame/loader.h"
#include "program/directory/common.h"
#include "program/directory/directory_fetch.h"
#include "program/directory/lookup_screens.h"
#include "program/directory/profile_screens.h"
#include "program/directory/subreddit_list_screen.h"

namespace directory {

using appglobals::g;

DirectoryOpener::DirectoryOpener(AppWindow& window) : w_(window) {}
DirectoryOpener::~DirectoryOpener() = default;

// ---- profiles ----

void DirectoryOpener::view_profile() {
  // Taken once and captured by the work function, so the whole load uses one session even if
  // g.reddit changes meanwhile. Without a session nothing opens.
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  auto* screen = new OwnProfileScreen(&w_);
  // Registered before the load starts, so that pending_ already knows the screen when the callback
  // asks to show it.
  pending_.begin(w_, screen, "Loading your profile.");
  load_async(
      *screen, [session] { return directory::gather_own_profile(session); },
      [this](OwnProfileScreen& s, directory::OwnProfile own) {
        s.fill(std::move(own));
        pending_.show(s);
      });
}

void DirectoryOpener::view_user(const reddit::RedditorPtr& user, int num) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session || !user) return;
  // A deleted account has no profile and nothing its buttons could do:
  // said, and the user stays where they were.
  auto say_deleted = [] { show_dialog(kDeletedAccount, "Oops!", kInfoBox); };
  // Settled before a screen exists, so this path has nothing to register or drop. The load below
  // can still find the account deleted, which facts.deleted reports.
  if (directory::names_no_account(*user)) {
    say_deleted();
    return;
  }
  auto* screen = new ProfileScreen(&w_, user, num);
  pending_.begin(w_, screen, "Loading the profile.");
  // `user` is a reference parameter; the capture copies the pointer, so the work function does not
  // depend on the caller's variable after this method returns.
  load_async(
      *screen, [session, user] { return directory::gather_profile(session, user); },
      [this, say_deleted](ProfileScreen& s, directory::ProfileFacts facts) {
        if (!facts.deleted) {
          s.fill(facts);
          pending_.show(s);
          return;
        }
        // Read before the drop, while pending_ can still tell whether this screen is the one
        // waited for. If it no longer is, the user has asked for something else and the screen
        // goes without a message.
        bool asked = pending_.waiting() == &s;
        pending_.drop(s);
        if (asked) say_deleted();
      });
}

reddit::RedditorPtr DirectoryOpener::user() const {
  ProfileScreen* p = w_.navigator().find<ProfileScreen>();
  return p ? p->user() : nullptr;
}

int DirectoryOpener::rnum() const {
  ProfileScreen* p = w_.navigator().find<ProfileScreen>();
  return p ? p->rnum() : 0;
}

Screen* DirectoryOpener::userpanel() const {
  return w_.navigator().find_if([](Screen* s) {
    return dynamic_cast<ProfileScreen*>(s) != nullptr || dynamic_cast<OwnProfileScreen*>(s) != nullptr;
  });
}

wxTextCtrl* DirectoryOpener::tt1() const {
  // With no profile open this is null, and dynamic_cast of a null pointer gives null, so both
  // tests fail and the result is null.
  Screen* s = userpanel();
  if (auto* p = dynamic_cast<ProfileScreen*>(s)) return p->text();
  if (auto* own = dynamic_cast<OwnProfileScreen*>(s)) return own->text();
  return nullptr;
}

Screen* DirectoryOpener::subpanel() const { return w_.navigator().find<SubredditListScreen>(); }

ListView* DirectoryOpener::subreddits() const {
  auto* s = w_.navigator().find<SubredditListScreen>();
  return s ? s->list() : nullptr;
}

// ---- subreddits ----

void DirectoryOpener::list_subscriptions() {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  auto* screen = new SubredditListScreen(&w_, *this, 1);
  pending_.begin(w_, screen, "Loading your subscriptions.");
  screen->load_subscriptions(session, [this](SubredditListScreen& s) {
    // g.subs takes the record only of a list that was really shown; a list that lost its place
    // while loading must not replace the record of the one in use.
    if (!pending_.show(s)) return;
    g.subs.set(s.record());
  });
}

void DirectoryOpener::subreddit_list() {
  auto* menu = new SubredditLookupMenu(&w_, *this);
  w_.navigator().push(menu);
}

void DirectoryOpener::list_lookup(std::function<std::vector<reddit::ThingPtr>()> source) {
  // Shown once its rows are in, so the screen reader's first words are
  // the list with its rows, not "Back." alone.
  auto* screen = new SubredditListScreen(&w_, *this, 2);
  pending_.begin(w_, screen, "Loading subreddits.");
  // The loader reads `source`, and this callback runs when the rows are in. As with the
  // subscriptions, the record is published only if the list is shown.
  screen->load_lookup(std::move(source), [this](SubredditListScreen& s) {
    if (pending_.show(s)) g.subs.set(s.record());
  });
}

// ---- redditors ----

void DirectoryOpener::redditors_list() {
  auto* menu = new RedditorLookupMenu(&w_, *this);
  w_.navigator().push(menu);
}

void DirectoryOpener::list_users(std::function<std::vector<reddit::ThingPtr>()> source, int code) {
  auto* screen = new RedditorListScreen(&w_, *this, code);
  if (code == 0) {
    // In the lookup menu's place once its rows are in; its "Back." makes a
    // new menu.
    pending_.begin(w_, screen, "Loading redditors.");
    // Used for success and failure alike. After a failed load the list still opens, holding just
    // its "Back." row, which leads to a new lookup menu.
    auto ready = [this](RedditorListScreen& s) {
      pending_.show(s, true);
    };
    screen->load(std::move(source), ready, [ready](RedditorListScreen& s, std::exception_ptr e) {
      send_error2(e, "I couldn't fetch the redditors.");
      ready(s);
    });
    return;
  }
  pending_.begin(w_, screen, "Loading the moderators.");
  screen->load(
      std::move(source),
      [this](RedditorListScreen& s) {
        pending_.show(s);
      },
      [this](RedditorListScreen& s, std::exception_ptr e) {
        // Unlike the redditor list above, a moderators list without its rows is not shown: it is
        // dropped first, then the error is reported over the screen the user never left.
        pending_.drop(s);
        send_error2(e, "I couldn't fetch the moderators.");
      });
}

void DirectoryOpener::forget_pending() { pending_.cancel(); }

}  // namespace directory
