#pragma once
// A screen of the main window: a panel with an optional spoken help text
// and an optional key table, shown with Mywin::showpanel.
//
// Usage in a screen builder (`w` is the main window):
//
//   auto* panel = new Screen(&w);
//   panel->help = "This is the ... screen.";
//   ... controls and sizers ...
//   panel->accel_tbl = w.commands.table({...});   // optional, see keys.h
//   w.showpanel(panel);
//   list->SetFocus();
//
// Going back: destroy_later(panel) from a handler of the panel's own
// controls, never panel->Destroy() there.

#include <wx/accel.h>
#include <wx/panel.h>
#include <wx/string.h>
#include <wx/textctrl.h>

#include <optional>
#include <string>

class Screen : public wxPanel {
 public:
  explicit Screen(wxWindow* parent);

  std::optional<std::string> help;                 // spoken by F1
  std::optional<wxAcceleratorTable> accel_tbl;     // none: the default table
};

// A text box that Tab reaches also when it is read-only.
class FocusText : public wxTextCtrl {
 public:
  using wxTextCtrl::wxTextCtrl;
  bool AcceptsFocusFromKeyboard() const override { return true; }
};

// Program text is UTF-8 in std::string; wx text is converted explicitly so
// that the C locale never mangles it.
inline wxString wxs(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline wxString wxs(const char* utf8) { return wxString::FromUTF8(utf8); }
inline std::string u8(const wxString& s) { return s.utf8_string(); }

// Hides `window` now and destroys it a little later: never inside one of
// its own handlers, and not before a screen reader has moved on from it.
void destroy_later(wxWindow* window);
// How many windows destroy_later still holds; UI thread.
int destroys_pending();
