#pragma once
// Every dialog of the program fits the screen it opens on, whatever Reddit
// put in it: long labels wrap, a list is no wider than a readable column
// however long its rows, and where the content asks for more height than
// the screen has, the lists and text boxes (which scroll by themselves)
// give up height down to a few lines, never below what the toolkit needs
// to draw them (below that GTK draws a control at a negative size and says
// so). Text keeps its words: a wrapped label reads whole.
//
//   install_dialog_fit();        // once, after the toolkit has started
//
// From then on wxWidgets hands every wxDialog to fit_to_screen each time
// it is shown, before it is mapped (its layout adapter). A dialog laid out
// by a sizer is all it takes. Message boxes, which GTK lays out, break a
// word longer than a line. UI thread only.
//
//   fit_to_screen(dialog);               // what every showing does
//   wxRect room = screen_room(window);   // the work area a window opens in
//   column->Add(control, share_of(control), wxEXPAND | wxALL, 5);

#include <wx/gdicmn.h>

class wxDialog;
class wxStaticText;
class wxTopLevelWindow;
class wxWindow;

void install_dialog_fit();

// Fits `dialog`, laid out by its sizer, to the work area of its display:
// no wider and no taller, its controls no smaller than the toolkit draws
// them. A dialog without a sizer is left as it is.
void fit_to_screen(wxDialog& dialog);

// A dialog's column gives the height it has to spare to what scrolls (a
// list, a tree, a text of several lines: 1) and none to the rest (0), so a
// button or a one-line box keeps its height.
int share_of(const wxWindow* control);

// The work area (the display less panels and docks) of the display that
// shows `window`'s parent, or `window`, or the first display.
wxRect screen_room(const wxWindow* window);

// What the main window's screens (screen_fit.h) measure the same way.
namespace fitting {

// Lists, trees and text boxes of several lines: GTK shows them in a
// scrolled window, whose content scrolls at any size above its least.
bool scrolls(const wxWindow* window);
// The least size GTK can draw `window` at, asked of the widget itself:
// wxWidgets holds a control at the size it last laid it out at.
wxSize toolkit_least(const wxWindow* window);
// Makes `label` wrap at the width it is given, also inside a word longer
// than the line; its text stays whole for the screen reader.
void wrap_words(wxStaticText* label);
// The room inside `window`'s frame on `room` (a work area): the frame is
// known once the window manager has framed a window of the program, and
// at least a title bar's worth is kept free until then.
wxSize room_inside(const wxTopLevelWindow& window, const wxRect& room);

}  // namespace fitting
