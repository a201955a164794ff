#pragma once
// Every screen of the main window fits the work area of its display,
// whatever Reddit put in it. A screen's controls are laid out in lines, as
// text is: the controls of a horizontal sizer follow one another and go on
// to the next line where the width ends (a label stays with the control
// after it), and each item of a vertical sizer starts a line of its own. A
// list is no wider than a readable column however long its rows, a label
// wider than the line wraps, and the lines that hold a list or a text box
// share the height there is (down to a few lines each, never below what
// GTK draws them at). Tab goes through the controls as before: only where
// they are drawn changes.
//
// Where the window is smaller than that (a small display, a window the
// user made smaller), the screen scrolls over the rest (screen.h).
//
// A screen lays itself out this way by itself: the first time it is laid
// out or measured, the sizer it set goes inside a FlowSizer (the sizer and
// its rows live on there, so a screen may still add to them). The window
// asks the screen what size to be:
//
//   wxSize want = screen->natural_at(room.x);   // what it asks for in that width
//   wxSize least = screen->least_at(width);     // what it cannot go below
//
// A list measures its rows, and its rows often come after the screen was
// laid out (a load fills it): a list whose rows changed asks its window to
// lay itself out again, once the change is done, so the screen shows the
// layout that any later one (a resize and back) gives too:
//
//   lay_out_again_soon(list);   // ListView does it for every change of rows
//
// UI thread only.

#include <wx/sizer.h>

class wxWindow;

// Lays out the window `control` is in once more, after the event being
// handled (many rows added one by one cost one layout); not while that
// window is hidden, which is laid out when it is shown.
void lay_out_again_soon(wxWindow* control);

class FlowSizer : public wxSizer {
 public:
  // Lays out `content` (which it owns) in lines.
  explicit FlowSizer(wxSizer* content);

  // The size it asks for when it may be up to `width` wide: its lines as
  // wide as they come out, lists as tall as their rows want. Wider than
  // `width` only when one control is.
  wxSize natural_at(int width);
  // The least it can be laid out in when given `width`: as wide as its
  // widest control, as tall as its lines in that width with lists and
  // text boxes at their fewest lines.
  wxSize least_at(int width);

  // The least at the width it was last laid out in, or at the work area's.
  wxSize CalcMin() override;
  void RepositionChildren(const wxSize& least) override;

 private:
  int width_hint() const;
};
