/*
 * Asks for a collection's title and description in a modal dialog. The edit dialog derives from
 * the new one, so both share boxes, buttons and GetValue(), and differ in name and starting texts.
 * The two ask functions run them through one template, which returns nothing unless the dialog
 * ends with OK.
 */
#include "program/moderation/collection_edit_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "program/toolkit/a11y.h"
#include "program/frame/screen.h"

namespace moderation {

namespace {

constexpr const char* kNewCollectionName = "Enter your new collection information in the boxes provided.";
constexpr const char* kEditCollectionName = "Edit your collection information in the boxes provided.";

wxTextCtrl* collection_box(wxWindow* parent, const std::string& name) {
  auto* box = new FocusText(parent, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1));
  set_accessible_name(box, name);
  box->SetInsertionPoint(0);
  return box;
}

}  // namespace

new_collection_dlg::new_collection_dlg() : new_collection_dlg(kNewCollectionName) {}

new_collection_dlg::new_collection_dlg(const std::string& name) : choosers::Chooser("") {
  set_accessible_name(this, name);
  t1 = collection_box(this, "Collection title.");
  t2 = collection_box(this, "Collection description.");
  wxSizer* buttons = CreateButtonSizer(wxOK | wxCANCEL);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { accept(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancel(); }, wxID_CANCEL);
  discard_guard().watch({t1, t2});
  lay_out({t1, t2}, buttons);
  t1->SetFocus();
}

// Title first, then description: both are strings, so a swap would still compile. Neither is
// trimmed or checked for being empty here.
CollectionTexts new_collection_dlg::GetValue() const { return {t1->GetValue().utf8_string(), t2->GetValue().utf8_string()}; }

edit_collection_dlg::edit_collection_dlg(const std::string& title, const std::string& description)
    : new_collection_dlg(kEditCollectionName) {
  // ChangeValue, unlike SetValue, sends no text event, so filling the box does not look like
  // typing.
  t1->ChangeValue(wxs(title));
  keep_caret_at_start(t1);
  t2->ChangeValue(wxs(description));
  keep_caret_at_end(t2);
  // The base constructor made this call while the boxes were still empty; it is repeated now that
  // they hold the collection's texts.
  discard_guard().watch({t1, t2});
  t1->SetFocus();
}

namespace {

template <class Dialog, class... Args>
std::optional<CollectionTexts> run_collection_dialog(Args&&... args) {
  Dialog dialog(std::forward<Args>(args)...);
  // Cancel and any other way of closing give nothing, so callers can stop on an empty result.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.GetValue();
}

}  // namespace

std::optional<CollectionTexts> ask_new_collection() { return run_collection_dialog<new_collection_dlg>(); }

std::optional<CollectionTexts> ask_edit_collection(const std::string& title, const std::string& description) {
  return run_collection_dialog<edit_collection_dlg>(title, description);
}

}  // namespace moderation
