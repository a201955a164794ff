/*
 * Opens the directory screens and records the ones on display in shared handles (userpanel, tt1,
 * subpanel, subreddits, w_.panel) for code that reaches them by name. Profiles, subscriptions and
 * moderators load hidden through pending_, and their handles change only once show() succeeds. A
 * lookup's subreddits and redditors take the other path: the screen goes up first, its handles are
 * set at once, and the rows arrive afterwards.
 */
#include "program/directory/directory_screens.h"

#include "appglobals/appglobals.h"
#include "platform/reddit/reddit.h"
#include "program/core/app_window.h"
#include "program/core/feedback.h"
#include "program/core/listview.h"
#include "program/core/loader.h"
#include "program/directory/directory_fetch.h"
#include "program/directory/lookup_screens.h"
#include "program/directory/profile_screens.h"
#include "program/directory/subreddit_list_screen.h"

using appglobals::g;

DirectoryScreens::DirectoryScreens(AppWindow& window) : w_(window) {}
DirectoryScreens::~DirectoryScreens() = default;

// ---- profiles ----

void DirectoryScreens::view_profile() {
  // One session serves the whole load, whatever happens to g.reddit in the meantime; with none,
  // the call does nothing.
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  auto* screen = new OwnProfileScreen(&w_);
  pending_.begin(w_, screen, "Loading your profile.");
  load_async(
      *screen, [session] { return directory::gather_own_profile(session); },
      [this](OwnProfileScreen& s, directory::OwnProfile own) {
        s.fill(std::move(own));
        // When show() returns false the screen did not go up, and the handles must go on naming
        // the one the user has.
        if (!pending_.show(s)) return;
        userpanel = &s;
        tt1 = s.text();
      });
}

void DirectoryScreens::view_user(const reddit::RedditorPtr& user, int num) {
  reddit::RedditPtr session = g.reddit.get();
  if (!session || !user) return;
  auto* screen = new ProfileScreen(&w_, user, num);
  pending_.begin(w_, screen, "Loading the profile.");
  load_async(
      *screen, [session, user] { return directory::gather_profile(session, user); },
      [this](ProfileScreen& s, directory::ProfileFacts facts) {
        s.fill(facts);
        if (!pending_.show(s)) return;
        userpanel = &s;
        tt1 = s.text();
        // Set here and not in view_profile(), so user() and rnum() speak of another redditor's
        // profile and not of the user's own.
        profile_ = &s;
      });
}

reddit::RedditorPtr DirectoryScreens::user() const {
  ProfileScreen* p = profile_.get();
  // A remembered profile counts only while the navigator still contains it. && binds tighter than
  // ?:, so both tests guard the call through `p`.
  return p && w_.navigator().contains(p) ? p->user() : nullptr;
}

int DirectoryScreens::rnum() const {
  ProfileScreen* p = profile_.get();
  return p && w_.navigator().contains(p) ? p->rnum() : 0;
}

// ---- subreddits ----

void DirectoryScreens::list_subscriptions() {
  reddit::RedditPtr session = g.reddit.get();
  if (!session) return;
  auto* screen = new SubredditListScreen(&w_, *this, 1);
  pending_.begin(w_, screen, "Loading your subscriptions.");
  screen->load_subscriptions(session, [this](SubredditListScreen& s) {
    // The handles and g.subs change together, after the list is shown, so they describe the same
    // screen.
    if (!pending_.show(s)) return;
    subpanel = &s;
    subreddits = s.list();
    g.subs.set(s.record());
  });
}

void DirectoryScreens::subreddit_list() {
  auto* menu = new SubredditLookupMenu(&w_, *this);
  w_.panel = menu;
  w_.navigator().push(menu);
}

void DirectoryScreens::list_lookup(std::function<std::vector<reddit::ThingPtr>()> source) {
  auto* screen = new SubredditListScreen(&w_, *this, 2);
  // Set without a show() check, as this list does not wait in pending_. The load starts last, when
  // the screen is already up, and fills it in view.
  subpanel = screen;
  subreddits = screen->list();
  g.subs.set(screen->record());
  w_.navigator().push(screen);
  screen->load_lookup(std::move(source));
}

// ---- redditors ----

void DirectoryScreens::redditors_list() {
  auto* menu = new RedditorLookupMenu(&w_, *this);
  w_.panel = menu;
  w_.navigator().push(menu);
}

void DirectoryScreens::list_users(std::function<std::vector<reddit::ThingPtr>()> source, int code) {
  auto* screen = new RedditorListScreen(&w_, *this, code);
  if (code == 0) {
    // In the lookup menu's place; its "Back." makes a new menu.
    w_.panel = screen;
    // Replaces the menu instead of covering it, so the menu is not left underneath.
    w_.navigator().replace(screen);
    screen->load(
        std::move(source), [](RedditorListScreen&) {},
        [](RedditorListScreen&, std::exception_ptr e) { send_error2(e, "I couldn't fetch the redditors."); });
    return;
  }
  pending_.begin(w_, screen, "Loading the moderators.");
  screen->load(
      std::move(source),
      [this](RedditorListScreen& s) {
        // w_.panel moves only if the moderators list really came up; a late load must not point it
        // at a hidden screen.
        if (pending_.show(s)) w_.panel = &s;
      },
      [this](RedditorListScreen& s, std::exception_ptr e) {
        pending_.drop(s);
        send_error2(e, "I couldn't fetch the moderators.");
      });
}

void DirectoryScreens::forget_pending() { pending_.cancel(); }
