#pragma once
// The name a screen reader announces for a control. On GTK, SetName() does
// not reach the screen reader; this sets the accessible name through ATK on
// the widget that takes the focus (for lists, trees and multi-line texts
// the scrolled window's child as well as the scrolled window).
//
//   set_accessible_name(list, "Accounts.");

#include <string>

class wxWindow;

// Also sets the window name (what SetName sets), so both read the same.
void set_accessible_name(wxWindow* window, const std::string& name);

// Makes a top-level window read as a dialog ("... dialog") rather than a
// frame: what a wxDialog on GTK otherwise reports.
void set_dialog_role(wxWindow* window);

// The accessible name that ATK reports for the window's focus widget.
std::string accessible_name(wxWindow* window);
