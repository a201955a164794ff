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

// The accessible description, which a screen reader reads after the name
// and role (on focus, and again when asked where the user is): set through
// ATK on the focus widget, as the name is. "" takes it away.
void set_accessible_description(wxWindow* window, const std::string& description);
std::string accessible_description(wxWindow* window);

// A screen reader walks from the window down to the focused control on
// every event. `window` (a screen) and the containers wxWidgets put above
// it in its top-level window are left out of that walk: their shown
// controls are seen as the top-level window's own. Hidden windows are never
// seen (install_accessibility_fixes). UI thread.
void flatten_for_screen_reader(wxWindow* window);

// Mends what GTK's accessibility gives a screen reader before any window
// exists: a list or tree cell has no row header, and GTK answers "none"
// with no array at all, which the accessibility bridge then frees (a
// CRITICAL on every row a screen reader reads). Cells answer an empty array
// instead. The same for a button, label or window whose widget is gone:
// it answers "defunct" where GTK answers no state set at all. Windows that
// wxWidgets keeps hidden are left out of what a screen reader walks, and
// flattened containers hand their children up. What an assistive program
// asks a control to do is taken over as action_requests.h says. Once, on
// the UI thread, after the toolkit is initialised.
void install_accessibility_fixes();

// A message box shows its caption in the title bar, but GTK names it for
// the screen reader by its kind ("Information"). Call just before showing
// one: the box that appears next is named `caption` instead. UI thread.
void name_next_message_box(const std::string& caption);
