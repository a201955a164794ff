/*
 * A hook on the dialog sees a key before the focused control does. When a plain Enter has a button
 * to press, the button's event is sent at once and the key stops there, so GTK does not press it
 * again later.
 */
#include "program/toolkit/enter_key.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

namespace {

// The button that Enter presses in `dialog` now, or null.
wxButton* pressed_by_enter(wxDialog& dialog, bool text_boxes) {
  wxWindow* focus = wxWindow::FindFocus();
  if (!focus || wxGetTopLevelParent(focus) != &dialog) return nullptr;
  // A focused button that is disabled yields null; the default button does not step in for it.
  if (auto* button = dynamic_cast<wxButton*>(focus)) return button->IsEnabled() ? button : nullptr;
  if (!text_boxes) return nullptr;
  auto* text = dynamic_cast<wxTextCtrl*>(focus);
  if (!text || text->IsMultiLine() || text->HasFlag(wxTE_PROCESS_ENTER)) return nullptr;
  auto* button = dynamic_cast<wxButton*>(dialog.GetDefaultItem());
  return button && button->IsEnabled() && button->IsShown() ? button : nullptr;
}

}  // namespace

bool is_plain_enter(const wxKeyEvent& event) {
  int code = event.GetKeyCode();
  return (code == WXK_RETURN || code == WXK_NUMPAD_ENTER) && event.GetModifiers() == wxMOD_NONE;
}

void press_now(wxButton* button) {
  if (!button) return;
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
}

void enter_presses_at_once(wxDialog& dialog, bool text_boxes) {
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, text_boxes](wxKeyEvent& e) {
    if (is_plain_enter(e)) {
      if (wxButton* button = pressed_by_enter(dialog, text_boxes)) {
        press_now(button);
        return;
      }
    }
    // Reached also by an Enter that has no button to press: unskipped, the key would not get to
    // its control.
    e.Skip();
  });
}
