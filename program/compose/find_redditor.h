#pragma once
// The redditor lookup: a search field, its results and "Cancel.". Enter in
// the field searches Reddit's redditors (off the UI thread) and lists their
// names; Enter on a name takes it.
//
//   find_redditor lookup(parent);
//   lookup.ShowModal();
//   std::string name = lookup.GetValue();   // "" after Cancel, Escape, the close box
//
// UI thread only.

#include <string>
#include <vector>

#include "program/compose/compose_dialog.h"

class ListView;
class wxButton;

namespace compose {

class find_redditor : public ComposeDialog {
 public:
  explicit find_redditor(wxWindow* parent);

  const std::string& GetValue() const { return value; }

  // Enter in the search field.
  void search();
  // Enter on a result.
  void endit2(long row);
  // "Cancel.".
  void endit();

  std::string value;
  wxTextCtrl* recip;  // "Search."
  ListView* bmenu;    // "Search results."
  wxButton* cancel;

 protected:
  void cancel_dialog() override { endit(); }

 private:
  void show_results(const std::vector<std::string>& names);
  int latest_search_ = 0;
};

}  // namespace compose
