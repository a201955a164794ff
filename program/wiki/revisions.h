#pragma once
// A page's revisions: the revisions list (each revision's reason, date and
// author, newest first, then "Back.") and the view of one revision with
// "Revert." and "Close.". The list is shown with the listing's first page
// and grows as further pages come; the view is shown once the revision's
// text has come.

#include <string>
#include <vector>

#include "platform/reddit/fwd.h"
#include "program/wiki/wiki_screen.h"

class ListView;

namespace wiki {

class WikiRevisions : public WikiScreen {
 public:
  WikiRevisions(WikiOpener& opener, reddit::WikiPagePtr page);

  void load();

  ListView* list() const { return list_; }
  // The revision ids of the rows above "Back.", in row order.
  const std::vector<std::string>& ids() const { return ids_; }

  // Enter on a row: "Back." returns to the page list, a revision opens.
  void reditors(long row);

 private:
  void add_rows(const std::vector<std::pair<std::string, std::string>>& rows);

  reddit::WikiPagePtr page_;
  ListView* list_;
  std::vector<std::string> ids_;
  bool shown_ = false;
};

class WikiRevisionView : public WikiScreen {
 public:
  WikiRevisionView(WikiOpener& opener, reddit::WikiPagePtr revision);

  void load();

  FocusText* text() const { return t1_; }
  const reddit::WikiPagePtr& revision() const { return revision_; }

  // "Revert." asks, then reverts the page to this revision.
  void revert();
  // "Close.": back to the revisions list.
  void closerevert();
  void on_return() override;

 private:
  void build(const std::string& markdown);

  reddit::WikiPagePtr revision_;
  std::string markdown_;
  FocusText* t1_ = nullptr;
};

}  // namespace wiki
