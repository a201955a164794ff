#pragma once
// Whether a shown window (a dialog, the main window) fits its screen as a
// user finds it: the window, frame included, lies on the work area of its
// display; every shown control lies inside the window, or inside the
// content of a scrolled area (a screen of the main window) that lies in
// it and shows a scroll bar where its content goes past it, and is at
// least as large as GTK draws it (smaller, GTK lays it out at a negative
// size and says so). And Tab through it, as a user walks it.
//
//   gui_test::when_dialog<PostDialog>("New post.", [&](PostDialog* d) {
//     EXPECT_EQ(gui_test::fit_problems(*d), std::vector<std::string>{});
//     std::vector<std::string> walked = gui_test::tab_walk(*d);
//   });
//
// UI thread; the dialog shown and laid out (when_dialog's action runs then).

#include <wx/gdicmn.h>

#include <string>
#include <vector>

class wxDialog;
class wxTopLevelWindow;
class wxWindow;

namespace gui_test {

// What does not fit, one line each ("the window is 2981x610 on a work
// area of 1366x768"); empty when all fits.
std::vector<std::string> fit_problems(wxTopLevelWindow& window);

// The window as the window manager frames it, on the root window.
wxRect framed(wxTopLevelWindow& window);

// The nearest window above `control` that scrolls what it holds, or null.
wxWindow* scrolled_area(wxWindow* control);

// Why `control` is not in view, or "" when the user sees all of it: it
// lies inside the window's inside and inside its scrolled area's view.
std::string out_of_view(wxTopLevelWindow& window, wxWindow* control);

// The accessible names of the controls that hold the focus from the one
// holding it now, one Tab after another, until the focus comes back to
// the first (which is not repeated), stays where it is, or `most` Tabs
// were pressed.
std::vector<std::string> tab_walk(wxDialog& dialog, int most = 40);

}  // namespace gui_test
