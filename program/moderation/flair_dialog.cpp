#include "program/moderation/flair_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "program/toolkit/a11y.h"
#include "program/frame/screen.h"

namespace moderation {

namespace {

constexpr const char* kNewFlairName = "Create a user flair.";
constexpr const char* kEditFlairName = "Edit the user flair.";

}  // namespace

new_flair_dlg::new_flair_dlg() : new_flair_dlg(kNewFlairName, {}) {}

new_flair_dlg::new_flair_dlg(const std::string& name, const reddit::FlairTemplateFields& start) : choosers::Chooser("") {
  set_accessible_name(this, name);
  t1 = new FocusText(this, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1));
  set_accessible_name(t1, "Flair Text.");
  t1->ChangeValue(wxs(start.text));
  keep_caret_at_start(t1);
  mod = new wxCheckBox(this, wxID_ANY, "Moderator only");
  set_accessible_name(mod, "Moderator only");
  mod->SetValue(start.mod_only);
  edi = new wxCheckBox(this, wxID_ANY, "text is editable?");
  set_accessible_name(edi, "text is editable?");
  edi->SetValue(start.text_editable);
  wxSizer* buttons = CreateButtonSizer(wxOK | wxCANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { accept(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); }, wxID_CANCEL);
  discard_guard().watch({t1});
  lay_out({t1, mod, edi}, buttons);
  t1->SetFocus();
}

reddit::FlairTemplateFields new_flair_dlg::GetValue() const {
  return {t1->GetValue().utf8_string(), mod->GetValue(), edi->GetValue()};
}

edit_flair_dlg::edit_flair_dlg(const std::string& title, bool modonly, bool texteditable)
    : new_flair_dlg(kEditFlairName, {title, modonly, texteditable}) {}

namespace {

template <class Dialog, class... Args>
std::optional<reddit::FlairTemplateFields> run_flair_dialog(Args&&... args) {
  Dialog dialog(std::forward<Args>(args)...);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

}  // namespace

std::optional<reddit::FlairTemplateFields> ask_new_flair() { return run_flair_dialog<new_flair_dlg>(); }

std::optional<reddit::FlairTemplateFields> ask_edit_flair(const std::string& title, bool modonly, bool texteditable) {
  return run_flair_dialog<edit_flair_dlg>(title, modonly, texteditable);
}

}  // namespace moderation
