#pragma once
// The web preferences screen: the Reddit preferences that "prefs.json"
// names, each with its options and the account's current value; Enter on an
// option sends it to Reddit at once (a worker does it). "Close." and Escape
// go home.
//
//   auto* screen = new PreferencesScreen(&w);   // from g.prefs and g.user_prefs
//   w.navigator().push(screen);

#include <string>
#include <vector>

#include "program/frame/screen.h"
#include "program/settings/preferences_model.h"

class ListView;
class wxButton;

namespace settings_ui {

class PreferencesScreen : public Screen {
 public:
  explicit PreferencesScreen(wxWindow* parent);

  // A preference row was selected: its options fill the options list, the
  // current value focused.
  void fill_prefs(long row);
  // Enter on an option row: the preference whose options are shown is sent
  // with that value.
  void update_pref(long option_row);

  ListView* preflist() const { return preflist_; }
  ListView* preflist2() const { return preflist2_; }
  wxButton* close_button() const { return close_; }

 private:
  std::vector<settings_ui::PreferenceRow> rows_;
  ListView* preflist_;
  ListView* preflist2_;
  wxButton* close_;
  long shown_ = -1;      // the preference whose options the options list holds
  bool sending_ = false;  // an update is waiting for Reddit
};

}  // namespace settings_ui
