#pragma once
// The page view: one wiki page, its name and its text in the reading form
// of its markdown, with the reading keys and link menu of text views;
// "Edit." and "Page list." for the subreddit's moderators, and "Close.".
// Made hidden; load() fetches the page and whether the user moderates its
// subreddit, then the opener shows it.

#include <string>

#include "platform/reddit/fwd.h"
#include "program/wiki/wiki_screen.h"

class wxButton;

namespace wiki {

class WikiPageView : public WikiScreen {
 public:
  // `index_of_wiki`: the wiki's page "index" opened for the wiki itself,
  // whose page list opens instead when it cannot be read.
  WikiPageView(WikiOpener& opener, reddit::WikiPagePtr page, bool index_of_wiki);

  void load();

  const reddit::WikiPagePtr& page() const { return page_; }
  FocusText* text() const { return t1_; }
  bool moderator() const { return moderator_; }

  // Shows `markdown` in its reading form, the caret at the start (after a
  // save, without asking Reddit again).
  void show_text(const std::string& markdown);

  // "Edit.": the editor of the page on this screen.
  void edit_page();
  // "Close.": back to the screen the page was opened from.
  void backwiki();

  // Back from the editor: links are looked up in this text again, which
  // takes the focus.
  void on_return() override;

 private:
  void build(const std::string& markdown, bool moderator);

  reddit::WikiPagePtr page_;
  bool index_of_wiki_;
  bool moderator_ = false;
  std::string markdown_;
  FocusText* t1_ = nullptr;
};

}  // namespace wiki
