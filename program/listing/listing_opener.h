#pragma once
// The main window's opener for post lists: opening a post list over the
// source it is given (browse_sub) and the home items that do so,
// subscribing and unsubscribing, and the post menu's actions that act on
// the shown list. The screens are objects of their own
// (post_list_screen.h, bars_screens.h, search_dialog.h); the opener names
// what others reach and asks the navigator for it.

#include <wx/weakref.h>

#include <optional>
#include <string>

#include "appglobals/appglobals.h"
#include "platform/reddit/fwd.h"
#include "program/core/routes.h"
#include "program/listing/listing_fetch.h"

class AppWindow;
class Screen;
class ListView;

namespace listing {

class PostListScreen;

class ListingOpener : public ListingRoutes {
 public:
  explicit ListingOpener(AppWindow& window);
  ~ListingOpener() override;

  // Opens a post list over `source`, from now on the shared `subr` (what
  // the item menus read of the list shown): `backto` is the opener's return code,
  // `title` the list's name (else the source's own), `search` what to list
  // instead of the source's sort (Global Search). The opener stays shown
  // until the first page is in; a post list still open behind it is then
  // closed. UI thread.
  void browse_sub(const appglobals::PostSource& source, int backto,
                  std::optional<std::string> title = std::nullopt) override;
  void browse_sub(const appglobals::PostSource& source, int backto, std::optional<std::string> title,
                  std::optional<listing::ListingRequest> search);

  // ---- home items ----
  void front_page() override;     // "Front Page."
  void r_all() override;          // "r/all"
  void global_search() override;  // "Global Search."
  void saved_posts() override;    // "My Saved Posts."
  void upvoted_posts() override;  // "My Upvoted posts."
  void submissions() override;    // "My Submissions."

  // ---- subscriptions ----
  // Adds the subreddit to the stream multireddit and subscribes; says so.
  void do_sub(const reddit::SubredditPtr& subreddit) override;
  // Takes it out of the stream multireddit and unsubscribes.
  void un_sub(const reddit::SubredditPtr& subreddit) override;

  // ---- the post menu's actions on the shown list ----
  void change_flair() override;
  void fill_creddit() override;
  void remove_collection_row(const reddit::ThingPtr& post) override;

  // Logout: a list still waiting for its first page is dropped, and the
  // items of the last one are let go (they hold the leaving session).
  void forget_lists();

  // The post list's list, while one is open (one at a time).
  ListView* creddit() const;
  // The post list screen, or null.
  PostListScreen* post_list() const;
  // The shown post list's return code; 6 (home) when there is none.
  int backto() const;

 private:
  // Joins (true) or leaves the subreddit, the stream multireddit with it.
  void subscription(const reddit::SubredditPtr& subreddit, bool join);
  // Runs `open` with the signed-in user, read off the UI thread.
  void with_me(std::function<void(const reddit::RedditorPtr& me)> open);

  AppWindow& w_;
  wxWeakRef<Screen> pending_;  // a post list waiting for its first page
};

}  // namespace listing
