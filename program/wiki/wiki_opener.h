#pragma once
// The main window's opener for a subreddit's wiki: the page view, the page
// list with its moderator menu, the page editor, the new-page form, the
// revisions list with the revision view, and a page's editors. Each screen
// is an object of its own (page_view.h, page_list.h, page_editor.h,
// new_page.h, revisions.h, page_editors.h); the opener opens them, finds
// them on the navigator, and keeps what they share: the wiki being
// browsed and the page the moderator tools act on.
//
// A wiki screen is shown only once what it shows has come from Reddit: it
// is made hidden, loads itself (load_async), and is then shown over the
// screen it was opened from, provided the user is still there. Until then
// the opener stays as it was; a second opening drops the first.
//
//   wiki.view_wiki(subreddit);             // "View Wiki." of the subreddit list
//   wiki.show_wiki_page(subreddit, 3);     // "Wiki." of the post list
//
// Going back is the navigator's: every wiki screen returns to the screen it
// was opened from. UI thread only.

#include <wx/weakref.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/reddit/fwd.h"
#include "platform/reddit/wiki.h"
#include "program/toolkit/listview.h"
#include "program/core/routes.h"
#include "program/frame/screen.h"
#include "program/wiki/page_list.h"
#include "program/wiki/page_view.h"
#include "program/wiki/wiki_screen.h"

class AppWindow;
class wxTimer;

namespace wiki {

class WikiOpener : public WikiRoutes {
 public:
  explicit WikiOpener(AppWindow& window);
  ~WikiOpener() override;

  // ---- ways in ----
  // The subreddit's wiki on its page "index", or its page list when that
  // page cannot be read. `actual`: 1 from the subreddit list, 3 from the
  // post list (2 is a page chosen in the page list).
  void show_wiki_page(const reddit::SubredditPtr& subreddit, int actual) override;
  // "View Wiki." of a subreddit list: as above, from the subreddit list.
  void view_wiki(const reddit::SubredditPtr& subreddit) override { show_wiki_page(subreddit, 1); }
  // One page, over the current screen.
  void show_wiki_page(const reddit::WikiPagePtr& page, int actual);

  // ---- between the wiki's screens ----
  // The page list of `of`: from a page view, in its place; otherwise over
  // the current screen. A page list already open is closed.
  void list_wiki(const reddit::SubredditWiki& of);
  // The wiki's page "index" shown by `view` cannot be read: its page list
  // is awaited instead.
  void index_unreadable(WikiPageView& view);
  // The editor of `page` (`num` 1: from the page view; 2: from the page
  // list). A page that cannot be read opens no editor.
  void editwikipage(const reddit::WikiPagePtr& page, int num);
  // The new-page form, over the page list.
  void newpage();
  // The revisions list and the editors list of `cur_page`, over the page list.
  void revisionsp();
  void editorsw();
  // The view of one revision, over the revisions list.
  void view_revision(const reddit::WikiPagePtr& revision);

  // What the screens report back.
  // The editor saved `markdown` to `page`: a page view of that page shows it.
  void page_saved(const reddit::WikiPagePtr& page, const std::string& markdown, int num);
  // The new-page form made `page`, typed as `title`: the page list gets its row.
  void page_created(const reddit::WikiPagePtr& page, const std::string& title);

  // ---- shown once loaded ----
  enum class Place {
    over,     // over the current screen, which stays to go back to
    instead,  // in place of the current screen
  };
  // `screen` (made hidden) is to be shown once it has loaded; `waiting` is
  // said if that takes more than a second. Drops any earlier such screen.
  void begin(WikiScreen* screen, Place place, const std::string& waiting);
  // Shows `screen` if it is still the one awaited and the user is still on
  // the screen it was opened from; otherwise it is dropped. True when shown.
  bool present(WikiScreen* screen);
  // `screen` cannot be shown after all: it is dropped.
  void abandon(WikiScreen* screen);

  // Logout: drops what the wiki kept.
  void clear_wiki();

  // ---- what the wiki's screens share ----
  std::optional<reddit::SubredditWiki> wiki;  // the wiki being browsed
  reddit::WikiPagePtr cur_page;               // the page the moderator tools act on
  int wikiactual = 0;                         // the page view's return code (1, 2 or 3)
  // Where the wiki was opened from (1 or 3), kept apart from the page
  // view's own code: a page opened from the page list does not change it.
  int wikifrom = 0;
  int num = 0;                  // the editor's return code
  reddit::WikiPagePtr revision;  // the revision the revision view shows
  // The wiki's open screens, each the topmost of its kind.
  WikiPageView* wppanel() const;  // the page view
  WikiPageList* wpanel() const;   // the page list
  Screen* ewpanel() const;        // the revisions list or the editors list
  Screen* rewpanel() const;       // the revision view, the page editor or the new-page form
  ListView* pages() const;        // the page list's list
  ListView* editors() const;      // the revisions list's or the editors list's list

 private:
  AppWindow& w_;
  // The screen awaited, where it goes, and what was current when it was asked for.
  wxWeakRef<WikiScreen> pending_;
  Place pending_place_ = Place::over;
  wxWeakRef<Screen> pending_opener_;
  bool pending_had_opener_ = false;
  std::string pending_waiting_;
  std::unique_ptr<wxTimer> waiting_;
};

}  // namespace wiki
