#pragma once
// The page editor: a page's markdown in an editable box, "Save." (which
// asks for a reason and sends the text with it) and "Cancel.". It starts
// from the page as Reddit has it now; a page that cannot be read opens no
// editor, so nothing ever saves a placeholder over it. Saving runs off the
// UI thread; the box stays readable meanwhile but takes no edits, as the
// saved page closes the editor. With the text changed,
// "Cancel.", closing the window and logging out ask first
// (discard_guard.h).

#include <string>

#include "platform/reddit/fwd.h"
#include "program/wiki/wiki_screen.h"

namespace wiki {

class WikiPageEditor : public WikiScreen {
 public:
  // `num`: 1 opened from the page view, 2 from the page list.
  WikiPageEditor(WikiOpener& opener, reddit::WikiPagePtr page, int num);

  void load();

  wxTextCtrl* box() const { return nt1_; }
  const reddit::WikiPagePtr& page() const { return page_; }

  // "Save.": asks for the reason, then edits the page.
  void savewiki();
  // "Cancel.": back to the opener; nothing is sent.
  void goawaywiki();

 private:
  void build(const std::string& markdown);

  reddit::WikiPagePtr page_;  // the page as it stands now
  int num_;
  wxTextCtrl* nt1_ = nullptr;
};

}  // namespace wiki
