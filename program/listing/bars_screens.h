#pragma once
// The two screens a post list opens over itself with what its subreddit
// says about itself: the rules, as one read-only text, and the text areas
// and text buttons of its top and side bars. Each is made with what was
// already read (the post list reads it off the UI thread first) and goes
// back to the post list with Escape or "Close.".
//
//   navigator.push(new RulesScreen(&window, rules_text(rules)));
//   navigator.push(new WidgetsScreen(&window, bar_items(bars)));

#include <wx/listctrl.h>

#include <string>
#include <vector>

#include "program/frame/screen.h"
#include "program/listing/bars_model.h"

class ListView;
class wxButton;

namespace listing {

class RulesScreen : public Screen {
 public:
  // `text`: the rules as markdown, shown in its reading form.
  RulesScreen(wxWindow* parent, const std::string& text);
  wxTextCtrl* text() const { return t1_; }
  // "Close." and Escape: back to the post list.
  void closerules();

 private:
  FocusText* t1_;
};

class WidgetsScreen : public Screen {
 public:
  WidgetsScreen(wxWindow* parent, std::vector<listing::BarItem> items);
  ListView* list() const { return widgets_; }
  // Enter on a row: a button's link opens in the browser (web addresses
  // only); a text area's text opens in the text viewer.
  void activate_widget(long row);
  // "Close." and Escape: back to the post list.
  void closewidgets();

 private:
  ListView* widgets_;
  std::vector<listing::BarItem> vw_;
};

}  // namespace listing
