#pragma once
// The page list: every page of the wiki, then "New Page." and "Back.".
// Enter opens a page over the list; for the subreddit's moderators the
// context-menu key opens the page's moderator menu (edit, revisions,
// contributors, public listing). Made hidden; load() fetches the pages and
// whether the user moderates the subreddit, then the opener shows it.

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "platform/reddit/wiki.h"
#include "program/wiki/wiki_screen.h"

class ListView;

namespace wiki {

class WikiPageList : public WikiScreen {
 public:
  WikiPageList(WikiOpener& opener, reddit::SubredditWiki wiki);

  void load();

  ListView* list() const { return list_; }
  const reddit::SubredditWiki& wiki() const { return wiki_; }
  bool moderator() const { return moderator_; }

  // Enter on a row, by its text and index.
  void swp(long row, const std::string& text);
  // The context-menu key: the moderator menu of the focused page.
  void wikiadmin();
  // "Remove from public listing." / "Add to public listing."
  void togglepagew();
  // A page made by the new-page form: its row goes just above "New Page.".
  void add_page(const reddit::WikiPagePtr& page, const std::string& title);
  // "Back.": back to the screen the wiki was opened from.
  void back();

 private:
  void build(const std::vector<reddit::WikiPagePtr>& pages, bool moderator);
  void show_menu(const reddit::WikiPagePtr& page, bool listed);

  reddit::SubredditWiki wiki_;
  ListView* list_ = nullptr;
  bool moderator_ = false;
};

}  // namespace wiki
