#pragma once
// Adding an account without a web browser: the authorisation address in a
// read-only field the user can copy, with what to do with it.

#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

namespace session {

class AddressDialog : public wxDialog {
 public:
  AddressDialog(wxWindow* parent, const std::string& url);
  wxTextCtrl* address() const { return address_; }

 private:
  wxTextCtrl* address_;
};

}  // namespace session
