#pragma once
// The main window's opener for subreddits, redditors and profiles: the
// user's own profile, the subreddit lists (the user's subscriptions and the
// subreddit lookup's results) with their context menu, the subreddit and
// redditor lookup menus, the redditor list and a redditor's profile. The
// screens are objects of their own; the opener opens them and asks the
// navigator for what others reach by name.
//
// Screens that show what Reddit says from their first moment (the
// profiles, the subscriptions) are loaded hidden and shown once they are
// whole, over the screen they were asked from; the lookups' lists show at
// once and fill as their loader reads.

#include <functional>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/core/routes.h"
#include "program/frame/pending_screen.h"

class AppWindow;
class Screen;
class ListView;
class wxTextCtrl;

namespace directory {

class ProfileScreen;

class DirectoryOpener : public DirectoryRoutes {
 public:
  explicit DirectoryOpener(AppWindow& window);
  ~DirectoryOpener() override;

  // ---- profiles ----
  // "My Profile.": the user's own profile over the current screen.
  void view_profile() override;
  // The profile of `user` over the current screen; `num` is where it was
  // opened from (1 home, 2 a list of people, 3 a message, 4 a post). Its
  // "Close." goes back to that screen. For an account Reddit no longer has
  // no screen opens: that is said, and the focus stays where it was.
  void view_user(const reddit::RedditorPtr& user, int num) override;

  // ---- subreddits ----
  // "My Subscriptions.": the front page and the user's subscriptions.
  void list_subscriptions() override;
  // "Subreddits.": the subreddit lookup menu.
  void subreddit_list() override;
  // A subreddit list of kind 2 over the current screen, filled by a loader
  // reading `source` (a lookup's result).
  void list_lookup(std::function<std::vector<reddit::ThingPtr>()> source);

  // ---- redditors ----
  // "Redditors.": the redditor lookup menu.
  void redditors_list() override;
  // The redditor list over `source`. Code 0: in place of the redditor
  // lookup menu, whose new copy its way back shows; code 1: the moderators
  // of a subreddit list's subreddit, shown over that list once they are in.
  void list_users(std::function<std::vector<reddit::ThingPtr>()> source, int code);

  // Logout: nothing that waits to be shown may show for the next account.
  void forget_pending();

  // The subreddit list screen and its list, while one is open.
  Screen* subpanel() const;
  ListView* subreddits() const;
  // The profile screen shown last (the user's own or another's) and its text.
  Screen* userpanel() const;
  wxTextCtrl* tt1() const;
  // The redditor whose profile screen is open, and its return code; null
  // and 0 when none is.
  reddit::RedditorPtr user() const;
  int rnum() const;

  AppWindow& window() { return w_; }
  PendingScreen& pending() { return pending_; }

 private:
  AppWindow& w_;
  PendingScreen pending_;
};

}  // namespace directory
