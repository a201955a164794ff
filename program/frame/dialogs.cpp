#include "program/frame/dialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "appglobals/appglobals.h"
#include "platform/common/scrub.h"
#include "program/toolkit/a11y.h"
#include "program/toolkit/enter_key.h"
#include "program/core/markdown.h"
#include "program/frame/app_window.h"
#include "program/frame/navigator.h"
#include "program/frame/screen.h"
#include "program/toolkit/view_text.h"

using appglobals::g;

namespace {

// Escape closes the dialog as its close box does. Neither has a Cancel
// button for wxWidgets to press, and pointing Escape at a button whose
// handler closes the dialog would make the close box press it in turn.
void close_on_escape(wxDialog& dialog) {
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE && e.GetModifiers() == wxMOD_NONE) {
      dialog.Close();
      return;
    }
    e.Skip();
  });
}

}  // namespace

datapro::datapro(wxWindow* parent, const std::string& title, const std::string& message)
    : wxDialog(parent, wxID_ANY, wxString()) {
  // No title bar text, but the screen reader names the box.
  set_accessible_name(this, title);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  t1 = new FocusText(this, wxID_ANY, wxs(message), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  set_accessible_name(t1, title);
  sizer->Add(t1, 0, wxEXPAND | wxALL, 5);
  auto* yes = new wxButton(this, wxID_ANY, "Allow Quorva For Reddit to report errors to our server for program improvement.");
  yes->Bind(wxEVT_BUTTON, &datapro::allow, this);
  sizer->Add(yes, 0, wxEXPAND | wxALL, 5);
  auto* no = new wxButton(this, wxID_ANY,
                          "Do not allow Quorva For Reddit to report errors to our server for program improvement.");
  no->Bind(wxEVT_BUTTON, &datapro::disallow, this);
  sizer->Add(no, 0, wxEXPAND | wxALL, 5);
  SetSizerAndFit(sizer);
  enter_presses_at_once(*this);
  // As the close box: no answer, so the question comes again at the next login.
  close_on_escape(*this);
  t1->SetFocus();
}

void datapro::allow(wxCommandEvent&) {
  answered = true;
  g.log_ok.set(true);
  Close();
}

void datapro::disallow(wxCommandEvent&) {
  answered = true;
  g.log_ok.set(false);
  Close();
}

datapro2::datapro2(wxWindow* parent, const std::string& title, const std::string& message)
    : wxDialog(parent, wxID_ANY, wxString()) {
  // No title bar text, but the screen reader names the box.
  set_accessible_name(this, title);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* view = new FocusText(this, wxID_ANY, wxString(), wxDefaultPosition, wxSize(900, 900),
                             wxTE_MULTILINE | wxTE_READONLY);
  t1 = view;
  // Shown as written, less any secret of the program's own.
  const std::string text = scrub::own_secrets(message);
  show_text(view, text);
  t1->SetInsertionPoint(0);
  // Named once its text is in: a screen reader hears it when it takes the
  // focus, not as a change of text.
  set_accessible_name(t1, title);
  sizer->Add(t1, 1, wxEXPAND | wxALL, 5);
  auto* close = new wxButton(this, wxID_ANY, "Close.");
  close->Bind(wxEVT_BUTTON, &datapro2::disallow, this);
  sizer->Add(close, 0, wxALL, 5);
  SetSizerAndFit(sizer);
  close_on_escape(*this);
  enter_presses_at_once(*this);
  t1->SetFocus();
  // The main window's text-view handlers serve the viewer too.
  bind_reading_keys(t1);
  // Links are looked up in the text converted last: make that this one.
  parse_markdown(text);
}

void datapro2::disallow(wxCommandEvent&) { Close(); }
