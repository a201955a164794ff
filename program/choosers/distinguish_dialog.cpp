/*
 * Offers the three distinguish modes as list rows and reads the choice back from the focused row,
 * with refusal and GetValue applying the same test.
 */
#include "program/choosers/distinguish_dialog.h"

#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"

namespace choosers {

const char* const kDistinguishModes[3] = {"yes", "admin", "special"};

distinguish::distinguish() : Chooser("") {
  bmenu = new ListView(this, "Distinguish options.");
  // The title bar stays empty; the screen reader names the dialog by its question.
  set_accessible_name(this, "Distinguish options.");
  for (const char* mode : kDistinguishModes) bmenu->AppendItem(mode);
  bmenu->Focus(0);
  bmenu->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { accept(); });
  wxSizer* buttons = ok_button_row();
  bmenu->SetMinSize(wxSize(300, 120));
  lay_out({bmenu}, buttons);
  bmenu->SetFocus();
}

// An empty string means there is nothing to object to.
std::string distinguish::refusal() const {
  return focused_row(bmenu, std::size(kDistinguishModes)) < 0 ? "No distinction has been chosen." : "";
}

std::optional<std::string> distinguish::GetValue() const {
  long row = focused_row(bmenu, std::size(kDistinguishModes));
  if (row < 0) return std::nullopt;
  // Rows were appended in array order, so row 1 gives "admin".
  return std::string(kDistinguishModes[row]);
}

}  // namespace choosers
