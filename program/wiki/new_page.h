#pragma once
// The new-page form: a title, a body and an optional reason; "Save." makes
// the page on Reddit (off the UI thread) and gives the page list its row,
// "Cancel." goes back to the page list without sending anything. With
// something typed, it, closing the window and logging out ask first
// (discard_guard.h).

#include <string>

#include "platform/reddit/wiki.h"
#include "program/wiki/wiki_screen.h"

namespace wiki {

class WikiNewPage : public WikiScreen {
 public:
  WikiNewPage(WikiOpener& opener, reddit::SubredditWiki wiki);

  wxTextCtrl* title() const { return nt2_; }
  wxTextCtrl* body() const { return nt1_; }
  wxTextCtrl* reason() const { return nt3_; }

  // "Save." and "Cancel.".
  void savenewpage();
  void cancelnewpage();

 private:
  reddit::SubredditWiki wiki_;
  wxTextCtrl* nt2_;
  wxTextCtrl* nt1_;
  wxTextCtrl* nt3_;
};

}  // namespace wiki
