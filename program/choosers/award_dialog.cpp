#include "program/choosers/award_dialog.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

#include "program/toolkit/a11y.h"
#include "program/toolkit/listview.h"
#include "program/frame/screen.h"

namespace choosers {

AwardDialog::AwardDialog() : AwardDialog(award_table().rows) {}

AwardDialog::AwardDialog(std::vector<AwardRow> table) : Chooser(""), rows(std::move(table)) {
  bmenu = new ListView(this, "What award would you like to give?");
  // The title bar stays empty; the screen reader names the dialog by its question.
  set_accessible_name(this, "What award would you like to give?");
  for (const AwardRow& row : rows) bmenu->AppendItem(award_row_text(row));
  bmenu->Focus(0);
  anon = new wxCheckBox(this, wxID_ANY, "Anonymous.", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                        "Anonymous.");
  t1 = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  set_accessible_name(t1, "Message to include (optional).");
  wxSizer* buttons = ok_button_row();
  // Enter on an award row leaves the box and the message still to set; in
  // the message it is as good as OK.
  without_default_button();
  t1->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { accept(); });
  discard_guard().watch({t1});

  bmenu->SetMinSize(wxSize(500, 250));
  lay_out({bmenu, anon, t1}, buttons);
  bmenu->SetFocus();
}

std::string AwardDialog::refusal() const {
  if (rows.empty()) return "There are no awards to choose from.";
  if (focused_row(bmenu, rows.size()) < 0) return "No award has been chosen.";
  return "";
}

Routes::AwardChoice AwardDialog::GetValue() const {
  Routes::AwardChoice choice;
  if (long row = focused_row(bmenu, rows.size()); row >= 0) choice.id = rows[static_cast<std::size_t>(row)].id;
  choice.anonymous = anon->GetValue();
  choice.message = u8(t1->GetValue());
  return choice;
}

}  // namespace choosers
