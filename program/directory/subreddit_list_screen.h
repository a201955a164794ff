#pragma once
// The subreddit list screen: one row per subreddit, then "Back.". Kind 1
// lists the user's subscriptions (the front page first) with "Unsubscribe
// from all."; kind 2 a lookup's result, which its loader adds while the
// screen is shown. Selecting a row makes it the post list's source (`subr`),
// Enter opens its posts, the context key its menu (subscribe or
// unsubscribe, description, moderators, a message to them, the wiki).
//
// Row i stands for entry i of the screen's record (also `subs` in the
// shared state): rows and entries are only ever added together, on the UI
// thread.

#include <wx/listctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "appglobals/appglobals.h"
#include "platform/reddit/fwd.h"
#include "program/frame/screen.h"
#include "program/directory/directory_fetch.h"

class ListView;

namespace directory {

class DirectoryOpener;

class SubredditListScreen : public Screen {
 public:
  SubredditListScreen(wxWindow* parent, DirectoryOpener& opener, int kind);
  ListView* list() const { return subreddits_; }
  const std::shared_ptr<appglobals::SubredditList>& record() const { return subs_; }
  int kind() const { return subs_->kind; }

  // Kind 1: reads the subscriptions; `ready` runs once they are in (or
  // could not be read: the screen then holds "Back." alone).
  void load_subscriptions(const reddit::RedditPtr& session, std::function<void(SubredditListScreen&)> ready);
  // Kind 2: reads `source` on a worker and adds its rows in one step;
  // `ready` runs once they are in (or could not be read, as above).
  void load_lookup(directory::Source source, std::function<void(SubredditListScreen&)> ready);
  // Adds rows above "Back.", each with its entry; the first row added to
  // an empty list takes the cursor.
  void add_rows(std::vector<directory::SubredditRow> rows);

  // The selection moved to `row`: its entry becomes the post list's source.
  void change_subreddit(long row);
  // Enter: the focused row's posts, or "Back.".
  void view_subreddit();
  // Escape: what "Back." does, from any row.
  void force_home();

  // The context key: the menu of the focused row.
  void redditcontext();
  // What the menu offers for `row`, in order; empty when it has no menu
  // ("Back.", the front page).
  std::vector<std::string> menu_items(long row) const;
  // The menu's actions, on the row the menu was opened on.
  void manage_sub();
  void show_description();
  void show_mods();
  void mail_mods();
  void view_wiki();
  // "Unsubscribe from all.".
  void unsuball();

  void on_return() override;

 private:
  // The subreddit of the row whose menu opened last; null when none.
  reddit::SubredditPtr menu_subreddit() const;
  long rows_before_back() const;

  DirectoryOpener& opener_;
  std::shared_ptr<appglobals::SubredditList> subs_;
  ListView* subreddits_;
  // The row whose context menu opened last.
  long sevent_ = -1;
};

}  // namespace directory
