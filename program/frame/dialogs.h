#pragma once
// The error-report consent dialog and the read-only text viewer.
//
//   datapro consent(nullptr, "Quick piece of admin.", text);
//   consent.ShowModal();                 // sets g.log_ok by the button pressed
//   if (consent.answered) ...            // closed without a choice otherwise (Escape, the close box)
//
//   datapro2 viewer(nullptr, "Widget information.", text);
//   viewer.ShowModal();                  // reading keys and link menu work

#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

class datapro : public wxDialog {
 public:
  // `title` names the text box for the screen reader; `message` is its text.
  datapro(wxWindow* parent, const std::string& title, const std::string& message);
  void allow(wxCommandEvent& evt);
  void disallow(wxCommandEvent& evt);

  wxTextCtrl* t1;
  // Whether one of the two buttons was pressed (closing is no answer).
  bool answered = false;
};

class datapro2 : public wxDialog {
 public:
  // `title` names the text view for the screen reader (the title bar stays
  // empty); `message` is shown as given, markdown and all.
  datapro2(wxWindow* parent, const std::string& title, const std::string& message);
  // "Close.": ends the modal run with wxID_CANCEL.
  void disallow(wxCommandEvent& evt);

  wxTextCtrl* t1;
};
