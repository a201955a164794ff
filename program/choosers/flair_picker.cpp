#include "program/choosers/flair_picker.h"

#include <wx/sizer.h>

#include "program/core/a11y.h"
#include "program/core/listview.h"

cflair::cflair(std::vector<Routes::FlairTemplate> s) : Chooser(""), flairs(std::move(s)) {
  bmenu = new ListView(this, "Please pick a flair.");
  // The title bar stays empty; the screen reader names the dialog by its question.
  set_accessible_name(this, "Please pick a flair.");
  for (const Routes::FlairTemplate& t : flairs) bmenu->AppendItem(t.text);
  bmenu->Focus(0);
  bmenu->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { accept(); });
  wxSizer* buttons = ok_button_row();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  bmenu->SetMinSize(wxSize(400, 200));
  sizer->Add(bmenu, 1, wxEXPAND | wxALL, 5);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  bmenu->SetFocus();
}

std::string cflair::refusal() const {
  if (flairs.empty()) return "There are no flairs to choose from.";
  if (focused_row(bmenu, flairs.size()) < 0) return "No flair has been chosen.";
  return "";
}

std::optional<std::string> cflair::GetValue() const {
  long row = focused_row(bmenu, flairs.size());
  if (row < 0) return std::nullopt;
  return flairs[static_cast<std::size_t>(row)].id;
}
