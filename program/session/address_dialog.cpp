/*
 * Shows the authorisation address in a read-only field, for a user whose browser did not start.
 * The dialog only displays: it gives no answer back, and the code is asked for in a later box. The
 * focus starts in the field with its text selected, ready to copy.
 */
#include "program/session/address_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "program/toolkit/a11y.h"
#include "program/toolkit/enter_key.h"
#include "program/frame/screen.h"

namespace session {

namespace {
constexpr const char* kTitle = "Your web browser could not be started.";
constexpr const char* kWhat =
    "Open the address below in a web browser, on this computer or another device, log in to Reddit and allow "
    "Quorva For Reddit. The address is already on your clipboard. Then press OK and type the code you were given.";
}  // namespace

AddressDialog::AddressDialog(wxWindow* parent, const std::string& url)
    : wxDialog(parent, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  set_accessible_name(this, kTitle);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* what = new wxStaticText(this, wxID_ANY, kWhat);
  what->Wrap(500);
  sizer->Add(what, 0, wxALL, 5);
  address_ = new FocusText(this, wxID_ANY, wxs(url), wxDefaultPosition, wxSize(500, -1), wxTE_READONLY);
  set_accessible_name(address_, "Authorisation address.");
  sizer->Add(address_, 0, wxEXPAND | wxALL, 5);
  auto* ok = new wxButton(this, wxID_OK, "OK");
  // Enter in the address field goes on to the code box.
  ok->SetDefault();
  sizer->Add(ok, 0, wxALL, 5);
  SetSizerAndFit(sizer);
  // There is no Cancel button, so Escape is made to act as OK. Giving up is left to the code box
  // that follows.
  SetEscapeId(wxID_OK);
  enter_presses_at_once(*this);
  address_->SetFocus();
  // The pair -1, -1 selects the whole text.
  address_->SetSelection(-1, -1);
}

}  // namespace session
