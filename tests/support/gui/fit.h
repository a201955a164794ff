#pragma once
// Whether a shown dialog fits its screen as a user finds it: its window,
// frame included, lies on its display; every shown control lies inside the
// dialog and is at least as large as GTK draws it (smaller, GTK lays it out
// at a negative size and says so). And Tab through it, as a user walks it.
//
//   gui_test::when_dialog<PostDialog>("New post.", [&](PostDialog* d) {
//     EXPECT_EQ(gui_test::fit_problems(*d), std::vector<std::string>{});
//     std::vector<std::string> walked = gui_test::tab_walk(*d);
//   });
//
// UI thread; the dialog shown and laid out (when_dialog's action runs then).

#include <string>
#include <vector>

class wxDialog;

namespace gui_test {

// What does not fit, one line each ("the dialog is 2981x610 on a display
// of 1366x768"); empty when all fits.
std::vector<std::string> fit_problems(wxDialog& dialog);

// The accessible names of the controls that hold the focus from the one
// holding it now, one Tab after another, until the focus comes back to
// the first (which is not repeated), stays where it is, or `most` Tabs
// were pressed.
std::vector<std::string> tab_walk(wxDialog& dialog, int most = 40);

}  // namespace gui_test
