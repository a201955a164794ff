/*
 * Lists the given flair templates by their text and hands back the id of the focused one.
 */
#include "program/choosers/flair_picker.h"

#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"

namespace choosers {

FlairPicker::FlairPicker(std::vector<Routes::FlairTemplate> s) : Chooser(""), flairs(std::move(s)) {
  bmenu = new ListView(this, "Please pick a flair.");
  // The title bar stays empty; the screen reader names the dialog by its question.
  set_accessible_name(this, "Please pick a flair.");
  // Row i must stay template i, because GetValue indexes flairs with the row number.
  for (const Routes::FlairTemplate& t : flairs) bmenu->AppendItem(t.text);
  bmenu->Focus(0);
  bmenu->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { accept(); });
  wxSizer* buttons = ok_button_row();
  bmenu->SetMinSize(wxSize(400, 200));
  lay_out({bmenu}, buttons);
  bmenu->SetFocus();
}

std::string FlairPicker::refusal() const {
  // Tested first, since an empty list has no focused row either and would get the less fitting
  // message.
  if (flairs.empty()) return "There are no flairs to choose from.";
  if (focused_row(bmenu, flairs.size()) < 0) return "No flair has been chosen.";
  return "";
}

std::optional<std::string> FlairPicker::GetValue() const {
  long row = focused_row(bmenu, flairs.size());
  if (row < 0) return std::nullopt;
  return flairs[static_cast<std::size_t>(row)].id;
}

}  // namespace choosers
