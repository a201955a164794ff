#pragma once
// Enter in a dialog acts when it is pressed. GTK presses a button that
// Enter activates only a moment later (at the key's release, or a quarter
// of a second on), and a key typed in that moment (Escape) would end the
// dialog first: what Enter was to send would be lost without a word.
//
//   enter_presses_at_once(*this);          // in a dialog's constructor
//
// On a focused button Enter presses that button; in a one-line text box
// (one that does not take Enter itself) it presses the dialog's default
// button, when `text_boxes` and there is one. Everything else goes on as
// usual. UI thread.

class wxButton;
class wxDialog;
class wxKeyEvent;

void enter_presses_at_once(wxDialog& dialog, bool text_boxes = true);

// Whether the key is a plain Enter (either Enter key, no modifier).
bool is_plain_enter(const wxKeyEvent& event);

// Presses `button` now, as a click would: its handlers, then the dialog's.
void press_now(wxButton* button);
