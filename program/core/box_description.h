#pragma once
// What a box says of itself besides its name and text: its accessible
// description, which a screen reader reads with the box when the user
// comes to it, and reads out at once when it changes on the box that holds
// the focus. The warning the program has just said would be heard twice
// that way, or, once over, heard after it is over: the box that holds the
// focus is not given words while it holds it. It takes them once the focus
// has left it (the screen reader then on another control); losing them is
// silent and comes at once.
//
//   box_description::carry(box, current);  // now, and at every focus change after
//   box_description::give(box, "What you type cannot be kept on disk: ...");

#include <wx/textctrl.h>

#include <functional>
#include <string>

namespace box_description {

// Gives `box` `words` as its description: now, unless it holds the focus
// and `words` are not "" (then once the focus leaves it, should it be
// carried). UI thread.
void give(wxTextCtrl* box, const std::string& words);

// Gives `box` what `current` answers now, and again each time the focus
// leaves it, once the focus has moved on. UI thread.
void carry(wxTextCtrl* box, std::function<std::string()> current);

}  // namespace box_description
